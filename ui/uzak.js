// Uzak ekran: tek bir bağlantının sayfası. Ana pencerenin bıraktığı tek kullanımlık bağlantı
// kaydını okur, karşı bilgisayarla WebRTC bağlantısı kurar, teklifi sunucuya gönderip yanıtı ve
// oturumun sonunu uzun yoklamayla bekler, kopunca yeniden bağlanır, bağlantıyı ölçer, görüntüyü
// gösterir ve fare, tekerlek ile klavyeyi "giris" kanalından gönderir.
//
// Araç panelleri (dosyalar, dosya yöneticisi, çalışan programlar, sistem bilgisi, komut satırı,
// sohbet, çizim, ses, kayıt, pano, oturum denetimleri) kendi modüllerindedir; burada sayfanın
// paylaştıklarıyla kurulur.
//
// Sunucudan, karşı taraftan ve kullanıcıdan gelen her metin yalnızca metin olarak yazılır.
import { $, adEkli, apiTabani, bekle, hataMetni, URUN_ADI } from './ortak.js';
import * as girdi from './girdi.js';
import {
  DURUM_METINLERI, KURULAMADI_ARA_MS, KURULAMADI_DURUMU, KURULUYOR_PERDESI, durumMetni, sinyalYaniti, YOKLAMA_ARA_MS,
  yenidenAdimi,
} from './yeniden.js';
import { cerceveKur } from './cerceve.js';
import { yerelGirdiKur } from './yerelgirdi.js';
import { iletilerKur } from './iletiler.js';
import { olcumKur } from './olcum.js';
import { cubukKur } from './cubuk.js';
import { gezginKanaliKur } from './gezginkanali.js';
import { soruKur } from './soru.js';
import { dokunmaKur } from './dokunma.js';
import { aktarimKur } from './aktarim.js';
import { sohbetKur } from './sohbet.js';
import { cizimKur } from './cizim.js';
import { sesKur } from './ses.js';
import { kayitKur } from './kayit.js';
import { denetimKur } from './denetim.js';
import { yenidenBaslatKur } from './yenidenbaslat.js';
import { panoKur } from './pano.js';
import { gezginPaneliKur } from './gezginpaneli.js';
import { sureclerKur } from './surecler.js';
import { sistemKur } from './sistem.js';
import { komutKur } from './komut.js';
import { topluKur } from './toplu.js';

// ------------------------------------------------------------------ sabitler
const BILGI_YOK = 'Bağlantı bilgisi bulunamadı. Ana ekrandan yeniden "Bağlan"a basın.';
const KAYIT_OMRU_MS = 120000;
const OLCUM_MS = 2000;
const HAREKET_ARALIK_MS = 15;

// ------------------------------------------------------------------ adres, sekme, köprü
const parca = new URLSearchParams(location.hash.slice(1));
const sorgu = new URLSearchParams(location.search);
const tutamac = parca.has('o') ? parca.get('o') : sorgu.get('o');
const sekmeAdayi = parca.get('s') || '';
const sekmeNo = /^s\d{1,6}$/.test(sekmeAdayi) ? sekmeAdayi : null;

// Sekmede çerçeve, komutları üst belgenin köprüsüyle yapar: program yalnızca bir pencerenin
// üst belgesine yanıt verir.
let kapsayici = null;
if (sekmeNo && window.parent !== window) {
  try {
    const k = window.parent.__bzSekme;
    if (k && typeof k === 'object') kapsayici = k;
  } catch (e) {
    kapsayici = null;
  }
}
const kopru = kapsayici ? (kapsayici.kopru || null) : (window.__bz || null);
const tarayiciKipi = !kopru && /^https?:$/.test(location.protocol) &&
  /^\/uzak\/?$/.test(location.pathname);

function komut(ad, degerler) {
  if (!kopru) return Promise.reject(new Error('Köprü yok.'));
  const a = Object.assign({}, degerler || {});
  if (kapsayici) a.sekme = sekmeNo;
  return kopru.invoke(ad, a);
}

