// Kopan bağlantının adımları: yeniden denemek mi, vazgeçip nedenini söylemek mi; sunucunun uzun
// yoklama yanıtından karşının yanıtları ve oturumun sonu; karşı bilgisayar yeniden başlatılınca
// dönüşünün tanınması. Belgeye dokunmaz (Node'da da sınanır).

export const YENIDEN_EN_COK = 8;
// Eski eş bağlantısı kapandıktan sonra yenisi kurulmadan önce beklenen süre.
export const YENIDEN_ARA_MS = 2000;
// Yeni eş bağlantısı kurulamazsa (teklif gönderilemedi) sonraki denemeden önce.
export const KURULAMADI_ARA_MS = 5000;
// Bağlantının zayıfladığı ilk belirtiden (karşıdan paket gelmemesi ya da tarayıcının
// "disconnected" demesi; kırmızı nokta o an yanar) bu kadar sonra düzelmemişse ve o süre boyunca
// karşıdan tek paket gelmemişse sayfa, tarayıcının "failed" demesini beklemeden yeniden bağlanmaya
// başlar: tam ekran uyarının sayacı da böylece noktanın yandığı andan başlar. Paket gelmişse
// bağlantı yalnızca yavaştır (yüklü bir makinede iki taraf da saniyelerce bekleyebilir) ve sayaç
// o andan yeniden başlar.
export const ZAYIF_YENIDEN_MS = 10000;
// Yüklü bir makinede sayfanın zamanlayıcıları gecikir ve birikenler art arda çalışır: iki ölçüm
// arasında gerçekte bu kadar süre geçmediyse o arada paket gelmemesi bir şey göstermez.
export const OLCUM_EN_AZ_MS = 1000;

// Bir ölçümün, öncekine göre karşıdan gelen akış için gösterdiği:
//   'yok'    — karşılaştırılacak önceki ölçüm yok
//   'erken'  — önceki ölçümün üstünden OLCUM_EN_AZ_MS geçmedi: hiçbir şey söylenmez ve önceki ölçüm
//              karşılaştırmanın temeli olarak kalır
//   'durdu'  — akış başlamıştı, bu aralıkta tek paket gelmedi
//   'akiyor' — paket geldi (ya da akış henüz başlamadı)
// once ve simdi: { tum: alınan paketlerin toplamı, zaman: ms }.
export function akisDurumu(once, simdi) {
  if (!once) return 'yok';
  if (simdi.zaman - once.zaman < OLCUM_EN_AZ_MS) return 'erken';
  if (once.tum > 0 && simdi.tum <= once.tum) return 'durdu';
  return 'akiyor';
}

// Zayıflığın ilk belirtisinden ZAYIF_YENIDEN_MS sonra: o andan beri karşıdan paket geldiyse bağlantı
// kopmamış, yalnızca yavaştır ('surdur': sayaç bu toplamla yeniden kurulur); gelmediyse ya da
// sayılamadıysa (null) yeniden bağlanılır ('yeniden').
export function zayiflikSonu(baslangictaTum, simdiTum) {
  return simdiTum !== null && simdiTum > baslangictaTum ? 'surdur' : 'yeniden';
}

// Sinyal yoklaması başarısız olunca yeniden sormadan önce.
export const YOKLAMA_ARA_MS = 3000;

// Karşı bilgisayarın, yanıtını gönderdikten sonra bağlantının kurulmasını beklediği en uzun süre;
// dolunca oturumu "ev-kurulamadi" diye kapatır.
export const KURULMA_EN_COK_SN = 45;
export const KURULUYOR_PERDESI = 'Karşı bilgisayarla bağlantı kuruluyor (en çok ' + KURULMA_EN_COK_SN + ' sn)…';
export const KURULAMADI_DURUMU = 'ev-kurulamadi';

export const DURUM_METINLERI = new Map([
  ['sure-doldu', 'Bağlantı süresi doldu.'],
  ['ev-kapatti', 'Karşı taraf bağlantıyı kesti.'],
  ['ev-tanimiyorum', 'Karşı taraf bağlantıyı kesti.'],
  ['ev-reddetti', 'Karşı taraf bağlantı isteğini reddetti.'],
  ['ev-yanitsiz', 'Karşı bilgisayardaki kişi bağlantı isteğine zamanında yanıt vermedi.'],
  ['ev-mesgul', 'Karşı bilgisayar şu anda başka bir bağlantıda olduğu için isteği alamadı. O bağlantı bitince yeniden deneyin.'],
  ['yonetici-kesti', 'Bağlantı Brisundal yönetimi tarafından kesildi.'],
]);

// Aktarma sunucusunun adı, kullanıcı adı olan ilk ICE sunucusunun adresinden.
export function aktarmaSunucusu(ice) {
  for (const s of ice) {
    if (!s || !s.username) continue;
    const adresler = Array.isArray(s.urls) ? s.urls : [s.urls];
    for (const a of adresler) {
      const m = /^turns?:([^:?]+)/.exec(String(a));
      if (m) return m[1];
    }
  }
  return '';
}

