// Uzak ekranın sohbet paneli: "giris" üzerinden "sohbet" iletileri ve okunmamış sayısının rozeti.
import { $, kisalt } from './ortak.js';

export const SOHBET_EN_COK = 2000;

// Gönderilecek metin: baştaki ve sondaki boşluklar atılır, en çok SOHBET_EN_COK karakter; boşsa
// gönderilmez.
export function gidenSohbet(metin) { return kisalt(String(metin).trim(), SOHBET_EN_COK); }

// Karşıdan gelen "sohbet"in gösterilecek metni; metin taşımayan ileti düşer (null).
export function gelenSohbet(m) { return typeof m.m === 'string' ? kisalt(m.m, SOHBET_EN_COK) : null; }

export function rozetMetni(okunmamis) { return okunmamis > 99 ? '99+' : String(okunmamis); }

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

  function sohbetAc(ac) {
    sohbetPaneli.hidden = !ac;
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
