// Ana pencerede teknisyenin Bilgisayarlarım listesi: arama, gruplar, yardım istekleri, satırların
// işlemleri (bağlan, aç, ad, not, kaldır); açık yardım isteklerinin yoklanması ve sunucunun sağlığı.
// Toplu komutun seçim kutuları da satırlarda çizilir (liste.toplu).
import { $, adEkli, hataMetni, metinMi, oge, URUN_ADI } from './ortak.js';
import {
  aramayaUyar, basliklarGerekli, donanimOzeti, grupBasligi, kimlikGrupla, sayiMi, yardimYasi,
} from './kurallar.js';
import { bildir, dugmeOgesi, goster, hataYaz, komut, rastgeleOnaltilik, yaz } from './anaortak.js';

const LISTE_ARALIK_MS = 15000;
const YARDIM_ILK_MS = 5000;
const YARDIM_ARALIK_MS = 60000;
const SAGLIK_ARALIK_MS = 60000;

// Sayfanın verdikleri (bilgisayarlarimKur atar).
let hesap = null;
let api = null;
let sor = null;
let acikBolum = null;
let buBilgisayariOku = null;
let topluPaneliniCiz = null;

const liste = {
  bilgisayarlar: [],
  sinir: 0,
  yuklendi: false,
  sira: 0,
  buKimlik: '',
  toplu: { acik: false, secili: new Set(), calisiyor: false, satirlar: [] },
  yardimNolari: null,    // son yoklamada açık isteklerin numaraları
  bildirilen: new Set(),
};

function listeHatasi(metin) { hataYaz($('listeHata'), metin); }
function listeBilgisi(metin) { hataYaz($('listeBilgi'), metin); }

function secilebilir(c) {
  return c.cevrimici === true && String(c.kimlik) !== liste.buKimlik;
}

async function bilgisayarlarimiYukle() {
  const girisli = Boolean(hesap.bilgi);
  goster($('listeGirisYok'), !girisli);
  goster($('listeVar'), girisli);
  buBilgisayariOku();
  if (!girisli) {
    liste.bilgisayarlar = [];
    liste.yuklendi = false;
    return;
  }
  const sira = ++liste.sira;
  let yanit;
  try {
    yanit = await api('/bilgisayarlarim', null, true);
  } catch (hata) {
    if (sira === liste.sira) listeHatasi(hataMetni(hata));
    return;
  }
  if (sira !== liste.sira) return;  // üst üste binen yüklemelerde son yanıt çizilir
  listeHatasi('');
  liste.bilgisayarlar = Array.isArray(yanit.bilgisayarlar)
    ? yanit.bilgisayarlar.filter((c) => c && typeof c === 'object') : [];
  liste.sinir = sayiMi(yanit.sinir) ? yanit.sinir : 0;
  liste.yuklendi = true;
  try {
    const cihaz = await komut('cihaz_durum');
    liste.buKimlik = cihaz && cihaz.kayitli === true ? String(cihaz.kimlik || '') : '';
  } catch {
    liste.buKimlik = '';
  }
  listeyiCiz();
}

function listeyiCiz() {
  const hepsi = liste.bilgisayarlar;
  yaz($('listeOzet'), hepsi.length + ' / ' + liste.sinir + ' bilgisayar');
  const ara = $('listeAra').value;
  const uyanlar = hepsi.filter((c) => aramayaUyar(c, ara));

  const istekler = uyanlar.filter((c) => c.yardim && typeof c.yardim === 'object');
  goster($('yardimIstekleri'), istekler.length > 0);
  yaz($('yardimBaslik'), '🙋 Yardım istekleri (' + istekler.length + ')');
  $('yardimListesi').replaceChildren(...istekler.map(yardimSatiri));

  const basliklar = basliklarGerekli(hepsi);
  const ogeler = [];
  let sonBaslik = null;
  for (const c of uyanlar) {
    const baslik = grupBasligi(c);
    if (basliklar && baslik !== sonBaslik) ogeler.push(oge('li', 'grup-baslik', baslik));
    sonBaslik = baslik;
    ogeler.push(bilgisayarSatiri(c));
  }
  $('bilgisayarListesi').replaceChildren(...ogeler);
  goster($('listeBos'), uyanlar.length === 0);
  yaz($('listeBos'), hepsi.length ? 'Aramaya uyan bilgisayar yok.'
    : 'Henüz bilgisayar yok. Bağlanmak istediğiniz bilgisayarda ' + adEkli(URUN_ADI, 'belirtme') + ' açın, hesabınızla giriş yapın ve "Bu bilgisayarı ekle"ye basın.');
  topluPaneliniCiz();
}

