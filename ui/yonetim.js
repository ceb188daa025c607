// Ana pencerede Yönetim: yönetici e-postasına gelen kodla kısa süreli bir yönetim anahtarı alır;
// panel özet, üyeler (arama, sayfalar, askıya alma) ve işlem geçmişini gösterir.
import { $, hataMetni, metinMi, oge } from './ortak.js';
import { rakamlar, saatYonelme, sayfaBilgisi, sayiMi, tarihMetni } from './kurallar.js';
import { apiAdresi, dugmeOgesi, goster, hataYaz, listeyiKur, mesgulIken, yaz } from './anaortak.js';

// Sayfanın verdikleri (yonetimKur atar).
let hesap = null;
let api = null;
let sor = null;
let acikBolum = null;
let bolumSec = null;
let yerelCikis = null;

// Anahtar yalnız bellekte durur: yerel depoya ya da başka bir yere yazılmaz.
const yonetim = { anahtar: '', bitis: 0, sayfa: 0, araZamani: 0, olaylarYuklendi: false };

function yonetimHatasi(metin) { hataYaz($('yonetimHata'), metin); }

function yonetimAnahtariGecerli() { return Boolean(yonetim.anahtar) && Date.now() < yonetim.bitis; }

function yonetimAnahtariniBirak() {
  yonetim.anahtar = '';
  yonetim.bitis = 0;
}

async function yonetimHakkiniSor() {
  let yonetici = false;
  if (hesap.bilgi) {
    try { yonetici = (await api('/yonetim/ben', null, true)).yonetici === true; } catch { yonetici = false; }
  }
  goster($('yonetimDugme'), yonetici);
  if (!yonetici) {
    yonetimAnahtariniBirak();
    if (acikBolum() === 'yonetim') bolumSec('destek');
  }
}

async function yonetimApi(yol, govde) {
  let yanit;
  try {
    yanit = await fetch(apiAdresi(yol), {
      method: 'POST',
      headers: {
        'Content-Type': 'application/json',
        Authorization: 'Bearer ' + hesap.anahtar,
        'X-Yonetim': yonetim.anahtar,
      },
      body: JSON.stringify(govde || {}),
    });
  } catch {
    throw new Error('Sunucuya ulaşılamadı.');
  }
  let veri;
  try { veri = await yanit.json(); } catch { veri = {}; }
  if (!veri || typeof veri !== 'object' || Array.isArray(veri)) veri = {};
  if (yanit.status === 419 || yanit.status === 403) {
    yonetimAnahtariniBirak();
    yonetimiCiz();
  } else if (yanit.status === 401) {
    yerelCikis();
  }
  if (!yanit.ok) throw new Error(typeof veri.hata === 'string' && veri.hata ? veri.hata : 'Beklenmeyen hata.');
  return veri;
}

function yonetimiCiz() {
  const acik = yonetimAnahtariGecerli();
  if (!acik && yonetim.anahtar) yonetimAnahtariniBirak();
  goster($('yonetimKod'), !acik);
  goster($('yonetimPanel'), acik);
  if (acik) {
    const t = new Date(yonetim.bitis);
    yaz($('yonetimSure'), 'Panel ' + saatYonelme(t.getHours(), t.getMinutes()) + ' kadar açık');
  }
}

function yonetimiAc() {
  yonetimHatasi('');
  yonetimiCiz();
  if (yonetimAnahtariGecerli()) paneliYukle();
}

async function yonetimKodGonder() {
  yonetimHatasi('');
  try {
    await mesgulIken($('yonetimKodGonder'), 'Gönderiliyor…', () => api('/yonetim/kod', {}, true));
    goster($('yonetimGirisFormu'), true);
    yaz($('yonetimKodGonder'), 'Yeni kod gönder');
    $('yonetimKodGirdi').value = '';
    $('yonetimKodGirdi').focus();
  } catch (hata) {
    yonetimHatasi(hataMetni(hata));
  }
}

