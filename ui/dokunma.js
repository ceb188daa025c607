// Dokunmatik cihazda uzak ekran: dokunmaların fare iletilerine çevrilmesi, yakınlaştırma, ekran
// klavyesi, hareket rehberi ve ekranı döndürme.
import { $ } from './ortak.js';
import * as girdi from './girdi.js';

// Kuruluşta atananlar: sayfanın verdikleri ve bu panelin öğeleri, durumu.
let D = null;
let araclar = null;
let sahne = null;
let video = null;
let gonder = null;
let tus = null;
let resimAlani = null;
let noktaCevir = null;
let noktaGonder = null;
let gercekBoyutta = null;
let yerelOku = null;
let HAREKET_ARALIK_MS = null;
let sinirla = null;
let dokunmatik = null;
let T = null;
let yerelImlec = null;
let konum = null;
let uzaklik = null;
let orta = null;
let KL = null;
let klavyeMetni = null;

function fareKipinde() { return T.kip === 'fare' && !gercekBoyutta(); }

function yerelImleciCiz() {
  if (!dokunmatik || !fareKipinde() || !video.videoWidth) {
    yerelImlec.hidden = true;
    return;
  }
  const a = resimAlani();
  const s = sahne.getBoundingClientRect();
  yerelImlec.style.left = (a.sol - s.left + sahne.scrollLeft + T.sanal.x * a.w) + 'px';
  yerelImlec.style.top = (a.ust - s.top + sahne.scrollTop + T.sanal.y * a.h) + 'px';
  yerelImlec.hidden = false;
}

function yakinlikUygula() {
  if (T.yakinlik < 1.05) {
    T.yakinlik = 1;
    T.kaymaX = 0;
    T.kaymaY = 0;
  }
  const s = sahne.getBoundingClientRect();
  const sinirX = (s.width / 2) * (T.yakinlik - 1);
  const sinirY = (s.height / 2) * (T.yakinlik - 1);
  T.kaymaX = Math.max(-sinirX, Math.min(sinirX, T.kaymaX));
  T.kaymaY = Math.max(-sinirY, Math.min(sinirY, T.kaymaY));
  video.style.transform = T.yakinlik === 1 ? '' : 'translate(' + T.kaymaX + 'px, ' + T.kaymaY + 'px) scale(' + T.yakinlik + ')';
  yerelImleciCiz();
}

function tikla(p, dugme) {
  noktaGonder(p);
  gonder(girdi.dugmeIletisi(dugme, true));
  gonder(girdi.dugmeIletisi(dugme, false));
}

function isaretci(parmak) {
  return fareKipinde() ? { x: T.sanal.x, y: T.sanal.y } : noktaCevir(parmak.x, parmak.y);
}

function uzunuIptal() {
  clearTimeout(T.uzunZaman);
  T.uzunZaman = null;
}

function dokunmaBasladi(e) {
  if (D.bitti) return;
  const parmaklar = e.touches;
  if (parmaklar.length >= 2) {
    e.preventDefault();
    uzunuIptal();
    const d = T.d;
    if (d && d.surukle) gonder({ t: 'dugme', b: 0, d: false });
    const a = konum(parmaklar[0]);
    const b = konum(parmaklar[1]);
    T.d = { iki: true, orta0: orta(a, b), mesafe0: uzaklik(a, b), yakinlik0: T.yakinlik,
      kayma0: { x: T.kaymaX, y: T.kaymaY }, tur: null, zaman: performance.now(), hareket: false,
      sagTik: false, kaydirilan: 0 };
    return;
  }
  if (T.d && T.d.iki) return;
  const p = konum(parmaklar[0]);
  T.d = { iki: false, bas: p, son: p, surukle: false, uzun: false, kaydirdi: false, hareket: false, gercek: gercekBoyutta() };
  if (gercekBoyutta()) return;
  e.preventDefault();
  const d = T.d;
  if (T.kip === 'fare' && performance.now() - T.sonTik < 300) {
    d.surukle = true;
    noktaGonder(isaretci(p));
    gonder({ t: 'dugme', b: 0, d: true });
    return;
  }
  T.uzunZaman = setTimeout(() => {
    T.uzunZaman = null;
    if (T.d !== d || d.surukle || d.iki) return;
    d.uzun = true;
    tikla(isaretci(d.bas), 2);
    if (navigator.vibrate) navigator.vibrate(30);
  }, 550);
}