function yardimSatiri(c) {
  const y = c.yardim;
  const li = oge('li', 'bilgisayar yardim-satiri', null);
  const ust = oge('div', 'bilgisayar-ad', null);
  ust.append(oge('strong', '', c.ad == null ? '' : c.ad), ' ', oge('span', 'soluk', '· ' + yardimYasi(y.zaman, Date.now())));
  const istek = (metinMi(y.ad) ? y.ad + ': ' : '') + (y.metin == null ? '' : String(y.metin));
  const baglan = dugmeOgesi('dugme kucuk', 'Bağlan', () => bilgisayaraBaglan(c, baglan));
  baglan.disabled = c.cevrimici !== true;
  const kapat = dugmeOgesi('dugme ikincil kucuk', 'Kapat', () => yardimiKapat(c));
  kapat.title = 'Bağlanmadan çözüldüyse isteği kapatın';
  const dugmeler = oge('div', 'dugmeler', null);
  dugmeler.append(baglan, kapat);
  li.append(ust, oge('p', 'yardim-metni', istek), dugmeler);
  return li;
}

function bilgisayarSatiri(c) {
  const bu = String(c.kimlik) === liste.buKimlik && liste.buKimlik !== '';
  const cevrimici = c.cevrimici === true;
  const li = oge('li', 'bilgisayar', null);
  li.dataset.kimlik = String(c.kimlik == null ? '' : c.kimlik);

  let isaret;
  if (liste.toplu.acik) {
    isaret = document.createElement('input');
    isaret.type = 'checkbox';
    isaret.className = 'toplu-kutu';
    isaret.disabled = !secilebilir(c) || liste.toplu.calisiyor;
    isaret.checked = liste.toplu.secili.has(String(c.kimlik));
    isaret.addEventListener('change', () => {
      if (isaret.checked) liste.toplu.secili.add(String(c.kimlik));
      else liste.toplu.secili.delete(String(c.kimlik));
      topluPaneliniCiz();
    });
  } else {
    isaret = oge('span', 'nokta ' + (cevrimici ? 'yesil' : 'gri'), null);
    isaret.title = cevrimici ? 'Çevrimiçi' : 'Çevrimdışı';
  }

  const govde = oge('div', 'bilgisayar-govde', null);
  const ad = oge('div', 'bilgisayar-ad', null);
  ad.appendChild(oge('strong', '', c.ad == null ? '' : c.ad));
  if (bu) ad.append(oge('span', 'soluk', ' (bu bilgisayar)'));
  if (c.yardim) ad.append(' ', oge('span', 'etiket-kucuk', '🙋 Yardım istiyor'));
  govde.appendChild(ad);
  let durum = (cevrimici ? 'Çevrimiçi' : 'Çevrimdışı') + ' · Kimlik ' + kimlikGrupla(c.kimlik);
  if (c.guncel === false) durum += ' · Güncelleme bekliyor';
  if (c.kilit_ekrani === false) durum += ' · Kilit ekranında bağlanılamaz';
  govde.appendChild(oge('div', 'soluk', durum));
  const surum = [metinMi(c.sistem) ? c.sistem : '', metinMi(c.surum) ? 'Brisundal ' + c.surum : ''].filter(Boolean).join(' · ');
  if (surum) govde.appendChild(oge('div', 'soluk', surum));
  const donanim = donanimOzeti(c, Date.now());
  if (donanim.metin) govde.appendChild(oge('div', 'soluk', donanim.metin));
  if (donanim.uyari) govde.appendChild(oge('div', 'uyari-yazi', donanim.uyari));
  if (metinMi(c.not)) govde.appendChild(oge('div', 'bilgisayar-not', c.not));

  const dugmeler = oge('div', 'dugmeler', null);
  if (!bu) {
    if (!cevrimici && c.uyandirilabilir === true) {
      const ac = dugmeOgesi('dugme ikincil kucuk', 'Aç', () => bilgisayariAc(c, ac));
      dugmeler.appendChild(ac);
    }
    const baglan = dugmeOgesi('dugme kucuk', 'Bağlan', () => bilgisayaraBaglan(c, baglan));
    baglan.disabled = !cevrimici;
    dugmeler.appendChild(baglan);
    if (c.sahip !== false) {
      dugmeler.append(
        dugmeOgesi('dugme ikincil kucuk', 'Ad', () => adDegistir(c)),
        Object.assign(dugmeOgesi('dugme ikincil kucuk', 'Not', () => notDegistir(c)), { title: 'Grup ve not' }),
        dugmeOgesi('dugme ikincil kucuk', 'Kaldır', () => bilgisayariKaldir(c)));
    }
  }
  li.append(isaret, govde, dugmeler);
  return li;
}

