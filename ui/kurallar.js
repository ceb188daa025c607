// Ana pencere sayfasının belgeye dokunmayan kuralları: girdiler, yapıştırılan bilgiler, durum
// çubuğu, geçmiş etiketleri, otomatik kimliğin zamanlaması, Bilgisayarlarım, Ekibim ve Yönetim.
// Node'da da sınanırlar (tests/ui).
import { ikiBasamak, ondalik, metinMi, gunSaat } from './ortak.js';

const ONAY_SURESI_SN = 30;
// Bu program Windows'ta mı çalışıyor: "bu bilgisayar" metinleri kendi sistemini anar.
const WINDOWS_UZERINDE = typeof navigator !== 'undefined' && /^Win/.test(navigator.platform || '');
const OTO_ARALIK_MS = 30000;     // otomatik başlatmanın en sık yeniden denenmesi
const OTO_SONRAKI_MS = 3000;     // başarılı başlatmadan sonra, oturum biterse yenisi
const COK_FAZLA_ERTELEME_MS = 600000;
const COK_FAZLA_ESIK_MS = 60000;

function rakamlar(metin) {
  return String(metin == null ? '' : metin).replace(/[^0-9]/g, '');
}

// Kimliğin rakamları (en çok 9), üçerli gruplar hâlinde: "123 456 789".
function kimlikGrupla(metin) {
  const r = rakamlar(metin).slice(0, 9);
  return r.replace(/(\d{3})(?=\d)/g, '$1 ');
}

// Parola alanı: küçük harfe çevrilir, yalnız [a-z0-9] kalır, en çok 6 karakter.
function parolaSuz(metin) {
  return String(metin == null ? '' : metin).toLowerCase().replace(/[^a-z0-9]/g, '').slice(0, 6);
}

// Yapıştırılan metinde dokuz rakam (üçüncü ve altıncıdan sonra isteğe bağlı boşlukla), ardından
// herhangi bir yerde "parola" sözcüğü, isteğe bağlı iki nokta ya da boşluklar ve altı karakter:
// ev tarafının "birlikte kopyala" metni bu biçimdedir.
function yapistirmaCoz(metin) {
  const m = /(?:^|[^0-9])(\d{3}) ?(\d{3}) ?(\d{3})(?![0-9])[\s\S]*?parola[:\s]*([a-z0-9]{6})(?![a-z0-9])/i
    .exec(String(metin == null ? '' : metin));
  if (!m) return null;
  return { kimlik: m[1] + m[2] + m[3], parola: m[4].toLowerCase() };
}

const GECMIS_ETIKETLERI = {
  'bagli': 'Bağlı',
  'sure-doldu': 'Süre doldu',
  'baglanan-kapatti': 'Bitti',
  'ev-kapatti': 'Karşı taraf kapattı',
  'ev-tanimiyorum': 'Karşı taraf tanımadığını bildirdi',
  'ev-reddetti': 'Karşı taraf reddetti',
  'ev-kurulamadi': 'Bağlantı kurulamadı',
  'ev-yanitsiz': 'Yanıt verilmedi',
  'ev-mesgul': 'Karşı taraf meşguldü',
  'yeni-baglanti': 'Bitti',
  'iptal-yanlis-parola': 'İptal',
  'cihaz-kaldirildi': 'Bilgisayar kaldırıldı',
  'askiya-alindi': 'Bitti',
  'yonetici-kesti': 'Yönetim kesti',
};

function gecmisDurumu(durum) {
  const metin = durum == null ? '' : String(durum);
  return Object.prototype.hasOwnProperty.call(GECMIS_ETIKETLERI, metin)
    ? GECMIS_ETIKETLERI[metin] : metin;
}

// Gelen dosyanın gerçekten yazıldığı klasör: İndirilenler klasörü her bilgisayarda yoktur, o zaman
// dosya başka yere gider. Bilinmiyorsa (eski sürüm) olağan yer.
function gelenKlasor(klasor) {
  if (metinMi(klasor)) return klasor;
  return 'İndirilenler' + (WINDOWS_UZERINDE ? '\\' : '/') + 'Brisundal Duzu';
}