async function yonetimeGir(olay) {
  olay.preventDefault();
  yonetimHatasi('');
  try {
    const yanit = await api('/yonetim/giris', { kod: $('yonetimKodGirdi').value.trim() }, true);
    if (!metinMi(yanit.yonetim_anahtari)) throw new Error('Beklenmeyen hata.');
    yonetim.anahtar = yanit.yonetim_anahtari;
    yonetim.bitis = Date.now() + (sayiMi(yanit.gecerlilik_sn) ? yanit.gecerlilik_sn : 0) * 1000;
    $('yonetimKodGirdi').value = '';
    goster($('yonetimGirisFormu'), false);
    yaz($('yonetimKodGonder'), 'E-postama kod gönder');
    yonetim.sayfa = 0;
    yonetimiAc();
  } catch (hata) {
    yonetimHatasi(hataMetni(hata));
  }
}

function paneliKapat() {
  yonetimAnahtariniBirak();
  yonetimiCiz();
}

const OZET_KAROLARI = [
  ['uye', () => 'Etkin üye'], ['yeni_7_gun', () => 'Son 7 gün kayıt'], ['askida', () => 'Askıda'],
  ['bilgisayar', (o) => 'Bilgisayar (' + (sayiMi(o.cevrimici_bilgisayar) ? o.cevrimici_bilgisayar : 0) + ' çevrimiçi)'],
  ['acik_baglanti', () => 'Açık bağlantı'], ['baglanti_24_saat', () => 'Son 24 saat bağlantı'],
];

async function paneliYukle() {
  try {
    const ozet = await yonetimApi('/yonetim/ozet', {});
    $('yonetimOzet').replaceChildren(...OZET_KAROLARI.map(([anahtar, etiket]) => {
      const karo = oge('div', 'karo', null);
      karo.append(oge('strong', '', sayiMi(ozet[anahtar]) ? ozet[anahtar] : 0), oge('span', 'soluk', etiket(ozet)));
      return karo;
    }));
    await uyeleriYukle();
    if ($('yonetimOlaylar').open) await olaylariYukle(null);
  } catch (hata) {
    yonetimHatasi(hataMetni(hata));
  }
}

async function uyeleriYukle() {
  const y = await yonetimApi('/yonetim/uyeler', { ara: $('yonetimAra').value.trim(), sayfa: yonetim.sayfa });
  const uyeler = Array.isArray(y.uyeler) ? y.uyeler.filter((u) => u && typeof u === 'object') : [];
  listeyiKur($('yonetimUyeler'), uyeler, 'Üye bulunamadı.', yonetimUyeSatiri);
  const s = sayfaBilgisi(sayiMi(y.toplam) ? y.toplam : 0, yonetim.sayfa, y.sayfa_boyu);
  yaz($('yonetimSayfa'), s.metin);
  $('yonetimOnceki').disabled = !s.onceki;
  $('yonetimSonraki').disabled = !s.sonraki;
}

function yonetimUyeSatiri(u) {
  const li = oge('li', 'uye', null);
  const ad = oge('div', '', null);
  ad.appendChild(oge('strong', '', u.ad == null ? '' : u.ad));
  if (u.yonetici === true) ad.append(' ', oge('span', 'etiket-kucuk', 'Yönetici'));
  const durum = u.durum === 'askida' ? 'Askıda' : u.durum === 'dogrulanmadi' ? 'Doğrulanmadı' : 'Etkin';
  const govde = oge('div', '', null);
  govde.append(ad,
    oge('div', 'soluk', (u.eposta == null ? '' : u.eposta) + ' · ' + (sayiMi(u.bilgisayar) ? u.bilgisayar : 0) + ' bilgisayar · ' + durum),
    oge('div', 'soluk', 'Kayıt ' + tarihMetni(u.olusturma) + ' · son giriş ' + tarihMetni(u.son_giris)));
  const dugmeler = oge('div', 'dugmeler', null);
  if (u.durum !== 'dogrulanmadi') {
    if (u.durum === 'askida') {
      const d = dugmeOgesi('dugme ikincil kucuk', 'Etkinleştir', () => uyeDurumu(u, 'aktif', d));
      dugmeler.appendChild(d);
    } else if (u.yonetici !== true) {
      const d = dugmeOgesi('dugme tehlike kucuk', 'Askıya al', () => uyeDurumu(u, 'askida', d));
      dugmeler.appendChild(d);
    }
    dugmeler.appendChild(dugmeOgesi('dugme ikincil kucuk', 'Geçmiş', () => olaylariYukle(u)));
  }
  li.append(govde, dugmeler);
  return li;
}

