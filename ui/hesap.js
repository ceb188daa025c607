// Ana pencerede teknisyenin hesabı: giriş (gerekirse e-posta koduyla), kayıt ve doğrulama, parola
// yenileme, tanıdık cihazlar, çıkış ve hesabı silme; giriş ve çıkışta hesaba bağlı bölümler
// yeniden okunur.
import { $, adEkli, hataMetni, oge, URUN_ADI } from './ortak.js';
import { avatarHarfi, rakamlar, tarihMetni } from './kurallar.js';
import { cihazAdi, cihazAnahtari, dugmeOgesi, goster, hataYaz, listeyiKur, mesgulIken, yaz } from './anaortak.js';

// Sayfanın verdikleri (hesapKur atar).
let hesap = null;
let api = null;
let pencereAc = null;
let pencereKapat = null;
let pencereHatasi = null;
let sor = null;
let acikBolum = null;
let davetiBitir = null;
let destekHatasi = null;
let bilgisayarlarimiYukle = null;
let ekibiYukle = null;
let gecmisiYukle = null;
let yonetimHakkiniSor = null;

function girisYapildi(yanit) {
  if (!yanit || typeof yanit.anahtar !== 'string' || !yanit.anahtar) throw new Error('Beklenmeyen hata.');
  hesap.anahtar = yanit.anahtar;
  localStorage.setItem('bz-anahtar', yanit.anahtar);
  hesap.bilgi = yanit;
  hesabiCiz();
}

function yerelCikis() {
  hesap.anahtar = '';
  hesap.bilgi = null;
  localStorage.removeItem('bz-anahtar');
  davetiBitir('');
  hesabiCiz();
}

function hesabiCiz() {
  const girisli = Boolean(hesap.bilgi);
  goster($('hesapYok'), !girisli);
  goster($('hesapVar'), girisli);
  goster($('baglanHesapYok'), !girisli);
  goster($('baglanHesapVar'), girisli);
  if (girisli) {
    yaz($('avatar'), avatarHarfi(hesap.bilgi));
    yaz($('hesapAd'), hesap.bilgi.ad || '');
    yaz($('hesapEposta'), hesap.bilgi.eposta || '');
  } else {
    menuyuKapat();
  }
  if (acikBolum() === 'bilgisayarlarim') bilgisayarlarimiYukle();
  if (acikBolum() === 'ekibim') ekibiYukle();
  gecmisiYukle();
  yonetimHakkiniSor();
}

function menuyuKapat() { goster($('hesapMenu'), false); }

async function girisGonder(olay) {
  olay.preventDefault();
  const hata = pencereHatasi('dlgGiris');
  hataYaz(hata, '');
  const kodAdimi = !$('girisKodAdimi').hidden;
  const govde = {
    eposta: $('girisEposta').value.trim(),
    parola: $('girisParola').value,
    cihaz: cihazAnahtari(),
    cihaz_ad: await cihazAdi(),
  };
  if (kodAdimi) govde.kod = $('girisKod').value.trim();
  try {
    const yanit = await mesgulIken($('girisDugme'), 'Giriş yapılıyor…', () => api('/giris', govde, false));
    if (yanit.kod_gerekli) {
      kodAdiminiGoster(true);
      return;
    }
    girisYapildi(yanit);
    $('girisParola').value = '';
    kodAdiminiGoster(false);
    pencereKapat();
  } catch (h) {
    hataYaz(hata, hataMetni(h));
  }
}

function kodAdiminiGoster(acik) {
  goster($('girisKodAdimi'), acik);
  yaz($('girisDugme'), acik ? 'Kodu doğrula ve giriş yap' : 'Giriş yap');
  if (acik) {
    $('girisKod').value = '';
    $('girisKod').focus();
  }
}

function girisAlaniDegisti() {
  if (!$('girisKodAdimi').hidden) kodAdiminiGoster(false);
}

let kayitBilgisi = null;

async function kayitGonder(olay) {
  olay.preventDefault();
  const hata = pencereHatasi('dlgKayit');
  hataYaz(hata, '');
  if (!$('kayitOnay').checked) {
    hataYaz(hata, 'Devam etmek için aydınlatma metnini okuduğunuzu onaylayın.');
    return;
  }
  const bilgi = {
    eposta: $('kayitEposta').value.trim().toLowerCase(),
    ad: $('kayitAd').value.trim(),
    parola: $('kayitParola').value,
  };
  try {
    await mesgulIken($('kayitDugme'), 'Gönderiliyor…', () => api('/kayit', bilgi, false));
    kayitBilgisi = bilgi;
    yaz($('dogrulaEposta'), bilgi.eposta);
    $('dogrulaKod').value = '';
    pencereAc('dlgDogrula');
  } catch (h) {
    hataYaz(hata, hataMetni(h));
  }
}

