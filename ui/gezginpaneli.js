// Uzak ekranın dosya yöneticisi: karşı bilgisayarın klasörleri "gezgin" kanalından; indirme,
// yükleme, yeni klasör, yeniden adlandırma ve çöpe taşıma.
import { $, gunSaat } from './ortak.js';

// Karşının yazımıyla bir klasörün içindeki ad: C:\ ile a, C:\a olur; C:\x ile a, C:\x\a.
export function yolBirlestir(yol, ad) {
  return yol.endsWith('\\') ? yol + ad : yol + '\\' + ad;
}

// Dosya boyu: 1024'e kadar bayt, üstü bir ondalıklı KB, MB, GB, TB.
export function boyutMetni(bayt) {
  const n = typeof bayt === 'number' && bayt > 0 ? bayt : 0;
  const birimler = ['bayt', 'KB', 'MB', 'GB', 'TB'];
  let deger = n;
  let i = 0;
  while (deger >= 1024 && i < birimler.length - 1) { deger /= 1024; i++; }
  const metin = i === 0 ? String(deger) : deger.toFixed(1).replace('.', ',');
  return metin + ' ' + birimler[i];
}

// "kok" ya da "liste" yanıtının öğeleri: adı olmayan ya da nesne olmayan öğe düşer; kökte her öğenin
// yolu da olmalı.
export function gezginOgeleri(y, kok) {
  if (!Array.isArray(y.ogeler)) return [];
  return y.ogeler.filter((o) => o && typeof o === 'object' && typeof o.ad === 'string' && (!kok || typeof o.yol === 'string'));
}

// Kuruluşta atananlar: sayfanın verdikleri ve bu panelin öğeleri, durumu.
let D = null;
let araclar = null;
let GORUNURLUK = null;
let gezginIstek = null;
let gezginIzinBekleniyor = null;
let sor = null;
let karsiLinux = null;
let karsiYol = null;
let GY = null;
let gyPanel = null;
let gyListe = null;
let gyBilgi = null;
let gyArama = null;

function gyCop(hal) {
  if (karsiLinux()) return { yer: 'Çöpe taşı', soru: ' karşı bilgisayarda çöpe taşınsın mı?', tamam: '" çöpe taşındı' }[hal];
  return { yer: "Geri Dönüşüm Kutusu'na taşı", soru: " karşı bilgisayarda Geri Dönüşüm Kutusu'na taşınsın mı?",
    tamam: "\" Geri Dönüşüm Kutusu'na taşındı" }[hal];
}

function gyZaman(saniye) {
  if (typeof saniye !== 'number' || !(saniye > 0)) return '';
  return gunSaat(new Date(saniye * 1000));
}

function gyDugme(metin, baslik, is, sinif) {
  const d = document.createElement('button');
  d.type = 'button';
  d.textContent = metin;
  d.title = baslik;
  if (sinif) d.className = sinif;
  d.addEventListener('click', (e) => { e.stopPropagation(); is(); });
  return d;
}

function gyCiz() {
  gyListe.textContent = '';
  const aranan = gyArama.value.trim().toLocaleLowerCase('tr');
  const islem = Boolean(D.bilgi && D.bilgi.gezgin_islem === true);
  if (GY.kok) {
    if (GY.ogeler.length === 0) {
      const bos = document.createElement('li');
      bos.className = 'bos';
      bos.textContent = 'Erişilebilir klasör bulunamadı.';
      gyListe.appendChild(bos);
    }
    for (const oge of GY.ogeler) {
      const satir = document.createElement('li');
      satir.className = oge.tur === 'surucu' ? 'surucu' : 'klasor';
      const ad = document.createElement('span');
      ad.className = 'ad';
      ad.textContent = oge.ad;
      satir.appendChild(ad);
      satir.addEventListener('click', () => gyAc(oge.yol));
      gyListe.appendChild(satir);
    }
    return;
  }
  const gorunen = GY.ogeler.filter((o) => !aranan || o.ad.toLocaleLowerCase('tr').includes(aranan));
  if (GY.ogeler.length === 0) {
    const bos = document.createElement('li');
    bos.className = 'bos';
    bos.textContent = 'Bu klasör boş.';
    gyListe.appendChild(bos);
  }
  for (const oge of gorunen) {
    const tamYol = yolBirlestir(GY.yol, oge.ad);
    const satir = document.createElement('li');
    satir.className = oge.klasor ? 'klasor' : 'dosya';
    const ad = document.createElement('span');
    ad.className = 'ad';
    ad.textContent = oge.ad;
    satir.appendChild(ad);
    if (oge.klasor) {
      satir.addEventListener('click', () => gyAc(tamYol));
    } else {
      const ek = document.createElement('span');
      ek.className = 'ek';
      ek.textContent = boyutMetni(oge.boyut) + '  ' + gyZaman(oge.degisim);
      satir.appendChild(ek);
      satir.appendChild(gyDugme('İndir', 'Bu bilgisayara indir', () => gyIndir(oge.ad, tamYol)));
    }
    if (islem) {
      satir.appendChild(gyDugme('Ad', 'Yeniden adlandır', () => gyAdDegistir(oge.ad, tamYol)));
      satir.appendChild(gyDugme('Sil', gyCop('yer'), () => gySil(oge, tamYol), 'tehlike'));
    }
    gyListe.appendChild(satir);
  }
}

