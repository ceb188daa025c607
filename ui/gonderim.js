// Karşıya dosya gönderme ("dosya" kanalı): başlangıç, hazır yanıtı, akış denetimli 64 KiB'lık
// dilimler, iptal, son ve karşının doğrulaması; yol boyunca aktarım satırının metni ve yüzdesi.
// Belgeye dokunmaz: kanal, saat ve satır çizimi dışarıdan verilir (Node'da da sınanır).
import { kisalt, ondalik } from './ortak.js';

export const DILIM = 64 * 1024;
export const OKUMA_BLOGU = 1024 * 1024;
export const HAZIR_BEKLE_MS = 15000;
export const SON_BEKLE_MS = 120000;
// Satır en çok bu sıklıkla yeniden yazılır.
export const CIZIM_ARALIK_MS = 250;

export function boyutYaz(n) {
  return n < 1048576 ? Math.ceil(n / 1024) + ' KB' : ondalik(n / 1048576) + ' MB';
}

export function sureYaz(sn) {
  if (sn < 60) return Math.max(1, Math.round(sn)) + ' sn';
  return Math.floor(sn / 60) + ' dk ' + Math.round(sn % 60) + ' sn';
}

// "ad fiil… %y · yapılan / toplam", yarım saniyeden sonra hız ve kalan süreyle.
export function ilerlemeMetni(ad, fiil, yapilan, toplam, basZamani, simdi = performance.now()) {
  const yuzde = toplam > 0 ? Math.floor((yapilan * 100) / toplam) : 100;
  let metin = ad + ' ' + fiil + '… %' + yuzde + ' · ' + boyutYaz(yapilan) + ' / ' + boyutYaz(toplam);
  const gecen = (simdi - basZamani) / 1000;
  if (gecen > 0.5 && yapilan > 0) {
    const hiz = yapilan / gecen;
    metin += ' · ' + boyutYaz(hiz) + '/sn · ' + sureYaz(Math.max(0, toplam - yapilan) / hiz) + ' kaldı';
  }
  return { metin, yuzde };
}

export function yeniKimlik() {
  let k = '';
  while (k.length < 10) k += Math.random().toString(36).slice(2);
  return k.slice(0, 10);
}

// Gönderilen dosyanın yanıtı: dosyalar sırayla gittiği için bir anda tek kimlik beklenir. Süresi
// dolan bekleyiş { t: 'hata', ileti: 'Karşı taraf yanıt vermedi.' } ile biter.
export class YanitBekleyici {
  constructor() { this.bekleyen = null; }

  get beklenenId() { return this.bekleyen ? this.bekleyen.id : null; }

  bekle(id, ms) {
    return new Promise((coz) => {
      const bekleyen = { id, bitir: null };
      const zaman = setTimeout(() => bekleyen.bitir({ t: 'hata', ileti: 'Karşı taraf yanıt vermedi.' }), ms);
      bekleyen.bitir = (m) => {
        clearTimeout(zaman);
        if (this.bekleyen === bekleyen) this.bekleyen = null;
        coz(m);
      };
      this.bekleyen = bekleyen;
    });
  }

  // Beklenen kimliğin yanıtıysa bekleyişi bitirir ve true döner.
  teslim(m) {
    if (!this.bekleyen || !m || m.id !== this.bekleyen.id) return false;
    this.bekleyen.bitir(m);
    return true;
  }

  // Bağlantı bitince bekleyen (varsa) hata ile biter.
  kes(ileti) {
    if (this.bekleyen) this.bekleyen.bitir({ t: 'hata', ileti });
  }
}

// Kanalın tamponu eşiğin altına inince (ya da kanal kapanınca) çözülür.
export function tamponBosalsin(kanal) {
  if (kanal.bufferedAmount <= kanal.bufferedAmountLowThreshold) return Promise.resolve();
  return new Promise((coz) => {
    const bitti = () => {
      clearInterval(yokla);
      kanal.removeEventListener('bufferedamountlow', bitti);
      kanal.removeEventListener('close', bitti);
      coz();
    };
    // Kapanan kanal "bufferedamountlow" vermeyebilir: ara ara bakılır.
    const yokla = setInterval(() => {
      if (kanal.readyState !== 'open' || kanal.bufferedAmount <= kanal.bufferedAmountLowThreshold) bitti();
    }, 200);
    kanal.addEventListener('bufferedamountlow', bitti);
    kanal.addEventListener('close', bitti);
  });
}

// kaynak: bir File ya da { ad, boyut, parca(konum, uzunluk) → Promise<ArrayBuffer|Uint8Array> }.
export function okuyucu(kaynak) {
  if (typeof kaynak.parca === 'function') return (konum, uzunluk) => kaynak.parca(konum, uzunluk);
  return (konum, uzunluk) => kaynak.slice(konum, konum + uzunluk).arrayBuffer();
}

function gonderJson(kanal, ileti) {
  try { kanal.send(JSON.stringify(ileti)); } catch (e) { /* kanal kapandı: yanıt gelmez, süre dolar */ }
}

function yanitIletisi(m) {
  return typeof m.ileti === 'string' && m.ileti ? m.ileti : 'gönderilemedi';
}

