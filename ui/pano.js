// Uzak ekranın panosu: metin ve dosya kopyala-yapıştır, iki yönde.
import { hataMetni } from './ortak.js';
import * as girdi from './girdi.js';
import { alinacaklar, panoKaynagi as panoKaynagiOku } from './panodosya.js';

// Kuruluşta atananlar: sayfanın verdikleri ve bu panelin öğeleri, durumu.
let D = null;
let araclar = null;
let kopru = null;
let komut = null;
let tarayiciKipi = null;
let hemen = null;
let gonder = null;
let siraya = null;
let tus = null;
let karsiGelenYer = null;
let gezginIstek = null;
let aktarimSatiri = null;
let satirSil = null;
let bildirim = null;
let tekDosya = null;
let alinanBekle = null;
let GELEN_YER = null;
let P = null;

function gezginVar() { return Boolean(D.bilgi && D.bilgi.gezgin === true); }

function panoyaYaz(metin) {
  if (kopru) {
    komut('pano_yaz', { metin }).catch(() => {});
  } else if (tarayiciKipi && navigator.clipboard && navigator.clipboard.writeText) {
    navigator.clipboard.writeText(metin).catch(() => {});
  }
}

// Giden zincirin içinden çalışır: okunan metin hemen gider, sıradaki tuştan önce.
async function panoMetniniGonder() {
  if (!kopru || D.bitti) return;
  let metin = null;
  try { metin = await komut('pano_oku', {}); } catch (e) { return; }
  if (typeof metin !== 'string' || !metin || Array.from(metin).length > 60000 || metin === D.sonPano) return;
  if (hemen(girdi.panoIletisi(metin))) D.sonPano = metin;
}

async function panoDosyaYokla() {
  if (!kopru || D.bitti) return;
  try {
    P.dosyaVar = (await komut('pano_dosya_var', {})) === true;
  } catch (e) {
    P.dosyaVar = false;
  }
}

async function karsidanAl() {
  if (P.karsidanSuruyor || D.bitti) return;
  P.karsidanSuruyor = true;
  try {
    satirSil('panodosya');
    bildirim('Karşıda kopyalanan dosyalar isteniyor… (karşıdaki kişinin dosya izni gerekebilir)');
    let yanit;
    try { yanit = await gezginIstek({ t: 'pano_dosyalar' }); } catch (e) { yanit = { ileti: hataMetni(e) }; }
    if (!yanit || !Array.isArray(yanit.dosyalar)) {
      bildirim(yanit && typeof yanit.ileti === 'string' && yanit.ileti ? yanit.ileti : 'Dosyalar alınamadı.', true);
      return;
    }
    const { dosyalar, klasor } = alinacaklar(yanit.dosyalar);
    if (dosyalar.length === 0) {
      bildirim(klasor > 0 ? 'Klasörler panodan alınamaz; Dosyalar › Dosya yöneticisi ile indirin.' : 'Karşının panosunda dosya kalmamış.');
      return;
    }
    const adlar = [];
    const hatalar = [];
    for (const d of dosyalar) {
      const ad = typeof d.ad === 'string' && d.ad ? d.ad : d.yol;
      const bitis = alinanBekle(600000);
      let istek;
      try { istek = await gezginIstek({ t: 'indir', yol: d.yol }); } catch (e) { istek = { ileti: hataMetni(e) }; }
      if (!istek || istek.hata === true || (typeof istek.ileti === 'string' && istek.ileti)) {
        hatalar.push(ad + ': ' + (istek && istek.ileti ? istek.ileti : 'alınamadı'));
        continue;
      }
      const son = await bitis;
      if (son && son.t === 'ver_tamam' && typeof son.ad === 'string') adlar.push(son.ad);
      else hatalar.push(ad + ': ' + (son && son.ileti ? son.ileti : 'alınamadı'));
    }
    if (adlar.length === 0) {
      bildirim('Dosyalar alınamadı: ' + hatalar.join(' · '), true);
      return;
    }
    const ek = (hatalar.length ? ' (' + hatalar.length + ' dosya alınamadı)' : '') + (klasor ? ' (' + klasor + ' klasör atlandı)' : '');
    if (kopru) {
      try {
        await komut('pano_dosya_yaz', { adlar });
        bildirim('✓ ' + adlar.length + ' dosya panoda: kendi bilgisayarınızda Ctrl+V ile yapıştırın' + ek);
      } catch (e) {
        bildirim('✓ ' + adlar.length + ' dosya ' + GELEN_YER + ' klasörüne alındı (panoya konamadı)' + ek);
      }
    } else {
      bildirim('✓ ' + adlar.length + ' dosya alındı (tarayıcının İndirilenler klasöründe)' + ek);
    }
  } finally {
    P.karsidanSuruyor = false;
  }
}

// ---- burada kopyalanan dosyalar
// Panodaki bir dosya, gönderici için: içeriği köprüden 1 MiB'lık bloklarla okunur.
function panoKaynagi(d) {
  return panoKaynagiOku(d, (no, konum, uzunluk) => komut('pano_dosya_parca', { no, konum, uzunluk }));
}

function panoDosyaKoy(adlar) {
  return new Promise((coz) => {
    const zaman = setTimeout(() => { P.koyYaniti = null; coz(false); }, 15000);
    P.koyYaniti = (tamam) => {
      clearTimeout(zaman);
      P.koyYaniti = null;
      coz(tamam);
    };
    gonder({ t: 'pano_dosya_koy', adlar });
  });
}

