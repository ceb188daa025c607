// Ana pencerenin destek kartı: bu bilgisayarın destek oturumu (kimlik, parola, onay, bağlı kişi,
// sohbet, gelen ve gönderilen dosyalar, izinler) ve kendiliğinden destek ayarları. Oturumun
// durumu destek_durum ile sorulur (yokla); program sayfaya olay göndermez.
import { $, adEkli, hataMetni, oge, URUN_ADI } from './ortak.js';
import {
  kimlikGrupla, otoBekleyisMetni, onaySayaci, sohbetFarki, otoKimlikPlani, rakamlar, baglantiKurulamadi,
  gelenKlasor,
} from './kurallar.js';
import { bildir, goster, hataYaz, komut, kopruVar, kopyala, pencereyiOneGetir, yaz } from './anaortak.js';

// Sayfanın verdikleri (destekKur atar).
let bolumSec = null;
let durumCubugunuCiz = null;
let sor = null;

const ev = {
  durum: null,          // son destek_durum yanıtı
  sonAsama: null,
  onayZamani: 0,
  onayKartYeri: null,   // bekleyen onay kartının en son görünür alana getirildiği yer
  onayYanitlandi: false,
  bagliBildirildi: false,
  kayitBildirildi: false,
  dosyaSayisi: 0,
  sohbetSayisi: 0,
  sohbetSonda: true,    // sohbet geçmişi sonunda duruyor (kişi yukarı kaydırıp okumuyor)
  sohbetOtoKonum: -1,   // geçmişi sona kaydırırken bırakılan yer
  gezginBildirildi: false,
  sonrakiDavet: 0,
  yoklaniyor: false,
  yenidenYokla: false,
  dosyaGonderiliyor: false,
  kurulamadiGosteriliyor: false,  // hata satırı kurulamayan bağlantıyı söylüyor
  sonBaglanan: '',      // bağlanan ya da bağlanmaya çalışan son kişinin adı
};
const oto = otoKimlikPlani();

function otoAcik() {
  return kopruVar() && localStorage.getItem('bz-oto-destek') !== '0';
}

function onaySorulsun() {
  return localStorage.getItem('bz-onay-sor') !== '0';
}

function destekHatasi(metin) { hataYaz($('destekHata'), metin); }

function bostaKartiGoster() {
  goster($('destekBosta'), true);
  goster($('destekHazirlaniyor'), false);
  goster($('destekAcik'), false);
  otoBekleyisiCiz(ev.durum ? ev.durum.ileti : '');
}

function otoBekleyisiCiz(ileti) {
  const acik = otoAcik();
  goster($('destekBaslat'), !acik);
  goster($('otoBekleyis'), acik);
  if (acik) {
    const b = otoBekleyisMetni(ileti);
    yaz($('otoBekleyisMetni'), b.metin);
    if (b.hataSil) destekHatasi('');
  }
  yaz($('destekBitir'), acik ? 'Yeni parola oluştur' : 'Destek oturumunu bitir');
}

async function otomatikBaslat() {
  if (!otoAcik() || !oto.zamaniGeldi(Date.now())) return;
  oto.basliyor(Date.now());
  try {
    await komut('destek_al', { onay: onaySorulsun(), uzun: true });
    oto.basardi(Date.now());
  } catch (hata) {
    destekHatasi(hataMetni(hata));
  }
}

async function davetiDene() {
  if (otoAcik() || !kopruVar() || Date.now() < ev.sonrakiDavet) return;
  let var_ = false;
  try { var_ = (await komut('davet_var')) === true; } catch { return; }
  if (!var_) return;
  ev.sonrakiDavet = Date.now() + 15000;
  komut('destek_al', { onay: true, uzun: true }).catch(() => null);
}

async function yokla() {
  if (ev.yoklaniyor) {
    ev.yenidenYokla = true;
    return;
  }
  ev.yoklaniyor = true;
  try {
    do {
      ev.yenidenYokla = false;
      await birYoklama();
    } while (ev.yenidenYokla);
  } finally {
    ev.yoklaniyor = false;
  }
}

