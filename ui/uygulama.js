// Ana pencere sayfası: bu bilgisayarın destek kartı (kimlik, parola, onay, bağlı kişi), yardım
// isteği, bu bilgisayarın listedeki yeri; teknisyenin hesabı, bağlantıları, daveti ve geçmişi.
// Program sayfaya olay göndermez: oturumun durumu destek_durum ile 700 ms'de bir sorulur.
// Sunucudan, karşı taraftan ya da kullanıcıdan gelen her metin yazı olarak (textContent) konur.
//
// Her bölüm kendi modülündedir ve burada, sayfanın paylaştıklarından yalnız kullandıklarıyla
// kurulur. Bölümlerin birbirini çağırdığı yerler, sonra kurulan bölüme ok işleviyle bağlanır.
import { $, bekle } from './ortak.js';
import { durumCubugu } from './kurallar.js';
import { boyandiIsaretle, goster, komut, yaz } from './anaortak.js';
import { sunucuKur } from './sunucu.js';
import { pencerelerKur } from './pencereler.js';
import { destekKur } from './destek.js';
import { yardimKur } from './yardim.js';
import { gecmisKur } from './gecmis.js';
import { baglanKur } from './baglan.js';
import { davetKur } from './davet.js';
import { hesapKur } from './hesap.js';
import { bilgisayarlarimKur } from './bilgisayarlarim.js';
import { buBilgisayarKur } from './bubilgisayar.js';
import { disaAktarKur } from './disaaktar.js';
import { topluKomutKur } from './toplukomut.js';
import { ekipKur } from './ekip.js';
import { yonetimKur } from './yonetim.js';

// ---------------------------------------------------------------------------------------------
// Sayfanın paylaştıkları.

const hesap = {
  anahtar: localStorage.getItem('bz-anahtar') || '',
  bilgi: null,           // "/ben" ya da girişin yanıtı
};
let sunucuErisimi = null;
let acikBolum = 'destek';
const acikBolumAdi = () => acikBolum;

// --- Durum çubuğu ---

function durumCubugunuCiz() {
  const c = durumCubugu(destek.durum(), sunucuErisimi, destek.otoAcik());
  $('durumNokta').className = 'nokta ' + c.renk;
  yaz($('durumMetni'), c.metin);
}

// --- Bölümler ---

function bolumSec(ad) {
  if (!document.getElementById('bolum-' + ad)) return;
  acikBolum = ad;
  for (const dugme of document.querySelectorAll('.bolum-dugme')) {
    dugme.classList.toggle('secili', dugme.dataset.bolum === ad);
  }
  for (const bolum of document.querySelectorAll('.bolum')) goster(bolum, bolum.id === 'bolum-' + ad);
  if (ad === 'bilgisayarlarim') bilgisayarlarim.bilgisayarlarimiYukle();
  if (ad === 'ekibim') ekip.ekibiYukle();
  if (ad === 'yonetim') yonetim.yonetimiAc();
}

// ---------------------------------------------------------------------------------------------
// Bölümlerin kuruluşu.

const api = sunucuKur({
  hesap,
  erisimDegisti: (ulasildi) => {
    sunucuErisimi = ulasildi;
    durumCubugunuCiz();
  },
  oturumDustu: () => hesapBolumu.yerelCikis(),
});
const { pencereAc, pencereKapat, pencereHatasi, sor, sorYanitla, acikPencere, soruAcik } = pencerelerKur();
const destek = destekKur({ bolumSec, durumCubugunuCiz, sor });
const yardim = yardimKur();
const { gecmisiYukle } = gecmisKur({ hesap, api, sor });
const { uzakGorunumuAc } = baglanKur({ api, gecmisiYukle });
const { davetiBitir } = davetKur({ api, uzakGorunumuAc });
const hesapBolumu = hesapKur({
  hesap, api, pencereAc, pencereKapat, pencereHatasi, sor, acikBolum: acikBolumAdi, davetiBitir,
  destekHatasi: destek.destekHatasi,
  bilgisayarlarimiYukle: () => bilgisayarlarim.bilgisayarlarimiYukle(),
  ekibiYukle: () => ekip.ekibiYukle(),
  gecmisiYukle,
  yonetimHakkiniSor: () => yonetim.yonetimHakkiniSor(),
});
const bilgisayarlarim = bilgisayarlarimKur({
  hesap, api, sor, acikBolum: acikBolumAdi,
  buBilgisayariOku: () => buBilgisayar.buBilgisayariOku(),
  topluPaneliniCiz: () => toplu.topluPaneliniCiz(),
});
const { liste, listeHatasi, listeBilgisi } = bilgisayarlarim;
const buBilgisayar = buBilgisayarKur({
  hesap, api, sor, listeHatasi, bilgisayarlarimiYukle: bilgisayarlarim.bilgisayarlarimiYukle,
});
disaAktarKur({ liste, listeHatasi, listeBilgisi });
const toplu = topluKomutKur({
  liste, api, sor, secilebilir: bilgisayarlarim.secilebilir, listeyiCiz: bilgisayarlarim.listeyiCiz,
  cihazSekmesiAc: bilgisayarlarim.cihazSekmesiAc,
});
const ekip = ekipKur({ hesap, api, sor });
const yonetim = yonetimKur({
  hesap, api, sor, acikBolum: acikBolumAdi, bolumSec, yerelCikis: hesapBolumu.yerelCikis,
});

// ---------------------------------------------------------------------------------------------
// Başlangıç.

// Bölüm düğmeleri, sağ tık menüsü ve sayfa genelindeki tuşlar.
function olaylariBagla() {
  for (const dugme of document.querySelectorAll('.bolum-dugme')) {
    dugme.addEventListener('click', () => bolumSec(dugme.dataset.bolum));
  }

  // Tarayıcının sağ tık menüsü yalnız yazı alanlarında açılır.
  document.addEventListener('contextmenu', (olay) => {
    const hedef = olay.target;
    const yazilir = hedef instanceof Element &&
      (hedef.closest('input, textarea, [contenteditable=""], [contenteditable="true"]') !== null);
    if (!yazilir) olay.preventDefault();
  });

  document.addEventListener('keydown', (olay) => {
    if (soruAcik()) {
      if (olay.key === 'Enter') { olay.preventDefault(); sorYanitla(true); }
      if (olay.key === 'Escape') { olay.preventDefault(); sorYanitla(false); }
      return;
    }
    if (olay.key === 'Escape') {
      hesapBolumu.menuyuKapat();
      if (acikPencere()) pencereKapat();
    }
  });
}

async function surumuYaz() {
  try {
    const surum = await komut('plugin:app|version');
    yaz($('surum'), 'Brisundal Duzu ' + surum);
  } catch {
    yaz($('surum'), '');
  }
}

async function yoklamaDongusu() {
  for (;;) {
    await destek.yokla();
    await bekle(700);
  }
}

async function basla() {
  olaylariBagla();
  destek.ayarlariCiz();
  destek.bostaKartiGoster();
  durumCubugunuCiz();
  hesapBolumu.hesabiCiz();
  surumuYaz();
  await Promise.all([destek.yokla(), hesapBolumu.hesabiOku()]);
  hesapBolumu.hesabiCiz();
  boyandiIsaretle();
  yoklamaDongusu();
  yardim.yardimiOku();
  setInterval(yardim.yardimiOku, 15000);
  bilgisayarlarim.donguleriBaslat();
}

basla();
