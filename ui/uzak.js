// Uzak ekran: tek bir bağlantının sayfası. Ana pencerenin bıraktığı tek kullanımlık bağlantı
// kaydını okur, karşı bilgisayarla WebRTC bağlantısı kurar, teklifi sunucuya gönderip yanıtı ve
// oturumun sonunu uzun yoklamayla bekler, kopunca yeniden bağlanır, bağlantıyı ölçer, görüntüyü
// gösterir ve fare, tekerlek ile klavyeyi "giris" kanalından gönderir.
//
// Sunucudan, karşı taraftan ve kullanıcıdan gelen her metin yalnızca metin olarak yazılır.
import { $, apiTabani, bekle, gunSaat, hataMetni, ikiBasamak, kisalt, metinMi, ondalik, oge } from './ortak.js';
import * as girdi from './girdi.js';
import { bilgisayarDondu, DURUM_METINLERI, KURULAMADI_ARA_MS, sinyalYaniti, YOKLAMA_ARA_MS, yenidenAdimi } from './yeniden.js';
import { GezginIstekleri, parcaliOkuyucu } from './gezgin.js';
import { alinacaklar, panoKaynagi as panoKaynagiOku } from './panodosya.js';
import { boyutYaz, dosyaGonder as gonderimYap, ilerlemeMetni, YanitBekleyici, yeniKimlik } from './gonderim.js';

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
    olcumOnceki: null,    // { pc, alinan, kayip, bayt }
    yaziciBildirildi: false,
    bilgi: null,
    sesAcik: true,
    sesBekliyor: false,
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
        olcumuSil();
        noktaYaz('zayif', 'Bağlantı zayıf');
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
      const okunan = sinyalYaniti(yanit, D.son);
      D.son = okunan.son;
      for (const aciklama of okunan.cevaplar) {
        if (!D.bekleyen) continue;
        const pc = D.bekleyen;
        D.bekleyen = null;
        try {
          await pc.setRemoteDescription(aciklama);
          if (ayniPc(pc)) durumYaz('Bağlanıyor…');
        } catch (e) {
          // Uygulanamayan yanıt bu eş bağlantısını kullanılmaz bırakır.
          if (ayniPc(pc)) yenidenBaglan();
        }
      }
      if (okunan.bitis !== null) {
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
    let tumPaket = 0;
    rapor.forEach((s) => {
      if (s.type !== 'inbound-rtp') return;
      tumPaket += s.packetsReceived || 0;
      if (s.kind === 'video') gelen = s;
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
      alinan: gelen ? gelen.packetsReceived || 0 : 0,
      kayip: gelen ? gelen.packetsLost || 0 : 0,
      bayt: gelen ? gelen.bytesReceived || 0 : 0,
      tum: tumPaket,
    };
    const once = D.olcumOnceki && D.olcumOnceki.pc === pc ? D.olcumOnceki : null;
    D.olcumOnceki = simdi;
    const alinanFark = simdi.alinan - (once ? once.alinan : 0);
    const kayipFark = Math.max(0, simdi.kayip - (once ? once.kayip : 0));
    const toplam = Math.max(0, alinanFark) + kayipFark;
    const oran = toplam > 0 ? kayipFark / toplam : 0;
    const kbit = once ? Math.max(0, simdi.bayt - once.bayt) * 8 / OLCUM_MS : 0;

    // Bağlantı zayıfken eski seçili çiftin gecikmesi yeşil noktayı geri getirmesin.
    if (pc.connectionState === 'disconnected' || pc.connectionState === 'failed') return;
    // Karşı taraf görüntüyü her geçişte, değişmese de gönderir: hiç paket gelmeyen bir aralık
    // kopukluğu tarayıcının "disconnected" demesinden saniyelerce önce gösterir.
    if (once && once.tum > 0 && simdi.tum <= once.tum) {
      if (!D.akisYok) {
        D.akisYok = true;
        durumYaz('Bağlantı zayıf…');
        kopukluk(AKIS_YOK);
        noktaYaz('zayif', 'Görüntü gelmiyor');
        $('olcum').textContent = '';
        $('olcum').title = '';
      }
      return;
    }
    if (D.akisYok) {
      D.akisYok = false;
      durumYaz('Bağlı');
      kopukluk('');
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

  const ISLEYICILER = new Map([
    ['bilgi', bilgiUygula],
    ['izinler', izinlerUygula],
    ['imlec', imlecUygula],
  ]);

  // ------------------------------------------------------------------ fare ve tekerlek
  function sesiBaslat() {
    if (!D.sesBekliyor || !D.sesAcik) return;
    D.sesBekliyor = false;
    sesOgesi.play().catch(() => { D.sesBekliyor = true; });
  }

  function fareIlet(e) {
    const p = noktaCevir(e.clientX, e.clientY);
    G.yerelX = p.x;
    G.yerelY = p.y;
    gonder(girdi.fareIletisi(p));
  }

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
  const K = { yutulanV: false, yapistirmaBekliyor: null, sonPano: null };

  function tus(k, d) { gonder(girdi.tusIletisi(k, d)); }

  function panoMetniGonder(metin) {
    if (typeof metin !== 'string' || !metin || Array.from(metin).length > 60000 || metin === K.sonPano) return false;
    K.sonPano = metin;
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

  // ------------------------------------------------------------------ dokunma
  // Dokunmatik cihazda ("kaba" işaretçi) dokunmalar fare iletilerine çevrilir. "fare" kipinde
  // parmak bir dokunma yüzeyi gibi sanal imleci taşır; "dogrudan" kipinde imleç parmağın altına
  // gider. Gerçek boyutta her dokunma doğrudandır ve tek parmak sayfayı kaydırabilir.
  const dokunmatik = window.matchMedia && window.matchMedia('(pointer: coarse)').matches;
  const T = {
    kip: yerelOku('bz-dokunma-kipi') === 'dogrudan' ? 'dogrudan' : 'fare',
    sanal: { x: 0.5, y: 0.5 },
    yakinlik: 1,
    kaymaX: 0,
    kaymaY: 0,
    d: null,            // süren dokunma
    sonTik: -Infinity,
    sonGonderim: 0,
    uzunZaman: null,
  };
  const yerelImlec = $('yerelImlec');

  function fareKipinde() { return T.kip === 'fare' && !gercekBoyut; }

  function yerelImleciCiz() {
    if (!dokunmatik || !fareKipinde() || !video.videoWidth) {
      yerelImlec.hidden = true;
      return;
    }
    const a = resimAlani();
    const s = sahne.getBoundingClientRect();
    yerelImlec.style.left = (a.sol - s.left + sahne.scrollLeft + T.sanal.x * a.w) + 'px';
    yerelImlec.style.top = (a.ust - s.top + sahne.scrollTop + T.sanal.y * a.h) + 'px';
    yerelImlec.hidden = false;
  }

  function yakinlikUygula() {
    if (T.yakinlik < 1.05) {
      T.yakinlik = 1;
      T.kaymaX = 0;
      T.kaymaY = 0;
    }
    const s = sahne.getBoundingClientRect();
    const sinirX = (s.width / 2) * (T.yakinlik - 1);
    const sinirY = (s.height / 2) * (T.yakinlik - 1);
    T.kaymaX = Math.max(-sinirX, Math.min(sinirX, T.kaymaX));
    T.kaymaY = Math.max(-sinirY, Math.min(sinirY, T.kaymaY));
    video.style.transform = T.yakinlik === 1 ? '' : 'translate(' + T.kaymaX + 'px, ' + T.kaymaY + 'px) scale(' + T.yakinlik + ')';
    yerelImleciCiz();
  }

  function noktaGonder(p) {
    G.yerelX = p.x;
    G.yerelY = p.y;
    gonder(girdi.fareIletisi(p));
  }
  function tikla(p, dugme) {
    noktaGonder(p);
    gonder(girdi.dugmeIletisi(dugme, true));
    gonder(girdi.dugmeIletisi(dugme, false));
  }
  function isaretci(parmak) {
    return fareKipinde() ? { x: T.sanal.x, y: T.sanal.y } : noktaCevir(parmak.x, parmak.y);
  }
  function uzunuIptal() {
    clearTimeout(T.uzunZaman);
    T.uzunZaman = null;
  }
  const konum = (t) => ({ x: t.clientX, y: t.clientY });
  const uzaklik = (a, b) => Math.hypot(a.x - b.x, a.y - b.y);
  const orta = (a, b) => ({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });

  function dokunmaBasladi(e) {
    if (D.bitti) return;
    const parmaklar = e.touches;
    if (parmaklar.length >= 2) {
      e.preventDefault();
      uzunuIptal();
      const d = T.d;
      if (d && d.surukle) gonder({ t: 'dugme', b: 0, d: false });
      const a = konum(parmaklar[0]);
      const b = konum(parmaklar[1]);
      T.d = { iki: true, orta0: orta(a, b), mesafe0: uzaklik(a, b), yakinlik0: T.yakinlik,
        kayma0: { x: T.kaymaX, y: T.kaymaY }, tur: null, zaman: performance.now(), hareket: false,
        sagTik: false, kaydirilan: 0 };
      return;
    }
    if (T.d && T.d.iki) return;
    const p = konum(parmaklar[0]);
    T.d = { iki: false, bas: p, son: p, surukle: false, uzun: false, kaydirdi: false, hareket: false, gercek: gercekBoyut };
    if (gercekBoyut) return;
    e.preventDefault();
    const d = T.d;
    if (T.kip === 'fare' && performance.now() - T.sonTik < 300) {
      d.surukle = true;
      noktaGonder(isaretci(p));
      gonder({ t: 'dugme', b: 0, d: true });
      return;
    }
    T.uzunZaman = setTimeout(() => {
      T.uzunZaman = null;
      if (T.d !== d || d.surukle || d.iki) return;
      d.uzun = true;
      tikla(isaretci(d.bas), 2);
      if (navigator.vibrate) navigator.vibrate(30);
    }, 550);
  }

  function dokunmaSurdu(e) {
    const d = T.d;
    if (!d || D.bitti) return;
    if (d.iki) {
      if (e.touches.length < 2) return;
      e.preventDefault();
      const a = konum(e.touches[0]);
      const b = konum(e.touches[1]);
      const m = orta(a, b);
      const mesafe = uzaklik(a, b);
      if (Math.abs(mesafe - d.mesafe0) > 10 || uzaklik(m, d.orta0) > 10) d.hareket = true;
      if (!d.tur) {
        if (Math.abs(mesafe - d.mesafe0) > 25 || T.yakinlik > 1) d.tur = 'yakinlik';
        else if (Math.abs(m.y - d.orta0.y) > 12) d.tur = 'kaydir';
      }
      if (d.tur === 'yakinlik') {
        T.yakinlik = Math.max(1, Math.min(5, d.yakinlik0 * (d.mesafe0 > 0 ? mesafe / d.mesafe0 : 1)));
        T.kaymaX = d.kayma0.x + (m.x - d.orta0.x);
        T.kaymaY = d.kayma0.y + (m.y - d.orta0.y);
        yakinlikUygula();
      } else if (d.tur === 'kaydir') {
        const cetvel = Math.trunc((m.y - d.orta0.y) / 30);
        while (d.kaydirilan < cetvel) { d.kaydirilan++; gonder({ t: 'teker', dy: 1 }); }
        while (d.kaydirilan > cetvel) { d.kaydirilan--; gonder({ t: 'teker', dy: -1 }); }
      }
      return;
    }
    const p = konum(e.touches[0]);
    const simdi = performance.now();
    if (fareKipinde()) {
      e.preventDefault();
      if (!d.hareket && uzaklik(p, d.bas) < 6) return;
      d.hareket = true;
      uzunuIptal();
      if (d.uzun) return;
      const a = resimAlani();
      T.sanal.x = sinirla(T.sanal.x + ((p.x - d.son.x) * 1.6) / (a.w || 1));
      T.sanal.y = sinirla(T.sanal.y + ((p.y - d.son.y) * 1.6) / (a.h || 1));
      d.son = p;
      if (simdi - T.sonGonderim < HAREKET_ARALIK_MS) return;
      T.sonGonderim = simdi;
      yerelImleciCiz();
      noktaGonder({ x: T.sanal.x, y: T.sanal.y });
      return;
    }
    if (!d.surukle && uzaklik(p, d.bas) < 10) return;
    uzunuIptal();
    d.hareket = true;
    if (d.gercek) {
      d.kaydirdi = true;
      return;
    }
    e.preventDefault();
    if (d.uzun) return;
    if (!d.surukle) {
      d.surukle = true;
      noktaGonder(noktaCevir(d.bas.x, d.bas.y));
      gonder({ t: 'dugme', b: 0, d: true });
    }
    if (simdi - T.sonGonderim < HAREKET_ARALIK_MS) return;
    T.sonGonderim = simdi;
    noktaGonder(noktaCevir(p.x, p.y));
  }

  function dokunmaBitti(e) {
    const d = T.d;
    if (!d) return;
    if (d.iki) {
      if (!d.sagTik && !d.hareket && performance.now() - d.zaman < 300) {
        d.sagTik = true;
        tikla(fareKipinde() ? { x: T.sanal.x, y: T.sanal.y } : noktaCevir(d.orta0.x, d.orta0.y), 2);
      } else {
        d.sagTik = true;
      }
      if (e.touches.length === 0) T.d = null;
      return;
    }
    uzunuIptal();
    T.d = null;
    if (D.bitti) return;
    if (d.surukle) {
      if (fareKipinde()) noktaGonder({ x: T.sanal.x, y: T.sanal.y });
      gonder({ t: 'dugme', b: 0, d: false });
      return;
    }
    if (d.hareket || d.uzun || d.kaydirdi) return;
    if (e.cancelable) e.preventDefault();
    if (fareKipinde()) {
      tikla({ x: T.sanal.x, y: T.sanal.y }, 0);
      T.sonTik = performance.now();
    } else {
      tikla(noktaCevir(d.bas.x, d.bas.y), 0);
    }
  }

  function dokunmaIptal() {
    uzunuIptal();
    const d = T.d;
    T.d = null;
    if (d && d.surukle) gonder({ t: 'dugme', b: 0, d: false });
  }

  // Ekran klavyesi: yazılan metin 150 ms duraklamadan sonra gider; ortak başlangıç kalır, fazlası
  // Backspace ile silinir, yeni kuyruk "pano" ve Ctrl+V ile yapıştırılır.
  const KL = { gonderilen: '', zaman: null, degistiriciler: new Set() };
  const klavyeMetni = $('klavyeMetni');

  function klavyeGonderebilir() { return !D.bitti && !D.yalnizIzle; }

  function tusBasBirak(k) {
    tus(k, true);
    tus(k, false);
  }

  function birlikte(tuslar) {
    if (!klavyeGonderebilir()) return;
    for (const ileti of girdi.birlikteIletileri(tuslar)) gonder(ileti);
  }

  function bekleyeniGonder() {
    clearTimeout(KL.zaman);
    KL.zaman = null;
    if (!klavyeGonderebilir()) return;
    const fark = girdi.ekranKlavyesiFarki(KL.gonderilen, klavyeMetni.value);
    for (const ileti of fark.iletiler) gonder(ileti);
    KL.gonderilen = fark.gonderilen;
    if (fark.bosalt) klavyeMetni.value = '';
  }

  function klavyeTusu(k) {
    bekleyeniGonder();
    if (!klavyeGonderebilir()) return;
    const degistiriciler = [...KL.degistiriciler];
    KL.degistiriciler.clear();
    for (const b of document.querySelectorAll('[data-degistirici]')) b.classList.remove('acik');
    birlikte([...degistiriciler, k]);
  }

  function klavyeyiKur() {
    const fSatiri = $('klavyeF');
    for (let i = 1; i <= 12; i++) {
      const b = document.createElement('button');
      b.type = 'button';
      b.dataset.tus = 'F' + i;
      b.textContent = 'F' + i;
      fSatiri.appendChild(b);
    }
    klavyeMetni.addEventListener('input', () => {
      clearTimeout(KL.zaman);
      KL.zaman = setTimeout(bekleyeniGonder, 150);
    });
    klavyeMetni.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        bekleyeniGonder();
        if (klavyeGonderebilir()) tusBasBirak('Enter');
        klavyeMetni.value = '';
        KL.gonderilen = '';
      } else if (e.key === 'Backspace' && klavyeMetni.value === '') {
        e.preventDefault();
        if (klavyeGonderebilir()) tusBasBirak('Backspace');
      }
    });
    for (const b of document.querySelectorAll('[data-degistirici]')) {
      b.addEventListener('click', () => {
        const k = b.dataset.degistirici;
        if (KL.degistiriciler.has(k)) KL.degistiriciler.delete(k); else KL.degistiriciler.add(k);
        b.classList.toggle('acik', KL.degistiriciler.has(k));
      });
    }
    for (const b of document.querySelectorAll('#klavye [data-tus]')) {
      b.addEventListener('click', () => klavyeTusu(b.dataset.tus));
    }
    for (const b of document.querySelectorAll('[data-kisayol]')) {
      b.addEventListener('click', () => {
        bekleyeniGonder();
        birlikte(b.dataset.kisayol.split(' '));
      });
    }
    $('klavyeSas').addEventListener('click', () => {
      bekleyeniGonder();
      if (klavyeGonderebilir()) gonder({ t: 'sas' });
    });
    $('klavyeAc').addEventListener('click', () => {
      $('klavye').hidden = !$('klavye').hidden;
      if (!$('klavye').hidden) klavyeMetni.focus(); else bekleyeniGonder();
    });
    $('klavyeKapat').addEventListener('click', () => {
      bekleyeniGonder();
      $('klavye').hidden = true;
    });
  }

  function rehberGoster(ilkKez) {
    if (!dokunmatik) return;
    if (ilkKez && yerelOku('bz-rehber') === '1') return;
    $('rehber').hidden = false;
  }
  araclar.rehberGoster = rehberGoster;

  function dokunmayiKur() {
    document.body.classList.add('dokunmatik');
    $('grupDokunma').hidden = false;
    const kipYaz = () => { $('dokunmaKipi').textContent = T.kip === 'fare' ? 'Dokunma: Fare gibi' : 'Dokunma: Doğrudan'; };
    kipYaz();
    $('dokunmaKipi').addEventListener('click', () => {
      T.kip = T.kip === 'fare' ? 'dogrudan' : 'fare';
      try { localStorage.setItem('bz-dokunma-kipi', T.kip); } catch (e) { /* yerel depo yok */ }
      kipYaz();
      yerelImleciCiz();
    });
    $('hareketler').addEventListener('click', () => rehberGoster(false));
    $('rehberTamam').addEventListener('click', () => {
      $('rehber').hidden = true;
      try { localStorage.setItem('bz-rehber', '1'); } catch (e) { /* yerel depo yok */ }
    });
    sahne.addEventListener('touchstart', dokunmaBasladi, { passive: false });
    sahne.addEventListener('touchmove', dokunmaSurdu, { passive: false });
    sahne.addEventListener('touchend', dokunmaBitti, { passive: false });
    sahne.addEventListener('touchcancel', dokunmaIptal);
    let yenidenCiz = null;
    window.addEventListener('resize', () => {
      clearTimeout(yenidenCiz);
      yenidenCiz = setTimeout(yerelImleciCiz, 50);
    });
    video.addEventListener('resize', yerelImleciCiz);
    klavyeyiKur();

    // Döndürme: tam ekrana geçip ekranın yönünü kilitler; tam ekrandan çıkınca kilit biter.
    const dondur = $('dondur');
    let kilitli = false;
    const yatay = () => window.matchMedia('(orientation: landscape)').matches;
    const dondurGoster = () => { dondur.hidden = !(yatay() || kilitli); };
    window.addEventListener('resize', dondurGoster);
    document.addEventListener('fullscreenchange', () => {
      if (!document.fullscreenElement) kilitli = false;
      dondurGoster();
    });
    dondur.addEventListener('click', async () => {
      try {
        if (!document.fullscreenElement) await document.documentElement.requestFullscreen();
        await screen.orientation.lock(yatay() ? 'portrait' : 'landscape');
        kilitli = true;
      } catch (e) { /* yön kilitlenemedi */ }
      dondurGoster();
    });
    dondurGoster();
  }
  araclar.yerelImleciCiz = yerelImleciCiz;
  if (dokunmatik) dokunmayiKur();

  // ------------------------------------------------------------------ dosyalar: aktarım listesi, gönderme, alma
  // "Aktarımlar" listesi, karşıya dosya gönderme ("dosya" kanalı, akış denetimiyle) ve karşının
  // verdiği dosyaları alma: köprü varsa alinan_metin / alinan_parca ile bu bilgisayara yazılır,
  // tarayıcıda sayfa kendisi SHA-256 ile doğrulayıp indirir.
  const TAMPON_ESIGI = 1024 * 1024;
  const TOPLU_PARCA = 2 * 1024 * 1024;
  const TARAYICI_EN_COK = 1073741824;
  const BITEN_SATIR_MS = 30000;
  const GELEN_YER = 'İndirilenler' + YEREL_AYIRICI + 'Brisundal Duzu';

  // ---- aktarım satırları
  const aktarimAlani = $('aktarimlar');
  const satirAlani = $('aktarimSatirlari');
  const satirlar = new Map();   // anahtar → { veri, oge, silZamani }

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
  $('aktarimTemizle').addEventListener('click', (e) => {
    e.stopPropagation();
    for (const [anahtar, s] of [...satirlar]) if (!s.veri.suruyor) satirSil(anahtar);
  });
  for (const olay of ['pointerdown', 'pointerup', 'mousedown', 'mouseup', 'click', 'dblclick',
    'touchstart', 'touchmove', 'touchend', 'wheel', 'contextmenu']) {
    aktarimAlani.addEventListener(olay, (e) => e.stopPropagation());
  }
  function bildirim(metin, hata) {
    aktarimSatiri('bildirim', { yon: '', metin, suruyor: false, hata: Boolean(hata) });
  }

  // ---- gönderme
  const GD = { zincir: Promise.resolve() };
  const yanitlar = new YanitBekleyici();
  araclar.dosyaYaniti = (m) => yanitlar.teslim(m);
  araclar.bitisteDurdur.push(() => yanitlar.kes('bağlantı koptu.'));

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

  const dosyaSec = $('dosyaSec');
  $('dosyaGonder').addEventListener('click', () => { if (!D.bitti) dosyaSec.click(); });
  dosyaSec.addEventListener('change', () => {
    for (const f of [...dosyaSec.files]) tekDosya(f);
    dosyaSec.value = '';
  });

  // Görüntünün üstüne bırakılan dosyalar gönderilir.
  const birakPerde = $('birakPerde');
  let surukleme = 0;
  const dosyaSurukleniyor = (e) => Boolean(e.dataTransfer && [...e.dataTransfer.types].includes('Files'));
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
  const GL = { gelen: null, zincir: Promise.resolve(), bekleyenler: [] };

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

  // -- köprüyle: program yazar ve yanıtı kurar
  const HATA_YANITI = (id) => ({ t: 'ver_hata', id, ileti: 'Bu bilgisayarda kaydedilemedi.' });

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

  function base64Yap(bayt) {
    let ikili = '';
    for (let i = 0; i < bayt.length; i += 32768) {
      ikili += String.fromCharCode.apply(null, bayt.subarray(i, i + 32768));
    }
    return btoa(ikili);
  }

  async function kopruAkit(g) {
    while (g.parcalar.length && !g.bitti) {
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
      let yanit;
      try {
        yanit = await komut('alinan_parca', { p: base64Yap(birlesik) });
      } catch (e) {
        yanit = HATA_YANITI(g.id);
      }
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
        const p = ilerlemeMetni(g.ad, 'alınıyor', g.alinan, g.boyut, g.bas);
        gelenSatiri(g, { metin: p.metin, ilerleme: p.yuzde, suruyor: true });
      }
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

  araclar.dosyaDenetimi = kopru ? kopruDenetim : tarayiciDenetim;
  araclar.dosyaParcasi = kopru ? kopruParca : tarayiciParca;
  araclar.aktarimSatiri = aktarimSatiri;
  araclar.bildirim = bildirim;
  araclar.tekDosya = tekDosya;
  // Gezginin "Buraya yükle"si: dosya karşıda seçili klasöre gider.
  araclar.klasoreYukle = (dosya, klasor) => tekDosya(dosya, klasor);
  araclar.dosyaZinciri = dosyaZinciri;
  araclar.alinanBekle = alinanBekle;
  araclar.boyutYaz = boyutYaz;

  // ------------------------------------------------------------------ sohbet, çizim, ses, kayıt ve oturum denetimleri
  // Her biri "giris" üzerinden bir ileti; karşı tarafın yanıtı olanların işleyicisi de burada.
  const SOHBET_EN_COK = 2000;
  const CIZIM_RENKLERI = ['#e61e28', '#fac800', '#14be5a', '#1e78ff'];
  const CIZGI_EN_COK = 300;
  const CIZGI_SAYI_EN_COK = 20000;
  const ILETI_SAYI_EN_COK = 400;
  const KIPLER = ['dengeli', 'hiz', 'kalite'];
  const KIP_ADLARI = { dengeli: 'Görüntü: Dengeli', hiz: 'Görüntü: Hızlı', kalite: 'Görüntü: Kaliteli' };
  const BITINCE = ['otomatik', 'her', 'yok'];
  const BITINCE_ADLARI = { otomatik: 'Bitince kilitle: Otomatik', her: 'Bitince kilitle: Her zaman', yok: 'Bitince kilitle: Hayır' };
  const KAYIT_BICIMLERI = ['video/webm;codecs=vp9,opus', 'video/webm;codecs=vp8,opus', 'video/webm'];
  const TARAYICI_KAYIT_EN_COK = 1073741824;
  const YENIDEN_BEKLE_MS = 40000;
  const YENIDEN_DENEME = 64;
  const YENIDEN_ARALIK_MS = 5000;

  const O = {
    okunmamis: 0,
    sesAcik: true,
    kip: KIPLER.includes(yerelOku('bz-kip')) ? yerelOku('bz-kip') : 'dengeli',
    bitince: BITINCE.includes(yerelOku('bz-bitince-kilit')) ? yerelOku('bz-bitince-kilit') : 'otomatik',
    karartik: false,
    yenidenZamani: 0,
    not: '',
  };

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

  // ---- sohbet
  const sohbetPaneli = $('sohbetPaneli');
  const sohbetGirdi = $('sohbetGirdi');

  function rozetYaz() {
    const rozet = $('sohbetRozet');
    rozet.hidden = O.okunmamis === 0;
    rozet.textContent = O.okunmamis > 99 ? '99+' : String(O.okunmamis);
    kap('rozet', O.okunmamis);
  }

  function sohbetSatiri(metin, benim) {
    const alan = $('sohbetSatirlari');
    const ipucu = alan.querySelector('.ipucu');
    if (ipucu) ipucu.remove();
    const satir = document.createElement('div');
    satir.className = 'satir ' + (benim ? 'benim' : 'karsi');
    satir.textContent = metin;
    alan.appendChild(satir);
    alan.scrollTop = alan.scrollHeight;
  }

  function sohbetAc(ac) {
    sohbetPaneli.hidden = !ac;
    if (!ac) return;
    O.okunmamis = 0;
    rozetYaz();
    sohbetGirdi.focus();
  }

  $('sohbetDugme').addEventListener('click', () => sohbetAc(sohbetPaneli.hidden));
  $('sohbetKapat').addEventListener('click', () => sohbetAc(false));
  sohbetPaneli.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.stopPropagation();
      sohbetAc(false);
      sahne.focus();
    }
  });
  $('sohbetFormu').addEventListener('submit', (e) => {
    e.preventDefault();
    const metin = kisalt(sohbetGirdi.value.trim(), SOHBET_EN_COK);
    const kanal = D.kanallar.giris;
    if (!metin || D.bitti || !kanal || kanal.readyState !== 'open') return;
    gonder({ t: 'sohbet', m: metin });
    sohbetSatiri(metin, true);
    sohbetGirdi.value = '';
  });
  araclar.iletiler.set('sohbet', (m) => {
    if (typeof m.m !== 'string') return;
    sohbetSatiri(kisalt(m.m, SOHBET_EN_COK), false);
    if (sohbetPaneli.hidden) {
      O.okunmamis++;
      rozetYaz();
    }
  });

  // ---- çizim
  const tuval = $('cizimTuvali');
  const C = { acik: false, renk: 0, sayac: 0, cizgiler: [], simdiki: null, bekleyen: [], zaman: null };

  function tuvaliCiz() {
    if (!C.acik) return;
    const oran = window.devicePixelRatio || 1;
    const w = sahne.clientWidth;
    const h = sahne.clientHeight;
    tuval.style.left = sahne.scrollLeft + 'px';
    tuval.style.top = sahne.scrollTop + 'px';
    tuval.style.width = w + 'px';
    tuval.style.height = h + 'px';
    if (tuval.width !== Math.round(w * oran)) tuval.width = Math.round(w * oran);
    if (tuval.height !== Math.round(h * oran)) tuval.height = Math.round(h * oran);
    const g = tuval.getContext('2d');
    g.setTransform(oran, 0, 0, oran, 0, 0);
    g.clearRect(0, 0, w, h);
    const a = resimAlani();
    const s = sahne.getBoundingClientRect();
    const sol = a.sol - s.left;
    const ust = a.ust - s.top;
    g.lineCap = 'round';
    g.lineJoin = 'round';
    g.lineWidth = Math.max(3, a.h / 220);
    for (const c of C.cizgiler) {
      if (c.p.length < 2) continue;
      g.strokeStyle = CIZIM_RENKLERI[c.r];
      g.beginPath();
      const x0 = sol + c.p[0] * a.w;
      const y0 = ust + c.p[1] * a.h;
      g.moveTo(x0, y0);
      g.lineTo(x0 + 0.1, y0);
      for (let i = 2; i < c.p.length; i += 2) g.lineTo(sol + c.p[i] * a.w, ust + c.p[i + 1] * a.h);
      g.stroke();
    }
  }

  // Bekleyen noktalar en çok 400 sayılık "ciz" iletileriyle, hepsi çizginin numarası ve rengiyle.
  function bekleyeniYolla() {
    clearTimeout(C.zaman);
    C.zaman = null;
    const c = C.bekleyenCizgi;
    while (c && C.bekleyen.length) {
      gonder({ t: 'ciz', id: c.id, r: c.r, p: C.bekleyen.splice(0, ILETI_SAYI_EN_COK) });
    }
    C.bekleyen = [];
  }

  // Resmin dışındaki nokta düşer; koordinatlar 4 ondalığa yuvarlanır.
  function cizimNoktasi(e) {
    const a = resimAlani();
    if (!(a.w > 0 && a.h > 0)) return null;
    const x = (e.clientX - a.sol) / a.w;
    const y = (e.clientY - a.ust) / a.h;
    if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1)) return null;
    return [Math.round(x * 10000) / 10000, Math.round(y * 10000) / 10000];
  }

  function noktaEkle(e) {
    const c = C.simdiki;
    if (!c || c.p.length >= CIZGI_SAYI_EN_COK) return;
    const n = cizimNoktasi(e);
    if (!n) return;
    c.p.push(n[0], n[1]);
    C.bekleyenCizgi = c;
    C.bekleyen.push(n[0], n[1]);
    if (!C.zaman) C.zaman = setTimeout(bekleyeniYolla, 40);
    tuvaliCiz();
  }

  function cizgiyiBitir() {
    const c = C.simdiki;
    if (!c) return;
    bekleyeniYolla();
    C.simdiki = null;
    if (c.p.length === 0) C.cizgiler = C.cizgiler.filter((x) => x !== c);
  }

  function cizimAc() {
    if (C.acik || D.bitti) return;
    C.acik = true;
    tuval.hidden = false;
    $('cizimCubugu').hidden = false;
    $('cizDugme').classList.add('acik');
    tuvaliCiz();
  }

  function cizimKapat(haberVer) {
    if (!C.acik) return;
    cizgiyiBitir();
    C.cizgiler = [];
    C.acik = false;
    tuval.hidden = true;
    $('cizimCubugu').hidden = true;
    $('cizDugme').classList.remove('acik');
    if (haberVer) {
      gonder({ t: 'ciz_kapat' });
      sahne.focus();
    }
  }

  function renkSec(r) {
    C.renk = r;
    for (const d of document.querySelectorAll('#cizimCubugu .renk')) {
      d.classList.toggle('secili', Number(d.dataset.renk) === r);
    }
  }

  tuval.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    e.stopPropagation();
    if (e.button !== 0 || D.bitti) return;
    cizgiyiBitir();
    if (C.cizgiler.length >= CIZGI_EN_COK) C.cizgiler.shift();
    C.sayac++;
    C.simdiki = { id: C.sayac, r: C.renk, p: [] };
    C.cizgiler.push(C.simdiki);
    try { tuval.setPointerCapture(e.pointerId); } catch (hata) { /* işaretçi çoktan gitti */ }
    noktaEkle(e);
  });
  tuval.addEventListener('pointermove', (e) => {
    e.stopPropagation();
    if (!C.simdiki) return;
    const olaylar = typeof e.getCoalescedEvents === 'function' ? e.getCoalescedEvents() : [];
    for (const o of olaylar.length ? olaylar : [e]) noktaEkle(o);
  });
  for (const olay of ['pointerup', 'pointercancel', 'lostpointercapture']) {
    tuval.addEventListener(olay, (e) => {
      e.stopPropagation();
      cizgiyiBitir();
      tuvaliCiz();
    });
  }
  // Çizerken fare ve dokunma karşıya gitmez.
  for (const olay of ['mousedown', 'mouseup', 'mousemove', 'click', 'dblclick', 'wheel', 'touchstart', 'touchmove', 'touchend', 'touchcancel']) {
    tuval.addEventListener(olay, (e) => { e.stopPropagation(); if (olay !== 'wheel') e.preventDefault(); }, { passive: false });
  }
  for (const d of document.querySelectorAll('#cizimCubugu .renk')) {
    d.addEventListener('click', () => renkSec(Number(d.dataset.renk)));
  }
  renkSec(0);
  $('cizDugme').addEventListener('click', () => { if (C.acik) cizimKapat(true); else cizimAc(); });
  $('cizimTemizle').addEventListener('click', () => {
    cizgiyiBitir();
    C.cizgiler = [];
    tuvaliCiz();
    gonder({ t: 'ciz_sil' });
  });
  $('cizimBitir').addEventListener('click', () => cizimKapat(true));
  window.addEventListener('resize', tuvaliCiz);
  sahne.addEventListener('scroll', tuvaliCiz);
  video.addEventListener('resize', tuvaliCiz);
  araclar.bitisteDurdur.push(() => cizimKapat(false));

  // ---- mikrofon
  const M = { iz: null, aciliyor: false };
  const MIKROFON_ACIK = '🎤 Mikrofonunuz açık: karşıdaki kişi sizi hoparlöründen duyuyor. Kapatmak için üstteki "Mikrofon açık"a tıklayın.';

  function mikrofonHatasi(hata) {
    const ad = hata && hata.name;
    if (ad === 'NotFoundError' || ad === 'OverconstrainedError' || ad === 'bulunamadi') return '🎤 Bu bilgisayarda mikrofon bulunamadı.';
    if (ad === 'NotReadableError' || ad === 'AbortError') return '🎤 Mikrofon başka bir program tarafından kullanılıyor.';
    return YEREL_WINDOWS
      ? '🎤 Mikrofona izin verilmedi. Adres çubuğundaki izin simgesinden (ya da Windows Ayarlar › Gizlilik › Mikrofon) açabilirsiniz.'
      : '🎤 Mikrofona izin verilmedi. Adres çubuğundaki izin simgesinden (ya da sistem ayarlarının gizlilik bölümünden) açabilirsiniz.';
  }

  function mikrofonGoster() {
    const acik = Boolean(M.iz);
    $('mikrofonDugme').textContent = acik ? '🎤 Mikrofonu kapat' : '🎤 Mikrofonu aç';
    $('mikrofonGosterge').hidden = !acik;
    kaliciNot('mikrofon', acik ? MIKROFON_ACIK : '');
  }

  // Açık mikrofon her yeni eş bağlantısının ses göndericisine konur (yeniden anlaşma gerekmez).
  function mikrofonuKoy() {
    if (M.iz && D.sesGonderici) D.sesGonderici.replaceTrack(M.iz).catch(() => {});
  }

  async function mikrofonAc() {
    if (M.iz || M.aciliyor || D.bitti) return;
    M.aciliyor = true;
    let iz = null;
    try {
      const akis = await navigator.mediaDevices.getUserMedia({
        audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true },
      });
      iz = akis.getAudioTracks()[0] || null;
      for (const diger of akis.getTracks()) if (diger !== iz) diger.stop();
      if (!iz) throw Object.assign(new Error('yok'), { name: 'bulunamadi' });
    } catch (hata) {
      M.aciliyor = false;
      bildir(mikrofonHatasi(hata));
      return;
    }
    M.aciliyor = false;
    if (D.bitti) {
      iz.stop();
      return;
    }
    M.iz = iz;
    iz.addEventListener('ended', () => { if (M.iz === iz) mikrofonKapat(true); });
    mikrofonuKoy();
    gonder({ t: 'mikrofon', acik: true });
    mikrofonGoster();
  }

  function mikrofonKapat(haberVer) {
    const iz = M.iz;
    if (!iz) return;
    M.iz = null;
    iz.stop();
    if (D.sesGonderici) D.sesGonderici.replaceTrack(null).catch(() => {});
    if (haberVer) gonder({ t: 'mikrofon', acik: false });
    mikrofonGoster();
  }

  $('mikrofonDugme').addEventListener('click', () => { if (M.iz) mikrofonKapat(true); else mikrofonAc(); });
  $('mikrofonGosterge').addEventListener('click', () => mikrofonKapat(true));
  araclar.yeniBaglanti.push(mikrofonuKoy);
  // Yeni bağlantının "bilgi"si geldiğinde açık mikrofon yeniden duyurulur: karşı tarafın
  // göstergesi bağlantı yenilense de doğru kalsın.
  araclar.bilgide.push(() => { if (M.iz) gonder({ t: 'mikrofon', acik: true }); });
  araclar.bitisteDurdur.push(() => mikrofonKapat(false));

  // ---- ses
  function sesYaz() {
    $('sesDugme').textContent = D.sesAcik ? '🔊 Ses' : '🔇 Ses';
  }
  $('sesDugme').addEventListener('click', () => {
    D.sesAcik = !D.sesAcik;
    sesOgesi.muted = !D.sesAcik;
    if (D.sesAcik) sesOgesi.play().catch(() => { D.sesBekliyor = true; });
    gonder({ t: 'ses', acik: D.sesAcik });
    sesYaz();
  });

  // ---- kayıt
  const R = { oturum: null, istendi: false, istemZamani: null, sayac: null };

  function kayitSuresi(ms) {
    const sn = Math.floor(ms / 1000);
    if (sn >= 3600) return Math.floor(sn / 3600) + ' sa ' + Math.floor((sn % 3600) / 60) + ' dk';
    return Math.floor(sn / 60) + ':' + String(sn % 60).padStart(2, '0');
  }

  function kayitDugmesiYaz() {
    const d = $('kayitDugme');
    const k = R.oturum;
    d.disabled = R.istendi && !k;
    if (k && !k.durdu) d.textContent = '■ Kaydı durdur ' + kayitSuresi(Date.now() - k.baslangic);
    else d.textContent = R.istendi ? 'Kayıt başlıyor…' : '● Kaydet';
    d.classList.toggle('acik', Boolean(k && !k.durdu));
  }

  function kayitAdi() {
    const k = D.kayit || {};
    const ad = typeof k.ad === 'string' && k.ad ? k.ad : k.kimlik ? kimlikYaz(k.kimlik) : 'bağlantı';
    const s = new Date();
    const iki = (n) => String(n).padStart(2, '0');
    const zaman = s.getFullYear() + '-' + iki(s.getMonth() + 1) + '-' + iki(s.getDate()) + ' ' + iki(s.getHours()) + '.' + iki(s.getMinutes());
    return 'Brisundal kayıt ' + kisalt(ad, 60) + ' ' + zaman + '.webm';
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
    let ad = kayitAdi();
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
    let yer = 'tarayıcının indirme yeri';
    if (kopru) {
      try { sonuc = await komut('kayit_bitir', {}); } catch (hata) { sonuc = null; }
      yer = 'Videolar' + YEREL_AYIRICI + 'Brisundal Duzu';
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
    const metin = '✓ ' + (k.not || 'Kayıt kaydedildi.') + ' ' + String(sonuc.ad) + ' (' + boyutYaz(Number(sonuc.boyut) || 0) + ') — ' + yer;
    if (kopru) bildirDugmeli(metin, 'Klasörü aç', () => komut('kayit_klasoru_ac', {}).catch(() => {}));
    else bildir(metin, 30000);
  }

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

  // ---- ekranlar ve görüntü kipi
  araclar.iletiler.set('ekranlar', (m) => {
    const alan = $('ekranDugmeleri');
    alan.replaceChildren();
    const liste = Array.isArray(m.liste) ? m.liste.filter((e) => e && typeof e === 'object' && Number.isInteger(e.i)) : [];
    alan.hidden = liste.length < 2;
    if (liste.length < 2) return;
    const etiket = document.createElement('span');
    etiket.textContent = 'Ekran:';
    alan.appendChild(etiket);
    const dugme = (yazi, ipucu, i) => {
      const d = document.createElement('button');
      d.type = 'button';
      d.textContent = yazi;
      d.title = ipucu;
      d.dataset.ekran = String(i);
      d.classList.toggle('acik', m.secili === i);
      d.addEventListener('click', () => gonder({ t: 'ekran', i }));
      alan.appendChild(d);
    };
    for (const e of liste) {
      dugme(String(e.i + 1), String(e.ad === undefined ? '' : e.ad) + ' — ' + Number(e.gen) + '×' + Number(e.yuk) + (e.birincil === true ? ' (birincil)' : ''), e.i);
    }
    if (m.tumu === true) dugme('Tümü', 'Bütün ekranları yan yana göster', 1000);
  });

  function kipYaz() { $('kipDugme').textContent = KIP_ADLARI[O.kip]; }
  $('kipDugme').addEventListener('click', () => {
    O.kip = KIPLER[(KIPLER.indexOf(O.kip) + 1) % KIPLER.length];
    yerelYaz('bz-kip', O.kip);
    gonder({ t: 'kip', k: O.kip });
    kipYaz();
  });
  kipYaz();

  // ---- karartma, kilit, Ctrl+Alt+Del, bitince kilit
  // Karartamayan bir oturumda ("karart_yok": neden) düğme kapalı durur ve nedeni altında yazar.
  function karartYaz() {
    const d = $('karartDugme');
    const neden = D.bilgi && typeof D.bilgi.karart_yok === 'string' ? D.bilgi.karart_yok : '';
    d.disabled = Boolean(neden);
    d.title = neden;
    d.textContent = O.karartik ? 'Karartmayı kaldır' : 'Ekranı karart';
    if (neden) {
      const not = document.createElement('small');
      not.className = 'neden';
      not.textContent = neden;
      d.append(not);
    }
  }
  araclar.bilgide.push(karartYaz);
  $('karartDugme').addEventListener('click', () => gonder({ t: 'karart', acik: !O.karartik }));
  araclar.iletiler.set('karart', (m) => {
    O.karartik = m.acik === true;
    karartYaz();
    if (typeof m.hata === 'string' && m.hata) bildir(m.hata);
  });

  $('kilitleDugme').addEventListener('click', async () => {
    const evet = await sor('Karşı bilgisayar kilitlensin mi? Açık programlar kapanmaz; yeniden açmak için ' +
      (karsiLinux() ? 'oturumun parolası' : 'Windows parolası') + ' gerekir.', { tamam: 'Kilitle' });
    if (evet) gonder({ t: 'kilitle' });
  });
  araclar.iletiler.set('kilitle', (m) => {
    if (m.tamam === true) {
      bildir(karsiLinux()
        ? '🔒 Karşı bilgisayar kilitlendi. Açmak için kilit ekranında oturumun parolasını girin.'
        : '🔒 Karşı bilgisayar kilitlendi. Açmak için Eylemler › Ctrl+Alt+Del ile Windows parolasını girin.');
    }
    else bildir(typeof m.hata === 'string' && m.hata ? m.hata : 'Bilgisayar kilitlenemedi.');
  });

  $('sasDugme').addEventListener('click', () => hemen({ t: 'sas' }));
  // Linux'ta Ctrl+Alt+Del'in karşılığı olan bir güvenlik tuşu yok: düğmeler nedeniyle kapalı durur.
  araclar.bilgide.push(() => {
    const yok = karsiLinux();
    for (const kimlik of ['sasDugme', 'klavyeSas']) {
      $(kimlik).disabled = yok;
      $(kimlik).title = yok ? 'Karşı bilgisayarda (Linux) Ctrl+Alt+Del\'in karşılığı yok.' : '';
    }
  });

  function bitinceYaz() { $('bitinceKilitDugme').textContent = BITINCE_ADLARI[O.bitince]; }
  $('bitinceKilitDugme').addEventListener('click', () => {
    O.bitince = BITINCE[(BITINCE.indexOf(O.bitince) + 1) % BITINCE.length];
    yerelYaz('bz-bitince-kilit', O.bitince);
    gonder({ t: 'bitince_kilit', mod: O.bitince });
    bitinceYaz();
  });
  bitinceYaz();

  // ---- yeniden başlatma ve sonra kendiliğinden yeniden bağlanma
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

  // ---- bağlantı notu
  async function notYaz() {
    if (!D.kayit) return;
    const metin = await sor('Bu bağlantıda ne yapıldı? (Son bağlantılar listesinde ve ekip bağlantı kaydında görünür)', { girdi: O.not, tamam: 'Kaydet' });
    if (metin === null) return;
    try {
      const y = await api('/oturum/not', { anahtar: D.kayit.anahtar, not: kisalt(metin, 200) });
      O.not = typeof y.not === 'string' ? y.not : '';
      bildir(O.not ? '✓ Bağlantı notu kaydedildi' : 'Bağlantı notu silindi');
    } catch (hata) {
      bildir('Not kaydedilemedi: ' + hataMetni(hata));
    }
  }
  $('notDugme').addEventListener('click', notYaz);
  $('perdeNot').addEventListener('click', notYaz);
  araclar.kuruldu.push(() => { $('notDugme').hidden = false; });
  araclar.bitisteDurdur.push(() => { $('perdeNot').hidden = !D.kuruldu; });

  // "bilgi"nin gösterdiği düğmeler.
  GORUNURLUK.push(
    ['cizDugme', (b) => b.ciz === true],
    ['mikrofonDugme', (b) => b.mikrofon === true && Boolean(navigator.mediaDevices && navigator.mediaDevices.getUserMedia)],
    ['kayitDugme', (b) => b.kayit === true && typeof MediaRecorder === 'function'],
    ['kipDugme', (b) => b.kip === true],
    ['karartDugme', (b, k) => b.karart === true && k.cihaz === true],
    ['kilitleDugme', (b) => b.kilit === true],
    ['bitinceKilitDugme', (b, k) => b.bitince_kilit === true && k.cihaz === true],
    ['yenidenDugme', (b, k) => b.vurire === true && k.cihaz === true],
  );

  // ------------------------------------------------------------------ pano: metin ve dosya kopyala-yapıştır
  // Metin iki yönde gider: karşıdan gelen "pano" bu bilgisayarın panosuna yazılır; pencere odak
  // kazanınca ve her Ctrl+V'den önce buradaki pano metni okunur, son metinden farklıysa gönderilir.
  // Son metin iki yön için ortaktır (K.sonPano): bir metin iki taraf arasında gidip gelmez.
  // Dosyalar pano üzerinden iki yönde kopyalanır: karşıda kopyalananlar "Buraya kopyala" ile
  // gezgin üzerinden alınıp buradaki panoya konur; burada kopyalananlar Ctrl+V ile "dosya"
  // kanalından gönderilip karşının panosuna konur ve orada yapıştırılır.
  const P = {
    dosyaVar: false,        // bu bilgisayarın panosunda dosya var (köprü ile)
    karsidanSuruyor: false,
    buradanSuruyor: false,
    koyYaniti: null,        // "pano_dosya_koy" yanıtını bekleyen
  };

  function gezginVar() { return Boolean(D.bilgi && D.bilgi.gezgin === true); }

  function panoyaYaz(metin) {
    if (kopru) {
      komut('pano_yaz', { metin }).catch(() => {});
    } else if (tarayiciKipi && navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(metin).catch(() => {});
    }
  }

  araclar.iletiler.set('pano', (m) => {
    if (typeof m.m !== 'string') return;
    K.sonPano = m.m;
    panoyaYaz(m.m);
  });

  // Giden zincirin içinden çalışır: okunan metin hemen gider, sıradaki tuştan önce.
  async function panoMetniniGonder() {
    if (!kopru || D.bitti) return;
    let metin = null;
    try { metin = await komut('pano_oku', {}); } catch (e) { return; }
    if (typeof metin !== 'string' || !metin || Array.from(metin).length > 60000 || metin === K.sonPano) return;
    if (hemen(girdi.panoIletisi(metin))) K.sonPano = metin;
  }
  araclar.panoGonder = panoMetniniGonder;

  async function panoDosyaYokla() {
    if (!kopru || D.bitti) return;
    try {
      P.dosyaVar = (await komut('pano_dosya_var', {})) === true;
    } catch (e) {
      P.dosyaVar = false;
    }
  }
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

  async function karsidanAl() {
    if (P.karsidanSuruyor || D.bitti) return;
    P.karsidanSuruyor = true;
    try {
      satirSil('panodosya');
      bildirim('Karşıda kopyalanan dosyalar isteniyor… (karşıdaki kişinin dosya izni gerekebilir)');
      let yanit = null;
      if (araclar.gezginIstek) {
        try { yanit = await araclar.gezginIstek({ t: 'pano_dosyalar' }); } catch (e) { yanit = { ileti: hataMetni(e) }; }
      }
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
        try { istek = await araclar.gezginIstek({ t: 'indir', yol: d.yol }); } catch (e) { istek = { ileti: hataMetni(e) }; }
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
  araclar.iletiler.set('pano_dosya_koy', (m) => { if (P.koyYaniti) P.koyYaniti(m.tamam === true); });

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
  araclar.panoDosyalariGonder = buradanGonder;

  // ------------------------------------------------------------------ sor: sayfa içi soru kutusu
  function sor(ileti, secenek = {}) {
    const kutu = $('bzSor');
    const girdi = $('bzSorGirdi');
    $('bzSorMetni').textContent = ileti;
    $('bzSorTamam').textContent = secenek.tamam || 'Tamam';
    kutu.classList.toggle('tehlikeli', Boolean(secenek.tehlike));
    const girdili = typeof secenek.girdi === 'string';
    girdi.hidden = !girdili;
    girdi.value = girdili ? Array.from(secenek.girdi).slice(0, 200).join('') : '';
    kutu.hidden = false;
    (girdili ? girdi : $('bzSorTamam')).focus();
    return new Promise((coz) => {
      function son(tamam) {
        kutu.hidden = true;
        $('bzSorTamam').removeEventListener('click', evet);
        $('bzSorVazgec').removeEventListener('click', hayir);
        kutu.removeEventListener('keydown', tuslar);
        coz(girdili ? (tamam ? girdi.value : null) : tamam);
      }
      function evet() { son(true); }
      function hayir() { son(false); }
      function tuslar(e) {
        e.stopPropagation();
        if (e.key === 'Enter') { e.preventDefault(); son(true); } else if (e.key === 'Escape') { e.preventDefault(); son(false); }
      }
      $('bzSorTamam').addEventListener('click', evet);
      $('bzSorVazgec').addEventListener('click', hayir);
      kutu.addEventListener('keydown', tuslar);
    });
  }
  for (const olay of ['pointerdown', 'pointerup', 'mousedown', 'mouseup', 'touchstart', 'touchmove', 'wheel']) {
    $('bzSor').addEventListener(olay, (e) => e.stopPropagation());
  }
  araclar.sor = sor;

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
    const okuyucu = parcaliOkuyucu((veri) => istekler.ileti(veri));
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
  araclar.gezginIstek = gezginIstek;
  araclar.gezginIzinBekleniyor = gezginIzinBekleniyor;
  araclar.bitisteDurdur.push(() => istekler.kes());

  // ------------------------------------------------------------------ dosya yöneticisi
  // Karşı bilgisayarın klasörleri: başlangıçta kullanıcının klasörleri ve sürücüler, sonra açılan
  // klasörün içeriği. Yollar karşı tarafın yazımıyla ("C:\…") tutulur ve "\" ile birleştirilir.
  const GY = { yol: null, ust: null, sonYol: undefined, ogeler: [], kok: true, calisiyor: false, yuklu: false };
  const gyPanel = $('gezginPanel');
  const gyListe = $('gezginListe');
  const gyBilgi = $('gezginBilgi');
  const gyArama = $('gezginAra');

  GORUNURLUK.push(['gezginAc', (b) => b.gezgin === true]);
  gezginIzinBekleniyor.push(() => { gyBilgi.textContent = 'Karşıdaki kişiden dosyalarına erişim izni bekleniyor…'; });

  function gyCop(hal) {
    if (karsiLinux()) return { yer: 'Çöpe taşı', soru: ' karşı bilgisayarda çöpe taşınsın mı?', tamam: '" çöpe taşındı' }[hal];
    return { yer: "Geri Dönüşüm Kutusu'na taşı", soru: " karşı bilgisayarda Geri Dönüşüm Kutusu'na taşınsın mı?",
      tamam: "\" Geri Dönüşüm Kutusu'na taşındı" }[hal];
  }

  function gyBirlestir(yol, ad) {
    return yol.endsWith('\\') ? yol + ad : yol + '\\' + ad;
  }

  function gyZaman(saniye) {
    if (typeof saniye !== 'number' || !(saniye > 0)) return '';
    return gunSaat(new Date(saniye * 1000));
  }

  function gyBoyut(bayt) {
    const n = typeof bayt === 'number' && bayt > 0 ? bayt : 0;
    const birimler = ['bayt', 'KB', 'MB', 'GB', 'TB'];
    let deger = n;
    let i = 0;
    while (deger >= 1024 && i < birimler.length - 1) { deger /= 1024; i++; }
    const metin = i === 0 ? String(deger) : deger.toFixed(1).replace('.', ',');
    return metin + ' ' + birimler[i];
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
      const tamYol = gyBirlestir(GY.yol, oge.ad);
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
        ek.textContent = gyBoyut(oge.boyut) + '  ' + gyZaman(oge.degisim);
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
    GY.ogeler = Array.isArray(y.ogeler) ? y.ogeler.filter((o) => o && typeof o === 'object' && typeof o.ad === 'string' && (!kok || typeof o.yol === 'string')) : [];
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

  // ------------------------------------------------------------------ çalışan programlar, sistem bilgisi, komut satırı
  // Üç panel "gezgin" kanalının istek katmanını (gezginIstek) kullanır. Karşıdan gelen
  // her ad, başlık, ileti ve çıktı yalnızca metin olarak yazılır.
  function panelAcKapa(panel, ac) {
    if (ac) {
      for (const p of document.querySelectorAll('.yanPanel')) if (p !== panel) p.hidden = true;
    }
    panel.hidden = !ac;
  }

  // --- Çalışan programlar
  const SP = { liste: null, zamanlayici: null, calisiyor: false };
  const spPanel = $('surecPanel');
  const spBilgi = $('surecBilgi');
  const spListe = $('surecListe');
  const spArama = $('surecAra');

  GORUNURLUK.push(['surecAc', (b) => b.gezgin === true && b.surec === true]);
  gezginIzinBekleniyor.push(() => { spBilgi.textContent = 'Karşıdaki kişiden izin bekleniyor (dosyalar ve programlar)…'; });

  function spBellek(mb) {
    const n = typeof mb === 'number' && mb > 0 ? mb : 0;
    return n >= 1024 ? ondalik(n / 1024) + ' GB' : Math.round(n) + ' MB';
  }

  function spCiz() {
    spListe.textContent = '';
    const liste = SP.liste || [];
    const aranan = spArama.value.trim().toLocaleLowerCase('tr');
    const gorunen = liste.filter((s) => !aranan ||
      String(s.ad).toLocaleLowerCase('tr').includes(aranan) ||
      String(s.pencere).toLocaleLowerCase('tr').includes(aranan));
    if (gorunen.length === 0) {
      spListe.appendChild(oge('li', 'bos', aranan ? 'Aramaya uyan program yok.' : 'Program yok.'));
      return;
    }
    let oncekiGrup = null;
    for (const s of gorunen) {
      const pencereli = typeof s.pencere === 'string' && s.pencere !== '';
      if (pencereli !== oncekiGrup) {
        spListe.appendChild(oge('li', 'grupBaslik', pencereli ? 'Uygulamalar' : 'Arka plan'));
        oncekiGrup = pencereli;
      }
      const satir = oge('li', 'surec');
      satir.title = s.ad + ' (PID ' + s.pid + ')';
      const adlar = oge('span', 'ad');
      adlar.appendChild(oge('span', 'baslikMetni', pencereli ? s.pencere : s.ad));
      if (pencereli) adlar.appendChild(oge('span', 'altAd', s.ad));
      satir.appendChild(adlar);
      satir.appendChild(oge('span', 'ek', spBellek(s.bellek_mb) +
        (typeof s.islemci === 'number' ? ' · %' + String(s.islemci).replace('.', ',') : '')));
      if (s.kapatilir === true) {
        const d = oge('button', 'tehlike', 'Kapat');
        d.type = 'button';
        d.title = 'Programı sonlandır (kaydedilmemiş işler kaybolur)';
        d.addEventListener('click', (e) => { e.stopPropagation(); spKapat(s); });
        satir.appendChild(d);
      }
      spListe.appendChild(satir);
    }
  }

  async function spOku() {
    if (SP.calisiyor || spPanel.hidden || D.bitti) return;
    SP.calisiyor = true;
    try {
      const y = await gezginIstek({ t: 'surecler' });
      if (y.t === 'surecler' && Array.isArray(y.surecler)) {
        SP.liste = y.surecler.filter((s) => s && typeof s === 'object');
        const gb = typeof y.toplam_mb === 'number' ? y.toplam_mb / 1024 : 0;
        spBilgi.textContent = SP.liste.length + ' program · ' + ondalik(gb) + ' GB bellek';
        spCiz();
      } else {
        spBilgi.textContent = typeof y.ileti === 'string' && y.ileti ? y.ileti : 'Liste alınamadı.';
      }
    } finally {
      SP.calisiyor = false;
    }
  }

  async function spKapat(s) {
    const ad = typeof s.pencere === 'string' && s.pencere ? s.pencere + ' (' + s.ad + ')' : s.ad;
    const tamam = await sor(ad + ' kapatılsın mı? Bu programdaki kaydedilmemiş işler kaybolur.', { tamam: 'Kapat', tehlike: true });
    if (!tamam) return;
    spBilgi.textContent = s.ad + ' kapatılıyor…';
    const y = await gezginIstek({ t: 'surec_kapat', pid: s.pid });
    if (y.t === 'hata' || typeof y.ad !== 'string') {
      spBilgi.textContent = typeof y.ileti === 'string' && y.ileti ? y.ileti : 'Kapatılamadı.';
      return;
    }
    spBilgi.textContent = '✓ ' + y.ad + ' kapatıldı.';
    if (SP.liste) SP.liste = SP.liste.filter((x) => x.pid !== s.pid);
    spCiz();
  }

  function spDurdur() {
    if (SP.zamanlayici !== null) clearInterval(SP.zamanlayici);
    SP.zamanlayici = null;
  }

  function spAc(ac) {
    panelAcKapa(spPanel, ac);
    spDurdur();
    if (!ac) return;
    spArama.focus();
    spOku();
    SP.zamanlayici = setInterval(() => { if (spPanel.hidden || D.bitti) spDurdur(); else spOku(); }, 3000);
  }

  $('surecAc').addEventListener('click', () => spAc(spPanel.hidden));
  $('surecKapat').addEventListener('click', () => spAc(false));
  spArama.addEventListener('input', spCiz);
  spPanel.addEventListener('keydown', (e) => { if (e.key === 'Escape') { e.stopPropagation(); spAc(false); } });
  araclar.bitisteDurdur.push(spDurdur);

  // --- Sistem bilgisi
  const SB = { veri: null, calisiyor: false };
  const sbPanel = $('sistemPanel');
  const sbBilgi = $('sistemBilgi');
  const sbIcerik = $('sistemIcerik');

  GORUNURLUK.push(['sistemAc', (b) => b.gezgin === true && b.sistem === true]);

  function sbGb(v) { return typeof v === 'number' ? ondalik(v) + ' GB' : '?'; }
  function sbYerelZaman(metin) {
    return typeof metin === 'string' ? gunSaat(new Date(metin)) : '';
  }
  function sbSure(acilis) {
    const z = typeof acilis === 'string' ? new Date(acilis) : null;
    if (!z || isNaN(z.getTime())) return '';
    const dk = Math.max(0, Math.floor((Date.now() - z.getTime()) / 60000));
    const gun = Math.floor(dk / 1440);
    const saat = Math.floor((dk % 1440) / 60);
    if (gun >= 1) return gun + ' gün ' + saat + ' saat';
    if (dk >= 60) return saat + ' saat ' + (dk % 60) + ' dk';
    return dk + ' dk';
  }
  function sbWindows(b, mimariyle) {
    const parcalar = [b.windows, b.surum];
    if (metinMi(b.derleme)) parcalar.push((karsiLinux() ? '(çekirdek ' : '(derleme ') + b.derleme + ')');
    if (mimariyle) parcalar.push(b.mimari);
    return parcalar.filter(metinMi).join(' ');
  }
  function sbModel(b) { return [b.uretici, b.model].filter(metinMi).join(' '); }

  function sbCubuk(oran) {
    const c = oge('div', 'dolulukCubugu');
    const ic = oge('div');
    ic.style.width = Math.max(0, Math.min(100, oran * 100)) + '%';
    c.appendChild(ic);
    return c;
  }

  function sbSatir(tablo, etiket, deger, ekler) {
    if (!metinMi(deger)) return null;
    const satir = oge('div', 'bilgiSatiri');
    satir.appendChild(oge('span', 'etiket', etiket));
    const d = oge('span', 'deger', deger);
    satir.appendChild(d);
    if (ekler) ekler(satir, d);
    tablo.appendChild(satir);
    return satir;
  }

  function sbCiz(b) {
    sbIcerik.textContent = '';
    const genel = oge('section', 'bilgiBolum');
    genel.appendChild(oge('h3', '', 'Genel'));
    sbSatir(genel, karsiLinux() ? 'Sistem' : 'Windows', sbWindows(b, true));
    sbSatir(genel, 'Bilgisayar', b.ad);
    sbSatir(genel, 'Oturum', b.kullanici);
    sbSatir(genel, 'Model', sbModel(b));
    sbSatir(genel, 'İşlemci', b.islemci);
    if (typeof b.bellek_gb === 'number' && b.bellek_gb > 0) {
      const kullanilan = typeof b.bos_bellek_gb === 'number' ? 1 - b.bos_bellek_gb / b.bellek_gb : null;
      const metin = sbGb(b.bellek_gb) + (kullanilan !== null ? ' · %' + Math.round(kullanilan * 100) + ' kullanımda' : '');
      sbSatir(genel, 'Bellek', metin, (satir) => {
        if (kullanilan !== null) {
          satir.appendChild(sbCubuk(kullanilan));
          if (kullanilan >= 0.9) satir.classList.add('uyari');
        }
      });
    }
    const sure = sbSure(b.acilis);
    if (sure) sbSatir(genel, 'Açık', sure + ' (açılış ' + sbYerelZaman(b.acilis) + ')');
    if (b.son_guncelleme && typeof b.son_guncelleme === 'object') {
      const g = b.son_guncelleme;
      sbSatir(genel, 'Son güncelleme', [g.kb, sbYerelZaman(g.tarih)].filter(metinMi).join(' · '));
    }
    sbIcerik.appendChild(genel);

    const diskler = oge('section', 'bilgiBolum');
    diskler.appendChild(oge('h3', '', 'Diskler'));
    for (const d of Array.isArray(b.diskler) ? b.diskler : []) {
      const dolu = typeof d.toplam_gb === 'number' && d.toplam_gb > 0 && typeof d.bos_gb === 'number'
        ? 1 - d.bos_gb / d.toplam_gb : null;
      const neredeyse = dolu !== null && dolu >= 0.9;
      const ad = [d.ad, d.etiket].filter(metinMi).join(' ') || '?';
      sbSatir(diskler, ad, sbGb(d.bos_gb) + ' boş / ' + sbGb(d.toplam_gb) + (neredeyse ? ' — dolmak üzere' : ''), (satir) => {
        if (dolu !== null) satir.appendChild(sbCubuk(dolu));
        if (neredeyse) satir.classList.add('uyari');
      });
    }
    sbIcerik.appendChild(diskler);

    const ag = oge('section', 'bilgiBolum');
    ag.appendChild(oge('h3', '', 'Ağ'));
    for (const a of Array.isArray(b.ag) ? b.ag : []) {
      const ipler = Array.isArray(a.ip) ? a.ip.filter(metinMi) : [];
      sbSatir(ag, metinMi(a.ad) ? a.ad : '?', (ipler.length ? ipler.join(', ') : '—') + (a.dhcp === false ? ' (sabit adres)' : ''));
    }
    sbIcerik.appendChild(ag);

    const olaylar = Array.isArray(b.olaylar) ? b.olaylar : [];
    const hatalar = oge('section', 'bilgiBolum');
    hatalar.appendChild(oge('h3', '', olaylar.length
      ? 'Son 7 günün ' + (karsiLinux() ? 'sistem' : 'Windows') + ' hataları (' + olaylar.length + (olaylar.length >= 40 ? '+' : '') + ')'
      : 'Son 7 günde hata kaydı yok.'));
    for (const o of olaylar) {
      const kutu = oge('div', 'olay' + (o.kritik === true ? ' kritik' : ''));
      const ust = oge('div', 'olayUst');
      ust.appendChild(oge('span', 'zaman', sbYerelZaman(o.zaman)));
      ust.appendChild(oge('span', 'tur', (o.kritik === true ? 'Kritik' : 'Hata') + ' · ' + (metinMi(o.kaynak) ? o.kaynak : '?') +
        (typeof o.no === 'number' ? ' (' + o.no + ')' : '')));
      const gunluk = o.gunluk === 'System' ? 'Sistem' : o.gunluk === 'Application' ? 'Uygulama' : o.gunluk;
      if (metinMi(gunluk)) ust.appendChild(oge('span', 'gunluk', gunluk));
      kutu.appendChild(ust);
      kutu.appendChild(oge('div', 'olayMetni', metinMi(o.ileti) ? o.ileti : '(açıklama yok)'));
      hatalar.appendChild(kutu);
    }
    sbIcerik.appendChild(hatalar);
  }

  async function sbOku() {
    if (SB.calisiyor) return;
    SB.calisiyor = true;
    $('sistemYenile').disabled = true;
    sbBilgi.textContent = 'Okunuyor… (birkaç saniye sürer)';
    try {
      const y = await gezginIstek({ t: 'sistem' });
      if (y.t === 'sistem' && y.bilgi && typeof y.bilgi === 'object') {
        SB.veri = y.bilgi;
        sbCiz(y.bilgi);
        const n = Array.isArray(y.bilgi.olaylar) ? y.bilgi.olaylar.length : 0;
        const simdi = new Date();
        sbBilgi.textContent = n + ' hata kaydı · ' + ikiBasamak(simdi.getHours()) + ':' + ikiBasamak(simdi.getMinutes());
        $('sistemKopyala').disabled = false;
      } else {
        sbBilgi.textContent = typeof y.ileti === 'string' && y.ileti ? y.ileti : 'Okunamadı.';
      }
    } finally {
      SB.calisiyor = false;
      $('sistemYenile').disabled = false;
    }
  }

  function sbOzet(b) {
    const satirlar = [
      (karsiLinux() ? 'Sistem: ' : 'Windows: ') + sbWindows(b, false),
      'Bilgisayar: ' + [b.ad, b.kullanici].filter(metinMi).join(' · '),
      'Model: ' + sbModel(b),
      'İşlemci: ' + (metinMi(b.islemci) ? b.islemci : ''),
      'Bellek: ' + sbGb(b.bellek_gb) + ' (boş ' + sbGb(b.bos_bellek_gb) + ')',
      'Açık: ' + sbSure(b.acilis),
    ];
    for (const d of Array.isArray(b.diskler) ? b.diskler : []) {
      satirlar.push('Disk ' + (metinMi(d.ad) ? d.ad : '?') + ': ' + sbGb(d.bos_gb) + ' boş / ' + sbGb(d.toplam_gb));
    }
    satirlar.push('', 'Son 7 günün ' + (karsiLinux() ? 'sistem' : 'Windows') + ' hataları:');
    for (const o of Array.isArray(b.olaylar) ? b.olaylar : []) {
      satirlar.push(sbYerelZaman(o.zaman) + ' ' + (o.kritik === true ? 'KRİTİK' : 'Hata') + ' ' +
        (metinMi(o.kaynak) ? o.kaynak : '?') + ' (' + (typeof o.no === 'number' ? o.no : '') + '): ' +
        (metinMi(o.ileti) ? o.ileti : ''));
    }
    return satirlar.join('\n');
  }

  async function sbKopyala() {
    if (!SB.veri) return;
    const metin = sbOzet(SB.veri);
    try {
      if (kopru) await komut('pano_yaz', { metin });
      else await navigator.clipboard.writeText(metin);
      sbBilgi.textContent = '✓ Panoya kopyalandı.';
    } catch (e) {
      sbBilgi.textContent = 'Kopyalanamadı.';
    }
  }

  function sbAc(ac) {
    panelAcKapa(sbPanel, ac);
    if (ac && !SB.veri && !SB.calisiyor) sbOku();
  }

  $('sistemAc').addEventListener('click', () => sbAc(sbPanel.hidden));
  $('sistemKapat').addEventListener('click', () => sbAc(false));
  $('sistemYenile').addEventListener('click', sbOku);
  $('sistemKopyala').addEventListener('click', sbKopyala);
  sbPanel.addEventListener('keydown', (e) => { if (e.key === 'Escape') { e.stopPropagation(); sbAc(false); } });

  // --- Komut satırı
  const KS = { klasor: '', calisiyor: false, gecmis: [], imlec: 0, parcalar: 0, ilkKomut: true };
  const ksPanel = $('komutPanel');
  const ksCikti = $('komutCikti');
  const ksGirdi = $('komutGirdi');
  const ksAlt = $('komutAlt');
  const KS_NOT = 'Karşı bilgisayarda PowerShell komutları çalıştırın. Örnek: ipconfig · Get-Service spooler · Restart-Service spooler · winget upgrade';
  const KS_NOT_LINUX = 'Karşı bilgisayarda kabuk (sh) komutları çalıştırın. Örnek: ip addr · systemctl status cups · df -h · journalctl -p err -b';
  // Komut satırının adı ve istemi karşı bilgisayarın kabuğuyla: PowerShell'de "PS ~>", sh'ta "~ $".
  function ksIstemMetni(yonetici) {
    const klasor = KS.klasor || '~';
    if (karsiLinux()) return klasor + (yonetici ? ' [Yönetici] #' : ' $');
    return 'PS ' + klasor + (yonetici ? ' [Yönetici]' : '') + '>';
  }
  araclar.bilgide.push(() => {
    const ad = 'Komut satırı (' + (karsiLinux() ? 'sh' : 'PowerShell') + ')';
    $('komutAc').title = ad;
    ksPanel.setAttribute('aria-label', ad);
    $('komutBaslik').textContent = ad;
  });

  GORUNURLUK.push(['komutAc', (b, kayit) => b.gezgin === true && b.komut === true && Boolean(kayit && kayit.cihaz === true)]);
  GORUNURLUK.push(['komutYoneticiSecim', (b) => b.vurire === true]);

  function ksIstem() { $('komutIstem').textContent = ksIstemMetni(false); }

  function ksYaz(metin, sinif) {
    const parca = oge('span', sinif || '', metin.endsWith('\n') ? metin : metin + '\n');
    ksCikti.appendChild(parca);
    while (ksCikti.childNodes.length > 400) ksCikti.removeChild(ksCikti.firstChild);
    ksCikti.scrollTop = ksCikti.scrollHeight;
  }

  function ksTemizle() { ksCikti.textContent = ''; }

  async function ksCalistir() {
    const girdi = ksGirdi.value;
    if (KS.calisiyor || girdi.trim() === '') return;
    const komutMetni = girdi.trim();
    ksGirdi.value = '';
    if (/^(cls|clear)$/i.test(komutMetni)) { ksTemizle(); return; }
    KS.ilkKomut = false;
    KS.calisiyor = true;
    ksGirdi.disabled = true;
    const yonetici = !$('komutYoneticiSecim').hidden && $('komutYonetici').checked;
    ksYaz(ksIstemMetni(yonetici) + ' ' + girdi, 'yanki');
    if (KS.gecmis[KS.gecmis.length - 1] !== girdi) {
      KS.gecmis.push(girdi);
      if (KS.gecmis.length > 100) KS.gecmis.shift();
    }
    KS.imlec = KS.gecmis.length;
    ksAlt.textContent = 'Çalışıyor…';
    try {
      const y = await gezginIstek({ t: 'komut', komut: girdi, klasor: KS.klasor, yonetici });
      if (y.t !== 'komut') {
        ksYaz(typeof y.ileti === 'string' && y.ileti ? y.ileti : 'Çalıştırılamadı.', 'hata');
        ksAlt.textContent = '';
        return;
      }
      if (typeof y.cikti === 'string' && y.cikti !== '') ksYaz(y.cikti);
      if (y.kesildi === true) ksYaz('(çıktı 256 KB’ta kesildi)', 'not');
      if (y.zaman_asimi === true) ksYaz('(60 sn içinde bitmedi, durduruldu)', 'not');
      if (typeof y.klasor === 'string' && y.klasor !== '') KS.klasor = y.klasor;
      ksIstem();
      const sonuc = y.zaman_asimi === true ? 'Durduruldu' : y.kod === 0 ? '✓ Bitti' : 'Çıkış kodu ' + y.kod;
      const sn = typeof y.sure_ms === 'number' ? y.sure_ms / 1000 : 0;
      ksAlt.textContent = sonuc + ' · ' + ondalik(sn) + ' sn';
    } finally {
      KS.calisiyor = false;
      ksGirdi.disabled = false;
      if (!ksPanel.hidden) ksGirdi.focus();
    }
  }

  function ksAc(ac) {
    panelAcKapa(ksPanel, ac);
    if (!ac) return;
    ksIstem();
    if (!ksCikti.firstChild) ksYaz(karsiLinux() ? KS_NOT_LINUX : KS_NOT, 'not');
    if (KS.ilkKomut) ksAlt.textContent = 'Her komut ayrı çalışır, en çok 60 sn. ↑ ↓ önceki komutlar.';
    ksGirdi.focus();
  }

  ksGirdi.addEventListener('keydown', (e) => {
    e.stopPropagation();
    if (e.key === 'Enter') {
      e.preventDefault();
      ksCalistir();
    } else if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
      e.preventDefault();
      if (KS.gecmis.length === 0) return;
      KS.imlec = Math.max(0, Math.min(KS.gecmis.length, KS.imlec + (e.key === 'ArrowUp' ? -1 : 1)));
      ksGirdi.value = KS.imlec < KS.gecmis.length ? KS.gecmis[KS.imlec] : '';
    } else if (e.key === 'Escape') {
      e.preventDefault();
      ksAc(false);
    }
  });
  $('komutAc').addEventListener('click', () => ksAc(ksPanel.hidden));
  $('komutKapat').addEventListener('click', () => ksAc(false));
  $('komutTemizle').addEventListener('click', ksTemizle);
  // Dosya yöneticisi aynı yerde açılır: onu açan düğme bu panelleri kapatır.
  $('gezginAc').addEventListener('click', () => { spAc(false); sbAc(false); ksAc(false); });

  // ------------------------------------------------------------------ toplu komut (Bilgisayarlarım)
  // Ana penceredeki toplu komutun bu sekmedeki işi: komutu bir kez çalıştırır, sonucu yerel depoya
  // "bz-toplu-{is}-{kimlik}" olarak yazar ve bağlantıyı kendisi keser. Kapanırken
  // "bz-toplu-{is}-{kimlik}-kapandi" yazar: ana pencere sıradaki bilgisayarı ancak o zaman açar.
  const TOPLU = { basladi: false, yazildi: false };
  const TOPLU_BAGLANTI_MS = 90000;

  function topluIs() {
    const t = D.kayit && D.kayit.toplu;
    return t && typeof t === 'object' ? t : null;
  }

  function topluKes(ms) {
    setTimeout(() => { if (!D.bitti) $('kes').click(); }, ms);
  }


  // Sonucun anahtarı; iş numarası 8–32 karakterlik [a-z0-9] değilse yok.
  function topluAnahtari() {
    const t = topluIs();
    if (!t || typeof t.is !== 'string' || !/^[a-z0-9]{8,32}$/.test(t.is)) return null;
    return 'bz-toplu-' + t.is + '-' + String(D.kayit.kimlik === undefined ? '' : D.kayit.kimlik);
  }

  // Sonuç bir kez yazılır.
  function topluYaz(sonuc) {
    if (!topluIs() || TOPLU.yazildi) return;
    TOPLU.yazildi = true;
    const anahtar = topluAnahtari();
    if (!anahtar) return;
    try {
      localStorage.setItem(anahtar, JSON.stringify(Object.assign(sonuc, { zaman: Date.now() })));
    } catch (e) { /* yerel depo yok: ana pencere 3 dakika sonra yanıt gelmedi der */ }
  }

  araclar.kapanirken.push(() => {
    const anahtar = topluAnahtari();
    if (anahtar) localStorage.setItem(anahtar + '-kapandi', '1');
  });

  function topluHata(ileti) {
    topluYaz({ durum: 'hata', ileti: kisalt(String(ileti || ''), 300) || 'Çalıştırılamadı.' });
  }

  async function topluCalistir(b) {
    const t = topluIs();
    const yonetici = t.yonetici === true && b.vurire === true;
    const komutMetni = kisalt(typeof t.komut === 'string' ? t.komut : '', 2000);
    ksAc(true);
    ksYaz('Toplu komut' + (yonetici ? ' [Yönetici]' : '') + ': ' + komutMetni, 'yanki');
    KS.calisiyor = true;
    ksGirdi.disabled = true;
    ksAlt.textContent = 'Çalışıyor…';
    let y;
    try {
      y = await gezginIstek({ t: 'komut', komut: komutMetni, klasor: '', yonetici });
    } finally {
      KS.calisiyor = false;
      ksGirdi.disabled = false;
    }
    if (y.t !== 'komut') {
      const ileti = typeof y.ileti === 'string' && y.ileti ? y.ileti : 'Çalıştırılamadı.';
      ksYaz(ileti, 'hata');
      ksAlt.textContent = '';
      topluHata(ileti);
    } else {
      let cikti = typeof y.cikti === 'string' ? y.cikti : '';
      if (cikti !== '') ksYaz(cikti);
      if (y.kesildi === true) ksYaz('(çıktı 256 KB’ta kesildi)', 'not');
      if (y.zaman_asimi === true) ksYaz('(60 sn içinde bitmedi, durduruldu)', 'not');
      const sn = typeof y.sure_ms === 'number' ? y.sure_ms / 1000 : 0;
      ksAlt.textContent = (y.zaman_asimi === true ? 'Durduruldu' : y.kod === 0 ? '✓ Bitti' : 'Çıkış kodu ' + y.kod) + ' · ' + ondalik(sn) + ' sn';
      if (t.yonetici === true && b.vurire !== true) {
        cikti = '(Yönetici olarak çalıştırılamadı: bu bilgisayarda vurire kurulu değil; kullanıcı olarak çalıştı)\n' + cikti;
      }
      const uzun = Array.from(cikti).length > 8000;
      topluYaz({
        durum: 'tamam', kod: typeof y.kod === 'number' ? y.kod : null, cikti: kisalt(cikti, 8000),
        kesildi: y.kesildi === true || uzun, zaman_asimi: y.zaman_asimi === true,
        sure_ms: typeof y.sure_ms === 'number' ? y.sure_ms : 0, yonetici,
      });
    }
    if (D.kayit) {
      api('/oturum/not', { anahtar: D.kayit.anahtar, not: kisalt('Toplu komut: ' + komutMetni, 500) }).catch(() => {});
    }
    topluKes(2000);
  }

  araclar.bilgide.push((b) => {
    if (!topluIs() || TOPLU.basladi) return;
    TOPLU.basladi = true;
    if (b.gezgin !== true || b.komut !== true || D.kayit.cihaz !== true) {
      topluHata('Bu bilgisayarda komut satırı yok (program eski sürüm olabilir).');
      topluKes(1500);
      return;
    }
    topluCalistir(b).catch((e) => { topluHata(hataMetni(e)); topluKes(2000); });
  });
  araclar.bitisteDurdur.push((metin) => {
    if (topluIs()) topluHata(metin || 'Bağlantı bitti.');
  });
  setTimeout(() => {
    if (!topluIs() || TOPLU.basladi || D.bitti) return;
    topluHata('Bilgisayara 90 sn içinde bağlanılamadı.');
    $('kes').click();
  }, TOPLU_BAGLANTI_MS);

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
          : 'Karşı taraf henüz yanıt vermedi. Karşı bilgisayarda Brisundal Duzu\'in açık olduğundan emin olun. Beklemeye devam ediliyor…');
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
      if (durum && DURUM_METINLERI.has(durum)) {
        bitir(DURUM_METINLERI.get(durum), false);
        return;
      }
      bitir(hataMetni(e), true);
    }
  }

  basla();
})();
