// Uzak ekranın dosya aktarımları: "Aktarımlar" listesi, karşıya dosya gönderme ("dosya" kanalı, akış
// denetimiyle) ve karşının verdiği dosyaları alma: köprü varsa alinan_metin / alinan_parca ile bu
// bilgisayara yazılır, tarayıcıda sayfa kendisi SHA-256 ile doğrulayıp indirir.
import { $, hataMetni, kisalt } from './ortak.js';
import { boyutYaz, dosyaGonder as gonderimYap, ilerlemeMetni, YanitBekleyici, yeniKimlik } from './gonderim.js';

// Baytları base64 metnine çevirir (köprüye giden parçalar).
export function base64Yap(bayt) {
  let ikili = '';
  for (let i = 0; i < bayt.length; i += 32768) {
    ikili += String.fromCharCode.apply(null, bayt.subarray(i, i + 32768));
  }
  return btoa(ikili);
}

const TOPLU_PARCA = 2 * 1024 * 1024;
const TARAYICI_EN_COK = 1073741824;
const BITEN_SATIR_MS = 30000;

// Kuruluşta atananlar: sayfanın verdikleri ve bu panelin öğeleri, durumu.
let D = null;
let araclar = null;
let sahne = null;
let kopru = null;
let komut = null;
let karsiYol = null;
let karsiGelenYer = null;
let YEREL_AYIRICI = null;
let GELEN_YER = null;
let aktarimAlani = null;
let satirAlani = null;
let satirlar = null;
let GD = null;
let yanitlar = null;
let dosyaSec = null;
let birakPerde = null;
let surukleme = null;
let dosyaSurukleniyor = null;
let GL = null;
let HATA_YANITI = null;

function satirCiz(anahtar, s) {
  const v = s.veri;
  const oge = s.oge;
  oge.className = 'aktarim' + (v.hata ? ' hata' : '') + (!v.suruyor && !v.hata ? ' bitti' : '');
  oge.replaceChildren();
  const ust = document.createElement('div');
  ust.className = 'aktarimUst';
  const yon = document.createElement('span');
  yon.className = 'yon';
  yon.textContent = v.yon || '';
  const metin = document.createElement('span');
  metin.className = 'aktarimMetni';
  metin.textContent = v.metin;
  ust.append(yon, metin);
  const dugme = (yazi, ipucu, is) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = yazi;
    if (ipucu) b.title = ipucu;
    b.addEventListener('click', (e) => { e.stopPropagation(); is(); });
    ust.appendChild(b);
  };
  if (v.iptal && v.suruyor) dugme('İptal', 'Aktarımı durdur', v.iptal);
  if (v.ek) dugme(v.ek.metin, v.ek.ipucu, v.ek.is);
  if (v.yazdir) dugme('Yazdır', 'Belge açılır; kendi yazıcınızdan yazdırın (Ctrl+P)', v.yazdir);
  if (v.klasor && kopru) dugme('Klasörü aç', '', () => { komut('dosya_klasoru_ac', {}).catch(() => {}); });
  oge.appendChild(ust);
  if (typeof v.ilerleme === 'number') {
    const cubuk = document.createElement('div');
    cubuk.className = 'cubuk';
    const dolu = document.createElement('div');
    dolu.style.width = Math.max(0, Math.min(100, v.ilerleme)) + '%';
    cubuk.appendChild(dolu);
    oge.appendChild(cubuk);
  }
  clearTimeout(s.silZamani);
  s.silZamani = null;
  if (!v.suruyor && !v.yazdir && !v.ek) {
    s.silZamani = setTimeout(() => satirSil(anahtar), BITEN_SATIR_MS);
  }
}

// Satırı koyar ya da değiştirir: { yon, metin, ilerleme, suruyor, hata, iptal, ek, yazdir, klasor }.
function aktarimSatiri(anahtar, veri) {
  let s = satirlar.get(anahtar);
  if (!s) {
    const oge = document.createElement('div');
    oge.dataset.anahtar = anahtar;
    satirAlani.appendChild(oge);
    s = { oge, silZamani: null, veri: null };
    satirlar.set(anahtar, s);
  }
  s.veri = veri;
  satirCiz(anahtar, s);
  aktarimAlani.hidden = false;
}

