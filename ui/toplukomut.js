// Bilgisayarlarım'dan toplu komut: seçilen çevrimiçi bilgisayarların her birinde bir sekme açılır,
// komut orada çalışır ve sonucu yerel depodan okunur; aynı anda en çok TOPLU_ISCI sekme.
import { $, bekle, hataMetni, oge } from './ortak.js';
import { kimlikGrupla, topluSonucu, topluSorusu } from './kurallar.js';
import { bildir, goster, kopyalandiGoster, panoyaYaz, rastgeleOnaltilik, yaz } from './anaortak.js';

const TOPLU_ISCI = 3;
const TOPLU_BEKLE_MS = 180000;
const TOPLU_BAKIS_MS = 700;
const TOPLU_SINIR_BEKLE_MS = 15000;
const TOPLU_EN_COK_DENEME = 6;
const TOPLU_KAPANMA_MS = 10000;

// Sayfanın verdikleri (topluKomutKur atar).
let liste = null;
let api = null;
let sor = null;
let secilebilir = null;
let listeyiCiz = null;
let cihazSekmesiAc = null;

function topluSecili() {
  return liste.bilgisayarlar.filter((c) => secilebilir(c) && liste.toplu.secili.has(String(c.kimlik)));
}

function topluPaneliniCiz() {
  const t = liste.toplu;
  goster($('topluPanel'), t.acik);
  if (!t.acik) return;
  const sayi = topluSecili().length;
  yaz($('topluSecim'), sayi ? '· ' + sayi + ' bilgisayar seçili' : '· listeden bilgisayar seçin');
  $('topluCalistir').disabled = t.calisiyor || sayi === 0 || !$('topluKomut').value.trim();
  yaz($('topluCalistir'), t.calisiyor ? 'Çalışıyor…' : 'Çalıştır');
  goster($('topluKopyala'), t.satirlar.some((s) => s.bitti));
}

function topluAcKapat(ac) {
  const t = liste.toplu;
  if (!ac && t.calisiyor) return;
  t.acik = ac;
  if (!ac) t.secili.clear();
  listeyiCiz();
}

function topluHepsiniSec() {
  for (const c of liste.bilgisayarlar) if (secilebilir(c)) liste.toplu.secili.add(String(c.kimlik));
  listeyiCiz();
}

function topluSatiriCiz(s) {
  yaz(s.durum, s.metin);
  if (s.cikti !== null) {
    yaz(s.ciktiAlani, s.cikti);
    goster(s.detay, true);
    s.detay.open = s.acik;
  }
}

async function topluCalistir() {
  const t = liste.toplu;
  const komutMetni = Array.from($('topluKomut').value).slice(0, 2000).join('');
  const secilenler = topluSecili();
  if (t.calisiyor || !komutMetni.trim() || !secilenler.length) return;
  const yonetici = $('topluYonetici').checked;
  if (!await sor(topluSorusu(komutMetni, secilenler.length, yonetici), undefined, 'Çalıştır')) return;
  const is = rastgeleOnaltilik(8);
  t.calisiyor = true;
  t.satirlar = secilenler.map((c) => {
    const li = oge('li', 'toplu-satir', null);
    const ust = oge('div', '', null);
    const durum = oge('span', 'soluk', '');
    ust.append(oge('strong', '', c.ad == null ? '' : c.ad), ' ', durum);
    const detay = document.createElement('details');
    detay.hidden = true;
    detay.appendChild(oge('summary', '', 'Çıktı'));
    const ciktiAlani = oge('pre', 'toplu-cikti', '');
    detay.appendChild(ciktiAlani);
    li.append(ust, detay);
    return { c, li, durum, detay, ciktiAlani, metin: 'Sırada', cikti: null, acik: false, bitti: false, basarili: false, ozet: '' };
  });
  $('topluSonuclar').replaceChildren(...t.satirlar.map((s) => s.li));
  t.satirlar.forEach(topluSatiriCiz);
  listeyiCiz();

  const kuyruk = t.satirlar.slice();
  const isci = async () => {
    for (let s = kuyruk.shift(); s; s = kuyruk.shift()) await topluBirBilgisayar(s, is, komutMetni, yonetici);
  };
  await Promise.all(Array.from({ length: TOPLU_ISCI }, isci));
  t.calisiyor = false;
  const basarili = t.satirlar.filter((s) => s.basarili).length;
  bildir('Toplu komut bitti', basarili + ' / ' + t.satirlar.length + ' bilgisayarda başarılı.');
  listeyiCiz();
}

