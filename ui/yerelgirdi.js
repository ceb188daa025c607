// Uzak ekranda bu bilgisayarın girdisi: görüntünün yeri ve karşının imleci, fare ve tekerlek,
// klavye ve yapıştırma; her biri "giris" kanalından gider.
import { $ } from './ortak.js';
import * as girdi from './girdi.js';

// Kuruluşta atananlar: sayfanın verdikleri ve bu bölümün öğeleri, durumu.
let D = null;
let HAREKET_ARALIK_MS = null;
let araclar = null;
let gonder = null;
let sahne = null;
let sesOgesi = null;
let siraya = null;
let tarayiciKipi = null;
let uzakImlec = null;
let video = null;
let sinirla = null;
let G = null;
let K = null;

// ------------------------------------------------------------------ görüntü ve imleç
// Video öğesinin ekrandaki kutusunda, en-boy oranı korunarak ortalanmış resmin yeri.
function resimAlani() {
  return girdi.resimAlani(video.getBoundingClientRect(), video.videoWidth, video.videoHeight);
}

function noktaCevir(istemciX, istemciY) { return girdi.noktaCevir(resimAlani(), istemciX, istemciY); }

function imlecGizle() { uzakImlec.hidden = true; }

function imlecUygula(m) {
  G.sonImlec = m;
  if (typeof m.s === 'string' && /^[a-z-]{4,16}$/.test(m.s)) video.style.cursor = m.s;
  const x = Number(m.x);
  const y = Number(m.y);
  const farkli = Math.abs(x - G.yerelX) > 0.012 || Math.abs(y - G.yerelY) > 0.012;
  if (m.g !== true || !Number.isFinite(x) || !Number.isFinite(y) || !farkli) {
    imlecGizle();
    return;
  }
  const a = resimAlani();
  const s = sahne.getBoundingClientRect();
  uzakImlec.style.left = (a.sol - s.left + sahne.scrollLeft + sinirla(x) * a.w) + 'px';
  uzakImlec.style.top = (a.ust - s.top + sahne.scrollTop + sinirla(y) * a.h) + 'px';
  uzakImlec.hidden = false;
}
// İşaret sahnenin pikselindedir; karşı taraf imleci ancak kıpırdayınca yeniden bildirir. Resmin
// yeri ya da boyu değişince (pencere, araç çubuğu, paneller, gerçek boyut, resmin ilk boyu)
// işaret son bildirilen yere yeniden konur.
function imleciYenidenKoy() {
  if (G.sonImlec && !uzakImlec.hidden) imlecUygula(G.sonImlec);
}

// ------------------------------------------------------------------ fare ve tekerlek
function sesiBaslat() {
  if (!D.sesBekliyor || !D.sesAcik) return;
  D.sesBekliyor = false;
  sesOgesi.play().catch(() => { D.sesBekliyor = true; });
}

// İmlecin bu sayfadaki son yeri karşıya gider (karşının imleci orada gösterilmez).
function noktaGonder(p) {
  G.yerelX = p.x;
  G.yerelY = p.y;
  gonder(girdi.fareIletisi(p));
}

function fareIlet(e) { noktaGonder(noktaCevir(e.clientX, e.clientY)); }

function tus(k, d) { gonder(girdi.tusIletisi(k, d)); }

function panoMetniGonder(metin) {
  if (typeof metin !== 'string' || !metin || Array.from(metin).length > 60000 || metin === D.sonPano) return false;
  D.sonPano = metin;
  gonder(girdi.panoIletisi(metin));
  return true;
}

