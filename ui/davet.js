// Ana pencerede davet: teknisyen bir bağlantı adresi oluşturur, karşı taraf onu açınca kimliği
// gelir ve "Bağlan" ile parolasız bağlanılır.
import { $, hataMetni } from './ortak.js';
import { davetBeklemeMetni, kimlikGrupla, rakamlar } from './kurallar.js';
import { goster, hataYaz, kopyala, yaz } from './anaortak.js';

const PAYLASIM_ADRESI = 'https://wa.me/?text=';

// Sayfanın verdikleri (davetKur atar).
let api = null;
let uzakGorunumuAc = null;

const davet = { kod: '', adres: '', zamanlayici: 0, kimlik: '' };

async function davetOlustur() {
  hataYaz($('davetHataMetni'), '');
  try {
    const yanit = await api('/davet/olustur', {}, true);
    davet.kod = String(yanit.kod || '');
    davet.adres = String(yanit.adres || '');
    davet.kimlik = '';
  } catch (hata) {
    hataYaz($('davetHataMetni'), hataMetni(hata));
    return;
  }
  $('davetAdres').value = davet.adres;
  $('davetPaylas').href = PAYLASIM_ADRESI + encodeURIComponent(
    'Size uzaktan destek verebilmem için bu bağlantıyı bilgisayarınızda açın: ' + davet.adres);
  yaz($('davetDurum'), 'Bağlantıyı karşı tarafa gönderin. Programı açınca burada "Bağlan" düğmesi çıkar.');
  goster($('davetBaglan'), false);
  goster($('davetSonuc'), true);
  goster($('davetOlustur'), false);
  clearInterval(davet.zamanlayici);
  davet.zamanlayici = setInterval(davetiYokla, 3000);
}

async function davetiYokla() {
  const kod = davet.kod;
  if (!kod) return;
  let yanit;
  try { yanit = await api('/davet/durum', { kod }, true); } catch { return; }
  if (davet.kod !== kod) return;  // bu arada bitti ya da yenisi açıldı
  if (yanit.durum === 'gecersiz') {
    davetiBitir('Davetin süresi doldu. Yeni bir davet oluşturun.');
    return;
  }
  if (yanit.kimlik) {
    davet.kimlik = rakamlar(yanit.kimlik);
    yaz($('davetDurum'), '✓ Karşı taraf hazır (kimlik ' + kimlikGrupla(davet.kimlik) + '). "Bağlan"a basın.');
    goster($('davetBaglan'), true);
  } else {
    yaz($('davetDurum'), davetBeklemeMetni(yanit.kalan_sn));
    goster($('davetBaglan'), false);
  }
}

function davetiBitir(bitisMetni) {
  clearInterval(davet.zamanlayici);
  davet.zamanlayici = 0;
  davet.kod = '';
  davet.kimlik = '';
  goster($('davetSonuc'), false);
  goster($('davetOlustur'), true);
  hataYaz($('davetHataMetni'), bitisMetni || '');
}

function davetIptal() {
  const kod = davet.kod;
  davetiBitir('');
  if (kod) api('/davet/iptal', { kod }, true).catch(() => null);
}

async function davetleBaglan() {
  hataYaz($('davetHataMetni'), '');
  const kimlik = davet.kimlik;
  try {
    const yanit = await api('/oturum/baglan', { kimlik, davet: davet.kod }, true);
    await uzakGorunumuAc(yanit, kimlik);
  } catch (hata) {
    hataYaz($('davetHataMetni'), hataMetni(hata));
  }
}

// Davet düğmelerini bağlar.
//   api            — sunucu isteği
//   uzakGorunumuAc — (yanit, kimlik) bağlantının uzak görünümünü açar
export function davetKur(sayfa) {
  ({ api, uzakGorunumuAc } = sayfa);
  $('davetOlustur').addEventListener('click', davetOlustur);
  $('davetIptal').addEventListener('click', davetIptal);
  $('davetBaglan').addEventListener('click', davetleBaglan);
  $('davetKopyala').addEventListener('click', () => kopyala($('davetKopyala'), davet.adres, 'Kopyalandı ✓'));
  return { davetiBitir };
}
