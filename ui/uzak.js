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
import { $, adEkli, apiTabani, bekle, hataMetni, ondalik, URUN_ADI } from './ortak.js';
import * as girdi from './girdi.js';
import {
  DURUM_METINLERI, KURULAMADI_ARA_MS, KURULAMADI_DURUMU, KURULUYOR_PERDESI, durumMetni, sinyalYaniti, YOKLAMA_ARA_MS,
  yenidenAdimi, ZAYIF_YENIDEN_MS, akisDurumu, zayiflikSonu,
} from './yeniden.js';
import { GezginIstekleri, parcaliOkuyucu } from './gezgin.js';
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

(function () {
  // ------------------------------------------------------------------ sabitler
  const BILGI_YOK = 'Bağlantı bilgisi bulunamadı. Ana ekrandan yeniden "Bağlan"a basın.';
  const KAYIT_OMRU_MS = 120000;
  const OLCUM_MS = 2000;
  const HAREKET_ARALIK_MS = 15;

  // "Bağlantıyı kes"ten sonra sunucunun yanıtı en çok bu kadar beklenir; sekme penceresi
  // yanıt vermeyen çerçeveyi 4000 ms sonra kendisi kaldırır.
  const KES_EN_COK_MS = 3500;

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
    zayifSayac: null,     // zayıflığın ilk belirtisinden ZAYIF_YENIDEN_MS sonra karar verir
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

  function durumYaz(metin) {
    $('durum').textContent = metin;
    kap('durum', metin);
  }

  // Başlıktaki nokta: ölçüm yolu bilinince renklenir; bağlantı zayıflayınca, koparken ve
  // bittiğinde ölçümün eski rengi kalmaz.
  function noktaYaz(sinif, ipucu) {
    const nokta = $('nokta');
    nokta.className = sinif ? 'nokta ' + sinif : 'nokta';
    nokta.title = ipucu;
    nokta.hidden = false;
  }

  // Görüntünün üstündeki uyarı: görüntü donmuşken "Bağlı" yazısına güvenilmesin.
  function kopukluk(metin) {
    const u = $('kopukluk');
    u.textContent = metin || '';
    u.hidden = !metin;
  }

  // Zayıflığın ilk belirtisi (kırmızı nokta): sayaç bir kez kurulur; düzelme ya da yeniden
  // bağlanma onu siler. `tum`, o ana dek karşıdan gelen paketlerin toplamıdır.
  function zayiflikBasladi(pc, tum) {
    if (D.zayifSayac === null) zayiflikSayaci(pc, tum);
  }
  // Süre dolunca karşıdan gelenler yeniden sayılır: yüklü bir makinede sayfanın ölçümleri de
  // gecikir, o arada paket geldiyse bağlantı kopmamıştır ve sayaç baştan kurulur. Sayım sürerken
  // sayaç yerinde kalır; düzelme onu silerse karar verilmez.
  function zayiflikSayaci(pc, tum) {
    const sayac = setTimeout(async () => {
      if (D.zayifSayac !== sayac) return;
      if (D.bitti || !ayniPc(pc)) {
        D.zayifSayac = null;
        return;
      }
      const simdi = await gelenPaket(pc);
      if (D.zayifSayac !== sayac || D.bitti || !ayniPc(pc)) return;
      if (zayiflikSonu(tum, simdi) === 'surdur') {
        zayiflikSayaci(pc, simdi);
        return;
      }
      D.zayifSayac = null;
      yenidenBaglan();
    }, ZAYIF_YENIDEN_MS);
    D.zayifSayac = sayac;
  }
  function zayiflikBitti() {
    if (D.zayifSayac !== null) clearTimeout(D.zayifSayac);
    D.zayifSayac = null;
  }

  // Karşıdan gelen ses ve görüntü paketlerinin toplamı.
  function paketToplami(rapor) {
    let tum = 0;
    rapor.forEach((s) => { if (s.type === 'inbound-rtp') tum += s.packetsReceived || 0; });
    return tum;
  }
  async function gelenPaket(pc) {
    try { return paketToplami(await pc.getStats()); } catch (e) { return null; }
  }
  // Bu eş bağlantısının son ölçümündeki toplam (yoksa 0).
  function sonToplam(pc) {
    return D.olcumOnceki && D.olcumOnceki.pc === pc ? D.olcumOnceki.tum : 0;
  }

  const AKIS_YOK = 'Görüntü gelmiyor: bağlantı kopmuş olabilir. Yeniden bağlanmayı bekleyin…';

  function olcumuSil() {
    D.olcumOnceki = null;
    $('olcum').textContent = '';
    $('olcum').title = '';
  }

  function perde(metin) {
    if (metin) {
      $('perdeMetni').textContent = metin;
      $('perde').hidden = false;
    } else {
      $('perde').hidden = true;
    }
  }

  function basligiKoy(metin) {
    $('baslik').textContent = metin;
    document.title = metin;
    kap('baslik', metin);
  }

  const bildirimAlani = $('bildirimler');
  function bildir(metin, sureMs = 10000) {
    const oge = document.createElement('div');
    oge.className = 'bildirim';
    oge.textContent = metin;
    bildirimAlani.appendChild(oge);
    while (bildirimAlani.childElementCount > 4) bildirimAlani.firstElementChild.remove();
    setTimeout(() => oge.remove(), sureMs);
  }

  function boyandi() {
    requestAnimationFrame(() => requestAnimationFrame(() => {
      document.documentElement.dataset.boyandi = '1';
    }));
  }

  function kimlikYaz(kimlik) {
    return String(kimlik).replace(/(\d{3})(?=\d)/g, '$1 ');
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

  // ------------------------------------------------------------------ ölçüm
  function seciliCift(rapor) {
    let secili = null;
    rapor.forEach((s) => {
      if (s.type === 'transport' && s.selectedCandidatePairId) secili = rapor.get(s.selectedCandidatePairId) || secili;
    });
    if (secili && secili.state === 'succeeded') return secili;
    let bulunan = null;
    rapor.forEach((s) => {
      if (!bulunan && s.type === 'candidate-pair' && s.nominated && s.state === 'succeeded') bulunan = s;
    });
    return bulunan;
  }

  async function olc() {
    const pc = D.pc;
    if (!pc || D.bitti) return;
    let rapor;
    try { rapor = await pc.getStats(); } catch (e) { return; }
    if (!ayniPc(pc)) return;
    let gelen = null;
    rapor.forEach((s) => {
      if (s.type === 'inbound-rtp' && s.kind === 'video') gelen = s;
    });
    const cift = seciliCift(rapor);
    let yol = null;
    let rtt = null;
    if (cift) {
      const yerel = rapor.get(cift.localCandidateId);
      const uzak = rapor.get(cift.remoteCandidateId);
      if (yerel) {
        yol = yerel.candidateType === 'relay' || (uzak && uzak.candidateType === 'relay') ? 'relay' : yerel.candidateType;
      }
      if (typeof cift.currentRoundTripTime === 'number') rtt = Math.round(cift.currentRoundTripTime * 1000);
    }
    if (yol && !D.kuruldu) {
      D.kuruldu = true;
      kurulduBildir(yol);
      for (const f of araclar.kuruldu) f();
    }

    const fps = gelen && typeof gelen.framesPerSecond === 'number' ? Math.round(gelen.framesPerSecond) : 0;
    const simdi = {
      pc,
      zaman: performance.now(),
      alinan: gelen ? gelen.packetsReceived || 0 : 0,
      kayip: gelen ? gelen.packetsLost || 0 : 0,
      bayt: gelen ? gelen.bytesReceived || 0 : 0,
      tum: paketToplami(rapor),
    };
    const once = D.olcumOnceki && D.olcumOnceki.pc === pc ? D.olcumOnceki : null;
    const akis = akisDurumu(once, simdi);
    // Geciken zamanlayıcılar art arda çalıştıysa bu ölçüm bir şey söylemez; önceki temel kalır.
    if (akis === 'erken') return;
    D.olcumOnceki = simdi;
    const alinanFark = simdi.alinan - (once ? once.alinan : 0);
    const kayipFark = Math.max(0, simdi.kayip - (once ? once.kayip : 0));
    const toplam = Math.max(0, alinanFark) + kayipFark;
    const oran = toplam > 0 ? kayipFark / toplam : 0;
    const kbit = once ? Math.max(0, simdi.bayt - once.bayt) * 8 / (simdi.zaman - once.zaman) : 0;

    // Bağlantı zayıfken eski seçili çiftin gecikmesi yeşil noktayı geri getirmesin.
    if (pc.connectionState === 'disconnected' || pc.connectionState === 'failed') return;
    // Karşı taraf görüntüyü her geçişte, değişmese de gönderir: hiç paket gelmeyen bir aralık
    // kopukluğu tarayıcının "disconnected" demesinden saniyelerce önce gösterir.
    if (akis === 'durdu') {
      if (!D.akisYok) {
        D.akisYok = true;
        durumYaz('Bağlantı zayıf…');
        kopukluk(AKIS_YOK);
        noktaYaz('zayif', 'Görüntü gelmiyor');
        $('olcum').textContent = '';
        $('olcum').title = '';
        zayiflikBasladi(pc, simdi.tum);
      }
      return;
    }
    if (D.akisYok) {
      D.akisYok = false;
      durumYaz('Bağlı');
      kopukluk('');
      zayiflikBitti();
    }

    const parcalar = [];
    if (fps) parcalar.push(fps + ' kare/sn');
    if (rtt !== null) parcalar.push(rtt + ' ms');
    if (kbit > 0) parcalar.push(ondalik(kbit / 1000) + ' Mbit/sn');
    if (yol) parcalar.push(yol === 'relay' ? 'sunucu üzerinden' : 'doğrudan');
    const olcum = $('olcum');
    olcum.textContent = parcalar.join(' · ');
    olcum.title = !yol ? '' : yol === 'relay'
      ? 'İki bilgisayar doğrudan bağlanamadı; görüntü Brisundal aktarma sunucusu üzerinden geliyor (biraz daha gecikmeli olabilir).'
      : 'İki bilgisayar doğrudan bağlı (en hızlı yol).';

    if (yol && rtt !== null) {
      const [sinif, ipucu] = rtt < 90 ? ['iyi', 'Bağlantı çok iyi'] : rtt < 220 ? ['orta', 'Bağlantı iyi'] : ['zayif', 'Bağlantı yavaş'];
      noktaYaz(sinif, ipucu);
    }

    if (toplam > 0) gonder({ t: 'kalite', kayip: Math.round(oran * 10000) / 10000, fps });
  }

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

  // "bilgi" hangi düğmelerin görüneceğini söyler; eksik anahtar düğmeyi gizler. Her araç, düğmesi
  // bu sayfaya eklendiğinde buraya kendi kuralını ekler.
  const GORUNURLUK = [
    ['androidGeri', (b) => b.android === true],
    ['androidAna', (b) => b.android === true],
    ['androidSon', (b) => b.android === true],
    ['androidBildirim', (b) => b.android === true],
  ];

  // Karşı bilgisayarın sistemi "bilgi"nin "isletim" anahtarından okunur; onu göndermeyen bir
  // karşı taraf Windows'tur. Metinler (yollar, kabuk, kilit ekranı) buna göre seçilir.
  function karsiLinux() { return Boolean(D.bilgi && D.bilgi.isletim === 'linux'); }
  // Karşı bilgisayarın bir yolunun onun yazımıyla gösterilişi: Linux'ta "C:\home\ayse"
  // /home/ayse'dir (C: orada dosya sisteminin köküdür). İstekler yolun iletideki biçimiyle gider.
  function karsiYol(yol) {
    if (!karsiLinux() || typeof yol !== 'string' || !/^C:\\/i.test(yol)) return yol;
    return '/' + yol.slice(3).split('\\').filter((p) => p !== '').join('/');
  }
  // Karşıya gönderilen dosyaların klasörü, karşının yazımıyla.
  function karsiGelenYer() { return karsiLinux() ? 'İndirilenler/Brisundal Duzu' : 'İndirilenler\\Brisundal Duzu'; }
  // Bu bilgisayarın (teknisyenin) kendi yerel klasör ayırıcısı.
  const YEREL_WINDOWS = typeof navigator !== 'undefined' && /^Win/.test(navigator.platform || '');
  const YEREL_AYIRICI = YEREL_WINDOWS ? '\\' : '/';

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

  // ------------------------------------------------------------------ görüntü ve imleç
  // Video öğesinin ekrandaki kutusunda, en-boy oranı korunarak ortalanmış resmin yeri.
  function resimAlani() {
    return girdi.resimAlani(video.getBoundingClientRect(), video.videoWidth, video.videoHeight);
  }

  const sinirla = girdi.sinirla;

  function noktaCevir(istemciX, istemciY) { return girdi.noktaCevir(resimAlani(), istemciX, istemciY); }

  const G = { yerelX: -1, yerelY: -1, sonHareket: 0 };

  function imlecGizle() { uzakImlec.hidden = true; }

  function imlecUygula(m) {
    G.sonImlec = m;
    if (typeof m.s === 'string' && /^[a-z-]{4,16}$/.test(m.s)) video.style.cursor = m.s;
    const x = Number(m.x);
    const y = Number(m.y);
    const farkli = Math.abs(x - G.yerelX) > 0.012 || Math.abs(y - G.yerelY) > 0.012;
    if (m.g !== true || !Number.isFinite(x) || !Number.isFinite(y) || !farkli) {
      imlecGizle();
      return;
    }
    const a = resimAlani();
    const s = sahne.getBoundingClientRect();
    uzakImlec.style.left = (a.sol - s.left + sahne.scrollLeft + sinirla(x) * a.w) + 'px';
    uzakImlec.style.top = (a.ust - s.top + sahne.scrollTop + sinirla(y) * a.h) + 'px';
    uzakImlec.hidden = false;
  }
  // İşaret sahnenin pikselindedir; karşı taraf imleci ancak kıpırdayınca yeniden bildirir. Resmin
  // yeri ya da boyu değişince (pencere, araç çubuğu, paneller, gerçek boyut, resmin ilk boyu)
  // işaret son bildirilen yere yeniden konur.
  const imleciYenidenKoy = () => { if (G.sonImlec && !uzakImlec.hidden) imlecUygula(G.sonImlec); };
  new ResizeObserver(imleciYenidenKoy).observe(video);
  video.addEventListener('resize', imleciYenidenKoy);

  // Karşı taraf bağlantıyı bir nedenle bitiriyor (ekranını paylaşamadı gibi): sayfa o nedenle
  // biter; oturumu karşı taraf kapatır.
  function bittiUygula(m) {
    if (typeof m.ileti !== 'string' || !m.ileti) return;
    bitir(m.ileti.slice(0, 500), false);
  }

  const ISLEYICILER = new Map([
    ['bilgi', bilgiUygula],
    ['izinler', izinlerUygula],
    ['imlec', imlecUygula],
    ['bitti', bittiUygula],
  ]);

  // ------------------------------------------------------------------ fare ve tekerlek
  function sesiBaslat() {
    if (!D.sesBekliyor || !D.sesAcik) return;
    D.sesBekliyor = false;
    sesOgesi.play().catch(() => { D.sesBekliyor = true; });
  }

  // İmlecin bu sayfadaki son yeri karşıya gider (karşının imleci orada gösterilmez).
  function noktaGonder(p) {
    G.yerelX = p.x;
    G.yerelY = p.y;
    gonder(girdi.fareIletisi(p));
  }

  function fareIlet(e) { noktaGonder(noktaCevir(e.clientX, e.clientY)); }

  sahne.addEventListener('mousemove', (e) => {
    const simdi = performance.now();
    if (simdi - G.sonHareket < HAREKET_ARALIK_MS) return;
    G.sonHareket = simdi;
    fareIlet(e);
  });
  sahne.addEventListener('mousedown', (e) => {
    sahne.focus();
    e.preventDefault();
    sesiBaslat();
    const ileti = girdi.dugmeIletisi(e.button, true);
    if (!ileti) return;
    fareIlet(e);
    gonder(ileti);
  });
  sahne.addEventListener('mouseup', (e) => {
    const ileti = girdi.dugmeIletisi(e.button, false);
    if (!ileti) return;
    e.preventDefault();
    gonder(ileti);
  });
  sahne.addEventListener('wheel', (e) => {
    e.preventDefault();
    const ileti = girdi.tekerIletisi(e.deltaY);
    if (ileti) gonder(ileti);
  }, { passive: false });

  // Tarayıcının sağ tık menüsü yalnızca metin alanlarında açılır.
  document.addEventListener('contextmenu', (e) => {
    const t = e.target;
    if (t instanceof HTMLTextAreaElement || (t instanceof HTMLInputElement && t.type !== 'button')) return;
    e.preventDefault();
  });

  // ------------------------------------------------------------------ klavye
  const K = { yutulanV: false, yapistirmaBekliyor: null };

  function tus(k, d) { gonder(girdi.tusIletisi(k, d)); }

  function panoMetniGonder(metin) {
    if (typeof metin !== 'string' || !metin || Array.from(metin).length > 60000 || metin === D.sonPano) return false;
    D.sonPano = metin;
    gonder(girdi.panoIletisi(metin));
    return true;
  }

  sahne.addEventListener('keydown', (e) => {
    if (D.bitti) return;
    const ctrlV = (e.ctrlKey || e.metaKey) && e.code === 'KeyV';
    // Tarayıcıda tuşun kendi işi sürmeli: yapıştırma olayını o getirir.
    if (!(ctrlV && tarayiciKipi)) e.preventDefault();
    // Bu bilgisayarın panosunda dosya varsa Ctrl+V onları karşının panosuna koyar (V yutulur).
    if (ctrlV && araclar.panoDosyaVar && araclar.panoDosyaVar()) {
      K.yutulanV = true;
      araclar.panoDosyalariGonder();
      return;
    }
    if (ctrlV && tarayiciKipi) {
      // Tarayıcının yapıştırma olayı beklenir; gelmezse pano metni okunup gönderilir. Ctrl
      // karşıda zaten basılı.
      K.yutulanV = true;
      clearTimeout(K.yapistirmaBekliyor);
      K.yapistirmaBekliyor = setTimeout(async () => {
        K.yapistirmaBekliyor = null;
        let metin = null;
        try { metin = await navigator.clipboard.readText(); } catch (hata) { metin = null; }
        panoMetniGonder(metin);
        tus('KeyV', true);
        tus('KeyV', false);
      }, 300);
      return;
    }
    if (ctrlV && araclar.panoGonder) {
      siraya(araclar.panoGonder);
    }
    if (!e.code) return;
    tus(e.code, true);
  });
  sahne.addEventListener('keyup', (e) => {
    if (D.bitti) return;
    e.preventDefault();
    if (e.code === 'KeyV' && K.yutulanV) {
      K.yutulanV = false;
      return;
    }
    if (!e.code) return;
    tus(e.code, false);
  });
  document.addEventListener('paste', (e) => {
    if (!tarayiciKipi || document.activeElement !== sahne || D.bitti) return;
    e.preventDefault();
    clearTimeout(K.yapistirmaBekliyor);
    K.yapistirmaBekliyor = null;
    const dosyalar = e.clipboardData ? e.clipboardData.files : null;
    if (dosyalar && dosyalar.length > 0 && D.bilgi && D.bilgi.gezgin === true && araclar.panoDosyalariGonder) {
      araclar.panoDosyalariGonder(dosyalar);
      return;
    }
    panoMetniGonder(e.clipboardData ? e.clipboardData.getData('text/plain') : '');
    tus('KeyV', true);
    tus('KeyV', false);
  });
  // Pencere odağı kaybedince karşıda basılı değiştirici kalmasın.
  window.addEventListener('blur', () => {
    if (D.bitti) return;
    for (const k of girdi.DEGISTIRICILER) tus(k, false);
  });

  // ------------------------------------------------------------------ araç çubuğu ve menüler
  function menuleriKapat(haric) {
    for (const m of document.querySelectorAll('.menu')) if (m !== haric) m.hidden = true;
  }
  for (const d of document.querySelectorAll('.grupDugme')) {
    const menu = $(d.dataset.menu);
    d.addEventListener('click', (e) => {
      e.stopPropagation();
      menuleriKapat(menu);
      menu.hidden = !menu.hidden;
    });
    menu.addEventListener('click', (e) => {
      e.stopPropagation();
      if (e.target instanceof HTMLButtonElement) setTimeout(() => { menu.hidden = true; }, 120);
    });
  }
  document.addEventListener('click', () => menuleriKapat(null));
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape') menuleriKapat(null); });

  function cubukGoster(goster) {
    document.body.classList.toggle('cubukYok', !goster);
    $('cubukGoster').hidden = goster;
  }
  $('cubukGizle').addEventListener('click', () => cubukGoster(false));
  $('cubukGoster').addEventListener('click', () => cubukGoster(true));

  // Pencere, sunucu kesmeyi yanıtlamadan (ya da istek başarısız olmadan) kapanmaz: kalkan çerçeve
  // yoldaki isteği düşürebilir ve karşı bilgisayar bağlantının bittiğini ancak kendisi fark
  // edince anlar. Sunucu yanıt vermezse en çok KES_EN_COK_MS beklenir.
  $('kes').addEventListener('click', () => {
    if (D.bitti) return;
    const kayitSuruyor = Boolean(araclar.kayitSuruyor && araclar.kayitSuruyor());
    bitir('Bağlantıyı kestiniz.', true);
    const enAz = bekle(kayitSuruyor ? 2500 : 400);
    Promise.race([Promise.all([enAz, D.kapatildi]), bekle(KES_EN_COK_MS)]).then(pencereyiKapat);
  });
  $('pencereKapat').addEventListener('click', pencereyiKapat);

  $('yalnizIzle').addEventListener('click', () => {
    D.yalnizIzle = !D.yalnizIzle;
    $('yalnizIzle').textContent = D.yalnizIzle ? 'Kontrol et' : 'Yalnız izle';
    $('yalnizIzle').classList.toggle('acik', D.yalnizIzle);
    sahne.classList.toggle('yalnizIzle', D.yalnizIzle);
  });

  for (const [kimlik, e] of [['androidGeri', 'geri'], ['androidAna', 'ana'], ['androidSon', 'son'], ['androidBildirim', 'bildirim']]) {
    $(kimlik).addEventListener('click', () => gonder({ t: 'android', e }));
  }

  // Gerçek boyut: video resmin kendi piksel boyunu alır, sahne kaydırılır.
  let gercekBoyut = false;
  function boyutUygula() {
    if (gercekBoyut && video.videoWidth) {
      video.style.width = video.videoWidth + 'px';
      video.style.height = video.videoHeight + 'px';
    } else {
      video.style.width = '';
      video.style.height = '';
    }
  }
  $('gercekBoyut').addEventListener('click', () => {
    gercekBoyut = !gercekBoyut;
    sahne.classList.toggle('gercek', gercekBoyut);
    $('gercekBoyut').textContent = gercekBoyut ? 'Sığdır' : 'Gerçek boyut';
    boyutUygula();
    if (araclar.yerelImleciCiz) araclar.yerelImleciCiz();
  });
  video.addEventListener('resize', boyutUygula);

  // Tam ekran: bütün sayfa; tarayıcıda sistem tuşları da karşıya gitsin diye yakalanır.
  $('tamEkran').addEventListener('click', async () => {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
      return;
    }
    try {
      await document.documentElement.requestFullscreen();
      sahne.focus();
      if (tarayiciKipi && navigator.keyboard && navigator.keyboard.lock) navigator.keyboard.lock().catch(() => {});
    } catch (e) { /* tam ekrana izin verilmedi */ }
  });
  document.addEventListener('fullscreenchange', () => {
    const tam = Boolean(document.fullscreenElement);
    $('tamEkran').textContent = tam ? 'Tam ekrandan çık' : 'Tam ekran';
    cubukGoster(!tam);
    if (!tam && navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
  });

  // ------------------------------------------------------------------ yerel depo, kalıcı ve düğmeli bildirimler
  function yerelYaz(ad, deger) {
    try { localStorage.setItem(ad, deger); } catch (e) { /* yerel depo yok */ }
  }

  // Kalıcı not: aynı anahtarla yenisi eskisinin yerini alır, boş metin kaldırır.
  const kaliciNotlar = new Map();
  function kaliciNot(anahtar, metin) {
    const eski = kaliciNotlar.get(anahtar);
    if (!metin) {
      if (eski) eski.remove();
      kaliciNotlar.delete(anahtar);
      return;
    }
    const oge = eski || document.createElement('div');
    oge.className = 'bildirim';
    oge.textContent = metin;
    if (!eski) $('kaliciNotlar').appendChild(oge);
    kaliciNotlar.set(anahtar, oge);
  }

  function bildirDugmeli(metin, dugmeMetni, is) {
    const oge = document.createElement('div');
    oge.className = 'bildirim';
    oge.appendChild(document.createTextNode(metin));
    const d = document.createElement('button');
    d.type = 'button';
    d.textContent = dugmeMetni;
    d.addEventListener('click', is);
    oge.appendChild(d);
    bildirimAlani.appendChild(oge);
    while (bildirimAlani.childElementCount > 4) bildirimAlani.firstElementChild.remove();
    setTimeout(() => oge.remove(), 30000);
  }

  // ------------------------------------------------------------------ gezgin kanalı ve istekler
  // Dosya yöneticisi, çalışan programlar, sistem bilgisi ve komut satırı aynı "gezgin" kanalını
  // kullanır. Kanal, eş bağlantısı başına ilk istekte açılır (karşı taraf "bilgi" ile gezgini
  // sunduysa); her isteğin kimliği "g" ve hiç sıfırlanmayan bir sayaçtır.
  const GEZGIN_ACILIS_MS = 10000;
  const istekler = new GezginIstekleri();
  // Karşı taraf kullanıcısına dosya izni sorarken çağrılır; her panel kendi bilgi satırını ekler.
  const gezginIzinBekleniyor = istekler.izinBekleniyor;
  const GZ = { acilis: null };

  function gezginKanali() {
    const pc = D.pc;
    const kanal = D.kanallar.gezgin;
    if (kanal && kanal.readyState === 'open') return Promise.resolve(kanal);
    if (!pc || D.bitti || !D.bilgi || D.bilgi.gezgin !== true) return Promise.resolve(null);
    if (GZ.acilis && GZ.acilis.pc === pc) return GZ.acilis.soz;
    const yeni = pc.createDataChannel('gezgin', { ordered: true });
    yeni.binaryType = 'arraybuffer';
    D.kanallar.gezgin = yeni;
    const okuyucu = parcaliOkuyucu((veri) => istekler.ileti(veri), (id) => istekler.eksik(id));
    yeni.addEventListener('message', (e) => { if (ayniPc(pc)) okuyucu(e.data); });
    const soz = new Promise((coz) => {
      const zaman = setTimeout(son, GEZGIN_ACILIS_MS);
      function son() {
        clearTimeout(zaman);
        yeni.removeEventListener('open', son);
        yeni.removeEventListener('close', son);
        if (GZ.acilis && GZ.acilis.soz === soz) GZ.acilis = null;
        coz(yeni.readyState === 'open' ? yeni : null);
      }
      yeni.addEventListener('open', son);
      yeni.addEventListener('close', son);
    });
    GZ.acilis = { pc, soz };
    return soz;
  }

  // Bir istek gönderir ve yanıtını bekler; söz hiç reddedilmez: aktarım sorunları da bir
  // {"t":"hata","ileti"} yanıtı olur.
  async function gezginIstek(govde) {
    const kanal = await gezginKanali();
    if (D.bitti) return { t: 'hata', ileti: 'Bağlantı yok.' };
    return istekler.iste(kanal, govde);
  }
  araclar.bitisteDurdur.push(() => istekler.kes());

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
  // Her panel kendi modülünde; burada sayfanın paylaştıklarıyla kurulur. Kuruluş sırası olay
  // dinleyicilerinin ve bitişte durdurulanların sırasıdır.
  const sayfa = {
    D, araclar, GORUNURLUK, sahne, video, sesOgesi,
    kopru, komut, kap, tarayiciKipi, tutamac, API, api, yerelOku, yerelYaz,
    hemen, gonder, siraya, tus, noktaGonder, noktaCevir, resimAlani, gercekBoyutta: () => gercekBoyut,
    HAREKET_ARALIK_MS,
    bildir, bildirDugmeli, kaliciNot, durumYaz, perde, imlecGizle, kimlikYaz,
    karsiLinux, karsiYol, karsiGelenYer, YEREL_WINDOWS, YEREL_AYIRICI,
    sor: soruKur(), gezginIstek, gezginIzinBekleniyor, panelAcKapa,
  };
  dokunmaKur(sayfa);
  const aktarim = aktarimKur(sayfa);
  sohbetKur(sayfa);
  cizimKur(sayfa);
  sesKur(sayfa);
  kayitKur(sayfa);
  denetimKur(sayfa);
  yenidenBaslatKur(sayfa);
  panoKur(sayfa, aktarim);
  araclar.bitisteDurdur.push(() => istekler.kes());
  gezginPaneliKur(sayfa);
  const surecler = sureclerKur(sayfa);
  const sistem = sistemKur(sayfa);
  const komutSatiri = komutKur(sayfa);
  // Dosya yöneticisi aynı yerde açılır: onu açan düğme bu panelleri kapatır.
  $('gezginAc').addEventListener('click', () => { surecler.ac(false); sistem.ac(false); komutSatiri.ac(false); });
  topluKur(sayfa, komutSatiri);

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
})();