// Sekme penceresine yapılan çağrılar; hataları yok sayılır.
function kap(ad, ...degerler) {
  if (!kapsayici) return;
  try {
    if (typeof kapsayici[ad] === 'function') kapsayici[ad](sekmeNo, ...degerler);
  } catch (e) { /* sekme penceresine ulaşılamadı */ }
}

function yerelOku(ad) {
  try { return localStorage.getItem(ad); } catch (e) { return null; }
}
function yerelSil(ad) {
  try { localStorage.removeItem(ad); } catch (e) { /* yerel depo yok */ }
}

// Tarayıcıda sayfayı veren sunucunun kendi API'si; programda derlenmiş adres.
const AYAR = globalThis.BZ_AYARLAR;
const API = apiTabani(yerelOku('bz-api'),
  tarayiciKipi ? location.origin + '/api' : (AYAR && typeof AYAR.api === 'string' ? AYAR.api : ''),
  Boolean(AYAR && AYAR.gelistirme === true));

// Sunucuya JSON gönderir; 2xx dışındaki yanıt "hata" metniyle ya da "Sunucu hatası." ile
// reddedilir. Okunamayan gövde boş nesne sayılır.
async function api(yol, govde, kalici) {
  let yanit;
  try {
    yanit = await fetch(API + yol, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(govde),
      keepalive: Boolean(kalici),
      cache: 'no-store',
    });
  } catch (e) {
    throw new Error('Sunucu hatası.');
  }
  let veri = {};
  try { veri = await yanit.json(); } catch (e) { veri = {}; }
  if (!veri || typeof veri !== 'object' || Array.isArray(veri)) veri = {};
  if (!yanit.ok) throw new Error(typeof veri.hata === 'string' && veri.hata ? veri.hata : 'Sunucu hatası.');
  return veri;
}

// ------------------------------------------------------------------ sayfa durumu
const D = {
  kayit: null,          // ConnectionHandoff
  bitti: false,
  akisYok: false,       // son ölçüm aralığında karşıdan hiç paket gelmedi
  kapatildi: null,      // "/oturum/kapat": yanıt gelince ya da istek başarısız olunca çözülür
  pc: null,             // geçerli eş bağlantısı
  bekleyen: null,       // yanıtı beklenen eş bağlantısı
  kanallar: { giris: null, dosya: null, gezgin: null },
  sesGonderici: null,
  yeniden: 0,
  adaylar: { host: 0, srflx: 0, relay: 0 },
  kuruldu: false,
  surum: '',
  surumGeldi: false,
  raporlar: new Set(),
  kisit: { giris: false, pano: false },
  yalnizIzle: false,
  zincir: Promise.resolve(),
  son: 0,
  olcumOnceki: null,    // { pc, zaman, alinan, kayip, bayt, tum }
  yaziciBildirildi: false,
  bilgi: null,
  sesAcik: true,
  sesBekliyor: false,
  sonPano: null,        // iki yönde son pano metni: bir metin iki taraf arasında gidip gelmez
  zayifSayac: null,     // zayıflığın ilk belirtisinden ZAYIF_YENIDEN_MS sonra karar verir (olcum.js)
};

// Sonraki araçların (dosya, pano, gezgin, sohbet, çizim, kayıt) bu sayfaya bağlanacağı yerler.
// Boş olan yuva, o aracın iletileri için henüz bir işleyici olmadığı anlamına gelir.
const araclar = {
  dosyaParcasi: null,      // "dosya" kanalından gelen ikili parça
  dosyaDenetimi: null,     // "t" değeri "ver" ile başlayan denetim iletisi
  dosyaYaniti: null,       // gönderilen dosyanın yanıtı olabilecek ileti (id'si beklenen değilse düşer)
  iletiler: new Map(),     // karşı tarafın diğer "giris" iletileri, "t" değerine göre
  bitisteDurdur: [],       // bağlantı biterken durdurulacak araçlar
  kapanirken: [],          // sekme ya da pencere kapanmadan hemen önce
  yeniBaglanti: [],        // her yeni eş bağlantısı kurulurken (ses göndericisi hazır)
  bilgide: [],             // karşı tarafın her "bilgi" iletisinden sonra
  kuruldu: [],             // bağlantı ilk kez kurulduğunda
  yenidenBaslatma: null,   // bitişte: karşı bilgisayar yeniden başlatılıyorsa true döner
  yenidenBekleniyor: null, // karşı bilgisayarın yeniden başlatılması bekleniyorsa true döner
};