async function birYoklama() {
  let d;
  try {
    d = await komut('destek_durum');
  } catch {
    return;  // başarısız çağrı sessizce atlanır
  }
  if (d !== null && (typeof d !== 'object' || Array.isArray(d))) return;
  ev.durum = d;
  durumCubugunuCiz();
  const simdi = Date.now();
  oto.durumGordu(d, simdi);
  const bitti = !d || d.asama === 'bitti';
  if (bitti) {
    await otomatikBaslat();
    await davetiDene();
  }
  if (!d) return;
  if (d.asama === 'bitti' && ev.sonAsama === 'bitti') {
    otoBekleyisiCiz(d.ileti);
    return;
  }
  const onceki = ev.sonAsama;
  ev.sonAsama = d.asama;
  asamayiCiz(d, onceki, simdi);
}

function asamayiCiz(d, onceki, simdi) {
  const acik = ['bekliyor', 'onay', 'baglaniyor', 'bagli'].includes(d.asama);
  if (d.asama === 'hazirlaniyor') {
    goster($('destekBosta'), false);
    goster($('destekHazirlaniyor'), true);
    goster($('destekAcik'), false);
  } else if (acik) {
    goster($('destekBosta'), false);
    goster($('destekHazirlaniyor'), false);
    goster($('destekAcik'), true);
    // Kurulamayan bir bağlantının metni, kendiliğinden hazırlanan yeni kimlikle silinmez:
    // bağlanmaya çalışan kişi ekrandan ayrılmış olabilir. Sonraki kişi gelince gider.
    if (d.asama === 'bekliyor' && onceki !== 'bekliyor' && otoAcik() && !ev.kurulamadiGosteriliyor) destekHatasi('');
    if (d.asama !== 'bekliyor' && ev.kurulamadiGosteriliyor) {
      ev.kurulamadiGosteriliyor = false;
      destekHatasi('');
    }
    yaz($('kimlikGoster'), kimlikGrupla(d.kimlik));
    yaz($('parolaGoster'), d.parola || '');
    const katilimsiz = d.katilimsiz === true;
    goster($('kimlikParola'), !katilimsiz);
    goster($('destekBitir'), !katilimsiz);
    // Katılımsız bir bağlantı başlayınca "Uzak destek" öne gelir (bir kez: kişi sonra başka
    // bölüme geçebilsin).
    const oncedenAcik = ['bekliyor', 'onay', 'baglaniyor', 'bagli'].includes(onceki);
    if (katilimsiz && !oncedenAcik) bolumSec('destek');
  }

  // Davet notu onay kartının üstünde: önce o çizilir ki kart, bu turun bıraktığı yerde görünür
  // alana getirilsin.
  davetNotunuCiz(d);
  onayKartiniCiz(d, simdi);

  if (d.asama === 'baglaniyor' || d.asama === 'bagli') {
    bagliPaneliniCiz(d);
  } else {
    paneliGoster(false, false);
  }

  if (d.asama === 'bitti') {
    ev.bagliBildirildi = false;
    ev.kayitBildirildi = false;
    ev.dosyaSayisi = 0;
    ev.gezginBildirildi = false;
    ev.onayZamani = 0;
    ev.onayYanitlandi = false;
    sohbetiBosalt();
    bostaKartiGoster();
    destekHatasi(d.ileti || '');
    otoBekleyisiCiz(d.ileti);
    ev.kurulamadiGosteriliyor = baglantiKurulamadi(d.ileti);
    if (ev.kurulamadiGosteriliyor && (onceki === 'baglaniyor' || onceki === 'bagli')) {
      bildir('Bağlantı kurulamadı', (ev.sonBaglanan ? ev.sonBaglanan + ' ile bağlantı kurulamadı. ' : '') +
        'İki bilgisayar arasında ağ yolu bulunamadı; iki tarafın da internet bağlantısını kontrol edin.');
    }
  }
}