function satirSil(anahtar) {
  const s = satirlar.get(anahtar);
  if (!s) return;
  clearTimeout(s.silZamani);
  s.oge.remove();
  satirlar.delete(anahtar);
  aktarimAlani.hidden = satirlar.size === 0;
}

function bildirim(metin, hata) {
  aktarimSatiri('bildirim', { yon: '', metin, suruyor: false, hata: Boolean(hata) });
}

function dosyaGonder(kaynak, klasor) {
  const anahtar = 'gonder-' + yeniKimlik();
  return gonderimYap({
    kaynak, klasor, kanal: D.kanallar.dosya, yanitlar,
    bitti: () => D.bitti,
    satir: (v) => aktarimSatiri(anahtar, Object.assign({ yon: '↑' }, v)),
    yer: () => (typeof klasor === 'string' ? karsiYol(klasor) : karsiGelenYer()),
  });
}

// Dosya zinciri: dosyalar birbiri ardına gider; her iş zincirin sonuna eklenir.
function dosyaZinciri(is) {
  const sonuc = GD.zincir.then(is, is);
  GD.zincir = sonuc.catch(() => {});
  return sonuc;
}

function tekDosya(kaynak, klasor) {
  return dosyaZinciri(() => dosyaGonder(kaynak, klasor)).catch(() => ({ t: 'hata' }));
}

function gelenSiraya(is) {
  GL.zincir = GL.zincir.then(is, is).catch(() => {});
  return GL.zincir;
}

// Alınan dosyanın bitişini bekler (pano dosyaları): "ver_tamam" ya da "ver_hata" yanıtı.
function alinanBekle(ms) {
  return new Promise((coz) => {
    const bekleyen = { coz: null };
    const zaman = setTimeout(() => bekleyen.coz({ t: 'ver_hata', ileti: 'zaman aşımı' }), ms);
    bekleyen.coz = (m) => {
      clearTimeout(zaman);
      GL.bekleyenler = GL.bekleyenler.filter((b) => b !== bekleyen);
      coz(m);
    };
    GL.bekleyenler.push(bekleyen);
  });
}

function alinanBitti(yanit) {
  for (const b of GL.bekleyenler.slice()) b.coz(yanit);
}

function gelenBitir(g) {
  g.bitti = true;
  g.parcalar = [];
  g.bellek = null;
  if (GL.gelen === g) GL.gelen = null;
}

function dosyayaYanit(m) {
  const k = D.kanallar.dosya;
  if (!m || !k || k.readyState !== 'open') return;
  try { k.send(JSON.stringify(Object.assign({ t: m.t }, m))); } catch (e) { /* kanal kapandı */ }
}

function gelenSatiri(g, v) {
  aktarimSatiri('gelen', Object.assign({ yon: '↓', suruyor: false, hata: false }, v));
}

function yazdirSatiri(ad, ac) {
  const anahtar = 'yazdir-' + yeniKimlik();
  aktarimSatiri(anahtar, { yon: '↓', metin: '🖨 Karşıda yazdırılan belge geldi: ' + ad, suruyor: false, hata: false, yazdir: ac });
  satirSil('gelen');
}

function gelenYeni(m) {
  const ad = typeof m.ad === 'string' && m.ad ? kisalt(m.ad, 150) : 'dosya';
  return {
    id: typeof m.id === 'string' ? m.id : '', ad, boyut: typeof m.boyut === 'number' ? m.boyut : 0,
    alinan: 0, bas: performance.now(), yazdir: m.yazdir === true, parcalar: [], bitti: false,
    akitmaPlanli: false, bellek: null, sonCizim: 0,
  };
}

