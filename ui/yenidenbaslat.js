// Karşı bilgisayarı yeniden başlatma ve sonra kendiliğinden yeniden bağlanma: sayfa, hesabın
// jetonuyla bilgisayarın yeniden çevrimiçi olmasını bekler ve yeni bir bağlantı kaydıyla açılır.
import { $, bekle, ondalik } from './ortak.js';
import { bilgisayarDondu } from './yeniden.js';

const YENIDEN_BEKLE_MS = 40000;
const YENIDEN_DENEME = 64;
const YENIDEN_ARALIK_MS = 5000;

export function yenidenBaslatKur(sayfa) {
  const { D, araclar, GORUNURLUK, API, tarayiciKipi, tutamac, gonder, sor, durumYaz, perde, imlecGizle, yerelOku,
    yerelYaz } = sayfa;
  const O = { yenidenZamani: 0 };

  async function hesapIstegi(yontem, yol, jeton, govde) {
    let yanit;
    try {
      yanit = await fetch(API + yol, {
        method: yontem,
        headers: Object.assign({ Authorization: 'Bearer ' + jeton }, govde ? { 'Content-Type': 'application/json' } : {}),
        body: govde ? JSON.stringify(govde) : undefined,
        cache: 'no-store',
      });
    } catch (e) {
      throw new Error('Sunucu hatası.');
    }
    let veri = {};
    try { veri = await yanit.json(); } catch (e) { veri = {}; }
    if (!veri || typeof veri !== 'object') veri = {};
    if (!yanit.ok) throw new Error(typeof veri.hata === 'string' && veri.hata ? veri.hata : 'Sunucu hatası.');
    return veri;
  }

  async function bilgisayarKaydi(jeton) {
    const liste = await hesapIstegi('GET', '/bilgisayarlarim', jeton);
    const dizi = Array.isArray(liste.bilgisayarlar) ? liste.bilgisayarlar : Array.isArray(liste) ? liste : [];
    return dizi.find((b) => b && b.kimlik === D.kayit.kimlik) || null;
  }

  async function yenidenBaslatmaSonrasi() {
    durumYaz('Yeniden başlatılıyor');
    imlecGizle();
    const k = D.kayit;
    const jeton = tarayiciKipi ? (typeof k.uye === 'string' ? k.uye : '') : (yerelOku('bz-anahtar') || '');
    if (!jeton) {
      perde('Bilgisayar yeniden başlatıldı. Ana ekrandan yeniden "Bağlan"a basın.');
      return;
    }
    let onceki = null;
    try {
      const b = await bilgisayarKaydi(jeton);
      if (b && b.baslangic !== undefined && b.baslangic !== null) onceki = b.baslangic;
    } catch (e) { onceki = null; }
    await bekle(YENIDEN_BEKLE_MS);
    for (let deneme = 1; deneme <= YENIDEN_DENEME; deneme++) {
      try {
        const b = await bilgisayarKaydi(jeton);
        if (bilgisayarDondu(b, onceki, O.yenidenZamani)) {
          const y = await hesapIstegi('POST', '/bilgisayarlarim/baglan', jeton, { kimlik: k.kimlik });
          const yeni = Object.assign({}, k, { anahtar: y.baglanti_anahtari, ice: Array.isArray(y.ice) ? y.ice : [], zaman: Date.now() });
          yerelYaz('bz-uzak-' + tutamac, JSON.stringify(yeni));
          location.reload();
          return;
        }
      } catch (e) { /* bu deneme boşa gitti */ }
      perde('Bilgisayar yeniden başlatılıyor… Açılınca otomatik bağlanılacak (' + ondalik(deneme * 5 / 60) + ' dk).');
      await bekle(YENIDEN_ARALIK_MS);
    }
    perde('Bilgisayar 6 dakikada yeniden çevrimiçi olmadı. Bilgisayarlarım listesinden yeniden "Bağlan"a basın.');
  }

  $('yenidenDugme').addEventListener('click', async () => {
    const evet = await sor('Karşı bilgisayar yeniden başlatılsın mı? Açık programlardaki kaydedilmemiş işler kaybolabilir. Bilgisayar açılınca otomatik yeniden bağlanılır.', { tamam: 'Yeniden başlat', tehlike: true });
    if (!evet || D.bitti) return;
    O.yenidenZamani = Math.floor(Date.now() / 1000);
    gonder({ t: 'yeniden' });
    perde('Bilgisayar yeniden başlatılıyor… Açılınca otomatik bağlanılacak (en çok 6 dakika).');
  });
  // Yeniden başlatma sürerken bağlantının sonu sunucuya söylenmez; sayfa yeniden bağlanmayı dener.
  araclar.yenidenBekleniyor = () => O.yenidenZamani > 0;
  araclar.yenidenBaslatma = () => {
    if (!O.yenidenZamani) return false;
    yenidenBaslatmaSonrasi();
    return true;
  };

  GORUNURLUK.push(['yenidenDugme', (b, k) => b.vurire === true && k.cihaz === true]);
}