function gyDugmeleriAyarla() {
  $('gezginYol').textContent = GY.kok ? 'Başlangıç' : karsiYol(GY.yol);
  for (const kimlik of ['gezginYukari', 'gezginYukle', 'gezginYeni']) $(kimlik).disabled = GY.kok;
}

// Kökü (yol null) ya da bir klasörü açar; başarısızlıkta liste olduğu gibi kalır.
async function gyAc(yol) {
  const kok = yol === null;
  gyBilgi.textContent = kok ? 'Klasörler alınıyor…' : 'Açılıyor…';
  const y = await gezginIstek(kok ? { t: 'kok' } : { t: 'liste', yol });
  if (y.t === 'hata' || (kok ? y.t !== 'kok' : y.t !== 'liste')) {
    gyBilgi.textContent = typeof y.ileti === 'string' && y.ileti ? y.ileti : 'Açılamadı.';
    return false;
  }
  const yeniYol = kok ? null : (typeof y.yol === 'string' ? y.yol : yol);
  if (yeniYol !== GY.sonYol) gyArama.value = '';
  GY.sonYol = yeniYol;
  GY.kok = kok;
  GY.yol = yeniYol;
  GY.ust = kok ? null : (typeof y.ust === 'string' ? y.ust : null);
  GY.ogeler = gezginOgeleri(y, kok);
  GY.yuklu = true;
  gyDugmeleriAyarla();
  if (kok) {
    gyBilgi.textContent = '';
  } else {
    const klasor = GY.ogeler.filter((o) => o.klasor === true).length;
    gyBilgi.textContent = klasor + ' klasör, ' + (GY.ogeler.length - klasor) + ' dosya' + (y.kesildi === true ? ' (ilk 5000 öğe)' : '');
  }
  gyCiz();
  return true;
}

function gyYenile() { return gyAc(GY.kok ? null : GY.yol); }

async function gyYeniKlasor() {
  if (GY.kok) return;
  const cevap = await sor('Yeni klasörün adı:', { girdi: 'Yeni klasör' });
  const ad = typeof cevap === 'string' ? cevap.trim() : '';
  if (!ad) return;
  gyBilgi.textContent = 'Klasör oluşturuluyor…';
  const y = await gezginIstek({ t: 'klasor_olustur', yol: GY.yol, ad });
  if (y.t !== 'klasor_olustur') {
    gyBilgi.textContent = typeof y.ileti === 'string' && y.ileti ? y.ileti : 'Yapılamadı.';
    return;
  }
  await gyYenile();
  gyBilgi.textContent = '✓ "' + ad + '" oluşturuldu';
}

async function gyAdDegistir(eskiAd, tamYol) {
  const cevap = await sor('"' + eskiAd + '" için yeni ad:', { girdi: eskiAd });
  const ad = typeof cevap === 'string' ? cevap.trim() : '';
  if (!ad || ad === eskiAd) return;
  gyBilgi.textContent = 'Ad değiştiriliyor…';
  const y = await gezginIstek({ t: 'ad_degistir', yol: tamYol, ad });
  if (y.t !== 'ad_degistir') {
    gyBilgi.textContent = typeof y.ileti === 'string' && y.ileti ? y.ileti : 'Yapılamadı.';
    return;
  }
  await gyYenile();
  gyBilgi.textContent = '✓ "' + eskiAd + '" → "' + ad + '"';
}

async function gySil(oge, tamYol) {
  const metin = (oge.klasor ? 'Klasör ' : 'Dosya ') + '"' + oge.ad + '"' +
    gyCop('soru') + (oge.klasor ? ' (İçindekilerle birlikte)' : '');
  if (!(await sor(metin, { tamam: 'Taşı', tehlike: true }))) return;
  gyBilgi.textContent = 'Siliniyor…';
  const y = await gezginIstek({ t: 'sil', yol: tamYol });
  if (y.t !== 'sil') {
    gyBilgi.textContent = typeof y.ileti === 'string' && y.ileti ? y.ileti : 'Yapılamadı.';
    return;
  }
  await gyYenile();
  gyBilgi.textContent = '✓ "' + oge.ad + gyCop('tamam');
}

