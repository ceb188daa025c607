// Uzak ekranda bağlantının ölçümü: yol, gecikme, kare hızı ve bit hızı; hiç paket gelmeyen bir
// aralık kopukluk sayılır ve zayıflık sayacını kurar. Kayıp oranı karşıya "kalite" olarak gider.
import { $, ondalik } from './ortak.js';
import { ZAYIF_YENIDEN_MS, akisDurumu, zayiflikSonu } from './yeniden.js';

const AKIS_YOK = 'Görüntü gelmiyor: bağlantı kopmuş olabilir. Yeniden bağlanmayı bekleyin…';

// Kuruluşta atananlar: sayfanın verdikleri ve bu bölümün öğeleri, durumu.
let D = null;
let araclar = null;
let ayniPc = null;
let durumYaz = null;
let gonder = null;
let kopukluk = null;
let kurulduBildir = null;
let noktaYaz = null;
let yenidenBaglan = null;

// ------------------------------------------------------------------ zayıflık sayacı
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

export function olcumKur(verilen) {
  ({ D, araclar, ayniPc, durumYaz, gonder, kopukluk, kurulduBildir, noktaYaz, yenidenBaglan } = verilen);
  return { olc, zayiflikBasladi, zayiflikBitti, sonToplam };
}