function onayKartiniCiz(d, simdi) {
  if (d.asama !== 'onay' || d.katilimsiz === true) {
    goster($('onayKarti'), false);
    ev.onayKartYeri = null;
    ev.onayZamani = 0;
    ev.onayYanitlandi = false;
    return;
  }
  if (!ev.onayZamani) {
    ev.onayZamani = simdi;
    pencereyiOneGetir();
    bildir('Bağlantı isteği', (d.baglanan_ad || '') + ' (' + (d.baglanan_eposta || '') +
      ') bilgisayarınıza bağlanmak istiyor. İzin vermek için ' + adEkli(URUN_ADI, 'yonelme') + ' bakın.');
  }
  yaz($('onayAd'), d.baglanan_ad || '?');
  yaz($('onayEposta'), '(' + (d.baglanan_eposta || '') + ')');
  yaz($('onaySayac'), onaySayaci(ev.onayZamani, simdi));
  goster($('onayKarti'), !ev.onayYanitlandi);
  // Küçük pencerede kart ve düğmeleri görünür alana gelsin: kart ilk çıktığında ve üstündeki bir
  // şey (davet notu, hata) onu yerinden oynattığında. Kişinin kendi kaydırmasına karışılmaz.
  const yer = ev.onayYanitlandi ? null : $('onayKarti').offsetTop;
  if (yer !== null && yer !== ev.onayKartYeri) $('onayKarti').scrollIntoView({ block: 'nearest' });
  ev.onayKartYeri = yer;
}

function davetNotunuCiz(d) {
  const gorunur = d.asama === 'bekliyor' || d.asama === 'onay';
  const not = gorunur && d.davet_ad;
  yaz($('davetNotu'), not ? '🤝 ' + d.davet_ad + ' ' + (d.davet_eposta || '') +
    ' size destek vermek için davet gönderdi ve birazdan bağlanacak. Bağlanınca ekranda çıkan İzin ver\'e basın; kimlik ve parola söylemenize gerek yok.' : '');
  goster($('davetNotu'), Boolean(not));
  const hata = gorunur && d.davet_hata;
  yaz($('davetHata'), hata ? 'Davet kullanılamadı: ' + d.davet_hata : '');
  goster($('davetHata'), Boolean(hata));
}

// Bağlıyken panel pencerenin boyunu alır (sohbet geçmişi kalan yeri doldurur) ve içerik alanı,
// pencerenin altında duran bitirme düğmelerinin payını kaydırmalarda boş bırakır.
function paneliGoster(acik, tam) {
  goster($('bagliPanel'), acik);
  $('bagliPanel').classList.toggle('tam', acik && tam);
  document.querySelector('.icerik').classList.toggle('bagli-acik', acik);
  kartDuzeni();
}

// İki kart yan yana dururken dar kartta bağlı panel pencereye sığmıyorsa (dar ve alçak pencere,
// birçok not ve soru) kartlar alt alta dizilir: panelin hiçbir düğmesine sayfayı kaydırmadan
// ulaşılamaz olmasın. Sığmadığı her turda görülür; yeniden yan yana denemek için panelde
// görünenlerin ya da pencerenin boyunun değişmesi beklenir (iki ölçüm aynı işte yapılır, ekrana
// arada bir şey çizilmez).
let kartDuzeniImi = '';
function kartDuzeni() {
  const kartlar = document.querySelector('#bolum-destek .kartlar');
  const panel = $('bagliPanel');
  if (panel.hidden || !panel.classList.contains('tam')) {
    kartlar.classList.remove('ust-uste');
    kartDuzeniImi = '';
    return;
  }
  const gorunenler = [...panel.querySelectorAll('[id]')].filter((e) => !e.hidden).map((e) => e.id).join(' ');
  const im = gorunenler + '|' + window.innerWidth + 'x' + window.innerHeight;
  if (im !== kartDuzeniImi) {
    kartDuzeniImi = im;
    kartlar.classList.remove('ust-uste');
  }
  if (kartlar.classList.contains('ust-uste') || getComputedStyle(kartlar).flexDirection !== 'row') return;
  const enAz = parseFloat(getComputedStyle(panel).minHeight) || 0;
  if (panel.getBoundingClientRect().height > enAz + 1) kartlar.classList.add('ust-uste');
}