// Basılan tuş karşıya gider; Ctrl+V önce panoyu (metin ya da dosyalar) gönderir.
function tusBasildi(e) {
  if (D.bitti) return;
  const ctrlV = (e.ctrlKey || e.metaKey) && e.code === 'KeyV';
  // Tarayıcıda tuşun kendi işi sürmeli: yapıştırma olayını o getirir.
  if (!(ctrlV && tarayiciKipi)) e.preventDefault();
  // Bu bilgisayarın panosunda dosya varsa Ctrl+V onları karşının panosuna koyar (V yutulur).
  if (ctrlV && araclar.panoDosyaVar && araclar.panoDosyaVar()) {
    K.yutulanV = true;
    araclar.panoDosyalariGonder();
    return;
  }
  if (ctrlV && tarayiciKipi) {
    // Tarayıcının yapıştırma olayı beklenir; gelmezse pano metni okunup gönderilir. Ctrl
    // karşıda zaten basılı.
    K.yutulanV = true;
    clearTimeout(K.yapistirmaBekliyor);
    K.yapistirmaBekliyor = setTimeout(async () => {
      K.yapistirmaBekliyor = null;
      let metin = null;
      try { metin = await navigator.clipboard.readText(); } catch (hata) { metin = null; }
      panoMetniGonder(metin);
      tus('KeyV', true);
      tus('KeyV', false);
    }, 300);
    return;
  }
  if (ctrlV && araclar.panoGonder) {
    siraya(araclar.panoGonder);
  }
  if (!e.code) return;
  tus(e.code, true);
}

export function yerelGirdiKur(verilen) {
  ({ D, HAREKET_ARALIK_MS, araclar, gonder, sahne, sesOgesi, siraya, tarayiciKipi, uzakImlec, video } = verilen);
  sinirla = girdi.sinirla;
  G = { yerelX: -1, yerelY: -1, sonHareket: 0, sonImlec: null };
  new ResizeObserver(imleciYenidenKoy).observe(video);
  video.addEventListener('resize', imleciYenidenKoy);
  sahne.addEventListener('mousemove', (e) => {
    const simdi = performance.now();
    if (simdi - G.sonHareket < HAREKET_ARALIK_MS) return;
    G.sonHareket = simdi;
    fareIlet(e);
  });
  sahne.addEventListener('mousedown', (e) => {
    sahne.focus();
    e.preventDefault();
    sesiBaslat();
    const ileti = girdi.dugmeIletisi(e.button, true);
    if (!ileti) return;
    fareIlet(e);
    gonder(ileti);
  });
  sahne.addEventListener('mouseup', (e) => {
    const ileti = girdi.dugmeIletisi(e.button, false);
    if (!ileti) return;
    e.preventDefault();
    gonder(ileti);
  });
  sahne.addEventListener('wheel', (e) => {
    e.preventDefault();
    const ileti = girdi.tekerIletisi(e.deltaY);
    if (ileti) gonder(ileti);
  }, { passive: false });
  // Tarayıcının sağ tık menüsü yalnızca metin alanlarında açılır.
  document.addEventListener('contextmenu', (e) => {
    const t = e.target;
    if (t instanceof HTMLTextAreaElement || (t instanceof HTMLInputElement && t.type !== 'button')) return;
    e.preventDefault();
  });
  // ------------------------------------------------------------------ klavye
  K = { yutulanV: false, yapistirmaBekliyor: null };
  sahne.addEventListener('keydown', tusBasildi);
  sahne.addEventListener('keyup', (e) => {
    if (D.bitti) return;
    e.preventDefault();
    if (e.code === 'KeyV' && K.yutulanV) {
      K.yutulanV = false;
      return;
    }
    if (!e.code) return;
    tus(e.code, false);
  });
  document.addEventListener('paste', (e) => {
    if (!tarayiciKipi || document.activeElement !== sahne || D.bitti) return;
    e.preventDefault();
    clearTimeout(K.yapistirmaBekliyor);
    K.yapistirmaBekliyor = null;
    const dosyalar = e.clipboardData ? e.clipboardData.files : null;
    if (dosyalar && dosyalar.length > 0 && D.bilgi && D.bilgi.gezgin === true && araclar.panoDosyalariGonder) {
      araclar.panoDosyalariGonder(dosyalar);
      return;
    }
    panoMetniGonder(e.clipboardData ? e.clipboardData.getData('text/plain') : '');
    tus('KeyV', true);
    tus('KeyV', false);
  });
  // Pencere odağı kaybedince karşıda basılı değiştirici kalmasın.
  window.addEventListener('blur', () => {
    if (D.bitti) return;
    for (const k of girdi.DEGISTIRICILER) tus(k, false);
  });
  return { resimAlani, noktaCevir, imlecGizle, imlecUygula, noktaGonder, tus };
}
