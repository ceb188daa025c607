// Pano üzerinden kopyalanan dosyalar: karşının verdiği listeden alınabilecek dosyalar ve bu
// bilgisayarın panosundaki bir dosyanın, gönderici için 1 MiB'lık bloklarla okunan içeriği.
// Belgeye dokunmaz (Node'da da sınanır).

export const PANO_PARCA = 1048576;

export function base64Baytlar(metin) {
  const ikili = atob(metin);
  const baytlar = new Uint8Array(ikili.length);
  for (let i = 0; i < ikili.length; i++) baytlar[i] = ikili.charCodeAt(i);
  return baytlar;
}

// Karşının "pano_dosyalar" yanıtındaki öğeler: yolu olan dosyalar alınır, klasörler sayılır.
export function alinacaklar(ogeler) {
  const liste = Array.isArray(ogeler) ? ogeler : [];
  return {
    dosyalar: liste.filter((d) => d && typeof d === 'object' && d.klasor !== true && typeof d.yol === 'string'),
    klasor: liste.filter((d) => d && d.klasor === true).length,
  };
}

// Panodaki bir dosya ({ no, ad, boyut }), gönderici için: parcaIste(no, konum, uzunluk) bir bloğu
// base64 olarak verir; son okunan blok saklanır, bir okuma blok sınırını aşabilir. Blok beklenenden
// kısa gelirse okuma orada biter (gönderici kısa okumayı görür).
export function panoKaynagi(d, parcaIste) {
  const boyut = Number.isFinite(Number(d.boyut)) ? Number(d.boyut) : 0;
  let blok = null;
  let blokKonum = -1;
  return {
    ad: typeof d.ad === 'string' && d.ad ? d.ad : 'dosya',
    boyut,
    async parca(konum, uzunluk) {
      const sonu = Math.min(boyut, konum + uzunluk);
      const cikti = new Uint8Array(Math.max(0, sonu - konum));
      let dolu = 0;
      while (konum + dolu < sonu) {
        const yer = konum + dolu;
        const bas = Math.floor(yer / PANO_PARCA) * PANO_PARCA;
        if (bas !== blokKonum) {
          blok = base64Baytlar(await parcaIste(d.no, bas, PANO_PARCA));
          blokKonum = bas;
        }
        const al = blok.subarray(yer - bas, Math.min(blok.length, sonu - bas));
        if (al.length === 0) break;
        cikti.set(al, dolu);
        dolu += al.length;
      }
      return cikti.subarray(0, dolu);
    },
  };
}