// Bağlantı bilgisini bir kerelik kayıt olarak yerel depoya koyar ve sekmeyi açar; tutamaç.
async function cihazSekmesiAc(c, yanit, toplu) {
  const tutamac = rastgeleOnaltilik(16);
  const kayit = {
    kimlik: yanit.kimlik || c.kimlik, anahtar: yanit.baglanti_anahtari, ice: yanit.ice,
    zaman: Date.now(), cihaz: true, ad: c.ad == null ? '' : String(c.ad),
  };
  if (toplu) kayit.toplu = toplu;
  localStorage.setItem('bz-uzak-' + tutamac, JSON.stringify(kayit));
  try {
    await komut('uzak_ac', { o: tutamac, baslik: metinMi(c.ad) ? c.ad : 'Bilgisayarım' });
  } catch (hata) {
    localStorage.removeItem('bz-uzak-' + tutamac);
    throw hata;
  }
}

async function bilgisayaraBaglan(c, dugme) {
  listeHatasi('');
  listeBilgisi('');
  dugme.disabled = true;
  try {
    const yanit = await api('/bilgisayarlarim/baglan', { kimlik: c.kimlik }, true);
    await cihazSekmesiAc(c, yanit, null);
    if (c.yardim) setTimeout(bilgisayarlarimiYukle, 1500);
  } catch (hata) {
    listeHatasi(hataMetni(hata));
  } finally {
    dugme.disabled = c.cevrimici !== true;
  }
}

async function bilgisayariAc(c, dugme) {
  listeHatasi('');
  dugme.disabled = true;
  yaz(dugme, 'Açılıyor…');
  try {
    const yanit = await api('/bilgisayarlarim/uyandir', { kimlik: c.kimlik }, true);
    const yardimcilar = Array.isArray(yanit.yardimci) ? yanit.yardimci.map(String).join(', ') : '';
    listeBilgisi('✓ Açma komutu ' + yardimcilar + ' üzerinden gönderildi. Bilgisayar açılınca 1–2 dakika içinde çevrimiçi görünür. Görünmezse bilgisayarın BIOS ayarında Wake-on-LAN kapalı olabilir.');
    for (const ms of [30000, 60000, 120000]) setTimeout(bilgisayarlarimiYukle, ms);
  } catch (hata) {
    listeHatasi(hataMetni(hata));
    dugme.disabled = false;
    yaz(dugme, 'Aç');
  }
}

async function satirIslemi(yol, govde) {
  listeHatasi('');
  try {
    await api(yol, govde, true);
  } catch (hata) {
    listeHatasi(hataMetni(hata));
  }
  bilgisayarlarimiYukle();
}

async function notDegistir(c) {
  const ad = c.ad == null ? '' : String(c.ad);
  const grup = await sor(ad + ' — grup (ör. Muhasebe, Ev; boş: grupsuz):', metinMi(c.grup) ? c.grup : '', 'İleri');
  if (grup === null) return;
  const not = await sor(ad + ' — not (ör. kullanıcı, konum):', metinMi(c.not) ? c.not : '', 'Kaydet');
  if (not === null) return;
  satirIslemi('/bilgisayarlarim/bilgi', { kimlik: c.kimlik, grup: grup.trim(), not: not.trim() });
}