function dokunmaSurdu(e) {
  const d = T.d;
  if (!d || D.bitti) return;
  if (d.iki) {
    if (e.touches.length < 2) return;
    e.preventDefault();
    const a = konum(e.touches[0]);
    const b = konum(e.touches[1]);
    const m = orta(a, b);
    const mesafe = uzaklik(a, b);
    if (Math.abs(mesafe - d.mesafe0) > 10 || uzaklik(m, d.orta0) > 10) d.hareket = true;
    if (!d.tur) {
      if (Math.abs(mesafe - d.mesafe0) > 25 || T.yakinlik > 1) d.tur = 'yakinlik';
      else if (Math.abs(m.y - d.orta0.y) > 12) d.tur = 'kaydir';
    }
    if (d.tur === 'yakinlik') {
      T.yakinlik = Math.max(1, Math.min(5, d.yakinlik0 * (d.mesafe0 > 0 ? mesafe / d.mesafe0 : 1)));
      T.kaymaX = d.kayma0.x + (m.x - d.orta0.x);
      T.kaymaY = d.kayma0.y + (m.y - d.orta0.y);
      yakinlikUygula();
    } else if (d.tur === 'kaydir') {
      const cetvel = Math.trunc((m.y - d.orta0.y) / 30);
      while (d.kaydirilan < cetvel) { d.kaydirilan++; gonder({ t: 'teker', dy: 1 }); }
      while (d.kaydirilan > cetvel) { d.kaydirilan--; gonder({ t: 'teker', dy: -1 }); }
    }
    return;
  }
  const p = konum(e.touches[0]);
  const simdi = performance.now();
  if (fareKipinde()) {
    e.preventDefault();
    if (!d.hareket && uzaklik(p, d.bas) < 6) return;
    d.hareket = true;
    uzunuIptal();
    if (d.uzun) return;
    const a = resimAlani();
    T.sanal.x = sinirla(T.sanal.x + ((p.x - d.son.x) * 1.6) / (a.w || 1));
    T.sanal.y = sinirla(T.sanal.y + ((p.y - d.son.y) * 1.6) / (a.h || 1));
    d.son = p;
    if (simdi - T.sonGonderim < HAREKET_ARALIK_MS) return;
    T.sonGonderim = simdi;
    yerelImleciCiz();
    noktaGonder({ x: T.sanal.x, y: T.sanal.y });
    return;
  }
  if (!d.surukle && uzaklik(p, d.bas) < 10) return;
  uzunuIptal();
  d.hareket = true;
  if (d.gercek) {
    d.kaydirdi = true;
    return;
  }
  e.preventDefault();
  if (d.uzun) return;
  if (!d.surukle) {
    d.surukle = true;
    noktaGonder(noktaCevir(d.bas.x, d.bas.y));
    gonder({ t: 'dugme', b: 0, d: true });
  }
  if (simdi - T.sonGonderim < HAREKET_ARALIK_MS) return;
  T.sonGonderim = simdi;
  noktaGonder(noktaCevir(p.x, p.y));
}

function dokunmaBitti(e) {
  const d = T.d;
  if (!d) return;
  if (d.iki) {
    if (!d.sagTik && !d.hareket && performance.now() - d.zaman < 300) {
      d.sagTik = true;
      tikla(fareKipinde() ? { x: T.sanal.x, y: T.sanal.y } : noktaCevir(d.orta0.x, d.orta0.y), 2);
    } else {
      d.sagTik = true;
    }
    if (e.touches.length === 0) T.d = null;
    return;
  }
  uzunuIptal();
  T.d = null;
  if (D.bitti) return;
  if (d.surukle) {
    if (fareKipinde()) noktaGonder({ x: T.sanal.x, y: T.sanal.y });
    gonder({ t: 'dugme', b: 0, d: false });
    return;
  }
  if (d.hareket || d.uzun || d.kaydirdi) return;
  if (e.cancelable) e.preventDefault();
  if (fareKipinde()) {
    tikla({ x: T.sanal.x, y: T.sanal.y }, 0);
    T.sonTik = performance.now();
  } else {
    tikla(noktaCevir(d.bas.x, d.bas.y), 0);
  }
}

