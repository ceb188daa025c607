// Ana pencerenin iletişim kutuları (giriş, kayıt, doğrulama, parola yenileme, tanıdık cihazlar,
// hesabı silme; bir anda biri açık) ve sayfa içi soru.
import { $ } from './ortak.js';
import { goster, hataYaz, yaz } from './anaortak.js';

const pencereler = ['dlgGiris', 'dlgKayit', 'dlgDogrula', 'dlgYenile', 'dlgCihazlar', 'dlgSil'];
let acikPencere = null;

function pencereHatasi(kimlik) { return $(kimlik).querySelector('.hata'); }

function pencereAc(kimlik) {
  for (const p of pencereler) {
    goster($(p), p === kimlik);
    hataYaz(pencereHatasi(p), '');
  }
  acikPencere = kimlik;
  goster($('perde'), true);
  setTimeout(() => {
    const ilk = $(kimlik).querySelector('input:not([type=hidden]):not([hidden]), textarea');
    if (ilk && !ilk.closest('[hidden]')) ilk.focus();
  }, 30);
}

function pencereKapat() {
  if (acikPencere) goster($(acikPencere), false);
  acikPencere = null;
  goster($('perde'), false);
}

// Sayfa içi soru: girdisiz true/false, girdiyle metin ya da null.
let sorBekleyen = null;

function sor(ileti, girdi, tamamYazisi, tehlikeli) {
  if (sorBekleyen) sorBekleyen(null);
  const kutu = $('bzSor');
  const alan = $('bzSorGirdi');
  const girdili = typeof girdi === 'string';
  yaz($('bzSorMetin'), ileti);
  goster(alan, girdili);
  alan.value = girdili ? girdi.slice(0, 200) : '';
  yaz($('bzSorTamam'), tamamYazisi || 'Tamam');
  $('bzSorTamam').classList.toggle('tehlike', Boolean(tehlikeli));
  goster(kutu, true);
  kutu.classList.add('ustte');
  setTimeout(() => (girdili ? alan : $('bzSorTamam')).focus(), 30);
  return new Promise((coz) => {
    sorBekleyen = (tamam) => {
      sorBekleyen = null;
      goster(kutu, false);
      if (girdili) coz(tamam ? alan.value : null);
      else coz(Boolean(tamam));
    };
  });
}

function sorYanitla(tamam) { if (sorBekleyen) sorBekleyen(tamam); }

// Kapatma düğmelerini ve sorunun düğmelerini bağlar.
export function pencerelerKur() {
  for (const dugme of document.querySelectorAll('[data-kapat]')) dugme.addEventListener('click', pencereKapat);
  $('bzSorTamam').addEventListener('click', () => sorYanitla(true));
  $('bzSorVazgec').addEventListener('click', () => sorYanitla(false));
  return {
    pencereAc, pencereKapat, pencereHatasi, sor, sorYanitla,
    acikPencere: () => acikPencere,
    soruAcik: () => !$('bzSor').hidden,
  };
}