// Oturum, teknisyenle bağlantı hiç kurulamadan bitti (iki bilgisayar arasında ağ yolu yok). Bu,
// sunucuya ulaşılamaması değildir: metnindeki "internet" sözcüğü onu öyle göstermez.
function baglantiKurulamadi(ileti) {
  return String(ileti || '').startsWith('Bağlantı kurulamadı');
}

function agYok(ileti) {
  if (baglantiKurulamadi(ileti)) return false;
  const kucuk = String(ileti || '').toLocaleLowerCase('tr-TR');
  return kucuk.includes('ulaşılamadı') || kucuk.includes('internet');
}

// Otomatik kimlik açıkken boşta kartın bekleme yazısı; ilk iki durumda hata satırı silinir.
function otoBekleyisMetni(ileti) {
  const metin = String(ileti || '');
  if (metin.includes('Çok fazla')) {
    return { metin: 'Sunucu şu an yoğun; kimliğiniz birkaç dakika içinde kendiliğinden hazırlanacak.', hataSil: true };
  }
  if (agYok(metin)) {
    return { metin: 'İnternet bağlantısı bekleniyor; bağlanınca kimliğiniz kendiliğinden hazırlanacak.', hataSil: true };
  }
  return { metin: 'Kimliğiniz hazırlanıyor…', hataSil: false };
}

// Durum çubuğu: ilk uyan satır. sunucu: null (bilinmiyor), true ya da false.
function durumCubugu(d, sunucu, otoAcik) {
  const asama = d ? d.asama : '';
  const ad = d && d.baglanan_ad ? d.baglanan_ad : '';
  if (asama === 'bagli') return { renk: 'yesil', metin: 'Bağlı: ' + ad + ' bu bilgisayarı görüyor' };
  if (asama === 'baglaniyor') return { renk: 'yesil', metin: 'Bağlanıyor: ' + ad + ' bu bilgisayarı görüyor' };
  if (asama === 'onay') return { renk: 'turuncu', metin: 'Bağlantı isteği: yanıtınız bekleniyor' };
  if (asama === 'bekliyor') return { renk: 'yesil', metin: 'Bağlantıya hazır (uçtan uca şifreli bağlantı)' };
  if (asama === 'hazirlaniyor') return { renk: 'turuncu', metin: 'Hazırlanıyor…' };
  if (sunucu === false || (d && agYok(d.ileti))) {
    return { renk: 'kirmizi', metin: 'Sunucuya ulaşılamıyor: internet bağlantınızı kontrol edin' };
  }
  if (sunucu === true) {
    const bitti = !d || asama === 'bitti';
    return {
      renk: 'yesil',
      metin: bitti && !otoAcik ? 'Hazır: destek almak için "Başlat"a basın' : 'Bağlantıya hazır',
    };
  }
  return { renk: 'gri', metin: 'Sunucuya bağlanılıyor…' };
}

function onaySayaci(ilkGorulme, simdi) {
  const gecen = Math.floor(Math.max(0, simdi - ilkGorulme) / 1000);
  return Math.max(0, ONAY_SURESI_SN - gecen) + ' sn içinde yanıt verilmezse reddedilir';
}

function yardimYasi(zamanSn, simdiMs) {
  const dakika = Math.floor((simdiMs / 1000 - Number(zamanSn || 0)) / 60);
  return dakika < 1 ? 'az önce' : dakika + ' dakika önce';
}

// Hesabın baş harfi: adın, yoksa e-postanın ilk karakteri, yoksa "?"; Türkçe kurallarla büyük.
function avatarHarfi(hesap) {
  const kaynak = (hesap && (hesap.ad || hesap.eposta)) || '';
  const ilk = Array.from(String(kaynak).trim())[0];
  return ilk ? ilk.toLocaleUpperCase('tr-TR') : '?';
}