function bagliPaneliniCiz(d) {
  const bagli = d.asama === 'bagli';
  const katilimsiz = d.katilimsiz === true;
  const ad = d.baglanan_ad || '';
  ev.sonBaglanan = ad;
  const yeniPanel = $('bagliPanel').hidden;
  paneliGoster(true, bagli);
  // Biri bağlanınca panel bütünüyle görünür (onay kartı için kaydırılmış sayfa başa döner).
  if (yeniPanel) sayfaPanelinBasina();
  yaz($('bagliBaslik'), (bagli ? 'Bilgisayarınıza bağlı' : 'Bağlanıyor') +
    (katilimsiz ? ' (Bilgisayarlarım):' : ':'));
  yaz($('bagliAd'), ad);
  yaz($('bagliEposta'), d.baglanan_eposta || '');

  // Gelen dosyalar: son üçü; liste uzadıkça bildirim.
  const dosyalar = Array.isArray(d.dosyalar) ? d.dosyalar.map(String) : [];
  goster($('gelenDosyalar'), dosyalar.length > 0);
  yaz($('gelenDosyaAdlari'), dosyalar.slice(-3).join(', '));
  $('gelenDosyaAdlari').title = dosyalar.slice(-3).join(', ');
  if (dosyalar.length > ev.dosyaSayisi) {
    bildir('Dosya alındı', dosyalar[dosyalar.length - 1] + ' — ' + gelenKlasor(d.dosya_klasoru) + ' klasöründe.');
  }
  ev.dosyaSayisi = dosyalar.length;

  // Dosya erişimi.
  const soru = bagli && d.gezgin_soru === true;
  const yeniSoru = soru && !ev.gezginBildirildi;
  goster($('gezginSoru'), soru);
  if (yeniSoru) bildir('Dosya erişimi isteniyor', ad + ' dosyalarınıza erişmek istiyor.');
  ev.gezginBildirildi = soru;
  const izinli = bagli && d.gezgin_izinli === true && !katilimsiz;
  goster($('gezginIzinli'), izinli);
  yaz($('gezginSon'), izinli && d.gezgin_son ? 'Son işlem: ' + d.gezgin_son + '.' : '');

  // Kayıt, mikrofon, çizim.
  const kayit = bagli && d.kayit === true;
  goster($('kayitUyari'), kayit);
  if (kayit && !ev.kayitBildirildi) bildir('Bağlantı kaydediliyor', ad + ' ekranınızı video olarak kaydediyor.');
  ev.kayitBildirildi = kayit;
  goster($('mikrofonNotu'), bagli && d.mikrofon === true);
  goster($('cizimNotu'), bagli && d.cizim === true);

  // İzinler: odaktaki kutunun üstüne yazılmaz.
  goster($('izinler'), bagli && !katilimsiz);
  if (document.activeElement !== $('izinGiris')) $('izinGiris').checked = d.giris_kapali !== true;
  if (document.activeElement !== $('izinPano')) $('izinPano').checked = d.pano_kapali !== true;

  goster($('sohbet'), bagli);
  goster($('sohbetFormu'), bagli);
  if (bagli) sohbetiCiz(d);
  goster($('dosyaGonderme'), bagli);
  if (bagli && !ev.dosyaGonderiliyor && d.gonderim) yaz($('gonderimDurumu'), d.gonderim);

  if (bagli && !ev.bagliBildirildi) {
    ev.bagliBildirildi = true;
    bildir('Bilgisayarınıza bağlanıldı', ad + ' (' + (d.baglanan_eposta || '') + ') bağlandı.');
  }
  kartDuzeni();
  if (yeniSoru) soruyuOneGetir();
}

// Panel kartın başlığının hemen altından başlar ve pencerenin boyunu alır: sayfanın başında
// bütünüyle görünür.
function sayfaPanelinBasina() {
  if (!$('bolum-destek').hidden) document.querySelector('.icerik').scrollTop = 0;
}

// Yanıt bekleyen soru, kişi sayfayı nereye kaydırmış olursa olsun önüne gelir: sayfa panelin
// başına döner (kimin sorduğu da görünsün); soru orada da sığmıyorsa kendisine kaydırılır. Panel
// bu turda çizildikten sonra çağrılır, yeri kesinleşmiştir.
function soruyuOneGetir() {
  sayfaPanelinBasina();
  $('gezginSoru').scrollIntoView({ block: 'nearest' });
}

function sohbetSatiri(satir) {
  return oge('li', satir && satir.ben === true ? 'ben' : 'karsi',
    satir && typeof satir.m === 'string' ? satir.m : '');
}