// ------------------------------------------------------------------ çerçeve: başlık, durum, perde
const sahne = $('sahne');
const video = $('video');
const sesOgesi = $('ses');
const uzakImlec = $('uzakImlec');
const {
  durumYaz, noktaYaz, kopukluk, perde, basligiKoy, bildir, boyandi, kimlikYaz, yerelYaz, kaliciNot, bildirDugmeli,
} = cerceveKur({ kap });

function olcumuSil() {
  D.olcumOnceki = null;
  $('olcum').textContent = '';
  $('olcum').title = '';
}

// ------------------------------------------------------------------ karşıya gönderme
// Hemen gönderir; görünüm kipi, karşı tarafın kısıtları, kapalı kanal ve bitmiş bağlantı
// iletiyi düşürür. Her ileti "t" ilk anahtar olarak, boşluksuz yazılır.
function hemen(ileti) {
  if (!girdi.iletiGider(ileti, D.yalnizIzle, D.kisit)) return false;
  const kanal = D.kanallar.giris;
  if (D.bitti || !kanal || kanal.readyState !== 'open') return false;
  try {
    kanal.send(JSON.stringify(ileti));
    return true;
  } catch (e) {
    return false;
  }
}

// Sıraya koyar: önce sıraya konmuş her adımdan sonra gider.
function gonder(ileti) {
  D.zincir = D.zincir.then(() => { hemen(ileti); }, () => { hemen(ileti); });
  return D.zincir;
}

// Sıraya bir iş koyar (örneğin pano okuma); sonraki iletiler ondan sonra gider.
function siraya(is) {
  D.zincir = D.zincir.then(is, is).catch(() => {});
  return D.zincir;
}

// ------------------------------------------------------------------ sonuç bildirimi
function sonucBildir(sonuc, ekler) {
  if (D.raporlar.has(sonuc) || !D.kayit) return;
  D.raporlar.add(sonuc);
  api('/oturum/sonuc', Object.assign({ anahtar: D.kayit.anahtar, sonuc }, ekler), true).catch(() => {});
}

async function kurulduBildir(yol) {
  for (let i = 0; i < 10 && !D.surumGeldi; i++) await bekle(500);
  sonucBildir('kuruldu', { yol: yol === 'relay' ? 'sunucu' : 'dogrudan', surum: D.surum });
}

// ------------------------------------------------------------------ bitiş
function bitir(metin, sunucuyaSoyle) {
  if (D.bitti) return;
  D.bitti = true;
  for (const durdur of araclar.bitisteDurdur) {
    try { durdur(metin); } catch (e) { /* bir aracın hatası bitişi durdurmaz */ }
  }
  if (araclar.yenidenBaslatma && araclar.yenidenBaslatma()) {
    const eski = D.pc;
    D.pc = null;
    D.bekleyen = null;
    if (eski) { try { eski.close(); } catch (e) { /* zaten kapalı */ } }
    return;
  }
  $('kes').hidden = true;
  $('pencereKapat').hidden = false;
  if (sunucuyaSoyle && D.kayit) {
    D.kapatildi = api('/oturum/kapat', { anahtar: D.kayit.anahtar }, true).then(() => {}, () => {});
  }
  const pc = D.pc;
  D.pc = null;
  D.bekleyen = null;
  if (pc) { try { pc.close(); } catch (e) { /* zaten kapalı */ } }
  durumYaz('Bağlantı bitti');
  perde(metin);
  imlecGizle();
  kopukluk('');
  olcumuSil();
  noktaYaz('', 'Bağlantı bitti');
  araclariKapat();
}

// Bitmiş bağlantıda karşıya giden hiçbir araç çalışmaz; yalnızca pencereyi kapatma, not,
// görünüm ve panelleri kapatma düğmeleri kalır.
const BITINCE_ACIK = new Set(['pencereKapat', 'perdeNot', 'notDugme', 'cubukGizle', 'tamEkran',
  'gercekBoyut', 'sohbetKapat', 'surecKapat', 'sistemKapat', 'komutKapat', 'gezginKapat',
  'aktarimTemizle']);
