// "gezgin" kanalının istek katmanı (dosya yöneticisi, çalışan programlar, sistem bilgisi, komut
// satırı ve pano dosyaları aynı kanalı kullanır): numaralı istekler, yanıtları, karşı kullanıcının
// dosya iznini beklediğini söyleyen ara ileti ve tek iletiye sığmayan parçalı yanıtlar. Belgeye
// dokunmaz (Node'da da sınanır).

export const GEZGIN_YANIT_MS = 130000;

// Kanalın tek iletisine sığmayan yanıt: önce {"boyut":n,"t":"parcali"}, ardından toplam n bayt
// tutan ikili parçalar; birleşen baytlar yanıtın UTF-8 metnidir. Diğer her ileti olduğu gibi
// teslim edilir. Yanıt tam n baytta kesilir: n'i aşan baytlar hiçbir yanıta ait değildir, atılır.
// Parçaları tamamlanmadan gelen yeni başlık, yarım kalan yanıtı bırakır (tamamlanamaz; isteği
// kendi süresi dolunca biter) ve yenisine boş başlar: iki yanıtın baytları hiç karışmaz.
export function parcaliOkuyucu(teslim) {
  let beklenen = 0;
  let parcalar = [];
  let gelen = 0;
  return (veri) => {
    if (beklenen > 0 && veri instanceof ArrayBuffer) {
      const parca = new Uint8Array(veri, 0, Math.min(veri.byteLength, beklenen - gelen));
      parcalar.push(parca);
      gelen += parca.byteLength;
      if (gelen < beklenen) return;
      const tum = new Uint8Array(gelen);
      let yer = 0;
      for (const p of parcalar) { tum.set(p, yer); yer += p.byteLength; }
      beklenen = 0; parcalar = []; gelen = 0;
      teslim(new TextDecoder().decode(tum));
      return;
    }
    if (typeof veri === 'string' && veri.startsWith('{"boyut":')) {
      let m = null;
      try { m = JSON.parse(veri); } catch (e) { m = null; }
      if (m && m.t === 'parcali' && Number.isSafeInteger(m.boyut) && m.boyut > 0) {
        beklenen = m.boyut; parcalar = []; gelen = 0;
        return;
      }
    }
    teslim(veri);
  };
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

  // Bağlantı bitince bekleyen her istek "Bağlantı yok." ile biter.
  kes() {
    for (const [id, bekleyen] of this.bekleyenler) {
      this.bekleyenler.delete(id);
      bekleyen({ t: 'hata', ileti: 'Bağlantı yok.' });
    }
  }
}
