// Bilgisayarlarım listesinin Excel'de açılan CSV olarak kaydedilmesi: programda İndirilenler'e,
// tarayıcıda indirme olarak.
import { $, hataMetni } from './ortak.js';
import { csvDosyaAdi, csvMetni } from './kurallar.js';
import { komut, kopruVar } from './anaortak.js';

// Sayfanın verdikleri (disaAktarKur atar).
let liste = null;
let listeHatasi = null;
let listeBilgisi = null;

async function excelAktar() {
  if (!liste.bilgisayarlar.length) return;
  listeHatasi('');
  listeBilgisi('');
  const metin = csvMetni(liste.bilgisayarlar);
  const ad = csvDosyaAdi(new Date());
  if (!kopruVar()) {
    const adres = URL.createObjectURL(new Blob([metin], { type: 'text/csv;charset=utf-8' }));
    const bag = Object.assign(document.createElement('a'), { href: adres, download: ad });
    document.body.appendChild(bag);
    bag.click();
    bag.remove();
    setTimeout(() => URL.revokeObjectURL(adres), 1000);
    return;
  }
  try {
    const kaydedilen = await komut('csv_kaydet', { ad, metin });
    listeBilgisi('✓ Liste İndirilenler › Brisundal Duzu › ' + kaydedilen + ' olarak kaydedildi (Excel ile açılır).');
  } catch (hata) {
    listeHatasi('Liste kaydedilemedi: ' + hataMetni(hata));
  }
}

//   liste                     — { bilgisayarlar } (Bilgisayarlarım'ın son yüklemesi)
//   listeHatasi, listeBilgisi — (metin) listenin hata ve bilgi satırları
export function disaAktarKur(sayfa) {
  ({ liste, listeHatasi, listeBilgisi } = sayfa);
  $('csvAktar').addEventListener('click', excelAktar);
}