function araclariKapat() {
  document.body.classList.add('bitti');
  const secici = '#arac button, #arac input, .yanPanel button, .yanPanel input, ' +
    '#sohbetPaneli button, #sohbetPaneli input, #cizimCubugu button';
  for (const o of document.querySelectorAll(secici)) {
    if (!BITINCE_ACIK.has(o.id) && !o.classList.contains('grupDugme')) o.disabled = true;
  }
}

window.__bzKesilebilir = () => !D.bitti;

function pencereyiKapat() {
  for (const f of araclar.kapanirken) {
    try { f(); } catch (e) { /* kapanış yine de sürer */ }
  }
  if (kapsayici) {
    kap('kapat');
    return;
  }
  if (kopru) {
    komut('uzak_kapat', {}).catch(() => window.close());
    return;
  }
  window.close();
  if (tarayiciKipi) {
    setTimeout(() => perde('Bağlantı bitti. Bu sekmeyi kapatabilirsiniz.'), 300);
  }
}

// ------------------------------------------------------------------ eş bağlantısı
function ayniPc(pc) { return pc === D.pc && !D.bitti; }

async function toplamaBitti(pc, enCokMs) {
  if (pc.iceGatheringState === 'complete') return;
  await new Promise((coz) => {
    const zaman = setTimeout(bitti, enCokMs);
    function bitti() {
      clearTimeout(zaman);
      pc.removeEventListener('icegatheringstatechange', degisti);
      coz();
    }
    function degisti() { if (pc.iceGatheringState === 'complete') bitti(); }
    pc.addEventListener('icegatheringstatechange', degisti);
  });
}

async function pcKur() {
  const pc = new RTCPeerConnection({ iceServers: D.kayit.ice });
  D.pc = pc;
  D.adaylar = { host: 0, srflx: 0, relay: 0 };
  D.olcumOnceki = null;
  pc.addEventListener('icecandidate', (e) => {
    if (pc !== D.pc || !e.candidate) return;
    const tur = e.candidate.type;
    if (tur === 'host' || tur === 'srflx' || tur === 'relay') D.adaylar[tur]++;
  });

  pc.addTransceiver('video', { direction: 'recvonly' });
  const sesAlici = pc.addTransceiver('audio', { direction: 'sendrecv' });
  D.sesGonderici = sesAlici.sender;
  for (const f of araclar.yeniBaglanti) f();

  const giris = pc.createDataChannel('giris', { ordered: true });
  const dosya = pc.createDataChannel('dosya', { ordered: true });
  dosya.binaryType = 'arraybuffer';
  dosya.bufferedAmountLowThreshold = 1024 * 1024;
  D.kanallar = { giris, dosya, gezgin: null };
  giris.addEventListener('message', (e) => { if (ayniPc(pc)) girisIletisi(e.data); });
  dosya.addEventListener('message', (e) => { if (ayniPc(pc)) dosyaIletisi(e.data); });

  pc.addEventListener('track', (e) => {
    if (!ayniPc(pc)) return;
    const akis = new MediaStream([e.track]);
    if (e.track.kind === 'audio') {
      sesOgesi.srcObject = akis;
      sesOgesi.muted = !D.sesAcik;
      sesOgesi.play().catch(() => { D.sesBekliyor = true; });
    } else if (e.track.kind === 'video') {
      if (araclar.videoDegisiyor) araclar.videoDegisiyor();
      video.srcObject = akis;
      video.muted = true;
      video.play().catch(() => {});
    }
  });

  pc.addEventListener('connectionstatechange', () => {
    if (!ayniPc(pc)) return;
    const s = pc.connectionState;
    if (s === 'connected') {
      zayiflikBitti();
      D.yeniden = 0;
      durumYaz('Bağlı');
      perde('');
      kopukluk('');
      D.akisYok = false;
      if (!D.rehberGosterildi) {
        D.rehberGosterildi = true;
        araclar.rehberGoster(true);
      }
      sahne.focus();
      if (!D.sesAcik) setTimeout(() => hemen({ t: 'ses', acik: false }), 500);
    } else if (s === 'failed') {
      yenidenBaglan();
    } else if (s === 'disconnected') {
      durumYaz('Bağlantı zayıf…');
      kopukluk('Bağlantı zayıfladı: görüntü donmuş olabilir. Yeniden bağlanmayı bekleyin…');
      const tum = sonToplam(pc);
      olcumuSil();
      noktaYaz('zayif', 'Bağlantı zayıf');
      zayiflikBasladi(pc, tum);
    }
  });

  await pc.setLocalDescription(await pc.createOffer());
  await toplamaBitti(pc, 8000);
  if (!ayniPc(pc)) return;
  D.bekleyen = pc;
  await api('/oturum/sinyal', {
    anahtar: D.kayit.anahtar,
    ileti: { tur: 'offer', aciklama: { type: pc.localDescription.type, sdp: pc.localDescription.sdp } },
  });
}

