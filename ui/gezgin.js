// "gezgin" kanalının istek katmanı (dosya yöneticisi, çalışan programlar, sistem bilgisi, komut
// satırı ve pano dosyaları aynı kanalı kullanır): numaralı istekler, yanıtları, karşı kullanıcının
// dosya iznini beklediğini söyleyen ara ileti ve tek iletiye sığmayan parçalı yanıtlar. Belgeye
// dokunmaz (Node'da da sınanır).

export const GEZGIN_YANIT_MS = 130000;

// Parçaları tutmayan yanıtın isteği bu metinle biter.
export const YANIT_EKSIK = 'Yanıt eksik geldi, yeniden isteyin.';

// Kanalın tek iletisine sığmayan yanıt: önce {"boyut":n,"id":…,"t":"parcali"}, ardından toplam
// tam n bayt tutan ikili parçalar; birleşen baytlar yanıtın UTF-8 metnidir ve "id"si başlığınkidir.
// Diğer her metin ileti olduğu gibi teslim edilir. Parçalar tutmazsa (n'i aşan bir parça, son
// parçadan önce gelen bir metin ya da yeni başlık, geçersiz UTF-8, başka "id"li ya da JSON olmayan
// birleşim) yanıt veri sayılmaz: eksik(id) çağrılır, baytlar atılır. Bir yanıta ait olmayan ikili
// ileti (bozulan yanıtın kalan parçaları) de atılır. Karşı taraf yanıtı yarıda bırakırsa (parçalar
// zamanında gidemedi) isteği aynı "id"li bir {"t":"hata","ileti"} ile bitirir: gelen parçalar
// atılır, eksik() çağrılmaz ve isteğin sonu o hata olur.
export function parcaliOkuyucu(teslim, eksik = () => {}) {
  let beklenen = 0;
  let parcalar = [];
  let gelen = 0;
  let kimlik = '';
  const bitir = () => {
    const id = kimlik;
    beklenen = 0; parcalar = []; gelen = 0; kimlik = '';
    return id;
  };
  return (veri) => {
    if (veri instanceof ArrayBuffer) {
      if (beklenen === 0) return;
      if (gelen + veri.byteLength > beklenen) { eksik(bitir()); return; }
      parcalar.push(new Uint8Array(veri));
      gelen += veri.byteLength;
      if (gelen < beklenen) return;
      const tum = new Uint8Array(gelen);
      let yer = 0;
      for (const p of parcalar) { tum.set(p, yer); yer += p.byteLength; }
      const id = bitir();
      let metin = null;
      let m = null;
      try {
        metin = new TextDecoder('utf-8', { fatal: true }).decode(tum);
        m = JSON.parse(metin);
      } catch (e) { m = null; }
      if (!m || typeof m !== 'object' || Array.isArray(m) || (id !== '' && m.id !== id)) { eksik(id); return; }
      teslim(metin);
      return;
    }
    if (typeof veri === 'string' && veri.startsWith('{"boyut":')) {
      let m = null;
      try { m = JSON.parse(veri); } catch (e) { m = null; }
      if (m && m.t === 'parcali' && Number.isSafeInteger(m.boyut) && m.boyut > 0) {
        if (beklenen > 0) eksik(bitir());
        beklenen = m.boyut;
        kimlik = typeof m.id === 'string' ? m.id : '';
        return;
      }
    }
    if (beklenen > 0) {
      const id = bitir();
      if (!yaridaBirakildi(veri, id)) eksik(id);
    }
    teslim(veri);
  };
}

// Parçaları gelmekte olan yanıtın (id) yerine gelen, karşı tarafın onu bırakıp isteği bitirdiği
// hata iletisi mi?
function yaridaBirakildi(veri, id) {
  if (id === '' || typeof veri !== 'string') return false;
  let m = null;
  try { m = JSON.parse(veri); } catch (e) { return false; }
  return Boolean(m) && typeof m === 'object' && m.t === 'hata' && m.id === id;
}

// Bekleyen istekler. iste() hiç reddedilmez: aktarım sorunları da {"t":"hata","ileti"} yanıtı olur.
// izinBekleniyor: karşı taraf kullanıcısına dosya izni sorulurken çağrılanlar.
export class GezginIstekleri {
  constructor(yanitMs = GEZGIN_YANIT_MS) {
    this.yanitMs = yanitMs;
    this.sayac = 0;
    this.bekleyenler = new Map();
    this.izinBekleniyor = [];
  }

  // kanal: açık "gezgin" kanalı ya da null. İleti "t" ilk anahtar olarak, "id" ile gider.
  iste(kanal, govde) {
    if (!kanal || kanal.readyState !== 'open') return Promise.resolve({ t: 'hata', ileti: 'Bağlantı yok.' });
    const id = 'g' + (++this.sayac);
    const ileti = Object.assign({ t: govde.t }, govde, { id });
    return new Promise((coz) => {
      const zaman = setTimeout(() => {
        this.bekleyenler.delete(id);
        coz({ t: 'hata', ileti: 'Karşı taraf yanıt vermedi.' });
      }, this.yanitMs);
      this.bekleyenler.set(id, (yanit) => { clearTimeout(zaman); coz(yanit); });
      try {
        kanal.send(JSON.stringify(ileti));
      } catch (e) {
        clearTimeout(zaman);
        this.bekleyenler.delete(id);
        coz({ t: 'hata', ileti: 'Bağlantı yok.' });
      }
    });
  }

  // Kanaldan gelen (birleşmiş) bir metin ileti: bekleyen isteğin yanıtı ya da izin bekleme haberi.
  ileti(veri) {
    if (typeof veri !== 'string') return;
    let m;
    try { m = JSON.parse(veri); } catch (e) { return; }
    if (!m || typeof m !== 'object' || typeof m.id !== 'string') return;
    const bekleyen = this.bekleyenler.get(m.id);
    if (!bekleyen) return;
    if (m.t === 'izin_bekleniyor') {
      for (const bildirici of this.izinBekleniyor) {
        try { bildirici(); } catch (e) { /* bir panelin hatası diğerlerini durdurmaz */ }
      }
      return;
    }
    this.bekleyenler.delete(m.id);
    bekleyen(m);
  }

  // Yanıtı parçaları tutmadan gelen istek (id'si ile) YANIT_EKSIK hatasıyla biter; id'siz ya da
  // beklenmeyen bir id için bir şey olmaz.
  eksik(id) {
    const bekleyen = typeof id === 'string' && id !== '' ? this.bekleyenler.get(id) : undefined;
    if (!bekleyen) return;
    this.bekleyenler.delete(id);
    bekleyen({ t: 'hata', id, ileti: YANIT_EKSIK });
  }

  // Bağlantı bitince bekleyen her istek "Bağlantı yok." ile biter.
  kes() {
    for (const [id, bekleyen] of this.bekleyenler) {
      this.bekleyenler.delete(id);
      bekleyen({ t: 'hata', ileti: 'Bağlantı yok.' });
    }
  }
}