// Bir oturumun sohbeti, yazılıp gönderilmemiş satırı ve hatası dahil, sonrakine kalmaz.
function sohbetiBosalt() {
  $('sohbetListesi').replaceChildren();
  ev.sohbetSayisi = 0;
  ev.sohbetSonda = true;
  goster($('sohbetBos'), true);
  $('sohbetGirdi').value = '';
  hataYaz($('sohbetHata'), '');
}

function sohbetiCiz(d) {
  const fark = sohbetFarki(ev.sohbetSayisi, d.sohbet);
  const liste = $('sohbetListesi');
  if (fark.bastan) liste.replaceChildren();
  for (const satir of fark.yeni) liste.appendChild(sohbetSatiri(satir));
  ev.sohbetSayisi = fark.bastan ? fark.yeni.length : ev.sohbetSayisi + fark.yeni.length;
  goster($('sohbetBos'), ev.sohbetSayisi === 0);
  const kendisi = fark.yeni.some((s) => s && s.ben === true);
  if (fark.yeni.length && (fark.bastan || ev.sohbetSonda || kendisi)) {
    sonaKaydir(liste);
    ev.sohbetSonda = true;
    // Yazma alanı da görünsün; açık bir soru varsa o önde kalır.
    if ($('gezginSoru').hidden) $('sohbetFormu').scrollIntoView({ block: 'nearest' });
  }
  const karsidan = fark.bastan ? [] : fark.yeni.filter((s) => s && s.ben !== true);
  if (karsidan.length && !document.hasFocus()) {
    const son = String(karsidan[karsidan.length - 1].m || '');
    bildir((d.baglanan_ad || '') + ' yazdı', Array.from(son).slice(0, 120).join(''));
  }
}

function sonaKaydir(liste) {
  liste.scrollTop = liste.scrollHeight;
  ev.sohbetOtoKonum = liste.scrollTop;
}

// Sohbetler gibi: sonunda duran geçmiş yeni satırı izler, kutusu daralınca da (bir soru kartı
// çıkınca, pencere küçülünce) sonunu gösterir; yukarı kaydırıp okuyanın yeri kalır.
function sohbetiIzle(liste) {
  liste.addEventListener('scroll', () => {
    // Kendi kaydırmamızın olayı geç gelir: arada panel değişip geçmiş daralmış olabilir; o yer
    // kişinin okuduğu yer sayılmaz.
    if (liste.scrollTop === ev.sohbetOtoKonum) return;
    ev.sohbetSonda = liste.scrollHeight - liste.scrollTop - liste.clientHeight <= 2;
  });
  new ResizeObserver(() => {
    if (ev.sohbetSonda) sonaKaydir(liste);
  }).observe(liste);
}

async function elleBaslat() {
  destekHatasi('');
  goster($('destekBosta'), false);
  goster($('destekHazirlaniyor'), true);
  try {
    await komut('destek_al');
    yokla();
  } catch (hata) {
    bostaKartiGoster();
    destekHatasi(hataMetni(hata));
  }
}

async function destegiBitir(tanimiyorum) {
  try {
    await komut('destek_bitir', { tanimiyorum });
  } catch (hata) {
    destekHatasi(hataMetni(hata));
  }
  yokla();
}

async function sohbetGonder(olay) {
  olay.preventDefault();
  const girdi = $('sohbetGirdi');
  const metin = girdi.value.trim();
  if (!metin) return;
  hataYaz($('sohbetHata'), '');
  let gitti = false;
  try { gitti = (await komut('destek_sohbet', { m: Array.from(metin).slice(0, 2000).join('') })) === true; } catch { gitti = false; }
  if (gitti) {
    girdi.value = '';
    yokla();
  } else {
    hataYaz($('sohbetHata'), 'İleti gönderilemedi (bağlantı yok).');
  }
}

async function dosyaGonder() {
  const dugme = $('dosyaGonder');
  dugme.disabled = true;
  ev.dosyaGonderiliyor = true;
  yaz($('gonderimDurumu'), '');
  try {
    const sonuc = await komut('destek_dosya_gonder');
    yaz($('gonderimDurumu'), typeof sonuc === 'string' ? sonuc : '');
  } catch (hata) {
    yaz($('gonderimDurumu'), hataMetni(hata));
  } finally {
    dugme.disabled = false;
    ev.dosyaGonderiliyor = false;
  }
}