async function yenidenBaglan() {
  if (D.bitti) return;
  // Karşı bilgisayar yeniden başlatılıyorsa kopan bağlantı onarılmaz: sayfa sunucuya söylemeden
  // biter ve yeniden başlatma yolu bilgisayarın dönüşünü bekler.
  const adim = yenidenAdimi({
    deneme: D.yeniden, kuruldu: D.kuruldu, aktarmaAdayi: D.adaylar.relay, ice: D.kayit.ice,
    yenidenBaslatiliyor: Boolean(araclar.yenidenBekleniyor && araclar.yenidenBekleniyor()),
  });
  if (adim.tur === 'yeniden-baslatma') {
    bitir('', false);
    return;
  }
  if (adim.tur === 'vazgec') {
    sonucBildir(adim.sonuc, { aktarma: adim.aktarma });
    bitir(adim.metin, true);
    return;
  }
  zayiflikBitti();
  D.yeniden = adim.deneme;
  durumYaz('Yeniden bağlanılıyor…');
  kopukluk('');
  D.akisYok = false;
  olcumuSil();
  noktaYaz('zayif', 'Bağlantı koptu');
  perde(adim.perde);
  imlecGizle();
  D.bekleyen = null;
  const eski = D.pc;
  D.pc = null;
  if (eski) { try { eski.close(); } catch (e) { /* zaten kapalı */ } }
  await bekle(adim.araMs);
  if (D.bitti) return;
  try {
    await pcKur();
  } catch (e) {
    if (D.bitti) return;
    await bekle(KURULAMADI_ARA_MS);
    yenidenBaglan();
  }
}

// ------------------------------------------------------------------ sinyal döngüsü
async function sinyalDongusu() {
  while (!D.bitti) {
    let yanit;
    try {
      yanit = await api('/oturum/bekle', { anahtar: D.kayit.anahtar, son: D.son, durum: 'bagli' });
    } catch (e) {
      if (D.bitti) return;
      await bekle(YOKLAMA_ARA_MS);
      continue;
    }
    if (D.bitti) return;
    const okunan = sinyalYaniti(yanit, D.son, D.kayit.ice, D.adaylar.relay);
    D.son = okunan.son;
    for (const aciklama of okunan.cevaplar) {
      if (!D.bekleyen) continue;
      const pc = D.bekleyen;
      D.bekleyen = null;
      try {
        await pc.setRemoteDescription(aciklama);
        if (ayniPc(pc)) {
          durumYaz('Bağlanıyor…');
          // Onay beklenirken gösterilen süre artık geçerli değil: karşı taraf yanıt verdi ve
          // bağlantının kurulmasını kendi sınırı kadar bekler. Yeniden bağlanırken perde
          // denemenin sırasını göstermeye devam eder.
          if (!D.kuruldu && D.yeniden === 0) perde(KURULUYOR_PERDESI);
        }
      } catch (e) {
        // Uygulanamayan yanıt bu eş bağlantısını kullanılmaz bırakır.
        if (ayniPc(pc)) yenidenBaglan();
      }
    }
    if (okunan.bitis !== null) {
      if (okunan.durum === KURULAMADI_DURUMU && !D.kuruldu) sonucBildir('kurulamadi', { aktarma: D.adaylar.relay > 0 });
      bitir(okunan.bitis, false);
      return;
    }
  }
}