// Ctrl+V (köprü ile) ya da tarayıcıda yapıştırılan dosyalar (File nesneleri) karşının panosuna.
async function buradanGonder(dosyalar) {
  if (P.buradanSuruyor || D.bitti) return;
  if (D.kisit.pano) {
    bildirim('📋 Karşıdaki kişi kopyala-yapıştır paylaşımını kapattı.');
    return;
  }
  P.buradanSuruyor = true;
  try {
    let kaynaklar = [];
    let klasor = 0;
    if (dosyalar) {
      kaynaklar = [...dosyalar];
    } else {
      let liste;
      try {
        liste = await komut('pano_dosyalari_hazirla', {});
      } catch (e) {
        bildirim('Panodaki dosyalar okunamadı: ' + hataMetni(e), true);
        return;
      }
      klasor = Number(liste && liste.klasor) || 0;
      kaynaklar = (liste && Array.isArray(liste.dosyalar) ? liste.dosyalar : []).map(panoKaynagi);
    }
    if (kaynaklar.length === 0) {
      bildirim(klasor > 0 ? 'Klasörler panodan gönderilemez; Dosyalar › Dosya gönder ile gönderin.' : 'Panonuzda dosya yok.');
      return;
    }
    bildirim('📋 Panonuzdaki ' + kaynaklar.length + ' dosya karşıya kopyalanıyor…');
    const adlar = [];
    let gitmeyen = 0;
    for (const k of kaynaklar) {
      const sonuc = await tekDosya(k);
      if (sonuc && sonuc.t === 'tamam' && typeof sonuc.ad === 'string') adlar.push(sonuc.ad);
      else gitmeyen++;
    }
    if (adlar.length === 0) {
      bildirim('Dosyalar karşıya gönderilemedi.', true);
      return;
    }
    const ek = (gitmeyen ? ' (' + gitmeyen + ' dosya gönderilemedi)' : '') + (klasor ? ' (' + klasor + ' klasör atlandı)' : '');
    if (await panoDosyaKoy(adlar)) {
      for (const [k, d] of [['ControlLeft', true], ['KeyV', true], ['KeyV', false], ['ControlLeft', false]]) tus(k, d);
      bildirim('✓ ' + adlar.length + ' dosya karşıya kopyalandı ve yapıştırıldı' + ek);
    } else {
      bildirim('✓ ' + adlar.length + ' dosya karşıda ' + karsiGelenYer() + ' klasörüne kaydedildi (panoya konamadı)' + ek);
    }
  } catch (e) {
    bildirim('Panodaki dosyalar gönderilemedi: ' + hataMetni(e), true);
  } finally {
    P.buradanSuruyor = false;
  }
}

// aktarim: aktarimKur'un verdikleri (satırlar, tek dosya gönderme, alınan dosyayı bekleme).
export function panoKur(verilen, aktarimVerilen) {
  ({ D, araclar, kopru, komut, tarayiciKipi, hemen, gonder, siraya, tus, karsiGelenYer, gezginIstek } = verilen);
  ({ aktarimSatiri, satirSil, bildirim, tekDosya, alinanBekle, GELEN_YER } = aktarimVerilen);
  // Metin iki yönde gider: karşıdan gelen "pano" bu bilgisayarın panosuna yazılır; pencere odak
  // kazanınca ve her Ctrl+V'den önce buradaki pano metni okunur, son metinden farklıysa gönderilir.
  // Son metin iki yön için ortaktır (D.sonPano): bir metin iki taraf arasında gidip gelmez.
  // Dosyalar pano üzerinden iki yönde kopyalanır: karşıda kopyalananlar "Buraya kopyala" ile
  // gezgin üzerinden alınıp buradaki panoya konur; burada kopyalananlar Ctrl+V ile "dosya"
  // kanalından gönderilip karşının panosuna konur ve orada yapıştırılır.
  P = {
    dosyaVar: false,        // bu bilgisayarın panosunda dosya var (köprü ile)
    karsidanSuruyor: false,
    buradanSuruyor: false,
    koyYaniti: null,        // "pano_dosya_koy" yanıtını bekleyen
  };
  araclar.iletiler.set('pano', (m) => {
    if (typeof m.m !== 'string') return;
    D.sonPano = m.m;
    panoyaYaz(m.m);
  });
  araclar.panoGonder = panoMetniniGonder;
  // Ctrl+V'nin dosya göndermesi (klavye bölümü sorar).
  araclar.panoDosyaVar = () => P.dosyaVar && gezginVar();
  window.addEventListener('focus', () => {
    if (D.bitti || !kopru) return;
    siraya(panoMetniniGonder);
    panoDosyaYokla();
  });
  if (kopru) setInterval(() => { if (!D.bitti && document.hasFocus()) panoDosyaYokla(); }, 1500);
  // ---- karşıda kopyalanan dosyalar
  araclar.iletiler.set('pano_dosya', (m) => {
    const sayi = Number(m.sayi);
    if (!(sayi > 0) || !gezginVar()) return;
    const ad = typeof m.ad === 'string' ? m.ad : '';
    aktarimSatiri('panodosya', {
      yon: '↓',
      metin: sayi > 1 ? '📋 Karşıda ' + sayi + ' öğe kopyalandı' : '📋 Karşıda "' + ad + '" kopyalandı',
      suruyor: false,
      hata: false,
      ek: {
        metin: 'Buraya kopyala',
        ipucu: kopru ? 'Dosyalar bu bilgisayara alınır ve panoya konur: Ctrl+V ile yapıştırın' : 'Dosyalar İndirilenler klasörüne alınır',
        is: karsidanAl,
      },
    });
  });
  araclar.iletiler.set('pano_dosya_koy', (m) => { if (P.koyYaniti) P.koyYaniti(m.tamam === true); });
  araclar.panoDosyalariGonder = buradanGonder;
}