async function dogrulaGonder(olay) {
  olay.preventDefault();
  const hata = pencereHatasi('dlgDogrula');
  hataYaz(hata, '');
  if (!kayitBilgisi) return;
  const cihaz = cihazAnahtari();
  try {
    await mesgulIken($('dogrulaDugme'), 'Doğrulanıyor…', async () => {
      await api('/kayit/dogrula', {
        eposta: kayitBilgisi.eposta, kod: $('dogrulaKod').value, parola: kayitBilgisi.parola,
        cihaz, cihaz_ad: await cihazAdi(),
      }, false);
      const yanit = await api('/giris', { eposta: kayitBilgisi.eposta, parola: kayitBilgisi.parola, cihaz }, false);
      if (yanit.kod_gerekli) {
        // Cihaz tanınmadıysa giriş penceresi kod adımıyla açılır.
        $('girisEposta').value = kayitBilgisi.eposta;
        pencereAc('dlgGiris');
        kodAdiminiGoster(true);
        return;
      }
      girisYapildi(yanit);
      pencereKapat();
    });
    $('kayitParola').value = '';
    kayitBilgisi = null;
  } catch (h) {
    hataYaz(hata, hataMetni(h));
  }
}

function yenilemeyiAc() {
  $('yenileEposta').value = $('girisEposta').value.trim();
  goster($('yenileIkinciAdim'), false);
  yaz($('yenileKodGonder'), 'Kod gönder');
  pencereAc('dlgYenile');
}

async function yenileKodGonder() {
  const hata = pencereHatasi('dlgYenile');
  hataYaz(hata, '');
  const dugme = $('yenileKodGonder');
  try {
    await mesgulIken(dugme, 'Gönderiliyor…', () => api('/parola/kod', { eposta: $('yenileEposta').value.trim() }, false));
    goster($('yenileIkinciAdim'), true);
    yaz(dugme, 'Yeniden gönder');
  } catch (h) {
    hataYaz(hata, hataMetni(h));
  }
}

async function yenileGonder(olay) {
  olay.preventDefault();
  if ($('yenileIkinciAdim').hidden) return;
  const hata = pencereHatasi('dlgYenile');
  hataYaz(hata, '');
  try {
    const govde = {
      eposta: $('yenileEposta').value.trim(), kod: $('yenileKod').value.trim(),
      parola: $('yenileParola').value, cihaz: cihazAnahtari(), cihaz_ad: await cihazAdi(),
    };
    const yanit = await mesgulIken($('yenileDugme'), 'Değiştiriliyor…', () => api('/parola/yenile', govde, false));
    girisYapildi(yanit);
    $('yenileParola').value = '';
    pencereKapat();
  } catch (h) {
    hataYaz(hata, hataMetni(h));
  }
}

async function cihazlariAc() {
  pencereAc('dlgCihazlar');
  await cihazlariYukle();
}

async function cihazlariYukle() {
  const liste = $('cihazListesi');
  const hata = pencereHatasi('dlgCihazlar');
  hataYaz(hata, '');
  let yanit;
  try {
    yanit = await api('/guvenilir', { cihaz: cihazAnahtari() }, true);
  } catch (h) {
    hataYaz(hata, hataMetni(h));
    return;
  }
  const cihazlar = Array.isArray(yanit.cihazlar) ? yanit.cihazlar : [];
  listeyiKur(liste, cihazlar, 'Kayıtlı tanıdık cihaz yok.', cihazSatiri);
}

function cihazSatiri(c) {
  const baslik = oge('div', '', null);
  baslik.appendChild(oge('strong', '', c && c.ad != null ? c.ad : ''));
  if (c && c.bu === true) baslik.append(' ', oge('span', 'etiket-kucuk', 'bu cihaz'));
  const li = oge('li', '', null);
  li.append(baslik,
    oge('div', 'soluk', 'Eklendi ' + tarihMetni(c && c.eklenme) + ' · son giriş ' + tarihMetni(c && c.son)),
    dugmeOgesi('dugme ikincil kucuk', 'Kaldır', () => cihaziKaldir(c)));
  return li;
}