function kopruDenetim(m) {
  let g = GL.gelen;
  if (m.t === 'ver') {
    if (g) gelenBitir(g);
    g = gelenYeni(m);
    GL.gelen = g;
    gelenSatiri(g, { metin: g.ad + ' alınıyor…', ilerleme: 0, suruyor: true });
  }
  const hedef = g;
  gelenSiraya(async () => {
    let yanit;
    try {
      yanit = await komut('alinan_metin', { v: m });
    } catch (e) {
      yanit = HATA_YANITI(typeof m.id === 'string' ? m.id : '');
    }
    if (yanit && typeof yanit === 'object') {
      // Bu bilgisayarın klasörü karşıya söylenmez.
      const { klasor: _yer, ...karsiya } = yanit;
      dosyayaYanit(karsiya);
    }
    const ad = hedef ? hedef.ad : 'Dosya';
    if (yanit && yanit.t === 'ver_tamam') {
      const kayitAdi = typeof yanit.ad === 'string' ? yanit.ad : ad;
      if (hedef && hedef.yazdir) {
        yazdirSatiri(kayitAdi, () => {
          komut('yazdir_ac', { ad: kayitAdi }).catch((h) => bildirim('Belge açılamadı: ' + hataMetni(h), true));
        });
      } else {
        const yer = typeof yanit.klasor === 'string' && yanit.klasor ? yanit.klasor : GELEN_YER;
        gelenSatiri(hedef, { metin: '✓ ' + kayitAdi + ' alındı (' + boyutYaz(hedef ? hedef.boyut : 0) + ') — ' + yer, klasor: true });
      }
      if (hedef) gelenBitir(hedef);
      alinanBitti(yanit);
    } else if (yanit && yanit.t === 'ver_hata') {
      gelenSatiri(hedef, { metin: ad + ': ' + (typeof yanit.ileti === 'string' && yanit.ileti ? yanit.ileti : 'alınamadı'), hata: true });
      if (hedef) gelenBitir(hedef);
      alinanBitti(yanit);
    } else if (m.t === 'ver_iptal' && hedef && !hedef.bitti) {
      gelenSatiri(hedef, { metin: hedef.ad + ': gönderim iptal edildi', hata: true });
      gelenBitir(hedef);
      alinanBitti({ t: 'ver_hata', ileti: 'gönderim iptal edildi' });
    }
  });
}

// Bekleyen parçalardan en çok TOPLU_PARCA baytlık bir toplu parça: baytları ve base64 hâli.
function kopruTopla(g) {
  if (!g.parcalar.length) return null;
  let toplam = 0;
  let n = 0;
  while (n < g.parcalar.length && (n === 0 || toplam + g.parcalar[n].byteLength <= TOPLU_PARCA)) {
    toplam += g.parcalar[n].byteLength;
    n++;
  }
  const alinan = g.parcalar.splice(0, n);
  const birlesik = new Uint8Array(toplam);
  let yer = 0;
  for (const p of alinan) {
    birlesik.set(new Uint8Array(p), yer);
    yer += p.byteLength;
  }
  return { toplam, p: base64Yap(birlesik) };
}

async function kopruAkit(g) {
  let sonraki = g.bitti ? null : kopruTopla(g);
  while (sonraki && !g.bitti) {
    const { toplam, p } = sonraki;
    const gidiyor = komut('alinan_parca', { p }).catch(() => HATA_YANITI(g.id));
    // Bu parça programa giderken ve yazılırken sonraki kodlanır; program parçaları sırayla alır.
    sonraki = kopruTopla(g);
    const yanit = await gidiyor;
    if (g.bitti) break;
    if (yanit && typeof yanit === 'object') {
      if (typeof yanit.id !== 'string') yanit.id = g.id;
      dosyayaYanit(yanit);
      gelenSatiri(g, { metin: g.ad + ': ' + (typeof yanit.ileti === 'string' && yanit.ileti ? yanit.ileti : 'alınamadı'), hata: true });
      gelenBitir(g);
      alinanBitti(yanit);
      break;
    }
    g.alinan += toplam;
    const simdi = performance.now();
    if (simdi - g.sonCizim >= 300) {
      g.sonCizim = simdi;
      const ilerleme = ilerlemeMetni(g.ad, 'alınıyor', g.alinan, g.boyut, g.bas);
      gelenSatiri(g, { metin: ilerleme.metin, ilerleme: ilerleme.yuzde, suruyor: true });
    }
    if (!sonraki) sonraki = kopruTopla(g);
  }
  g.akitmaPlanli = false;
}

function kopruParca(veri) {
  const g = GL.gelen;
  if (!g || g.bitti) return;  // dosyasız parça sessizce düşer
  g.parcalar.push(veri);
  if (g.akitmaPlanli) return;
  g.akitmaPlanli = true;
  gelenSiraya(() => kopruAkit(g));
}