async function uyeDurumu(u, durum, dugme) {
  const kim = String(u.ad == null ? '' : u.ad) + ' (' + String(u.eposta == null ? '' : u.eposta) + ')';
  const soru = durum === 'askida'
    ? kim + ' askıya alınsın mı? Oturumu ve açık bağlantıları hemen kapanır, giriş yapamaz.'
    : kim + ' yeniden etkinleştirilsin mi?';
  if (!await sor(soru, undefined, durum === 'askida' ? 'Askıya al' : 'Etkinleştir', durum === 'askida')) return;
  yonetimHatasi('');
  dugme.disabled = true;
  try {
    await yonetimApi('/yonetim/durum', { uye_id: u.id, durum });
    hataYaz($('yonetimBilgi'), '✓ ' + kim + ': işlem kaydedildi.');
    paneliYukle();
  } catch (hata) {
    dugme.disabled = false;
    yonetimHatasi(hataMetni(hata));
  }
}

async function olaylariYukle(u) {
  yaz($('yonetimOlaylarBaslik'), u ? String(u.ad == null ? '' : u.ad) + ' — geçmiş' : 'Son işlemler');
  try {
    const y = await yonetimApi('/yonetim/olaylar', u ? { uye_id: u.id } : {});
    yonetim.olaylarYuklendi = true;
    const olaylar = Array.isArray(y.olaylar) ? y.olaylar.filter((o) => o && typeof o === 'object') : [];
    listeyiKur($('yonetimOlayListesi'), olaylar, 'Kayıt yok.', (o) => oge('li', '', tarihMetni(o.zaman) + ' · ' +
      [o.tur, o.ayrinti, o.eposta].map((d) => (d == null ? '' : String(d))).join(' ')));
    if (u) $('yonetimOlaylar').open = true;
  } catch (hata) {
    yonetimHatasi(hataMetni(hata));
  }
}

function yonetimAramasi() {
  clearTimeout(yonetim.araZamani);
  yonetim.araZamani = setTimeout(() => {
    yonetim.sayfa = 0;
    uyeleriYukle().catch((hata) => yonetimHatasi(hataMetni(hata)));
  }, 300);
}

function yonetimSayfasi(adim) {
  yonetim.sayfa = Math.max(0, yonetim.sayfa + adim);
  uyeleriYukle().catch((hata) => yonetimHatasi(hataMetni(hata)));
}

// Yönetim bölümünü bağlar.
//   hesap               — { anahtar, bilgi }
//   api, sor            — sunucu isteği, sayfa içi soru
//   acikBolum, bolumSec — yönetim hakkı yoksa açık yönetim bölümü kapanır
//   yerelCikis          — () sunucu oturumu tanımadı (401)
export function yonetimKur(sayfa) {
  ({ hesap, api, sor, acikBolum, bolumSec, yerelCikis } = sayfa);
  $('yonetimKodGonder').addEventListener('click', yonetimKodGonder);
  $('yonetimGirisFormu').addEventListener('submit', yonetimeGir);
  $('yonetimKodGirdi').addEventListener('input', () => {
    $('yonetimKodGirdi').value = rakamlar($('yonetimKodGirdi').value).slice(0, 6);
  });
  $('yonetimKapat').addEventListener('click', paneliKapat);
  $('yonetimAra').addEventListener('input', yonetimAramasi);
  $('yonetimOnceki').addEventListener('click', () => yonetimSayfasi(-1));
  $('yonetimSonraki').addEventListener('click', () => yonetimSayfasi(1));
  $('yonetimOlaylar').addEventListener('toggle', () => {
    if ($('yonetimOlaylar').open && !yonetim.olaylarYuklendi) olaylariYukle(null);
  });
  return { yonetimHakkiniSor, yonetimiAc };
}
