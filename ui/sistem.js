// Uzak ekranın "Sistem bilgisi" paneli: karşının sistemi, belleği, diskleri, ağı ve son 7 günün
// hataları "gezgin" kanalından; özeti panoya kopyalanır. Karşıdan gelen her metin yalnız metin
// olarak yazılır.
import { $, gunSaat, ikiBasamak, metinMi, ondalik, oge } from './ortak.js';

export function sbGb(v) { return typeof v === 'number' ? ondalik(v) + ' GB' : '?'; }
export function sbYerelZaman(metin) {
  return typeof metin === 'string' ? gunSaat(new Date(metin)) : '';
}
// Açılıştan bu yana geçen süre: "3 gün 4 saat", "2 saat 5 dk", "7 dk"; okunamayan tarihte boş.
export function sbSure(acilis, simdiMs = Date.now()) {
  const z = typeof acilis === 'string' ? new Date(acilis) : null;
  if (!z || isNaN(z.getTime())) return '';
  const dk = Math.max(0, Math.floor((simdiMs - z.getTime()) / 60000));
  const gun = Math.floor(dk / 1440);
  const saat = Math.floor((dk % 1440) / 60);
  if (gun >= 1) return gun + ' gün ' + saat + ' saat';
  if (dk >= 60) return saat + ' saat ' + (dk % 60) + ' dk';
  return dk + ' dk';
}
// Sistemin adı ve sürümü; Linux'ta derleme yerine çekirdek.
export function sbWindows(b, mimariyle, linux) {
  const parcalar = [b.windows, b.surum];
  if (metinMi(b.derleme)) parcalar.push((linux ? '(çekirdek ' : '(derleme ') + b.derleme + ')');
  if (mimariyle) parcalar.push(b.mimari);
  return parcalar.filter(metinMi).join(' ');
}
function sbModel(b) { return [b.uretici, b.model].filter(metinMi).join(' '); }

// Panoya kopyalanan düz metin özet.
export function sistemOzeti(b, linux, simdiMs = Date.now()) {
  const satirlar = [
    (linux ? 'Sistem: ' : 'Windows: ') + sbWindows(b, false, linux),
    'Bilgisayar: ' + [b.ad, b.kullanici].filter(metinMi).join(' · '),
    'Model: ' + sbModel(b),
    'İşlemci: ' + (metinMi(b.islemci) ? b.islemci : ''),
    'Bellek: ' + sbGb(b.bellek_gb) + ' (boş ' + sbGb(b.bos_bellek_gb) + ')',
    'Açık: ' + sbSure(b.acilis, simdiMs),
  ];
  for (const d of Array.isArray(b.diskler) ? b.diskler : []) {
    satirlar.push('Disk ' + (metinMi(d.ad) ? d.ad : '?') + ': ' + sbGb(d.bos_gb) + ' boş / ' + sbGb(d.toplam_gb));
  }
  satirlar.push('', 'Son 7 günün ' + (linux ? 'sistem' : 'Windows') + ' hataları:');
  for (const o of Array.isArray(b.olaylar) ? b.olaylar : []) {
    satirlar.push(sbYerelZaman(o.zaman) + ' ' + (o.kritik === true ? 'KRİTİK' : 'Hata') + ' ' +
      (metinMi(o.kaynak) ? o.kaynak : '?') + ' (' + (typeof o.no === 'number' ? o.no : '') + '): ' +
      (metinMi(o.ileti) ? o.ileti : ''));
  }
  return satirlar.join('\n');
}

// Kuruluşta atananlar: sayfanın verdikleri ve bu panelin öğeleri, durumu.
let GORUNURLUK = null;
let kopru = null;
let komut = null;
let gezginIstek = null;
let karsiLinux = null;
let panelAcKapa = null;
let SB = null;
let sbPanel = null;
let sbBilgi = null;
let sbIcerik = null;