function dokunmaIptal() {
  uzunuIptal();
  const d = T.d;
  T.d = null;
  if (d && d.surukle) gonder({ t: 'dugme', b: 0, d: false });
}

function klavyeGonderebilir() { return !D.bitti && !D.yalnizIzle; }

function tusBasBirak(k) {
  tus(k, true);
  tus(k, false);
}

function birlikte(tuslar) {
  if (!klavyeGonderebilir()) return;
  for (const ileti of girdi.birlikteIletileri(tuslar)) gonder(ileti);
}

function bekleyeniGonder() {
  clearTimeout(KL.zaman);
  KL.zaman = null;
  if (!klavyeGonderebilir()) return;
  const fark = girdi.ekranKlavyesiFarki(KL.gonderilen, klavyeMetni.value);
  for (const ileti of fark.iletiler) gonder(ileti);
  KL.gonderilen = fark.gonderilen;
  if (fark.bosalt) klavyeMetni.value = '';
}

function klavyeTusu(k) {
  bekleyeniGonder();
  if (!klavyeGonderebilir()) return;
  const degistiriciler = [...KL.degistiriciler];
  KL.degistiriciler.clear();
  for (const b of document.querySelectorAll('[data-degistirici]')) b.classList.remove('acik');
  birlikte([...degistiriciler, k]);
}

function klavyeyiKur() {
  const fSatiri = $('klavyeF');
  for (let i = 1; i <= 12; i++) {
    const b = document.createElement('button');
    b.type = 'button';
    b.dataset.tus = 'F' + i;
    b.textContent = 'F' + i;
    fSatiri.appendChild(b);
  }
  klavyeMetni.addEventListener('input', () => {
    clearTimeout(KL.zaman);
    KL.zaman = setTimeout(bekleyeniGonder, 150);
  });
  klavyeMetni.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      bekleyeniGonder();
      if (klavyeGonderebilir()) tusBasBirak('Enter');
      klavyeMetni.value = '';
      KL.gonderilen = '';
    } else if (e.key === 'Backspace' && klavyeMetni.value === '') {
      e.preventDefault();
      if (klavyeGonderebilir()) tusBasBirak('Backspace');
    }
  });
  for (const b of document.querySelectorAll('[data-degistirici]')) {
    b.addEventListener('click', () => {
      const k = b.dataset.degistirici;
      if (KL.degistiriciler.has(k)) KL.degistiriciler.delete(k); else KL.degistiriciler.add(k);
      b.classList.toggle('acik', KL.degistiriciler.has(k));
    });
  }
  for (const b of document.querySelectorAll('#klavye [data-tus]')) {
    b.addEventListener('click', () => klavyeTusu(b.dataset.tus));
  }
  for (const b of document.querySelectorAll('[data-kisayol]')) {
    b.addEventListener('click', () => {
      bekleyeniGonder();
      birlikte(b.dataset.kisayol.split(' '));
    });
  }
  $('klavyeSas').addEventListener('click', () => {
    bekleyeniGonder();
    if (klavyeGonderebilir()) gonder({ t: 'sas' });
  });
  $('klavyeAc').addEventListener('click', () => {
    $('klavye').hidden = !$('klavye').hidden;
    if (!$('klavye').hidden) klavyeMetni.focus(); else bekleyeniGonder();
  });
  $('klavyeKapat').addEventListener('click', () => {
    bekleyeniGonder();
    $('klavye').hidden = true;
  });
}

function rehberGoster(ilkKez) {
  if (!dokunmatik) return;
  if (ilkKez && yerelOku('bz-rehber') === '1') return;
  $('rehber').hidden = false;
}

