// Uzak ekranın "gezgin" kanalı ve istek katmanı: dosya yöneticisi, çalışan programlar, sistem
// bilgisi ve komut satırı bu kanalın isteklerini kullanır.
import { GezginIstekleri, parcaliOkuyucu } from './gezgin.js';

// ------------------------------------------------------------------ gezgin kanalı ve istekler
// Dosya yöneticisi, çalışan programlar, sistem bilgisi ve komut satırı aynı "gezgin" kanalını
// kullanır. Kanal, eş bağlantısı başına ilk istekte açılır (karşı taraf "bilgi" ile gezgini
// sunduysa); her isteğin kimliği "g" ve hiç sıfırlanmayan bir sayaçtır.
const GEZGIN_ACILIS_MS = 10000;

// Kuruluşta atananlar: sayfanın verdikleri ve bu bölümün öğeleri, durumu.
let D = null;
let araclar = null;
let ayniPc = null;
let istekler = null;
let gezginIzinBekleniyor = null;
let GZ = null;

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

export function gezginKanaliKur(verilen) {
  ({ D, araclar, ayniPc } = verilen);
  istekler = new GezginIstekleri();
  // Karşı taraf kullanıcısına dosya izni sorarken çağrılır; her panel kendi bilgi satırını ekler.
  gezginIzinBekleniyor = istekler.izinBekleniyor;
  GZ = { acilis: null };
  araclar.bitisteDurdur.push(() => istekler.kes());
  return { istekler, gezginIstek, gezginIzinBekleniyor };
}