function tarihMetni(saniye) {
  if (typeof saniye !== 'number' || !isFinite(saniye) || saniye <= 0) return '—';
  return new Date(saniye * 1000).toLocaleString('tr-TR', { dateStyle: 'short', timeStyle: 'short' });
}

function davetBeklemeMetni(kalanSn) {
  const dakika = Math.max(1, Math.round(Number(kalanSn || 0) / 60));
  return 'Karşı tarafın bağlantıyı açıp programı çalıştırması bekleniyor… (' + dakika + ' dk geçerli)';
}

// Sohbet listesinin yeni hâli: kısaldıysa baştan çizilir, uzadıysa yalnız yeni satırlar eklenir.
function sohbetFarki(cizilenSayi, liste) {
  const satirlar = Array.isArray(liste) ? liste : [];
  if (satirlar.length < cizilenSayi) return { bastan: true, yeni: satirlar };
  return { bastan: false, yeni: satirlar.slice(cizilenSayi) };
}

// Otomatik kimliğin zamanlaması. Her yoklamada durumGordu, her başlatmada basliyor ve (komut
// yanıtlayınca) basardi çağrılır. Sunucu "Çok fazla" deyince sonraki başlatma 10 dakika ertelenir,
// ama biten her oturum için bir kez: oturum "bitti"de kaldıkça yeniden ertelemek otomatik
// kimliği hiç geri getirmezdi. Sunucuya ulaşılamayan bir bilgisayar en çok 30 s'de bir dener.
function otoKimlikPlani() {
  let sonraki = 0;
  let sonDeneme = -Infinity;
  let oturumNo = 0;          // basardi'da artar: ondan sonraki durumlar yeni oturumundur
  let ertelenenOturum = -1;
  return {
    durumGordu(d, simdi) {
      if (!d || d.asama !== 'bitti') return;
      const ileti = String(d.ileti || '');
      if (ileti.includes('Çok fazla') && ertelenenOturum !== oturumNo &&
          sonraki - simdi < COK_FAZLA_ESIK_MS) {
        sonraki = simdi + COK_FAZLA_ERTELEME_MS;
        ertelenenOturum = oturumNo;
      }
      if (agYok(ileti)) sonraki = Math.max(sonraki, sonDeneme + OTO_ARALIK_MS);
    },
    zamaniGeldi(simdi) { return simdi >= sonraki; },
    basliyor(simdi) {
      sonraki = simdi + OTO_ARALIK_MS;
      sonDeneme = simdi;
    },
    basardi(simdi) {
      sonraki = simdi + OTO_SONRAKI_MS;
      oturumNo += 1;
    },
    hemen() { sonraki = 0; },
    sonraki() { return sonraki; },
  };
}


// --- Bilgisayarlarım, Ekibim, Yönetim: saf kurallar ---

function kucukTr(metin) {
  return String(metin == null ? '' : metin).toLocaleLowerCase('tr-TR');
}

function sayiMi(deger) { return typeof deger === 'number' && isFinite(deger); }

// Arama: ad, kimlik, grup ve not boşlukla birleşik metinde, Türkçe kurallarla büyük-küçük
// harf gözetmeden geçen parça.
function aramayaUyar(c, ara) {
  const aranan = kucukTr(ara).trim();
  if (!aranan) return true;
  const metin = [c.ad, c.kimlik, c.grup, c.not].map((d) => (d == null ? '' : String(d))).join(' ');
  return kucukTr(metin).includes(aranan);
}

// Grup başlığı: kendi bilgisayarında grup (ya da "Grupsuz"), ekip bilgisayarında ekip ve grup.
function grupBasligi(c) {
  const grup = metinMi(c.grup) ? c.grup : 'Grupsuz';
  return c.sahip === false ? 'Ekip: ' + (c.ekip == null ? '' : String(c.ekip)) + ' › ' + grup : grup;
}

