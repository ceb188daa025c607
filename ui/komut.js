// Uzak ekranın komut satırı: karşı bilgisayarda PowerShell ya da sh komutları "gezgin" kanalından,
// her biri ayrı ve en çok 60 sn; klasör komuttan komuta taşınır, ↑ ↓ önceki komutları getirir.
// Çıktı yalnız metin olarak yazılır.
import { $, ondalik, oge } from './ortak.js';

const KS_NOT = 'Karşı bilgisayarda PowerShell komutları çalıştırın. Örnek: ipconfig · Get-Service spooler · Restart-Service spooler · winget upgrade';
const KS_NOT_LINUX = 'Karşı bilgisayarda kabuk (sh) komutları çalıştırın. Örnek: ip addr · systemctl status cups · df -h · journalctl -p err -b';
const GECMIS_EN_COK = 100;

// İstem karşı bilgisayarın kabuğuyla: PowerShell'de "PS ~>", sh'ta "~ $".
export function istemMetni(linux, klasor, yonetici) {
  const k = klasor || '~';
  if (linux) return k + (yonetici ? ' [Yönetici] #' : ' $');
  return 'PS ' + k + (yonetici ? ' [Yönetici]' : '') + '>';
}

// Bitmiş bir komutun alt satırı: sonuç ve süre.
export function sonucMetni(y) {
  const sonuc = y.zaman_asimi === true ? 'Durduruldu' : y.kod === 0 ? '✓ Bitti' : 'Çıkış kodu ' + y.kod;
  const sn = typeof y.sure_ms === 'number' ? y.sure_ms / 1000 : 0;
  return sonuc + ' · ' + ondalik(sn) + ' sn';
}

// Önceki komutlar: arka arkaya aynısı bir kez, en çok GECMIS_EN_COK; imleç yeni bir komutla sona
// (boş satıra) döner.
export class KomutGecmisi {
  constructor() { this.liste = []; this.imlec = 0; }
  ekle(komut) {
    if (this.liste[this.liste.length - 1] !== komut) {
      this.liste.push(komut);
      if (this.liste.length > GECMIS_EN_COK) this.liste.shift();
    }
    this.imlec = this.liste.length;
  }
  // yon -1 (↑) ya da +1 (↓); girdiye konacak metni verir, geçmiş boşsa null.
  git(yon) {
    if (this.liste.length === 0) return null;
    this.imlec = Math.max(0, Math.min(this.liste.length, this.imlec + yon));
    return this.imlec < this.liste.length ? this.liste[this.imlec] : '';
  }
}

// Kuruluşta atananlar: sayfanın verdikleri ve bu panelin öğeleri, durumu.
let araclar = null;
let GORUNURLUK = null;
let gezginIstek = null;
let karsiLinux = null;
let panelAcKapa = null;
let KS = null;
let gecmis = null;
let ksPanel = null;
let ksCikti = null;
let ksGirdi = null;
let ksAlt = null;

function ksIstem() { $('komutIstem').textContent = istemMetni(karsiLinux(), KS.klasor, false); }

function ksYaz(metin, sinif) {
  const parca = oge('span', sinif || '', metin.endsWith('\n') ? metin : metin + '\n');
  ksCikti.appendChild(parca);
  while (ksCikti.childNodes.length > 400) ksCikti.removeChild(ksCikti.firstChild);
  ksCikti.scrollTop = ksCikti.scrollHeight;
}

function ksTemizle() { ksCikti.textContent = ''; }