// -- tarayıcıda: sayfa belleğinde toplanır, doğrulanır, indirilir
function tarayiciAdi(ad) {
  const temiz = Array.from(ad.replace(/[\\/:*?"<>|\u0000-\u001f]/g, '_')).slice(0, 150).join('');
  return temiz || 'dosya';
}

function tarayiciHata(g, metin, id) {
  gelenSatiri(g, { metin: (g ? g.ad : 'Dosya') + ': ' + metin, hata: true });
  const yanit = { t: 'ver_hata', id: id !== undefined ? id : (g ? g.id : ''), ileti: metin };
  dosyayaYanit(yanit);
  if (g) gelenBitir(g);
  alinanBitti(yanit);
}

function indir(blob, ad) {
  const adres = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = adres;
  a.download = ad;
  a.hidden = true;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(adres), 60000);
}

async function ozetHex(blob) {
  const ozet = new Uint8Array(await crypto.subtle.digest('SHA-256', await blob.arrayBuffer()));
  return Array.from(ozet, (b) => b.toString(16).padStart(2, '0')).join('');
}

function tarayiciDenetim(m) {
  if (m.t === 'ver') {
    if (GL.gelen) gelenBitir(GL.gelen);
    const g = gelenYeni(m);
    g.ad = tarayiciAdi(typeof m.ad === 'string' ? m.ad : '');
    if (g.boyut > TARAYICI_EN_COK) {
      gelenSatiri(g, { metin: g.ad + ': tarayıcıda en çok 1 GB dosya alınabilir.', hata: true });
      dosyayaYanit({ t: 'ver_hata', id: g.id, ileti: 'Karşı taraf tarayıcıdan bağlı: en çok 1 GB dosya alabilir.' });
      return;
    }
    g.bellek = [];
    GL.gelen = g;
    gelenSatiri(g, { metin: g.ad + ' alınıyor…', ilerleme: 0, suruyor: true });
    dosyayaYanit({ t: 'ver_hazir', id: g.id });
    return;
  }
  const g = GL.gelen;
  if (m.t === 'ver_son') {
    if (!g || m.id !== g.id) return;
    GL.gelen = null;
    gelenSiraya(async () => {
      if (g.bitti) return;
      if (g.alinan !== g.boyut) {
        tarayiciHata(g, 'Dosya eksik ulaştı; yeniden gönderin.');
        return;
      }
      const blob = new Blob(g.bellek, { type: g.yazdir ? 'application/pdf' : 'application/octet-stream' });
      let ozet;
      try { ozet = await ozetHex(blob); } catch (e) { ozet = null; }
      if (ozet === null) {
        tarayiciHata(g, 'Dosya doğrulanamadı.');
        return;
      }
      if (ozet !== m.sha256) {
        tarayiciHata(g, 'Dosya bozuk ulaştı; yeniden gönderin.');
        return;
      }
      const yanit = { t: 'ver_tamam', id: g.id, ad: g.ad, sha256: ozet };
      if (g.yazdir) {
        dosyayaYanit(yanit);
        yazdirSatiri(g.ad, () => {
          const adres = URL.createObjectURL(blob);
          if (!window.open(adres, '_blank')) indir(blob, g.ad);
        });
      } else {
        try {
          indir(blob, g.ad);
        } catch (e) {
          tarayiciHata(g, 'Dosya bu cihaza kaydedilemedi.');
          return;
        }
        dosyayaYanit(yanit);
        gelenSatiri(g, { metin: '✓ ' + g.ad + ' alındı (' + boyutYaz(g.boyut) + ') — tarayıcının İndirilenler klasöründe' });
      }
      gelenBitir(g);
      alinanBitti(yanit);
    });
    return;
  }
  if (m.t === 'ver_iptal' && g) {
    gelenSatiri(g, { metin: g.ad + ': gönderim iptal edildi', hata: true });
    gelenBitir(g);
    alinanBitti({ t: 'ver_hata', ileti: 'gönderim iptal edildi' });
  }
}

function tarayiciParca(veri) {
  const g = GL.gelen;
  if (!g || g.bitti) return;
  g.alinan += veri.byteLength;
  if (g.alinan > g.boyut) {
    gelenSatiri(g, { metin: g.ad + ': dosya bildirilenden büyük geldi.', hata: true });
    const yanit = { t: 'ver_hata', id: g.id, ileti: 'Dosya bozuk ulaştı; yeniden gönderin.' };
    dosyayaYanit(yanit);
    gelenBitir(g);
    alinanBitti(yanit);
    return;
  }
  g.bellek.push(veri);
  const simdi = performance.now();
  if (simdi - g.sonCizim >= 300) {
    g.sonCizim = simdi;
    const p = ilerlemeMetni(g.ad, 'alınıyor', g.alinan, g.boyut, g.bas);
    gelenSatiri(g, { metin: p.metin, ilerleme: p.yuzde, suruyor: true });
  }
}

// Listeyi, göndermeyi ve almayı kurar; pano ve dosya yöneticisinin kullandıklarını verir.
export function aktarimKur(verilen) {
  ({ D, araclar, sahne, kopru, komut, karsiYol, karsiGelenYer, YEREL_AYIRICI } = verilen);
  GELEN_YER = 'İndirilenler' + YEREL_AYIRICI + 'Brisundal Duzu';
  // ---- aktarım satırları
  aktarimAlani = $('aktarimlar');
  satirAlani = $('aktarimSatirlari');
  satirlar = new Map();   // anahtar → { veri, oge, silZamani }
  $('aktarimTemizle').addEventListener('click', (e) => {
    e.stopPropagation();
    for (const [anahtar, s] of [...satirlar]) if (!s.veri.suruyor) satirSil(anahtar);
  });
  for (const olay of ['pointerdown', 'pointerup', 'mousedown', 'mouseup', 'click', 'dblclick',
    'touchstart', 'touchmove', 'touchend', 'wheel', 'contextmenu']) {
    aktarimAlani.addEventListener(olay, (e) => e.stopPropagation());
  }
  // ---- gönderme
  GD = { zincir: Promise.resolve() };
  yanitlar = new YanitBekleyici();
  araclar.dosyaYaniti = (m) => yanitlar.teslim(m);
  araclar.bitisteDurdur.push(() => yanitlar.kes('bağlantı koptu.'));
  dosyaSec = $('dosyaSec');
  $('dosyaGonder').addEventListener('click', () => { if (!D.bitti) dosyaSec.click(); });
  dosyaSec.addEventListener('change', () => {
    for (const f of [...dosyaSec.files]) tekDosya(f);
    dosyaSec.value = '';
  });
  // Görüntünün üstüne bırakılan dosyalar gönderilir.
  birakPerde = $('birakPerde');
  surukleme = 0;
  dosyaSurukleniyor = (e) => Boolean(e.dataTransfer && [...e.dataTransfer.types].includes('Files'));
  sahne.addEventListener('dragenter', (e) => {
    if (!dosyaSurukleniyor(e) || D.bitti) return;
    e.preventDefault();
    surukleme++;
    birakPerde.hidden = false;
  });
  sahne.addEventListener('dragover', (e) => {
    if (!dosyaSurukleniyor(e) || D.bitti) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
  });
  sahne.addEventListener('dragleave', () => {
    surukleme = Math.max(0, surukleme - 1);
    if (surukleme === 0) birakPerde.hidden = true;
  });
  sahne.addEventListener('drop', (e) => {
    surukleme = 0;
    birakPerde.hidden = true;
    if (!dosyaSurukleniyor(e)) return;
    e.preventDefault();
    if (D.bitti) return;
    for (const f of [...e.dataTransfer.files]) tekDosya(f);
  });
  // ---- alma
  // GL.gelen: { id, ad, boyut, alinan, bas, yazdir, parcalar, bitti, akitmaPlanli, bellek }
  GL = { gelen: null, zincir: Promise.resolve(), bekleyenler: [] };
  // -- köprüyle: program yazar ve yanıtı kurar
  HATA_YANITI = (id) => ({ t: 'ver_hata', id, ileti: 'Bu bilgisayarda kaydedilemedi.' });
  araclar.dosyaDenetimi = kopru ? kopruDenetim : tarayiciDenetim;
  araclar.dosyaParcasi = kopru ? kopruParca : tarayiciParca;
  // Gezginin "Buraya yükle"si: dosya karşıda seçili klasöre gider.
  araclar.klasoreYukle = (dosya, klasor) => tekDosya(dosya, klasor);
  return { aktarimSatiri, satirSil, bildirim, tekDosya, alinanBekle, GELEN_YER };
}