// Bir dosyayı gönderir ve { t: 'tamam', ad } | { t: 'hata' } | { t: 'iptal' } döner.
//   kanal      — açık "dosya" kanalı (yoksa ya da kapalıysa gönderilemez)
//   yanitlar   — YanitBekleyici; kanaldan gelen yanıtlar ona teslim edilir
//   bitti()    — bağlantı bittiyse true
//   satir(v)   — aktarım satırı: { metin, ilerleme?, suruyor?, hata?, iptal? }
//   yer(ad)    — karşıda dosyanın konduğu yerin metni, karşının yanıtı klasörü söylemezse
//   saat()     — milisaniye
export async function dosyaGonder({ kaynak, klasor, kanal, yanitlar, bitti = () => false, satir,
  yer = () => '', saat = () => performance.now() }) {
  const id = yeniKimlik();
  const ad = kisalt(String(kaynak.name || kaynak.ad || 'dosya'), 150);
  const boyut = Number(kaynak.size !== undefined ? kaynak.size : kaynak.boyut) || 0;
  const yaz = (v) => satir(Object.assign({ suruyor: false, hata: false }, v));
  if (bitti() || !kanal || kanal.readyState !== 'open') {
    yaz({ metin: ad + ': gönderilemedi, bağlantı yok.', hata: true });
    return { t: 'hata' };
  }
  let iptal = false;
  const iptalEt = () => { iptal = true; };
  yaz({ metin: ad + ' hazırlanıyor…', ilerleme: 0, suruyor: true, iptal: iptalEt });
  const bas = { t: 'bas', id, ad, boyut };
  if (typeof klasor === 'string') bas.klasor = klasor;
  const hazirBekle = yanitlar.bekle(id, HAZIR_BEKLE_MS);
  gonderJson(kanal, bas);
  const hazir = await hazirBekle;
  if (hazir.t !== 'hazir') {
    yaz({ metin: ad + ': ' + yanitIletisi(hazir), hata: true });
    return { t: 'hata' };
  }
  const oku = okuyucu(kaynak);
  const basZamani = saat();
  let sonCizim = -Infinity;
  let blok = null;
  let blokKonum = 0;
  for (let konum = 0; konum < boyut; konum += DILIM) {
    if (bitti() || kanal.readyState !== 'open') {
      yaz({ metin: ad + ': bağlantı koptu.', hata: true });
      return { t: 'hata' };
    }
    if (iptal) {
      gonderJson(kanal, { t: 'iptal', id });
      yaz({ metin: ad + ': gönderim iptal edildi.', hata: true });
      return { t: 'iptal' };
    }
    if (!blok || konum >= blokKonum + blok.byteLength) {
      blokKonum = konum;
      try {
        const okunan = await oku(konum, Math.min(OKUMA_BLOGU, boyut - konum));
        blok = okunan instanceof Uint8Array ? okunan : new Uint8Array(okunan);
      } catch (e) {
        blok = null;
      }
      if (!blok || blok.byteLength === 0) {
        gonderJson(kanal, { t: 'iptal', id });
        yaz({ metin: ad + ': dosya okunamadı.', hata: true });
        return { t: 'hata' };
      }
    }
    await tamponBosalsin(kanal);
    if (bitti() || kanal.readyState !== 'open') continue;
    const bas0 = konum - blokKonum;
    try { kanal.send(blok.subarray(bas0, Math.min(bas0 + DILIM, blok.byteLength))); } catch (e) { continue; }
    const simdi = saat();
    if (simdi - sonCizim >= CIZIM_ARALIK_MS) {
      sonCizim = simdi;
      const p = ilerlemeMetni(ad, 'gönderiliyor', Math.min(boyut, konum + DILIM), boyut, basZamani, simdi);
      yaz({ metin: p.metin, ilerleme: p.yuzde, suruyor: true, iptal: iptalEt });
    }
  }
  await tamponBosalsin(kanal);
  if (bitti() || kanal.readyState !== 'open') {
    yaz({ metin: ad + ': bağlantı koptu.', hata: true });
    return { t: 'hata' };
  }
  yaz({ metin: ad + ': karşıda doğrulanıyor…', ilerleme: 100, suruyor: true });
  const sonBekle = yanitlar.bekle(id, SON_BEKLE_MS);
  gonderJson(kanal, { t: 'son', id });
  const sonuc = await sonBekle;
  if (sonuc.t !== 'tamam') {
    yaz({ metin: ad + ': ' + yanitIletisi(sonuc), hata: true });
    return { t: 'hata' };
  }
  const kayitAdi = typeof sonuc.ad === 'string' ? sonuc.ad : ad;
  // Karşı taraf dosyayı gerçekten koyduğu klasörü söyler (İndirilenler her bilgisayarda yoktur);
  // söylemeyen eski bir karşı taraf için olağan yer yazılır.
  const klasorMetni = typeof sonuc.klasor === 'string' && sonuc.klasor ? kisalt(sonuc.klasor, 300) : yer(kayitAdi);
  const sure = ondalik((saat() - basZamani) / 1000);
  yaz({ metin: '✓ ' + kayitAdi + ' gönderildi (' + boyutYaz(boyut) + ', ' + sure + ' sn) — karşıda ' + klasorMetni });
  return { t: 'tamam', ad: kayitAdi };
}