// ------------------------------------------------------------------ bu bilgisayarın girdisi, karşının iletileri, ölçüm, araç çubuğu
// Kuruluş sırası olay dinleyicilerinin ve bitişte durdurulanların sırasıdır.
const { resimAlani, noktaCevir, imlecGizle, imlecUygula, noktaGonder, tus } = yerelGirdiKur({
  D, araclar, sahne, video, sesOgesi, uzakImlec, gonder, siraya, tarayiciKipi, HAREKET_ARALIK_MS,
});
const {
  girisIletisi, dosyaIletisi, GORUNURLUK, karsiLinux, karsiYol, karsiGelenYer, YEREL_WINDOWS, YEREL_AYIRICI,
} = iletilerKur({ D, araclar, bildir, bitir, gonder, imlecUygula, yerelOku });
const { olc, zayiflikBasladi, zayiflikBitti, sonToplam } = olcumKur({
  D, araclar, ayniPc, kurulduBildir, durumYaz, kopukluk, noktaYaz, yenidenBaglan, gonder,
});
const { gercekBoyutta } = cubukKur({ D, araclar, bitir, gonder, pencereyiKapat, sahne, tarayiciKipi, video });
const { istekler, gezginIstek, gezginIzinBekleniyor } = gezginKanaliKur({ D, araclar, ayniPc });

// ------------------------------------------------------------------ çalışan programlar, sistem bilgisi, komut satırı
// Üç panel "gezgin" kanalının istek katmanını (gezginIstek) kullanır. Karşıdan gelen
// her ad, başlık, ileti ve çıktı yalnızca metin olarak yazılır.
function panelAcKapa(panel, ac) {
  if (ac) {
    for (const p of document.querySelectorAll('.yanPanel')) if (p !== panel) p.hidden = true;
  }
  panel.hidden = !ac;
}

// ------------------------------------------------------------------ araç panelleri
// Her panel kendi modülünde; burada sayfanın paylaştıklarından yalnız kullandıklarıyla kurulur.
// Kuruluş sırası olay dinleyicilerinin ve bitişte durdurulanların sırasıdır.
const sor = soruKur();
dokunmaKur({
  D, araclar, sahne, video, gonder, tus, resimAlani, noktaCevir, noktaGonder, gercekBoyutta, yerelOku,
  HAREKET_ARALIK_MS,
});
const aktarim = aktarimKur({ D, araclar, sahne, kopru, komut, karsiYol, karsiGelenYer, YEREL_AYIRICI });
sohbetKur({ D, araclar, sahne, gonder, kap });
cizimKur({ D, araclar, GORUNURLUK, sahne, video, gonder, resimAlani });
sesKur({ D, araclar, GORUNURLUK, sesOgesi, gonder, bildir, kaliciNot, YEREL_WINDOWS });
kayitKur({
  D, araclar, GORUNURLUK, video, sesOgesi, kopru, komut, gonder, bildir, bildirDugmeli, kaliciNot, kimlikYaz,
  YEREL_AYIRICI,
});
denetimKur({ D, araclar, GORUNURLUK, api, hemen, gonder, bildir, sor, karsiLinux, yerelOku, yerelYaz });
yenidenBaslatKur({
  D, araclar, GORUNURLUK, API, tarayiciKipi, tutamac, gonder, sor, durumYaz, perde, imlecGizle, yerelOku, yerelYaz,
});
panoKur({ D, araclar, kopru, komut, tarayiciKipi, hemen, gonder, siraya, tus, karsiGelenYer, gezginIstek }, aktarim);
araclar.bitisteDurdur.push(() => istekler.kes());
gezginPaneliKur({ D, araclar, GORUNURLUK, gezginIstek, gezginIzinBekleniyor, sor, karsiLinux, karsiYol });
const surecler = sureclerKur({ D, araclar, GORUNURLUK, gezginIstek, gezginIzinBekleniyor, sor, panelAcKapa });
const sistem = sistemKur({ GORUNURLUK, kopru, komut, gezginIstek, karsiLinux, panelAcKapa });
const komutSatiri = komutKur({ araclar, GORUNURLUK, gezginIstek, karsiLinux, panelAcKapa });
// Dosya yöneticisi aynı yerde açılır: onu açan düğme bu panelleri kapatır.
$('gezginAc').addEventListener('click', () => { surecler.ac(false); sistem.ac(false); komutSatiri.ac(false); });
topluKur({ D, araclar, api }, komutSatiri);

