// Uzak ekranda karşı tarafın iletileri: "giris" kanalındaki bilgi, izinler, imleç ve bitiş,
// "dosya" kanalındakiler; karşının sistemine göre yollar.
import { $ } from './ortak.js';

// Kuruluşta atananlar: sayfanın verdikleri ve bu bölümün öğeleri, durumu.
let D = null;
let araclar = null;
let bildir = null;
let bitir = null;
let gonder = null;
let imlecUygula = null;
let yerelOku = null;
let GORUNURLUK = null;
let YEREL_WINDOWS = null;
let YEREL_AYIRICI = null;
let ISLEYICILER = null;

// ------------------------------------------------------------------ karşı tarafın iletileri
function girisIletisi(veri) {
  if (typeof veri !== 'string') return;
  let m;
  try { m = JSON.parse(veri); } catch (e) { return; }
  if (!m || typeof m !== 'object' || typeof m.t !== 'string') return;
  const isleyici = ISLEYICILER.get(m.t) || araclar.iletiler.get(m.t);
  if (isleyici) isleyici(m);
}

function dosyaIletisi(veri) {
  if (veri instanceof ArrayBuffer) {
    if (araclar.dosyaParcasi) araclar.dosyaParcasi(veri);
    return;
  }
  if (typeof veri !== 'string') return;
  let m;
  try { m = JSON.parse(veri); } catch (e) { return; }
  if (!m || typeof m !== 'object') return;
  if (typeof m.t === 'string' && m.t.startsWith('ver')) {
    if (araclar.dosyaDenetimi) araclar.dosyaDenetimi(m);
  } else if (araclar.dosyaYaniti) {
    araclar.dosyaYaniti(m);
  }
}

// Karşı bilgisayarın sistemi "bilgi"nin "isletim" anahtarından okunur; onu göndermeyen bir
// karşı taraf Windows'tur. Metinler (yollar, kabuk, kilit ekranı) buna göre seçilir.
function karsiLinux() { return Boolean(D.bilgi && D.bilgi.isletim === 'linux'); }

// Karşı bilgisayarın bir yolunun onun yazımıyla gösterilişi: Linux'ta "C:\home\ayse"
// /home/ayse'dir (C: orada dosya sisteminin köküdür). İstekler yolun iletideki biçimiyle gider.
export function yolYazimi(yol, linux) {
  if (!linux || typeof yol !== 'string' || !/^C:\\/i.test(yol)) return yol;
  return '/' + yol.slice(3).split('\\').filter((p) => p !== '').join('/');
}
function karsiYol(yol) { return yolYazimi(yol, karsiLinux()); }

// Karşıya gönderilen dosyaların klasörü, karşının yazımıyla.
function karsiGelenYer() { return karsiLinux() ? 'İndirilenler/Brisundal Duzu' : 'İndirilenler\\Brisundal Duzu'; }

function bilgiUygula(b) {
  D.bilgi = b;
  if (typeof b.surum === 'string') D.surum = Array.from(b.surum).slice(0, 20).join('');
  D.surumGeldi = true;
  for (const [kimlik, kural] of GORUNURLUK) {
    const oge = $(kimlik);
    if (oge) oge.hidden = !kural(b, D.kayit);
  }
  if (b.kip === true) {
    const kip = yerelOku('bz-kip');
    if (kip === 'hiz' || kip === 'kalite') gonder({ t: 'kip', k: kip });
  }
  if (b.bitince_kilit === true && D.kayit.cihaz === true) {
    const kayitli = yerelOku('bz-bitince-kilit');
    const mod = kayitli === 'her' || kayitli === 'yok' ? kayitli : 'otomatik';
    gonder({ t: 'bitince_kilit', mod });
  }
  for (const f of araclar.bilgide) f(b);
  if (b.yazici === true && !D.yaziciBildirildi) {
    D.yaziciBildirildi = true;
    bildir('🖨 Uzaktan yazdırma hazır: karşıda "Brisundal Yazıcı"yı seçerek yazdırılan belgeler buraya gelir.', 15000);
  }
}

function izinlerUygula(m) {
  const giris = m.giris === false;
  const pano = m.pano === false;
  const onceki = D.kisit;
  D.kisit = { giris, pano };
  const kisit = $('kisit');
  kisit.textContent = giris && pano ? '🔒 Yalnız izleme · pano kapalı' : giris ? '🔒 Yalnız izleme' : pano ? '📋 Pano kapalı' : '';
  kisit.hidden = !(giris || pano);
  const ne = (g, p) => [g ? 'fare ve klavyesini' : '', p ? 'kopyala-yapıştır paylaşımını' : ''].filter(Boolean).join(' ve ');
  const kapanan = ne(giris && !onceki.giris, pano && !onceki.pano);
  const acilan = ne(!giris && onceki.giris, !pano && onceki.pano);
  if (kapanan) bildir('🔒 Karşıdaki kişi ' + kapanan + ' kapattı' + (giris ? ': yalnız izleyebilirsiniz' : '') + '.');
  if (acilan) bildir('✓ Karşıdaki kişi ' + acilan + ' yeniden açtı.');
}

// Karşı taraf bağlantıyı bir nedenle bitiriyor (ekranını paylaşamadı gibi): sayfa o nedenle
// biter; oturumu karşı taraf kapatır.
function bittiUygula(m) {
  if (typeof m.ileti !== 'string' || !m.ileti) return;
  bitir(m.ileti.slice(0, 500), false);
}

export function iletilerKur(verilen) {
  ({ D, araclar, bildir, bitir, gonder, imlecUygula, yerelOku } = verilen);
  // "bilgi" hangi düğmelerin görüneceğini söyler; eksik anahtar düğmeyi gizler. Her araç, düğmesi
  // bu sayfaya eklendiğinde buraya kendi kuralını ekler.
  GORUNURLUK = [
    ['androidGeri', (b) => b.android === true],
    ['androidAna', (b) => b.android === true],
    ['androidSon', (b) => b.android === true],
    ['androidBildirim', (b) => b.android === true],
  ];
  // Bu bilgisayarın (teknisyenin) kendi yerel klasör ayırıcısı.
  YEREL_WINDOWS = typeof navigator !== 'undefined' && /^Win/.test(navigator.platform || '');
  YEREL_AYIRICI = YEREL_WINDOWS ? '\\' : '/';
  ISLEYICILER = new Map([
    ['bilgi', bilgiUygula],
    ['izinler', izinlerUygula],
    ['imlec', imlecUygula],
    ['bitti', bittiUygula],
  ]);
  return { girisIletisi, dosyaIletisi, GORUNURLUK, karsiLinux, karsiYol, karsiGelenYer, YEREL_WINDOWS, YEREL_AYIRICI };
}