function izinDegisti(anahtar, kutu) {
  komut('destek_izinler', { [anahtar]: kutu.checked }).catch((hata) => destekHatasi(hataMetni(hata)));
}

async function gezginYaniti(izin) {
  goster($('gezginSoru'), false);
  try { await komut('destek_gezgin_izin', { izin }); } catch (hata) { destekHatasi(hataMetni(hata)); }
  yokla();
}

function onayYaniti(izin) {
  ev.onayYanitlandi = true;
  goster($('onayKarti'), false);
  komut('destek_onay', { izin }).catch((hata) => destekHatasi(hataMetni(hata)));
}


// --- Ayarlar ---

function ayarlariCiz() {
  goster($('ayarlar'), kopruVar());
  $('ayarOto').checked = localStorage.getItem('bz-oto-destek') !== '0';
  $('ayarOnay').checked = onaySorulsun();
}

function otoAyariDegisti() {
  if ($('ayarOto').checked) localStorage.removeItem('bz-oto-destek');
  else localStorage.setItem('bz-oto-destek', '0');
  oto.hemen();
  otoBekleyisiCiz(ev.durum ? ev.durum.ileti : '');
  yokla();
}

async function onayAyariDegisti() {
  const kutu = $('ayarOnay');
  if (!kutu.checked) {
    const kapat = await sor('Onay sorulmazsa kimliğinizi ve parolanızı bilen herkes size sormadan ekranınızı görebilir. Kapatılsın mı?', undefined, 'Kapat', true);
    if (!kapat) {
      kutu.checked = true;
      return;
    }
    localStorage.setItem('bz-onay-sor', '0');
  } else {
    localStorage.removeItem('bz-onay-sor');
  }
}

// Destek kartını bağlar.
//   bolumSec         — (ad) bir bölümü öne getirir
//   durumCubugunuCiz — () her yeni durumdan sonra
//   sor              — sayfa içi soru
export function destekKur(sayfa) {
  ({ bolumSec, durumCubugunuCiz, sor } = sayfa);
  $('destekBaslat').addEventListener('click', elleBaslat);
  $('destekBitir').addEventListener('click', () => destegiBitir(false));
  $('baglantiyiKes').addEventListener('click', () => destegiBitir(false));
  $('tanimiyorum').addEventListener('click', () => destegiBitir(true));
  $('onayVer').addEventListener('click', () => onayYaniti(true));
  $('onayReddet').addEventListener('click', () => onayYaniti(false));
  $('gezginIzinVer').addEventListener('click', () => gezginYaniti(true));
  $('gezginReddet').addEventListener('click', () => gezginYaniti(false));
  $('gezginKapat').addEventListener('click', () => gezginYaniti(false));
  $('klasoruAc').addEventListener('click', () => komut('dosya_klasoru_ac').catch((h) => destekHatasi(hataMetni(h))));
  $('izinGiris').addEventListener('change', () => izinDegisti('giris', $('izinGiris')));
  $('izinPano').addEventListener('change', () => izinDegisti('pano', $('izinPano')));
  $('sohbetFormu').addEventListener('submit', sohbetGonder);
  sohbetiIzle($('sohbetListesi'));
  window.addEventListener('resize', kartDuzeni);
  $('dosyaGonder').addEventListener('click', dosyaGonder);
  $('kimlikKopyala').addEventListener('click', () =>
    kopyala($('kimlikKopyala'), rakamlar($('kimlikGoster').textContent), '✓'));
  $('parolaKopyala').addEventListener('click', () =>
    kopyala($('parolaKopyala'), $('parolaGoster').textContent.trim(), '✓'));
  $('ikisiniKopyala').addEventListener('click', () =>
    kopyala($('ikisiniKopyala'), 'Brisundal Duzu kimliği: ' + $('kimlikGoster').textContent +
      '  Parola: ' + $('parolaGoster').textContent.trim(), 'Kopyalandı'));
  $('ayarOto').addEventListener('change', otoAyariDegisti);
  $('ayarOnay').addEventListener('change', onayAyariDegisti);
  return {
    yokla, otoAcik, destekHatasi, bostaKartiGoster, ayarlariCiz,
    durum: () => ev.durum,
  };
}