// Kurulamayan bağlantının nedeni: aktarma sunucusu verildiği hâlde ondan hiç aday gelmediyse ağ
// ona ulaşamıyordur.
export function kurulamadiNedeni(ice, aktarmaAdayi) {
  const kullaniciVar = ice.some((s) => s && s.username);
  if (kullaniciVar && aktarmaAdayi === 0) {
    return ' Bu ağ Brisundal aktarma sunucusuna ulaşamıyor (' + aktarmaSunucusu(ice) +
      ', kapı 3478 UDP/TCP): şirket güvenlik duvarı engelliyor olabilir.';
  }
  return ' İki tarafın da internet bağlantısını kontrol edin.';
}

// Oturum "bagli" değilken sayfanın bitiş metni. Karşı bilgisayar bağlantıyı beklerken süre dolduysa
// ("ev-kurulamadi") iki bilgisayar arasında yol bulunamamıştır: karşı taraf kapatmış sayılmaz.
export function durumMetni(durum, ice, aktarmaAdayi) {
  if (durum === KURULAMADI_DURUMU) {
    return 'Bağlantı kurulamadı: iki bilgisayar arasında ağ yolu bulunamadı.' + kurulamadiNedeni(ice, aktarmaAdayi);
  }
  return DURUM_METINLERI.get(durum) || 'Oturum kapandı.';
}

// Bağlantı koptuğunda sıradaki adım.
//   deneme              — şimdiye dek yapılan yeniden deneme (bağlanınca sıfırlanır)
//   kuruldu             — bağlantı bir kez olsun kuruldu mu
//   aktarmaAdayi        — bu eş bağlantısının aktarma (relay) aday sayısı
//   ice                 — bağlantı kaydının ICE sunucuları
//   yenidenBaslatiliyor — karşı bilgisayar yeniden başlatılıyor mu
// Dönen: { tur: 'yeniden-baslatma' } (onarılmaz, sunucuya söylenmeden biter), { tur: 'vazgec',
// sonuc, aktarma, metin } ya da { tur: 'dene', deneme, perde, araMs }.
export function yenidenAdimi({ deneme, kuruldu, aktarmaAdayi, ice, yenidenBaslatiliyor }) {
  if (yenidenBaslatiliyor) return { tur: 'yeniden-baslatma' };
  if (deneme >= YENIDEN_EN_COK) {
    return {
      tur: 'vazgec',
      sonuc: kuruldu ? 'koptu' : 'kurulamadi',
      aktarma: aktarmaAdayi > 0,
      metin: 'Bağlantı kurulamadı.' + kurulamadiNedeni(ice, aktarmaAdayi),
    };
  }
  const sonraki = deneme + 1;
  return {
    tur: 'dene',
    deneme: sonraki,
    perde: 'Bağlantı koptu, yeniden bağlanılıyor… (' + sonraki + '/' + YENIDEN_EN_COK + ')',
    araMs: YENIDEN_ARA_MS,
  };
}

// Uzun yoklamanın yanıtı: son görülen ileti numarası, sıradaki karşı yanıtlarının açıklamaları ve
// oturum "bagli" değilse bitişin metni ve durumu (yoksa ikisi de null). ice ve aktarmaAdayi
// kurulamayan bağlantının nedeni içindir.
export function sinyalYaniti(yanit, son, ice = [], aktarmaAdayi = 0) {
  let enSon = son;
  const cevaplar = [];
  const iletiler = yanit && Array.isArray(yanit.iletiler) ? yanit.iletiler : [];
  for (const m of iletiler) {
    if (!m || typeof m !== 'object') continue;
    if (typeof m.no === 'number' && m.no > enSon) enSon = m.no;
    const ileti = m.ileti;
    if (!ileti || typeof ileti !== 'object' || ileti.tur !== 'answer') continue;
    cevaplar.push(ileti.aciklama);
  }
  const durum = yanit ? yanit.durum : undefined;
  if (durum === 'bagli') return { son: enSon, cevaplar, bitis: null, durum: null };
  return { son: enSon, cevaplar, bitis: durumMetni(durum, ice, aktarmaAdayi), durum: typeof durum === 'string' ? durum : '' };
}

// Karşı bilgisayar yeniden başlatıldıktan sonra döndü mü: önceki açılış zamanı biliniyorsa değişmiş
// olmalı, bilinmiyorsa bilgisayar yeniden başlatma isteğinden 20 s sonra görülmüş olmalı.
export function bilgisayarDondu(kayit, oncekiBaslangic, istekZamaniSn) {
  if (!kayit || kayit.cevrimici !== true) return false;
  if (oncekiBaslangic !== null) return kayit.baslangic !== oncekiBaslangic;
  return typeof kayit.son_gorulme === 'number' && kayit.son_gorulme > istekZamaniSn + 20;
}