function basliklarGerekli(liste) {
  return liste.some((c) => metinMi(c.grup) || c.sahip === false);
}

// İşlemci adı: (R), (TM), (C) işaretleri, "CPU" ve "Processor" sözcükleri, "@" ve sonrası ile
// "{n}-Core" atılır, boşluklar teke iner.
function islemciAdi(ad) {
  return String(ad == null ? '' : ad)
    .replace(/@.*$/s, '')
    .replace(/\((r|tm|c)\)/gi, '')
    .replace(/\b(cpu|processor)\b/gi, '')
    .replace(/\b\d+-core\b/gi, '')
    .replace(/\s+/g, ' ')
    .trim();
}

// Boş disk: 1048576 MB'tan (1 TB) başlayarak bir ondalıklı TB, altında tam GB.
function diskMetni(mb) {
  return mb >= 1048576 ? ondalik(mb / 1048576) + ' TB' : Math.round(mb / 1024) + ' GB';
}

function acikSureMetni(acilisSn, simdiMs) {
  const gecen = simdiMs / 1000 - acilisSn;
  if (gecen < 3600) return 'az önce açıldı';
  if (gecen < 86400) return Math.floor(gecen / 3600) + ' saattir açık';
  return Math.floor(gecen / 86400) + ' gündür açık';
}

// Donanım özeti: parçalar " · " ile; dolmak üzere olan disk ayrıca uyarı olarak döner.
function donanimOzeti(c, simdiMs) {
  const d = c && c.donanim && typeof c.donanim === 'object' ? c.donanim : {};
  const parcalar = [];
  const islemci = islemciAdi(d.islemci);
  if (islemci) parcalar.push(islemci);
  if (sayiMi(d.bellek_mb) && d.bellek_mb > 0) parcalar.push(Math.round(d.bellek_mb / 1024) + ' GB bellek');
  let uyari = '';
  if (sayiMi(d.disk_toplam_mb) && d.disk_toplam_mb > 0 && sayiMi(d.disk_bos_mb)) {
    const dolu = Math.round(100 * (1 - d.disk_bos_mb / d.disk_toplam_mb));
    parcalar.push('Disk %' + dolu + ' dolu (' + diskMetni(d.disk_bos_mb) + ' boş)');
    if (dolu >= 90) uyari = 'Disk dolmak üzere';
  }
  if (c && c.cevrimici === true && sayiMi(d.acilis) && d.acilis > 0) parcalar.push(acikSureMetni(d.acilis, simdiMs));
  return { metin: parcalar.join(' · '), uyari };
}

// Yerel saatle gg.aa.yyyy ss:dd; değer yoksa boş.
function yerelZaman(saniye) {
  if (!sayiMi(saniye) || saniye <= 0) return '';
  return gunSaat(new Date(saniye * 1000));
}