async function cihaziKaldir(c) {
  const bu = c && c.bu === true;
  const soru = bu
    ? 'Bu cihazı kaldırırsanız oturumunuz kapanır; bir sonraki girişte e-posta kodu istenir. Devam edilsin mi?'
    : 'Bu cihaz kaldırılsın mı? O cihazdaki oturum hemen kapanır.';
  if (!await sor(soru, undefined, 'Kaldır', true)) return;
  try {
    await api('/guvenilir/kaldir', { no: c.no }, true);
  } catch (h) {
    hataYaz(pencereHatasi('dlgCihazlar'), hataMetni(h));
    return;
  }
  if (bu) {
    yerelCikis();
    pencereKapat();
  } else {
    cihazlariYukle();
  }
}

async function cikisYap() {
  await api('/cikis', {}, true).catch(() => null);
  yerelCikis();
}

async function hesabiSil(olay) {
  olay.preventDefault();
  const hata = pencereHatasi('dlgSil');
  hataYaz(hata, '');
  if (!await sor('Hesabınız kalıcı olarak silinecek. Emin misiniz?', undefined, 'Sil', true)) return;
  try {
    await mesgulIken($('silDugme'), 'Siliniyor…', () => api('/hesap/sil', { parola: $('silParola').value }, true));
  } catch (h) {
    hataYaz(hata, hataMetni(h));
    return;
  }
  $('silParola').value = '';
  pencereKapat();
  yerelCikis();
  destekHatasi('Hesabınız silindi. ' + adEkli(URUN_ADI, 'belirtme') + ' kullandığınız için teşekkürler.');
}

async function hesabiOku() {
  if (!hesap.anahtar) return;
  try {
    hesap.bilgi = await api('/ben', null, true);
  } catch {
    hesap.bilgi = null;
  }
}

// Hesap pencerelerini ve menüsünü bağlar.
//   hesap                          — { anahtar, bilgi }: bu bölüm yazar, diğerleri okur
//   api, sor                       — sunucu isteği, sayfa içi soru
//   pencereAc, pencereKapat, pencereHatasi — iletişim kutuları
//   acikBolum                      — () açık bölümün adı
//   davetiBitir, destekHatasi      — çıkışta davet biter; hesap silinince destek kartı söyler
//   bilgisayarlarimiYukle, ekibiYukle, gecmisiYukle, yonetimHakkiniSor — hesap değişince
export function hesapKur(sayfa) {
  ({
    hesap, api, pencereAc, pencereKapat, pencereHatasi, sor, acikBolum, davetiBitir, destekHatasi,
    bilgisayarlarimiYukle, ekibiYukle, gecmisiYukle, yonetimHakkiniSor,
  } = sayfa);
  for (const dugme of document.querySelectorAll('[data-ac]')) {
    dugme.addEventListener('click', () => {
      if (dugme.dataset.ac === 'giris') {
        kodAdiminiGoster(false);
        pencereAc('dlgGiris');
      } else {
        pencereAc('dlgKayit');
      }
    });
  }

  // Hesap menüsü: dışarı tıklama, bir öğe ya da Escape kapatır.
  $('hesapMenuDugme').addEventListener('click', (olay) => {
    olay.stopPropagation();
    goster($('hesapMenu'), $('hesapMenu').hidden);
  });
  document.addEventListener('click', (olay) => {
    if (!$('hesapMenu').hidden && !$('hesapMenu').contains(olay.target)) menuyuKapat();
  });
  for (const oge of document.querySelectorAll('[data-menu]')) {
    oge.addEventListener('click', () => {
      menuyuKapat();
      if (oge.dataset.menu === 'cihazlar') cihazlariAc();
      else if (oge.dataset.menu === 'cikis') cikisYap();
      else pencereAc('dlgSil');
    });
  }

  $('girisFormu').addEventListener('submit', girisGonder);
  $('girisEposta').addEventListener('input', girisAlaniDegisti);
  $('girisParola').addEventListener('input', girisAlaniDegisti);
  $('parolamiUnuttum').addEventListener('click', yenilemeyiAc);
  $('kayitFormu').addEventListener('submit', kayitGonder);
  $('dogrulaFormu').addEventListener('submit', dogrulaGonder);
  $('dogrulaKod').addEventListener('input', () => {
    $('dogrulaKod').value = rakamlar($('dogrulaKod').value).slice(0, 6);
  });
  $('yenileKodGonder').addEventListener('click', yenileKodGonder);
  $('yenileFormu').addEventListener('submit', yenileGonder);
  $('silFormu').addEventListener('submit', hesabiSil);
  return { yerelCikis, hesabiCiz, hesabiOku, menuyuKapat };
}
