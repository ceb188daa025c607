// Ana pencerede teknisyenin kimlik ve parolayla bağlanması: girdilerin biçimi, yapıştırılan
// "kimlik parola" metni, uzak görünümün açılması.
import { $, hataMetni } from './ortak.js';
import { kimlikGrupla, parolaSuz, rakamlar, yapistirmaCoz } from './kurallar.js';
import {
  hataYaz, komut, kopruVar, KOPRU_YOK, mesgulIken, rastgeleOnaltilik, TARAYICIDA, webrtcVar,
} from './anaortak.js';

// Sayfanın verdikleri (baglanKur atar).
let api = null;
let gecmisiYukle = null;

function baglanHatasi(metin) { hataYaz($('baglanHata'), metin); }

function kimlikGirdisi() {
  const alan = $('uzakKimlik');
  const yeni = kimlikGrupla(alan.value);
  if (alan.value !== yeni) alan.value = yeni;
}

function parolaGirdisi() {
  const alan = $('uzakParola');
  const yeni = parolaSuz(alan.value);
  if (alan.value !== yeni) alan.value = yeni;
}

function yapistirildi(olay) {
  const metin = olay.clipboardData ? olay.clipboardData.getData('text') : '';
  const cozum = yapistirmaCoz(metin);
  if (!cozum) return;
  olay.preventDefault();
  $('uzakKimlik').value = kimlikGrupla(cozum.kimlik);
  $('uzakParola').value = cozum.parola;
  $('baglanDugme').focus();
}

// Bağlantı bilgisini yerel depoya bir kerelik kayıt olarak koyar ve uzak görünümü açar. Bağlantı
// anahtarı yalnız uygulamanın kendi kökenindeki yerel depodan geçer, hiçbir adrese girmez.
async function uzakGorunumuAc(yanit, kimlik) {
  const tutamac = rastgeleOnaltilik(16);
  localStorage.setItem('bz-uzak-' + tutamac, JSON.stringify({
    kimlik: yanit.kimlik || kimlik,
    anahtar: yanit.baglanti_anahtari,
    ice: yanit.ice,
    zaman: Date.now(),
  }));
  try {
    await komut('uzak_ac', { o: tutamac, baslik: 'Kimlik ' + kimlikGrupla(kimlik) });
  } catch (hata) {
    localStorage.removeItem('bz-uzak-' + tutamac);
    throw hata;
  }
  setTimeout(gecmisiYukle, 3000);
}

async function baglan(olay) {
  olay.preventDefault();
  baglanHatasi('');
  if (!webrtcVar()) {
    komut('tarayicida_baglan').catch(() => null);
    baglanHatasi(TARAYICIDA);
    return;
  }
  const kimlik = rakamlar($('uzakKimlik').value);
  const parola = $('uzakParola').value;
  await mesgulIken($('baglanDugme'), 'Bağlanıyor…', async () => {
    try {
      if (kimlik.length !== 9 || parola.length !== 6) {
        throw new Error('Karşı tarafın 9 haneli kimliğini ve 6 karakterlik parolasını girin.');
      }
      if (!kopruVar()) throw new Error(KOPRU_YOK);
      const yanit = await api('/oturum/baglan', { kimlik, parola }, true);
      await uzakGorunumuAc(yanit, kimlik);
      $('uzakParola').value = '';
    } catch (hata) {
      baglanHatasi(hataMetni(hata));
    }
  });
}

// Bağlanma formunu bağlar.
//   api          — sunucu isteği
//   gecmisiYukle — () uzak görünüm açıldıktan biraz sonra geçmiş yeniden okunur
export function baglanKur(sayfa) {
  ({ api, gecmisiYukle } = sayfa);
  $('uzakKimlik').addEventListener('input', kimlikGirdisi);
  $('uzakParola').addEventListener('input', parolaGirdisi);
  $('uzakKimlik').addEventListener('paste', yapistirildi);
  $('uzakParola').addEventListener('paste', yapistirildi);
  $('baglanFormu').addEventListener('submit', baglan);
  return { uzakGorunumuAc };
}
