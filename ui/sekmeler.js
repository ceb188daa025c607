// Sekmeli uzak ekran penceresi: her bağlantı kendi çerçevesinde (uzak.html) ve kendi eş
// bağlantısıyla bir sekmedir. Program sekmeleri __bzSekmeKuyruk ve __bzSekmeEkle ile ekler;
// çerçeveler komutları bu belgenin köprüsüyle (__bzSekme.kopru) yapar. Modül olarak yüklenir: adları
// bu dosyada kalır, pencereye yalnız __bz… adları konur.
const KAPANMA_BEKLEME_MS = 4000;
const serit = document.getElementById('serit');
const cerceveler = document.getElementById('cerceveler');
const kopru = window.__bz || null;

const sekmeler = [];  // eklenme sırasıyla
let sayac = 0;
let etkin = '';
let kapaniyor = false;  // son sekme kapandı, pencere kapanıyor

const kirp = (metin, en) => Array.from(metin).slice(0, en).join('');
const bul = (no) => sekmeler.find((s) => s.no === no) || null;

function boyandi() {
  requestAnimationFrame(() => requestAnimationFrame(() => {
    document.documentElement.dataset.boyandi = '1';
  }));
}

function basligiCiz() {
  const s = bul(etkin);
  const digerleri = sekmeler.length - 1;
  document.title = s ? s.baslik + (digerleri > 0 ? ' (+' + digerleri + ')' : '') : 'Uzak ekran';
  serit.hidden = sekmeler.length < 2;
  for (const k of sekmeler) k.dugme.classList.toggle('etkin', k.no === etkin);
}

function sec(no) {
  const s = bul(no);
  if (!s) return;
  etkin = no;
  for (const k of sekmeler) {
    const bu = k === s;
    k.cerceve.classList.toggle('arkada', !bu);
    k.cerceve.tabIndex = bu ? 0 : -1;
  }
  basligiCiz();
  odakla(s);
}

// Yüklüyse çerçeveye ve içindeki görüntü alanına odak verir.
function odakla(s) {
  try {
    const belge = s.cerceve.contentDocument;
    if (!belge || belge.readyState !== 'complete') return;
    s.cerceve.focus();
    const sahne = belge.getElementById('sahne');
    if (sahne) sahne.focus();
  } catch (e) { /* çerçeveye ulaşılamadı */ }
}

function ekle(tutamac, baslik) {
  if (typeof tutamac !== 'string' || !/^[a-f0-9]{16,64}$/.test(tutamac)) return;
  sayac += 1;
  const no = 's' + sayac;
  const ad = kirp(typeof baslik === 'string' && baslik ? baslik : 'Uzak bilgisayar', 60);

  const cerceve = document.createElement('iframe');
  cerceve.title = ad;
  cerceve.allow = 'fullscreen; microphone; autoplay; clipboard-read; clipboard-write';
  cerceve.allowFullscreen = true;
  cerceve.src = 'uzak.html#o=' + tutamac + '&s=' + no;

  const dugme = document.createElement('div');
  dugme.className = 'sekme';
  dugme.title = ad;
  dugme.setAttribute('role', 'tab');
  const nokta = document.createElement('span');
  nokta.className = 'nokta';
  const yazi = document.createElement('span');
  yazi.className = 'ad';
  yazi.textContent = ad;
  const rozet = document.createElement('span');
  rozet.className = 'rozet';
  rozet.hidden = true;
  const kapat = document.createElement('span');
  kapat.className = 'kapat';
  kapat.textContent = '×';
  kapat.title = 'Bu bağlantıyı kapat';
  dugme.append(nokta, yazi, rozet, kapat);

  const s = { no, cerceve, dugme, yazi, nokta, rozet, baslik: ad, kapaniyor: false };
  sekmeler.push(s);
  dugme.addEventListener('click', (e) => {
    if (e.target === kapat) kapatIste(s); else sec(no);
  });
  dugme.addEventListener('mousedown', (e) => { if (e.button === 1) e.preventDefault(); });
  dugme.addEventListener('auxclick', (e) => { if (e.button === 1) kapatIste(s); });
  cerceve.addEventListener('load', () => { if (etkin === no) odakla(s); });

  serit.appendChild(dugme);
  cerceveler.appendChild(cerceve);
  sec(no);
}

// Bağlantı canlıysa çerçevenin "Bağlantıyı kes" düğmesine basılır (sunucuya söylenir, kayıt
// son parçasını yazar) ve sekme 4 sn sonra, çerçeve yanıt vermese de kapanır.
function kapatIste(s) {
  if (!sekmeler.includes(s) || s.kapaniyor) return;
  s.kapaniyor = true;
  let canli = false;
  let belge = null;
  try {
    const w = s.cerceve.contentWindow;
    canli = Boolean(w && typeof w.__bzKesilebilir === 'function' && w.__bzKesilebilir());
    belge = s.cerceve.contentDocument;
  } catch (e) {
    canli = false;
  }
  if (!canli) {
    kapat(s);
    return;
  }
  try {
    const kes = belge && belge.getElementById('kes');
    if (kes) kes.click();
  } catch (e) { /* çerçeve yanıt vermiyor; süre dolunca kapanır */ }
  setTimeout(() => kapat(s), KAPANMA_BEKLEME_MS);
}

function kapat(s) {
  const sira = sekmeler.indexOf(s);
  if (sira < 0) return;
  sekmeler.splice(sira, 1);
  s.dugme.remove();
  s.cerceve.remove();
  if (sekmeler.length === 0) {
    kapaniyor = true;
    etkin = '';
    basligiCiz();
    if (kopru) kopru.invoke('uzak_kapat', {}).catch(() => window.close());
    else window.close();
    return;
  }
  if (kopru) kopru.invoke('uzak_kapat', { sekme: s.no }).catch(() => {});
  if (etkin === s.no) sec(sekmeler[sekmeler.length - 1].no);
  else basligiCiz();
}

window.__bzSekme = {
  kopru,
  kapat(no) {
    const s = bul(no);
    if (s) kapat(s);
  },
  durum(no, metin) {
    const s = bul(no);
    if (!s) return;
    const m = String(metin);
    const sinif = m === 'Bağlı' ? 'bagli' : m.includes('bitti') || m.includes('değil') ? 'bitti' : '';
    s.nokta.className = 'nokta' + (sinif ? ' ' + sinif : '');
  },
  baslik(no, baslik) {
    const s = bul(no);
    if (!s || typeof baslik !== 'string' || !baslik) return;
    s.baslik = kirp(baslik, 60);
    s.yazi.textContent = s.baslik;
    s.dugme.title = s.baslik;
    s.cerceve.title = s.baslik;
    basligiCiz();
  },
  rozet(no, sayi) {
    const s = bul(no);
    if (!s) return;
    const n = Math.floor(Number(sayi));
    s.rozet.hidden = !(n > 0);
    s.rozet.textContent = n > 99 ? '99+' : String(n > 0 ? n : 0);
  },
};

// Sayfa başlarken bekleyen her çift bir sekme olur; sonra gelenleri program doğrudan ekletir.
const kuyruk = Array.isArray(window.__bzSekmeKuyruk) ? window.__bzSekmeKuyruk.splice(0) : [];
window.__bzSekmeKuyruk = [];
for (const x of kuyruk) if (Array.isArray(x)) ekle(x[0], x[1]);
// Kapanmakta olan pencere sekme almaz (false): program sekmeyi başka bir pencerede açar.
window.__bzSekmeEkle = function (tutamac, baslik) {
  if (kapaniyor) return false;
  ekle(tutamac, baslik);
  return true;
};
basligiCiz();
boyandi();
