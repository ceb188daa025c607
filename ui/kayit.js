// Uzak ekranın kaydı: karşının görüntüsü ve sesi WebM olarak; köprüyle programın yazdığı dosyaya,
// tarayıcıda sayfa belleğinde toplanıp indirilir. Karşı taraf kaydı onaylayınca başlar.
import { $, hataMetni, ikiBasamak, kisalt } from './ortak.js';
import { boyutYaz } from './gonderim.js';
import { base64Yap } from './aktarim.js';

const KAYIT_BICIMLERI = ['video/webm;codecs=vp9,opus', 'video/webm;codecs=vp8,opus', 'video/webm'];
const TARAYICI_KAYIT_EN_COK = 1073741824;

// Düğmedeki süre: bir saatten kısası "d:ss", uzunu "s sa d dk".
export function kayitSuresi(ms) {
  const sn = Math.floor(ms / 1000);
  if (sn >= 3600) return Math.floor(sn / 3600) + ' sa ' + Math.floor((sn % 3600) / 60) + ' dk';
  return Math.floor(sn / 60) + ':' + String(sn % 60).padStart(2, '0');
}

// Kaydın dosya adı: bağlantının adı (en çok 60 karakter) ve başladığı yerel dakika.
export function kayitAdi(ad, s) {
  const zaman = s.getFullYear() + '-' + ikiBasamak(s.getMonth() + 1) + '-' + ikiBasamak(s.getDate()) + ' ' +
    ikiBasamak(s.getHours()) + '.' + ikiBasamak(s.getMinutes());
  return 'Brisundal kayıt ' + kisalt(ad, 60) + ' ' + zaman + '.webm';
}

// Biten kaydın satırı. Köprüyle yer, programın dosyayı yazdığı klasördür ("klasor": her
// bilgisayarda Videolar klasörü yoktur); bunu söylemeyen bir program için bilinen yer yazılır.
export function kayitSonucMetni(not, sonuc, kopru, ayirici) {
  const klasor = typeof sonuc.klasor === 'string' && sonuc.klasor ? sonuc.klasor : null;
  const yer = !kopru ? 'tarayıcının indirme yeri' : klasor ?? 'Videolar' + ayirici + 'Brisundal Duzu';
  return '✓ ' + (not || 'Kayıt kaydedildi.') + ' ' + String(sonuc.ad) + ' (' + boyutYaz(Number(sonuc.boyut) || 0) + ') — ' + yer;
}

// Kuruluşta atananlar: sayfanın verdikleri ve bu panelin öğeleri, durumu.
let D = null;
let araclar = null;
let GORUNURLUK = null;
let video = null;
let sesOgesi = null;
let kopru = null;
let komut = null;
let gonder = null;
let bildir = null;
let bildirDugmeli = null;
let kaliciNot = null;
let kimlikYaz = null;
let YEREL_AYIRICI = null;
let R = null;

function kayitDugmesiYaz() {
  const d = $('kayitDugme');
  const k = R.oturum;
  d.disabled = R.istendi && !k;
  if (k && !k.durdu) d.textContent = '■ Kaydı durdur ' + kayitSuresi(Date.now() - k.baslangic);
  else d.textContent = R.istendi ? 'Kayıt başlıyor…' : '● Kaydet';
  d.classList.toggle('acik', Boolean(k && !k.durdu));
}

function baglantiAdi() {
  const k = D.kayit || {};
  return typeof k.ad === 'string' && k.ad ? k.ad : k.kimlik ? kimlikYaz(k.kimlik) : 'bağlantı';
}

function kayitBasarisiz(metin) {
  gonder({ t: 'kayit', acik: false });
  bildir(metin);
  kayitDugmesiYaz();
}

