// İki sayfanın (ana pencere ve uzak ekran) ortak yardımcıları. Belgeye dokunanlar ($, oge) yalnız
// çağrıldıklarında dokunur: modül Node'da da yüklenir ve sınanır (tests/ui).

// Parola yalnız derlenmiş sunucuya gider. Yerel depodaki "bz-api" yalnız geliştirme yapısında ve
// 127.0.0.1 üzerinde düz HTTP bir köken (2–5 basamaklı kapı) olduğunda geçerlidir; başka her
// durumda `varsayilan` kullanılır.
export function apiTabani(bzApi, varsayilan, gelistirme) {
  if (gelistirme === true && typeof bzApi === 'string' &&
      /^http:\/\/127\.0\.0\.1:[0-9]{2,5}$/.test(bzApi)) {
    return bzApi + '/api';
  }
  return varsayilan;
}

// Bir hatanın kullanıcıya gösterilecek metni: metin olduğu gibi, Error'un iletisi, yoksa yazısı.
export function hataMetni(hata) {
  if (typeof hata === 'string') return hata;
  if (hata && typeof hata.message === 'string' && hata.message) return hata.message;
  return hata == null ? '' : String(hata);
}

export function bekle(ms) { return new Promise((coz) => setTimeout(coz, ms)); }

export function ikiBasamak(n) { return String(n).padStart(2, '0'); }

// Bir ondalıklı, virgüllü: 1,5.
export function ondalik(sayi) { return (Math.round(sayi * 10) / 10).toFixed(1).replace('.', ','); }

export function metinMi(deger) { return typeof deger === 'string' && deger !== ''; }

// Metnin ilk n karakteri (UTF-16 yarımları bölünmez).
export function kisalt(metin, n) { return Array.from(String(metin)).slice(0, n).join(''); }

// Programın adı, sayfaların yazılarında.
export const URUN_ADI = 'Brisundal Duzu';

// Özel bir ad, kesme işaretinden sonra hâl ekiyle: ek, adın son ünlüsüne uyar (büyük ve küçük ünlü
// uyumu); ünlüyle biten ad belirtme ve yönelmede "y", tamlayanda "n" alır; sert ünsüzle biten adın
// bulunma ve ayrılma eki "t" ile başlar. hal: 'belirtme' ("Duzu'yu"), 'yonelme' ("Duzu'ya"),
// 'bulunma' ("Duzu'da"), 'ayrilma' ("Duzu'dan"), 'tamlayan' ("Duzu'nun").
export function adEkli(ad, hal) {
  const harfler = Array.from(String(ad).toLocaleLowerCase('tr'));
  const unluler = harfler.filter((h) => 'aıoueiöü'.includes(h));
  const sonUnlu = unluler.length ? unluler[unluler.length - 1] : 'e';
  const kalin = 'aıou'.includes(sonUnlu);
  const yuvarlak = 'ouöü'.includes(sonUnlu);
  const son = harfler.length ? harfler[harfler.length - 1] : '';
  const unluyleBiter = 'aıoueiöü'.includes(son);
  const dar = kalin ? (yuvarlak ? 'u' : 'ı') : (yuvarlak ? 'ü' : 'i');
  const genis = kalin ? 'a' : 'e';
  const d = 'fstkçşhp'.includes(son) ? 't' : 'd';
  const ek = {
    belirtme: (unluyleBiter ? 'y' : '') + dar,
    yonelme: (unluyleBiter ? 'y' : '') + genis,
    bulunma: d + genis,
    ayrilma: d + genis + 'n',
    tamlayan: (unluyleBiter ? 'n' : '') + dar + 'n',
  }[hal];
  if (ek === undefined) throw new Error('bilinmeyen hâl: ' + hal);
  return ad + "'" + ek;
}

// Yerel saatle gg.aa.yyyy ss:dd; geçersiz tarihte boş.
export function gunSaat(tarih) {
  if (!(tarih instanceof Date) || isNaN(tarih.getTime())) return '';
  return ikiBasamak(tarih.getDate()) + '.' + ikiBasamak(tarih.getMonth() + 1) + '.' + tarih.getFullYear() + ' ' +
    ikiBasamak(tarih.getHours()) + ':' + ikiBasamak(tarih.getMinutes());
}

export const $ = (kimlik) => document.getElementById(kimlik);

// Bir öğe; içine yalnız yazı konur.
export function oge(etiket, sinif, metin) {
  const el = document.createElement(etiket);
  if (sinif) el.className = sinif;
  if (metin != null) el.textContent = String(metin);
  return el;
}