// Komutu karşıda çalıştırır, çıktısını ve sonucunu yazar, yanıtı verir. Sürerken girdi kapalıdır.
async function calistir(komutMetni, klasor, yonetici) {
  KS.calisiyor = true;
  ksGirdi.disabled = true;
  ksAlt.textContent = 'Çalışıyor…';
  let y;
  try {
    y = await gezginIstek({ t: 'komut', komut: komutMetni, klasor, yonetici });
  } finally {
    KS.calisiyor = false;
    ksGirdi.disabled = false;
  }
  if (y.t !== 'komut') {
    ksYaz(typeof y.ileti === 'string' && y.ileti ? y.ileti : 'Çalıştırılamadı.', 'hata');
    ksAlt.textContent = '';
    return y;
  }
  if (typeof y.cikti === 'string' && y.cikti !== '') ksYaz(y.cikti);
  if (y.kesildi === true) ksYaz('(çıktı 256 KB’ta kesildi)', 'not');
  if (y.zaman_asimi === true) ksYaz('(60 sn içinde bitmedi, durduruldu)', 'not');
  ksAlt.textContent = sonucMetni(y);
  return y;
}

async function ksCalistir() {
  const girdi = ksGirdi.value;
  if (KS.calisiyor || girdi.trim() === '') return;
  const komutMetni = girdi.trim();
  ksGirdi.value = '';
  if (/^(cls|clear)$/i.test(komutMetni)) { ksTemizle(); return; }
  KS.ilkKomut = false;
  const yonetici = !$('komutYoneticiSecim').hidden && $('komutYonetici').checked;
  ksYaz(istemMetni(karsiLinux(), KS.klasor, yonetici) + ' ' + girdi, 'yanki');
  gecmis.ekle(girdi);
  try {
    const y = await calistir(girdi, KS.klasor, yonetici);
    if (y.t === 'komut') {
      if (typeof y.klasor === 'string' && y.klasor !== '') KS.klasor = y.klasor;
      ksIstem();
    }
  } finally {
    if (!ksPanel.hidden) ksGirdi.focus();
  }
}

function ksAc(ac) {
  panelAcKapa(ksPanel, ac);
  if (!ac) return;
  ksIstem();
  if (!ksCikti.firstChild) ksYaz(karsiLinux() ? KS_NOT_LINUX : KS_NOT, 'not');
  if (KS.ilkKomut) ksAlt.textContent = 'Her komut ayrı çalışır, en çok 60 sn. ↑ ↓ önceki komutlar.';
  ksGirdi.focus();
}

export function komutKur(verilen) {
  ({ araclar, GORUNURLUK, gezginIstek, karsiLinux, panelAcKapa } = verilen);
  KS = { klasor: '', calisiyor: false, ilkKomut: true };
  gecmis = new KomutGecmisi();
  ksPanel = $('komutPanel');
  ksCikti = $('komutCikti');
  ksGirdi = $('komutGirdi');
  ksAlt = $('komutAlt');
  araclar.bilgide.push(() => {
    const ad = 'Komut satırı (' + (karsiLinux() ? 'sh' : 'PowerShell') + ')';
    $('komutAc').title = ad;
    ksPanel.setAttribute('aria-label', ad);
    $('komutBaslik').textContent = ad;
  });
  GORUNURLUK.push(['komutAc', (b, kayit) => b.gezgin === true && b.komut === true && Boolean(kayit && kayit.cihaz === true)]);
  GORUNURLUK.push(['komutYoneticiSecim', (b) => b.vurire === true]);
  ksGirdi.addEventListener('keydown', (e) => {
    e.stopPropagation();
    if (e.key === 'Enter') {
      e.preventDefault();
      ksCalistir();
    } else if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
      e.preventDefault();
      const metin = gecmis.git(e.key === 'ArrowUp' ? -1 : 1);
      if (metin !== null) ksGirdi.value = metin;
    } else if (e.key === 'Escape') {
      e.preventDefault();
      ksAc(false);
    }
  });
  $('komutAc').addEventListener('click', () => ksAc(ksPanel.hidden));
  $('komutKapat').addEventListener('click', () => ksAc(false));
  $('komutTemizle').addEventListener('click', ksTemizle);
  return { ac: ksAc, yaz: ksYaz, calistir };
}
