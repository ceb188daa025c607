// Ana penceredeki toplu komutun (Bilgisayarlarım) bu sekmedeki işi: komutu komut satırında bir kez
// çalıştırır, sonucu yerel depoya "bz-toplu-{is}-{kimlik}" olarak yazar ve bağlantıyı kendisi keser.
// Kapanırken "bz-toplu-{is}-{kimlik}-kapandi" yazar: ana pencere sıradaki bilgisayarı ancak o zaman açar.
import { $, bekle, hataMetni, kisalt } from './ortak.js';

const TOPLU_BAGLANTI_MS = 90000;
const CIKTI_EN_COK = 8000;
// Not yanıtlanmadıkça bağlantı bu kadar uzatılabilir; sonra yine kesilir.
const NOT_EN_COK_MS = 10000;

// Bağlantı kaydının toplu işi; yoksa null.
export function topluIs(kayit) {
  const t = kayit && kayit.toplu;
  return t && typeof t === 'object' ? t : null;
}

// Sonucun anahtarı; iş numarası 8–32 karakterlik [a-z0-9] değilse yok (null).
export function topluAnahtari(kayit) {
  const t = topluIs(kayit);
  if (!t || typeof t.is !== 'string' || !/^[a-z0-9]{8,32}$/.test(t.is)) return null;
  return 'bz-toplu-' + t.is + '-' + String(kayit.kimlik === undefined ? '' : kayit.kimlik);
}

// Çalışan bir komutun ("komut" yanıtı) ana pencereye yazılan sonucu. Yönetici istenip karşıda
// vurire yoksa komut kullanıcı olarak çalışmıştır: çıktının başı bunu söyler. Çıktı en çok
// CIKTI_EN_COK karakter; fazlası "kesildi" sayılır.
export function topluSonucu(t, b, y, yonetici) {
  let cikti = typeof y.cikti === 'string' ? y.cikti : '';
  if (t.yonetici === true && b.vurire !== true) {
    cikti = '(Yönetici olarak çalıştırılamadı: bu bilgisayarda vurire kurulu değil; kullanıcı olarak çalıştı)\n' + cikti;
  }
  const uzun = Array.from(cikti).length > CIKTI_EN_COK;
  return {
    durum: 'tamam', kod: typeof y.kod === 'number' ? y.kod : null, cikti: kisalt(cikti, CIKTI_EN_COK),
    kesildi: y.kesildi === true || uzun, zaman_asimi: y.zaman_asimi === true,
    sure_ms: typeof y.sure_ms === 'number' ? y.sure_ms : 0, yonetici,
  };
}

// komutSatiri: komutKur'un verdikleri (paneli açma, satır yazma, çalıştırma).
export function topluKur(sayfa, komutSatiri) {
  const { D, araclar, api } = sayfa;
  const TOPLU = { basladi: false, yazildi: false };

  // beklenen: kesmeden önce sonlanması beklenen istek (en çok NOT_EN_COK_MS); yoksa yalnız ms.
  function topluKes(ms, beklenen = null) {
    Promise.all([bekle(ms), Promise.race([beklenen, bekle(NOT_EN_COK_MS)])])
      .then(() => { if (!D.bitti) $('kes').click(); });
  }

  // Sonuç bir kez yazılır.
  function topluYaz(sonuc) {
    if (!topluIs(D.kayit) || TOPLU.yazildi) return;
    TOPLU.yazildi = true;
    const anahtar = topluAnahtari(D.kayit);
    if (!anahtar) return;
    try {
      localStorage.setItem(anahtar, JSON.stringify(Object.assign(sonuc, { zaman: Date.now() })));
    } catch (e) { /* yerel depo yok: ana pencere 3 dakika sonra yanıt gelmedi der */ }
  }

  araclar.kapanirken.push(() => {
    const anahtar = topluAnahtari(D.kayit);
    if (anahtar) localStorage.setItem(anahtar + '-kapandi', '1');
  });

  function topluHata(ileti) {
    topluYaz({ durum: 'hata', ileti: kisalt(String(ileti || ''), 300) || 'Çalıştırılamadı.' });
  }

  async function topluCalistir(b) {
    const t = topluIs(D.kayit);
    const yonetici = t.yonetici === true && b.vurire === true;
    const komutMetni = kisalt(typeof t.komut === 'string' ? t.komut : '', 2000);
    komutSatiri.ac(true);
    komutSatiri.yaz('Toplu komut' + (yonetici ? ' [Yönetici]' : '') + ': ' + komutMetni, 'yanki');
    const y = await komutSatiri.calistir(komutMetni, '', yonetici);
    if (y.t !== 'komut') topluHata(typeof y.ileti === 'string' && y.ileti ? y.ileti : 'Çalıştırılamadı.');
    else topluYaz(topluSonucu(t, b, y, yonetici));
    // Not yolda iken sekme kapanırsa istek düşebilir: kalıcı gönderilir ve bağlantı o sonlanınca
    // (en az 2 sn sonra) kesilir.
    const not = D.kayit
      ? api('/oturum/not', { anahtar: D.kayit.anahtar, not: kisalt('Toplu komut: ' + komutMetni, 500) }, true).catch(() => {})
      : null;
    topluKes(2000, not);
  }

  araclar.bilgide.push((b) => {
    if (!topluIs(D.kayit) || TOPLU.basladi) return;
    TOPLU.basladi = true;
    if (b.gezgin !== true || b.komut !== true || D.kayit.cihaz !== true) {
      topluHata('Bu bilgisayarda komut satırı yok (program eski sürüm olabilir).');
      topluKes(1500);
      return;
    }
    topluCalistir(b).catch((e) => { topluHata(hataMetni(e)); topluKes(2000); });
  });
  araclar.bitisteDurdur.push((metin) => {
    if (topluIs(D.kayit)) topluHata(metin || 'Bağlantı bitti.');
  });
  setTimeout(() => {
    if (!topluIs(D.kayit) || TOPLU.basladi || D.bitti) return;
    topluHata('Bilgisayara 90 sn içinde bağlanılamadı.');
    $('kes').click();
  }, TOPLU_BAGLANTI_MS);
}