// ------------------------------------------------------------------ başlangıç
function kaydiOku() {
  const gecerli = typeof tutamac === 'string' && /^[a-f0-9]{16,64}$/.test(tutamac);
  const ad = 'bz-uzak-' + (tutamac === null ? '' : tutamac);
  const metin = gecerli ? yerelOku(ad) : null;
  yerelSil(ad);
  if (!metin) return null;
  let k;
  try { k = JSON.parse(metin); } catch (e) { return null; }
  if (!k || typeof k !== 'object' || typeof k.anahtar !== 'string' || !k.anahtar) return null;
  const zaman = typeof k.zaman === 'number' && Number.isFinite(k.zaman) ? k.zaman : 0;
  if (Date.now() - zaman > KAYIT_OMRU_MS) return null;
  if (!Array.isArray(k.ice)) k.ice = [];
  k.ice = k.ice.filter((s) => s && typeof s === 'object');
  return k;
}

async function basla() {
  const k = kaydiOku();
  if (!k) {
    D.bitti = true;
    perde(BILGI_YOK);
    durumYaz('Bağlı değil');
    $('kes').hidden = true;
    $('pencereKapat').hidden = false;
    boyandi();
    return;
  }
  D.kayit = k;
  const ad = typeof k.ad === 'string' ? k.ad : '';
  basligiKoy(k.cihaz === true && ad ? ad : 'Kimlik ' + kimlikYaz(k.kimlik === undefined ? '' : k.kimlik));
  durumYaz('Bağlanıyor…');
  perde('Karşı bilgisayara bağlanılıyor…');
  boyandi();
  const cihaz = k.cihaz === true;

  window.addEventListener('pagehide', () => bitir('', true));
  window.addEventListener('unload', () => bitir('', true));
  setInterval(olc, OLCUM_MS);

  try {
    await pcKur();
    if (D.bitti) return;
    if (cihaz) {
      durumYaz('Karşı tarafın yanıtı bekleniyor…');
    } else {
      durumYaz('Karşı tarafın onayı bekleniyor…');
      perde('Karşı bilgisayardaki kişinin bağlantıya izin vermesi bekleniyor (en çok 30 sn)…');
    }
    setTimeout(() => {
      if (D.bitti || D.kuruldu || !D.bekleyen) return;
      durumYaz('Karşı bilgisayar yanıt vermiyor');
      perde(cihaz
        ? 'Karşı bilgisayar yanıt vermiyor. Kapanmış, uykuya geçmiş ya da Brisundal Duzu orada çalışmıyor olabilir. Bilgisayar kilit ekranındaysa veya yeniden başladıysa, o bilgisayarda "Kilit ekranında da çalışsın" açık olmalı. Beklemeye devam ediliyor…'
        : 'Karşı taraf henüz yanıt vermedi. Karşı bilgisayarda ' + adEkli(URUN_ADI, 'tamlayan') + ' açık olduğundan emin olun. Beklemeye devam ediliyor…');
    }, cihaz ? 25000 : 45000);
    await sinyalDongusu();
  } catch (e) {
    if (D.bitti) return;
    // Oturum ilk teklif varmadan bittiyse (meşgul bir bilgisayar hemen yanıt verir) reddedilen
    // teklifin hatası yerine oturumun kendi durumu söylenir.
    const durum = await Promise.race([
      api('/oturum/bekle', { anahtar: D.kayit.anahtar, son: D.son, durum: 'bagli' })
        .then((y) => (y && typeof y.durum === 'string' ? y.durum : null), () => null),
      bekle(3000).then(() => null),
    ]);
    if (D.bitti) return;
    if (durum && (DURUM_METINLERI.has(durum) || durum === KURULAMADI_DURUMU)) {
      bitir(durumMetni(durum, D.kayit.ice, D.adaylar.relay), false);
      return;
    }
    bitir(hataMetni(e), true);
  }
}

basla();