function sbCubuk(oran) {
  const c = oge('div', 'dolulukCubugu');
  const ic = oge('div');
  ic.style.width = Math.max(0, Math.min(100, oran * 100)) + '%';
  c.appendChild(ic);
  return c;
}

function sbSatir(tablo, etiket, deger, ekler) {
  if (!metinMi(deger)) return null;
  const satir = oge('div', 'bilgiSatiri');
  satir.appendChild(oge('span', 'etiket', etiket));
  const d = oge('span', 'deger', deger);
  satir.appendChild(d);
  if (ekler) ekler(satir, d);
  tablo.appendChild(satir);
  return satir;
}

function sbCiz(b) {
  sbIcerik.textContent = '';
  const genel = oge('section', 'bilgiBolum');
  genel.appendChild(oge('h3', '', 'Genel'));
  sbSatir(genel, karsiLinux() ? 'Sistem' : 'Windows', sbWindows(b, true, karsiLinux()));
  sbSatir(genel, 'Bilgisayar', b.ad);
  sbSatir(genel, 'Oturum', b.kullanici);
  sbSatir(genel, 'Model', sbModel(b));
  sbSatir(genel, 'İşlemci', b.islemci);
  if (typeof b.bellek_gb === 'number' && b.bellek_gb > 0) {
    const kullanilan = typeof b.bos_bellek_gb === 'number' ? 1 - b.bos_bellek_gb / b.bellek_gb : null;
    const metin = sbGb(b.bellek_gb) + (kullanilan !== null ? ' · %' + Math.round(kullanilan * 100) + ' kullanımda' : '');
    sbSatir(genel, 'Bellek', metin, (satir) => {
      if (kullanilan !== null) {
        satir.appendChild(sbCubuk(kullanilan));
        if (kullanilan >= 0.9) satir.classList.add('uyari');
      }
    });
  }
  const sure = sbSure(b.acilis);
  if (sure) sbSatir(genel, 'Açık', sure + ' (açılış ' + sbYerelZaman(b.acilis) + ')');
  if (b.son_guncelleme && typeof b.son_guncelleme === 'object') {
    const g = b.son_guncelleme;
    sbSatir(genel, 'Son güncelleme', [g.kb, sbYerelZaman(g.tarih)].filter(metinMi).join(' · '));
  }
  sbIcerik.appendChild(genel);

  const diskler = oge('section', 'bilgiBolum');
  diskler.appendChild(oge('h3', '', 'Diskler'));
  for (const d of Array.isArray(b.diskler) ? b.diskler : []) {
    const dolu = typeof d.toplam_gb === 'number' && d.toplam_gb > 0 && typeof d.bos_gb === 'number'
      ? 1 - d.bos_gb / d.toplam_gb : null;
    const neredeyse = dolu !== null && dolu >= 0.9;
    const ad = [d.ad, d.etiket].filter(metinMi).join(' ') || '?';
    sbSatir(diskler, ad, sbGb(d.bos_gb) + ' boş / ' + sbGb(d.toplam_gb) + (neredeyse ? ' — dolmak üzere' : ''), (satir) => {
      if (dolu !== null) satir.appendChild(sbCubuk(dolu));
      if (neredeyse) satir.classList.add('uyari');
    });
  }
  sbIcerik.appendChild(diskler);

  const ag = oge('section', 'bilgiBolum');
  ag.appendChild(oge('h3', '', 'Ağ'));
  for (const a of Array.isArray(b.ag) ? b.ag : []) {
    const ipler = Array.isArray(a.ip) ? a.ip.filter(metinMi) : [];
    sbSatir(ag, metinMi(a.ad) ? a.ad : '?', (ipler.length ? ipler.join(', ') : '—') + (a.dhcp === false ? ' (sabit adres)' : ''));
  }
  sbIcerik.appendChild(ag);

  const olaylar = Array.isArray(b.olaylar) ? b.olaylar : [];
  const hatalar = oge('section', 'bilgiBolum');
  hatalar.appendChild(oge('h3', '', olaylar.length
    ? 'Son 7 günün ' + (karsiLinux() ? 'sistem' : 'Windows') + ' hataları (' + olaylar.length + (olaylar.length >= 40 ? '+' : '') + ')'
    : 'Son 7 günde hata kaydı yok.'));
  for (const o of olaylar) {
    const kutu = oge('div', 'olay' + (o.kritik === true ? ' kritik' : ''));
    const ust = oge('div', 'olayUst');
    ust.appendChild(oge('span', 'zaman', sbYerelZaman(o.zaman)));
    ust.appendChild(oge('span', 'tur', (o.kritik === true ? 'Kritik' : 'Hata') + ' · ' + (metinMi(o.kaynak) ? o.kaynak : '?') +
      (typeof o.no === 'number' ? ' (' + o.no + ')' : '')));
    const gunluk = o.gunluk === 'System' ? 'Sistem' : o.gunluk === 'Application' ? 'Uygulama' : o.gunluk;
    if (metinMi(gunluk)) ust.appendChild(oge('span', 'gunluk', gunluk));
    kutu.appendChild(ust);
    kutu.appendChild(oge('div', 'olayMetni', metinMi(o.ileti) ? o.ileti : '(açıklama yok)'));
    hatalar.appendChild(kutu);
  }
  sbIcerik.appendChild(hatalar);
}