function topluBitir(s, sonuc) {
  const r = topluSonucu(sonuc);
  s.metin = r.ozet;
  s.ozet = r.ozet;
  s.cikti = r.cikti;
  s.acik = r.acik;
  s.basarili = r.basarili;
  s.bitti = true;
  topluSatiriCiz(s);
  topluPaneliniCiz();
}

async function topluBirBilgisayar(s, is, komutMetni, yonetici) {
  s.metin = 'Bağlanılıyor…';
  topluSatiriCiz(s);
  let yanit = null;
  for (let deneme = 1; ; deneme++) {
    try {
      yanit = await api('/bilgisayarlarim/baglan', { kimlik: s.c.kimlik }, true);
      break;
    } catch (hata) {
      const metin = hataMetni(hata);
      if (!metin.includes('Çok sık') || deneme >= TOPLU_EN_COK_DENEME) {
        topluBitir(s, { durum: 'hata', ileti: metin });
        return;
      }
      s.metin = 'Sırada (sunucu sınırı, bekleniyor)…';
      topluSatiriCiz(s);
      await bekle(TOPLU_SINIR_BEKLE_MS);
    }
  }
  try {
    await cihazSekmesiAc(s.c, yanit, { is, komut: komutMetni, yonetici });
  } catch (hata) {
    topluBitir(s, { durum: 'hata', ileti: hataMetni(hata) });
    return;
  }
  s.metin = 'Komut çalışıyor…';
  topluSatiriCiz(s);
  const anahtar = 'bz-toplu-' + is + '-' + String(yanit.kimlik || s.c.kimlik);
  const son = Date.now() + TOPLU_BEKLE_MS;
  let sonuc = null;
  while (Date.now() < son) {
    const metin = localStorage.getItem(anahtar);
    if (metin !== null) {
      try { sonuc = JSON.parse(metin); } catch { sonuc = { durum: 'hata', ileti: 'Sonuç okunamadı.' }; }
      break;
    }
    await bekle(TOPLU_BAKIS_MS);
  }
  localStorage.removeItem(anahtar);
  topluBitir(s, sonuc);
  // Sonucu yazan sekme bağlantıyı biraz sonra keser: sıradaki bilgisayar, aynı anda en çok üç
  // sekme açık kalsın diye, sekme kapandığını yazınca (en çok 10 sn beklenir) açılır.
  const kapandi = anahtar + '-kapandi';
  if (sonuc !== null) {
    const sinir = Date.now() + TOPLU_KAPANMA_MS;
    while (localStorage.getItem(kapandi) === null && Date.now() < sinir) await bekle(TOPLU_BAKIS_MS);
  }
  localStorage.removeItem(kapandi);
}

async function topluSonuclariKopyala() {
  const bloklar = liste.toplu.satirlar.filter((s) => s.bitti).map((s) =>
    '== ' + (s.c.ad == null ? '' : s.c.ad) + ' (' + kimlikGrupla(s.c.kimlik) + '): ' + s.ozet + '\n' + (s.cikti || ''));
  if (await panoyaYaz(bloklar.join('\n\n'))) kopyalandiGoster($('topluKopyala'), 'Kopyalandı ✓');
}

// Toplu komut panelini bağlar.
//   liste          — { bilgisayarlar, toplu }: toplu, panelin durumu (satırlar seçimi oradan çizer)
//   api, sor       — sunucu isteği, sayfa içi soru
//   secilebilir    — (c) bilgisayar seçilebilir mi
//   listeyiCiz     — () listeyi yeniden çizer
//   cihazSekmesiAc — (c, yanit, toplu) bilgisayarın sekmesini açar
export function topluKomutKur(sayfa) {
  ({ liste, api, sor, secilebilir, listeyiCiz, cihazSekmesiAc } = sayfa);
  $('topluAc').addEventListener('click', () => topluAcKapat(!liste.toplu.acik));
  $('topluKapat').addEventListener('click', () => topluAcKapat(false));
  $('topluHepsi').addEventListener('click', topluHepsiniSec);
  $('topluKomut').addEventListener('input', topluPaneliniCiz);
  $('topluCalistir').addEventListener('click', topluCalistir);
  $('topluKopyala').addEventListener('click', topluSonuclariKopyala);
  return { topluPaneliniCiz };
}