async function adDegistir(c) {
  const ad = await sor('Bilgisayarın yeni adı:', c.ad == null ? '' : String(c.ad), 'Kaydet');
  if (ad === null || !ad.trim()) return;
  satirIslemi('/bilgisayarlarim/ad', { kimlik: c.kimlik, ad: ad.trim() });
}

async function bilgisayariKaldir(c) {
  const ad = metinMi(c.ad) ? c.ad : 'Bu bilgisayar';
  if (!await sor(ad + ' listeden kaldırılsın mı? Hesabınız bu bilgisayara artık bağlanamaz.', undefined, 'Kaldır', true)) return;
  satirIslemi('/bilgisayarlarim/kaldir', { kimlik: c.kimlik });
}

function yardimiKapat(c) {
  satirIslemi('/bilgisayarlarim/yardim-kapat', { kimlik: c.kimlik });
}

// --- Yardım isteklerinin yoklanması ve sunucunun sağlığı ---

async function yardimlariYokla() {
  if (!hesap.bilgi) {
    goster($('yardimRozet'), false);
    return;
  }
  let yanit;
  try { yanit = await api('/bilgisayarlarim', null, true); } catch { return; }
  const acik = (Array.isArray(yanit.bilgisayarlar) ? yanit.bilgisayarlar : [])
    .filter((c) => c && c.yardim && typeof c.yardim === 'object');
  const ilk = liste.yardimNolari === null;
  for (const c of acik) {
    const no = String(c.yardim.no);
    if (!ilk && !liste.bildirilen.has(no)) {
      const y = c.yardim;
      const govde = (metinMi(y.ad) ? y.ad + ': ' : '') + (y.metin == null ? '' : String(y.metin));
      bildir('Yardım isteği: ' + (c.ad == null ? '' : c.ad), Array.from(govde).slice(0, 200).join(''));
    }
    liste.bildirilen.add(no);
  }
  const nolar = acik.map((c) => String(c.yardim.no)).sort().join(',');
  liste.yardimNolari = nolar;
  yaz($('yardimRozet'), String(acik.length));
  goster($('yardimRozet'), acik.length > 0);
  const yuklu = liste.bilgisayarlar.filter((c) => c.yardim && typeof c.yardim === 'object')
    .map((c) => String(c.yardim.no)).sort().join(',');
  if (liste.yuklendi && acik.length > 0 && nolar !== yuklu) bilgisayarlarimiYukle();
}

function saglikYokla() {
  if (document.visibilityState === 'hidden') return;
  api('/saglik', null, false).catch(() => null);
}

function donguleriBaslat() {
  setInterval(() => {
    if (acikBolum() === 'bilgisayarlarim' && document.visibilityState !== 'hidden' && hesap.bilgi) bilgisayarlarimiYukle();
  }, LISTE_ARALIK_MS);
  setTimeout(() => {
    yardimlariYokla();
    setInterval(yardimlariYokla, YARDIM_ARALIK_MS);
  }, YARDIM_ILK_MS);
  saglikYokla();
  setInterval(saglikYokla, SAGLIK_ARALIK_MS);
}

// Listeyi bağlar; donguleriBaslat listenin, yardım isteklerinin ve sağlığın yoklamasını başlatır.
//   hesap            — { bilgi } (girişli değilse liste boştur)
//   api, sor         — sunucu isteği, sayfa içi soru
//   acikBolum        — () açık bölümün adı: liste yalnız açıkken yenilenir
//   buBilgisayariOku — () listenin başındaki kutu her yüklemede
//   topluPaneliniCiz — () toplu komut paneli seçim değişince
export function bilgisayarlarimKur(sayfa) {
  ({ hesap, api, sor, acikBolum, buBilgisayariOku, topluPaneliniCiz } = sayfa);
  $('listeAra').addEventListener('input', listeyiCiz);
  return {
    liste, listeHatasi, listeBilgisi, secilebilir, listeyiCiz, bilgisayarlarimiYukle, cihazSekmesiAc,
    donguleriBaslat,
  };
}