async function gyIndir(ad, tamYol) {
  gyBilgi.textContent = ad + ' isteniyor…';
  const y = await gezginIstek({ t: 'indir', yol: tamYol });
  if (y.t !== 'indir') {
    gyBilgi.textContent = ad + ': ' + (typeof y.ileti === 'string' && y.ileti ? y.ileti : 'indirilemedi');
    return;
  }
  gyBilgi.textContent = ad + ' indiriliyor (ilerleme aşağıda)';
}

// Karşıya yükleme, dosya aktarımı zincirinden geçer (araclar.klasoreYukle: dosya, klasör).
async function gyYukle(dosyalar) {
  if (GY.kok || GY.yol === null) {
    gyBilgi.textContent = 'Önce yüklemek istediğiniz klasörü açın.';
    return;
  }
  if (!araclar.klasoreYukle || dosyalar.length === 0) return;
  const klasor = GY.yol;
  for (const dosya of dosyalar) {
    try { await araclar.klasoreYukle(dosya, klasor); } catch (e) { /* aktarım listesi gösterir */ }
  }
  if (!gyPanel.hidden && !GY.kok && GY.yol === klasor) await gyYenile();
}

function gyPaneliAc() {
  $('gezginYukle').hidden = !araclar.klasoreYukle;
  gyPanel.hidden = false;
  $('gezginAc').classList.add('acik');
  if (!GY.yuklu) gyAc(null);
}

function gyPaneliKapat() {
  gyPanel.hidden = true;
  $('gezginAc').classList.remove('acik');
}

export function gezginPaneliKur(verilen) {
  ({ D, araclar, GORUNURLUK, gezginIstek, gezginIzinBekleniyor, sor, karsiLinux, karsiYol } = verilen);
  // Karşı bilgisayarın klasörleri: başlangıçta kullanıcının klasörleri ve sürücüler, sonra açılan
  // klasörün içeriği. Yollar karşı tarafın yazımıyla ("C:\…") tutulur ve "\" ile birleştirilir.
  GY = { yol: null, ust: null, sonYol: undefined, ogeler: [], kok: true, calisiyor: false, yuklu: false };
  gyPanel = $('gezginPanel');
  gyListe = $('gezginListe');
  gyBilgi = $('gezginBilgi');
  gyArama = $('gezginAra');
  GORUNURLUK.push(['gezginAc', (b) => b.gezgin === true]);
  gezginIzinBekleniyor.push(() => { gyBilgi.textContent = 'Karşıdaki kişiden dosyalarına erişim izni bekleniyor…'; });
  $('gezginAc').addEventListener('click', () => { if (gyPanel.hidden) gyPaneliAc(); else gyPaneliKapat(); });
  $('gezginKapat').addEventListener('click', gyPaneliKapat);
  $('gezginBaslangic').addEventListener('click', () => gyAc(null));
  $('gezginYukari').addEventListener('click', () => { if (!GY.kok) gyAc(GY.ust); });
  $('gezginYenile').addEventListener('click', gyYenile);
  $('gezginYeni').addEventListener('click', gyYeniKlasor);
  $('gezginYukle').addEventListener('click', () => $('gezginDosyaSec').click());
  $('gezginDosyaSec').addEventListener('change', () => {
    const secilen = Array.from($('gezginDosyaSec').files || []);
    $('gezginDosyaSec').value = '';
    gyYukle(secilen);
  });
  gyArama.addEventListener('input', gyCiz);
  gyPanel.addEventListener('keydown', (e) => {
    e.stopPropagation();
    if (e.key === 'Escape') { e.preventDefault(); gyPaneliKapat(); }
  });
  for (const olay of ['pointerdown', 'pointerup', 'mousedown', 'mouseup', 'touchstart', 'touchmove', 'wheel', 'keyup']) {
    gyPanel.addEventListener(olay, (e) => e.stopPropagation());
  }
  gyPanel.addEventListener('dragover', (e) => {
    e.preventDefault();
    $('gezginBirak').hidden = GY.kok;
  });
  gyPanel.addEventListener('dragleave', () => { $('gezginBirak').hidden = true; });
  gyPanel.addEventListener('drop', (e) => {
    e.preventDefault();
    e.stopPropagation();
    $('gezginBirak').hidden = true;
    gyYukle(Array.from((e.dataTransfer && e.dataTransfer.files) || []));
  });
}