function dokunmayiKur() {
  document.body.classList.add('dokunmatik');
  $('grupDokunma').hidden = false;
  const kipYaz = () => { $('dokunmaKipi').textContent = T.kip === 'fare' ? 'Dokunma: Fare gibi' : 'Dokunma: Doğrudan'; };
  kipYaz();
  $('dokunmaKipi').addEventListener('click', () => {
    T.kip = T.kip === 'fare' ? 'dogrudan' : 'fare';
    try { localStorage.setItem('bz-dokunma-kipi', T.kip); } catch (e) { /* yerel depo yok */ }
    kipYaz();
    yerelImleciCiz();
  });
  $('hareketler').addEventListener('click', () => rehberGoster(false));
  $('rehberTamam').addEventListener('click', () => {
    $('rehber').hidden = true;
    try { localStorage.setItem('bz-rehber', '1'); } catch (e) { /* yerel depo yok */ }
  });
  sahne.addEventListener('touchstart', dokunmaBasladi, { passive: false });
  sahne.addEventListener('touchmove', dokunmaSurdu, { passive: false });
  sahne.addEventListener('touchend', dokunmaBitti, { passive: false });
  sahne.addEventListener('touchcancel', dokunmaIptal);
  let yenidenCiz = null;
  window.addEventListener('resize', () => {
    clearTimeout(yenidenCiz);
    yenidenCiz = setTimeout(yerelImleciCiz, 50);
  });
  video.addEventListener('resize', yerelImleciCiz);
  klavyeyiKur();

  // Döndürme: tam ekrana geçip ekranın yönünü kilitler; tam ekrandan çıkınca kilit biter.
  const dondur = $('dondur');
  let kilitli = false;
  const yatay = () => window.matchMedia('(orientation: landscape)').matches;
  const dondurGoster = () => { dondur.hidden = !(yatay() || kilitli); };
  window.addEventListener('resize', dondurGoster);
  document.addEventListener('fullscreenchange', () => {
    if (!document.fullscreenElement) kilitli = false;
    dondurGoster();
  });
  dondur.addEventListener('click', async () => {
    try {
      if (!document.fullscreenElement) await document.documentElement.requestFullscreen();
      await screen.orientation.lock(yatay() ? 'portrait' : 'landscape');
      kilitli = true;
    } catch (e) { /* yön kilitlenemedi */ }
    dondurGoster();
  });
  dondurGoster();
}

// "kaba" işaretçili bir cihazda dokunmayı kurar; her durumda rehber ve yerel imleç çizimi
// araclar'a konur.
export function dokunmaKur(verilen) {
  ({ D, araclar, sahne, video, gonder, tus, resimAlani, noktaCevir, noktaGonder, gercekBoyutta, yerelOku,
    HAREKET_ARALIK_MS } = verilen);
  sinirla = girdi.sinirla;
  // Dokunmatik cihazda ("kaba" işaretçi) dokunmalar fare iletilerine çevrilir. "fare" kipinde
  // parmak bir dokunma yüzeyi gibi sanal imleci taşır; "dogrudan" kipinde imleç parmağın altına
  // gider. Gerçek boyutta her dokunma doğrudandır ve tek parmak sayfayı kaydırabilir.
  dokunmatik = window.matchMedia && window.matchMedia('(pointer: coarse)').matches;
  T = {
    kip: yerelOku('bz-dokunma-kipi') === 'dogrudan' ? 'dogrudan' : 'fare',
    sanal: { x: 0.5, y: 0.5 },
    yakinlik: 1,
    kaymaX: 0,
    kaymaY: 0,
    d: null,            // süren dokunma
    sonTik: -Infinity,
    sonGonderim: 0,
    uzunZaman: null,
  };
  yerelImlec = $('yerelImlec');
  konum = (t) => ({ x: t.clientX, y: t.clientY });
  uzaklik = (a, b) => Math.hypot(a.x - b.x, a.y - b.y);
  orta = (a, b) => ({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });
  // Ekran klavyesi: yazılan metin 150 ms duraklamadan sonra gider; ortak başlangıç kalır, fazlası
  // Backspace ile silinir, yeni kuyruk "pano" ve Ctrl+V ile yapıştırılır.
  KL = { gonderilen: '', zaman: null, degistiriciler: new Set() };
  klavyeMetni = $('klavyeMetni');
  araclar.rehberGoster = rehberGoster;
  araclar.yerelImleciCiz = yerelImleciCiz;
  if (dokunmatik) dokunmayiKur();
}
