// Uzak ekranın sohbet paneli: "giris" üzerinden "sohbet" iletileri ve okunmamış sayısının rozeti.
import { $, kisalt } from './ortak.js';

export const SOHBET_EN_COK = 2000;

// Gönderilecek metin: baştaki ve sondaki boşluklar atılır, en çok SOHBET_EN_COK karakter; boşsa
// gönderilmez.
export function gidenSohbet(metin) { return kisalt(String(metin).trim(), SOHBET_EN_COK); }

// Karşıdan gelen "sohbet"in gösterilecek metni; metin taşımayan ileti düşer (null).
export function gelenSohbet(m) { return typeof m.m === 'string' ? kisalt(m.m, SOHBET_EN_COK) : null; }

export function rozetMetni(okunmamis) { return okunmamis > 99 ? '99+' : String(okunmamis); }

// Sağda bir yan panel (dosya yöneticisi, çalışan programlar, …) açıkken sohbet panelinin yeri:
// yer varsa o panelin solunda, yoksa onun araç satırlarının altında; hiçbir zaman araçlarının
// üstünde değil.
//   pencere      — { genislik, yukseklik } (px)
//   panel        — açık yan panel { sol: sol kenarı, araclarAlti: araç satırlarının alt kenarı } ya da null
//   sohbetGenislik — sohbet panelinin genişliği
// Dönen: null (kendi yeri) ya da { sag, ust, alt } (px; null olan kendi değerinde kalır).
export const SOHBET_KENAR = 12;
export const SOHBET_UST = 90;
export const SOHBET_ALT = 80;
export const SOHBET_EN_AZ_YUKSEKLIK = 160;
export function sohbetYeri(pencere, panel, sohbetGenislik) {
  if (!panel) return null;
  if (panel.sol - 2 * SOHBET_KENAR >= sohbetGenislik) {
    return { sag: pencere.genislik - panel.sol + SOHBET_KENAR, ust: null, alt: null };
  }
  const ust = Math.max(SOHBET_UST, Math.ceil(panel.araclarAlti) + 8);
  // Alttaki boşluk, panel en az SOHBET_EN_AZ_YUKSEKLIK kalacak kadar daralır.
  const alt = Math.max(8, Math.min(SOHBET_ALT, pencere.yukseklik - ust - SOHBET_EN_AZ_YUKSEKLIK));
  return { sag: SOHBET_KENAR, ust, alt };
}

export function sohbetKur(sayfa) {
  const { D, araclar, sahne, gonder, kap } = sayfa;
  const O = { okunmamis: 0 };
  const sohbetPaneli = $('sohbetPaneli');
  const sohbetGirdi = $('sohbetGirdi');

  function rozetYaz() {
    const rozet = $('sohbetRozet');
    rozet.hidden = O.okunmamis === 0;
    rozet.textContent = rozetMetni(O.okunmamis);
    kap('rozet', O.okunmamis);
  }

  function sohbetSatiri(metin, benim) {
    const alan = $('sohbetSatirlari');
    const ipucu = alan.querySelector('.ipucu');
    if (ipucu) ipucu.remove();
    const satir = document.createElement('div');
    satir.className = 'satir ' + (benim ? 'benim' : 'karsi');
    satir.textContent = metin;
    alan.appendChild(satir);
    alan.scrollTop = alan.scrollHeight;
  }

  // Açık yan panelin araçlarını örtmeyecek yer (bkz. sohbetYeri).
  const ARAC_SATIRLARI = '.panelBaslik, .panelArac, .yolSatiri, input[type="search"]';
  function yerlestir() {
    if (sohbetPaneli.hidden) {
      document.documentElement.style.removeProperty('--sohbet-sol');
      return;
    }
    const panel = [...document.querySelectorAll('.yanPanel')].find((p) => !p.hidden);
    let kutu = null;
    if (panel) {
      let araclarAlti = panel.getBoundingClientRect().top;
      for (const e of panel.querySelectorAll(ARAC_SATIRLARI)) {
        if (!e.hidden && e.getClientRects().length) araclarAlti = Math.max(araclarAlti, e.getBoundingClientRect().bottom);
      }
      kutu = { sol: panel.getBoundingClientRect().left, araclarAlti };
    }
    const yer = sohbetYeri({ genislik: window.innerWidth, yukseklik: window.innerHeight }, kutu,
      sohbetPaneli.getBoundingClientRect().width);
    sohbetPaneli.style.right = yer ? yer.sag + 'px' : '';
    sohbetPaneli.style.top = yer && yer.ust !== null ? yer.ust + 'px' : '';
    sohbetPaneli.style.bottom = yer && yer.alt !== null ? yer.alt + 'px' : '';
    document.documentElement.style.setProperty('--sohbet-sol', Math.floor(sohbetPaneli.getBoundingClientRect().left) + 'px');
  }
  window.addEventListener('resize', yerlestir);
  document.addEventListener('ustDegisti', yerlestir);
  const izleyici = new MutationObserver(yerlestir);
  for (const p of document.querySelectorAll('.yanPanel')) izleyici.observe(p, { attributes: true, attributeFilter: ['hidden'] });

  function sohbetAc(ac) {
    sohbetPaneli.hidden = !ac;
    yerlestir();
    if (!ac) return;
    O.okunmamis = 0;
    rozetYaz();
    sohbetGirdi.focus();
  }

  $('sohbetDugme').addEventListener('click', () => sohbetAc(sohbetPaneli.hidden));
  $('sohbetKapat').addEventListener('click', () => sohbetAc(false));
  sohbetPaneli.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.stopPropagation();
      sohbetAc(false);
      sahne.focus();
    }
  });
  $('sohbetFormu').addEventListener('submit', (e) => {
    e.preventDefault();
    const metin = gidenSohbet(sohbetGirdi.value);
    const kanal = D.kanallar.giris;
    if (!metin || D.bitti || !kanal || kanal.readyState !== 'open') return;
    gonder({ t: 'sohbet', m: metin });
    sohbetSatiri(metin, true);
    sohbetGirdi.value = '';
  });
  araclar.iletiler.set('sohbet', (m) => {
    const metin = gelenSohbet(m);
    if (metin === null) return;
    sohbetSatiri(metin, false);
    if (sohbetPaneli.hidden) {
      O.okunmamis++;
      rozetYaz();
    }
  });
}