async function kayitBaslat() {
  const vIz = video.srcObject ? video.srcObject.getVideoTracks()[0] : null;
  const sIz = sesOgesi.srcObject ? sesOgesi.srcObject.getAudioTracks()[0] : null;
  const bicim = typeof MediaRecorder === 'function' ? KAYIT_BICIMLERI.find((b) => MediaRecorder.isTypeSupported(b)) : null;
  if (!vIz || vIz.readyState !== 'live' || !bicim) {
    kayitBasarisiz('Kayıt başlatılamadı: görüntü yok ya da bu sürüm video kaydını desteklemiyor.');
    return;
  }
  let ad = kayitAdi(baglantiAdi(), new Date());
  if (kopru) {
    try {
      ad = String(await komut('kayit_bas', { ad }));
    } catch (hata) {
      kayitBasarisiz('Kayıt dosyası açılamadı: ' + hataMetni(hata));
      return;
    }
  } else {
    ad = ad.replace(/[\\/:*?"<>|]/g, '_');
  }
  const k = { ad, baslangic: Date.now(), bayt: 0, parcalar: [], not: '', durdu: false, zincir: Promise.resolve(), kayitci: null };
  if (D.bitti) {
    // Dosya açılırken bağlantı bitti: boş kayıt kapatılır.
    if (kopru) komut('kayit_bitir', {}).catch(() => {});
    kayitDugmesiYaz();
    return;
  }
  let kayitci;
  try {
    kayitci = new MediaRecorder(new MediaStream(sIz ? [vIz, sIz] : [vIz]), { mimeType: bicim, videoBitsPerSecond: 2500000 });
  } catch (hata) {
    if (kopru) komut('kayit_bitir', {}).catch(() => {});
    kayitBasarisiz('Kayıt başlatılamadı: görüntü yok ya da bu sürüm video kaydını desteklemiyor.');
    return;
  }
  k.kayitci = kayitci;
  R.oturum = k;
  kayitci.addEventListener('dataavailable', (e) => {
    if (e.data && e.data.size > 0) k.zincir = k.zincir.then(() => parcaYaz(k, e.data));
  });
  kayitci.addEventListener('stop', () => { k.zincir = k.zincir.then(() => kayitKapat(k)); });
  kayitci.start(1000);
  clearInterval(R.sayac);
  R.sayac = setInterval(kayitDugmesiYaz, 1000);
  kaliciNot('kayit', '● Kaydediliyor: ' + ad);
  kayitDugmesiYaz();
}

async function parcaYaz(k, parca) {
  if (k.hata) return;
  if (kopru) {
    try {
      await komut('kayit_parca', { p: base64Yap(new Uint8Array(await parca.arrayBuffer())) });
      k.bayt += parca.size;
    } catch (hata) {
      k.hata = true;
      kayitDurdur(hataMetni(hata) || 'Kayıt yazılamadı.', k);
    }
    return;
  }
  k.parcalar.push(parca);
  k.bayt += parca.size;
  if (k.bayt > TARAYICI_KAYIT_EN_COK) {
    k.hata = true;
    kayitDurdur('Tarayıcıda kayıt en çok 1 GB olabilir; kayıt durdu ve kaydedildi (daha uzun kayıt için programı kullanın).', k);
  }
}

function kayitDurdur(not, hangisi) {
  const k = R.oturum;
  if (!k || k.durdu || (hangisi && hangisi !== k)) return;
  k.durdu = true;
  k.not = not;
  R.oturum = null;
  clearInterval(R.sayac);
  R.sayac = null;
  gonder({ t: 'kayit', acik: false });
  kaliciNot('kayit', '');
  try { k.kayitci.stop(); } catch (hata) { k.zincir = k.zincir.then(() => kayitKapat(k)); }
  kayitDugmesiYaz();
}

async function kayitKapat(k) {
  let sonuc = null;
  if (kopru) {
    try { sonuc = await komut('kayit_bitir', {}); } catch (hata) { sonuc = null; }
  } else if (k.parcalar.length) {
    const dosya = new Blob(k.parcalar, { type: 'video/webm' });
    k.parcalar = [];
    const adres = URL.createObjectURL(dosya);
    const a = document.createElement('a');
    a.href = adres;
    a.download = k.ad;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(adres), 120000);
    sonuc = { ad: k.ad, boyut: dosya.size };
  }
  if (!sonuc || typeof sonuc !== 'object') {
    bildir('Kayıt boş kaldı (görüntü gelmedi).');
    return;
  }
  const metin = kayitSonucMetni(k.not, sonuc, kopru, YEREL_AYIRICI);
  if (kopru) bildirDugmeli(metin, 'Klasörü aç', () => komut('kayit_klasoru_ac', {}).catch(() => {}));
  else bildir(metin, 30000);
}

export function kayitKur(verilen) {
  ({ D, araclar, GORUNURLUK, video, sesOgesi, kopru, komut, gonder, bildir, bildirDugmeli, kaliciNot, kimlikYaz,
    YEREL_AYIRICI } = verilen);
  R = { oturum: null, istendi: false, istemZamani: null, sayac: null };
  $('kayitDugme').addEventListener('click', () => {
    if (R.oturum) {
      kayitDurdur('Kayıt kaydedildi.');
      return;
    }
    if (R.istendi || D.bitti) return;
    R.istendi = true;
    kayitDugmesiYaz();
    gonder({ t: 'kayit', acik: true });
    clearTimeout(R.istemZamani);
    R.istemZamani = setTimeout(() => {
      if (!R.istendi) return;
      R.istendi = false;
      kayitDugmesiYaz();
      bildir('Kayıt başlatılamadı: karşı taraf yanıt vermedi.');
    }, 8000);
  });
  araclar.iletiler.set('kayit', (m) => {
    if (m.acik !== true || !R.istendi) return;
    R.istendi = false;
    clearTimeout(R.istemZamani);
    kayitBaslat();
  });
  araclar.kayitSuruyor = () => Boolean(R.oturum);
  araclar.videoDegisiyor = () => kayitDurdur('Bağlantı yenilendi; kayıt kaydedildi. Yeniden başlatmak için "Kaydet"e basın.');
  araclar.bitisteDurdur.push(() => {
    R.istendi = false;
    clearTimeout(R.istemZamani);
    kayitDurdur('Bağlantı bitti; kayıt kaydedildi.');
  });
  GORUNURLUK.push(['kayitDugme', (b) => b.kayit === true && typeof MediaRecorder === 'function']);
}