// Bir CSV hücresi: "=", "+", "-", "@", sekme ya da satır başıyla başlayan metnin önüne kesme
// işareti konur (hesap tablosu formül sanmasın); çift tırnaklar ikilenir.
function csvHucre(deger) {
  let metin = deger == null ? '' : String(deger);
  if (/^[=+\-@\t\r]/.test(metin)) metin = "'" + metin;
  return '"' + metin.replace(/"/g, '""') + '"';
}

const CSV_BASLIKLARI = ['Bilgisayar', 'Grup', 'Not', 'Kimlik', 'Durum', 'Son görülme', 'Windows',
  'Brisundal sürümü', 'Güncel', 'İşlemci', 'Bellek (GB)', 'Disk (GB)', 'Boş disk (GB)',
  'Disk doluluk (%)', 'Kilit ekranında bağlanılır', 'Son açılış', 'Eklenme', 'Son bağlantı', 'Ekip'];

function gbHucresi(mb) { return sayiMi(mb) && mb > 0 ? Math.round(mb / 1024) : ''; }

function csvMetni(liste) {
  const satirlar = [CSV_BASLIKLARI];
  for (const c of liste) {
    const d = c.donanim && typeof c.donanim === 'object' ? c.donanim : {};
    const toplam = sayiMi(d.disk_toplam_mb) && d.disk_toplam_mb > 0 ? d.disk_toplam_mb : null;
    const bos = sayiMi(d.disk_bos_mb) && d.disk_bos_mb > 0 ? d.disk_bos_mb : null;
    satirlar.push([
      c.ad, c.grup, c.not, String(c.kimlik == null ? '' : c.kimlik).replace(/[^0-9]/g, ''),
      c.cevrimici === true ? 'Çevrimiçi' : 'Çevrimdışı', yerelZaman(c.son_gorulme), c.sistem, c.surum,
      c.guncel === false ? 'Hayır' : 'Evet', d.islemci, gbHucresi(d.bellek_mb), gbHucresi(toplam),
      gbHucresi(bos), toplam !== null && bos !== null ? Math.round(100 * (1 - bos / toplam)) : '',
      c.kilit_ekrani === true ? 'Evet' : c.kilit_ekrani === false ? 'Hayır' : '',
      yerelZaman(d.acilis), yerelZaman(c.eklenme), yerelZaman(c.son_baglanti),
      c.sahip === false ? c.ekip : '',
    ]);
  }
  return '\uFEFF' + satirlar.map((s) => s.map(csvHucre).join(';')).join('\r\n') + '\r\n';
}

function csvDosyaAdi(tarih) {
  return 'brisundal-bilgisayarlar_' + tarih.getFullYear() + '-' + ikiBasamak(tarih.getMonth() + 1) + '-' +
    ikiBasamak(tarih.getDate()) + '.csv';
}

// Toplu komutun bir bilgisayardaki sonucu: satırın özeti, başarı ve gösterilecek çıktı.
function topluSonucu(sonuc) {
  if (!sonuc || typeof sonuc !== 'object') {
    return { ozet: '✗ Yanıt gelmedi', basarili: false, cikti: 'Bilgisayar 3 dakika içinde sonuç göndermedi.', acik: true };
  }
  if (sonuc.durum !== 'tamam') {
    return { ozet: '✗ ' + (metinMi(sonuc.ileti) ? sonuc.ileti : 'Çalıştırılamadı.'), basarili: false, cikti: '', acik: true };
  }
  const basarili = sonuc.zaman_asimi !== true && sonuc.kod === 0;
  let ozet = sonuc.zaman_asimi === true ? '✗ 60 sn içinde bitmedi' : sonuc.kod === 0 ? '✓ Bitti' : '✗ Çıkış kodu ' + sonuc.kod;
  ozet += ' · ' + ondalik((sayiMi(sonuc.sure_ms) ? sonuc.sure_ms : 0) / 1000) + ' sn';
  if (sonuc.yonetici === true) ozet += ' · Yönetici';
  const metin = typeof sonuc.cikti === 'string' ? sonuc.cikti.trim() : '';
  let cikti = metin || '(çıktı yok)';
  if (sonuc.kesildi === true) cikti = (metin ? metin + '\n' : '') + '(çıktının devamı kesildi)';
  return { ozet, basarili, cikti, acik: !basarili };
}

// Toplu komutun onay sorusu.
function topluSorusu(komutMetni, sayi, yonetici) {
  return '"' + Array.from(komutMetni).slice(0, 120).join('') + '" komutu ' + sayi + ' bilgisayarda' +
    (yonetici ? ' yönetici olarak' : '') + ' çalıştırılsın mı?';
}

const KAYIT_ETIKETLERI = {
  'sure-doldu': 'Süre doldu', 'ev-kapatti': 'Karşı taraf kesti', 'baglanan-kapatti': 'Bitti',
  'ev-tanimiyorum': 'Tanımadığını bildirdi', 'ev-reddetti': 'Reddedildi', 'ev-kurulamadi': 'Kurulamadı', 'ev-yanitsiz': 'Yanıt verilmedi',
  'ev-mesgul': 'Meşguldü', 'bagli': 'Sürüyor', 'bekliyor': 'Bekliyor',
  'bitti': 'Bitti', 'yonetici-kesti': 'Ekip sahibi kesti', 'askiya-alindi': 'Bitti',
  'cihaz-kaldirildi': 'Bilgisayar kaldırıldı', 'yeni-baglanti': 'Bitti',
};

function kayitDurumu(durum) {
  const metin = durum == null ? '' : String(durum);
  return Object.prototype.hasOwnProperty.call(KAYIT_ETIKETLERI, metin) ? KAYIT_ETIKETLERI[metin] : metin;
}

function sureMetni(sn) {
  if (!sayiMi(sn) || sn < 0) return '—';
  if (sn < 60) return Math.floor(sn) + ' sn';
  if (sn < 3600) return Math.round(sn / 60) + ' dk';
  return Math.floor(sn / 3600) + ' sa ' + Math.floor((sn % 3600) / 60) + ' dk';
}

function gruplarMetni(gruplar) {
  if (gruplar === '*') return 'Tüm bilgisayarlar';
  if (!Array.isArray(gruplar)) return '';
  return gruplar.map((g) => (g === '' ? 'Grupsuz bilgisayarlar' : String(g))).join(', ');
}

// Gönderilmeden önce sayfada bakılan e-posta biçimi: boşluksuz, tek "@", önünde bir şey,
// ardından bir karakterden sonra bir nokta ve noktadan sonra bir şey.
function epostaGecerli(metin) {
  const e = String(metin == null ? '' : metin).trim();
  if (!e || e.length > 254 || /[\s\u0000-\u001f\u007f]/.test(e)) return false;
  const at = e.indexOf('@');
  if (at <= 0 || e.indexOf('@', at + 1) !== -1) return false;
  const nokta = e.indexOf('.', at + 2);
  return nokta !== -1 && nokta + 1 < e.length;
}

function sayfaBilgisi(toplam, sayfa, boy) {
  const sayfalar = Math.max(1, Math.ceil((sayiMi(toplam) ? toplam : 0) / (sayiMi(boy) && boy > 0 ? boy : 1)));
  return { metin: toplam + ' üye · sayfa ' + (sayfa + 1) + '/' + sayfalar, onceki: sayfa > 0, sonraki: sayfa + 1 < sayfalar };
}

// Bir saatin yönelme hâli, okunuşunun son ünlüsüne göre: "14:30'a", "14:05'e", "10:00'a",
// "17:00'ye" (dakika 00 ise saat okunur).
function saatYonelme(saat, dakika) {
  const n = dakika !== 0 ? dakika : saat;
  const birler = ['a', 'e', 'ye', 'e', 'e', 'e', 'ya', 'ye', 'e', 'a'];    // sıfır, bir, iki, …, dokuz
  const onlar = ['a', 'a', 'ye', 'a', 'a', 'ye'];                        // sıfır, on, yirmi, …, elli
  const ek = n % 10 !== 0 ? birler[n % 10] : onlar[Math.floor(n / 10)];
  return ikiBasamak(saat) + ':' + ikiBasamak(dakika) + "'" + ek;
}

export {
  kimlikGrupla, parolaSuz, yapistirmaCoz, gecmisDurumu, otoBekleyisMetni, durumCubugu, onaySayaci,
  yardimYasi, avatarHarfi, tarihMetni, davetBeklemeMetni, sohbetFarki, otoKimlikPlani, aramayaUyar,
  grupBasligi, basliklarGerekli, islemciAdi, diskMetni, donanimOzeti, yerelZaman, csvHucre,
  csvMetni, csvDosyaAdi, topluSonucu, topluSorusu, kayitDurumu, sureMetni, gruplarMetni,
  sayfaBilgisi, epostaGecerli, saatYonelme, WINDOWS_UZERINDE, rakamlar, sayiMi, baglantiKurulamadi,
  gelenKlasor,
};