async function sbOku() {
  if (SB.calisiyor) return;
  SB.calisiyor = true;
  $('sistemYenile').disabled = true;
  sbBilgi.textContent = 'Okunuyor… (birkaç saniye sürer)';
  try {
    const y = await gezginIstek({ t: 'sistem' });
    if (y.t === 'sistem' && y.bilgi && typeof y.bilgi === 'object') {
      SB.veri = y.bilgi;
      sbCiz(y.bilgi);
      const n = Array.isArray(y.bilgi.olaylar) ? y.bilgi.olaylar.length : 0;
      const simdi = new Date();
      sbBilgi.textContent = n + ' hata kaydı · ' + ikiBasamak(simdi.getHours()) + ':' + ikiBasamak(simdi.getMinutes());
      $('sistemKopyala').disabled = false;
    } else {
      sbBilgi.textContent = typeof y.ileti === 'string' && y.ileti ? y.ileti : 'Okunamadı.';
    }
  } finally {
    SB.calisiyor = false;
    $('sistemYenile').disabled = false;
  }
}

async function sbKopyala() {
  if (!SB.veri) return;
  const metin = sistemOzeti(SB.veri, karsiLinux());
  try {
    if (kopru) await komut('pano_yaz', { metin });
    else await navigator.clipboard.writeText(metin);
    sbBilgi.textContent = '✓ Panoya kopyalandı.';
  } catch (e) {
    sbBilgi.textContent = 'Kopyalanamadı.';
  }
}

function sbAc(ac) {
  panelAcKapa(sbPanel, ac);
  if (ac && !SB.veri && !SB.calisiyor) sbOku();
}

export function sistemKur(verilen) {
  ({ GORUNURLUK, kopru, komut, gezginIstek, karsiLinux, panelAcKapa } = verilen);
  SB = { veri: null, calisiyor: false };
  sbPanel = $('sistemPanel');
  sbBilgi = $('sistemBilgi');
  sbIcerik = $('sistemIcerik');
  GORUNURLUK.push(['sistemAc', (b) => b.gezgin === true && b.sistem === true]);
  $('sistemAc').addEventListener('click', () => sbAc(sbPanel.hidden));
  $('sistemKapat').addEventListener('click', () => sbAc(false));
  $('sistemYenile').addEventListener('click', sbOku);
  $('sistemKopyala').addEventListener('click', sbKopyala);
  sbPanel.addEventListener('keydown', (e) => { if (e.key === 'Escape') { e.stopPropagation(); sbAc(false); } });
  return { ac: sbAc };
}
