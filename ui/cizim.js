// Uzak ekranın çizim aracı: görüntünün üstüne çizilen çizgiler karşının ekranında da görünür
// ("ciz", "ciz_sil", "ciz_kapat").
import { $ } from './ortak.js';

const CIZIM_RENKLERI = ['#e61e28', '#fac800', '#14be5a', '#1e78ff'];
const CIZGI_EN_COK = 300;
const CIZGI_SAYI_EN_COK = 20000;
export const ILETI_SAYI_EN_COK = 400;

// Ekrandaki bir noktanın resimdeki yeri (0–1); resmin dışındaki nokta düşer (null), koordinatlar
// 4 ondalığa yuvarlanır. alan: { sol, ust, w, h }.
export function cizimNoktasi(alan, istemciX, istemciY) {
  if (!(alan.w > 0 && alan.h > 0)) return null;
  const x = (istemciX - alan.sol) / alan.w;
  const y = (istemciY - alan.ust) / alan.h;
  if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1)) return null;
  return [Math.round(x * 10000) / 10000, Math.round(y * 10000) / 10000];
}

// Bir çizginin bekleyen sayıları, en çok ILETI_SAYI_EN_COK sayılık "ciz" iletileriyle; her ileti
// çizginin numarası ve rengiyle.
export function cizIletileri(cizgi, sayilar) {
  const iletiler = [];
  for (let i = 0; i < sayilar.length; i += ILETI_SAYI_EN_COK) {
    iletiler.push({ t: 'ciz', id: cizgi.id, r: cizgi.r, p: sayilar.slice(i, i + ILETI_SAYI_EN_COK) });
  }
  return iletiler;
}

// Kuruluşta atananlar: sayfanın verdikleri ve bu panelin öğeleri, durumu.
let D = null;
let araclar = null;
let GORUNURLUK = null;
let sahne = null;
let video = null;
let gonder = null;
let resimAlani = null;
let tuval = null;
let C = null;

function tuvaliCiz() {
  if (!C.acik) return;
  const oran = window.devicePixelRatio || 1;
  const w = sahne.clientWidth;
  const h = sahne.clientHeight;
  tuval.style.left = sahne.scrollLeft + 'px';
  tuval.style.top = sahne.scrollTop + 'px';
  tuval.style.width = w + 'px';
  tuval.style.height = h + 'px';
  if (tuval.width !== Math.round(w * oran)) tuval.width = Math.round(w * oran);
  if (tuval.height !== Math.round(h * oran)) tuval.height = Math.round(h * oran);
  const g = tuval.getContext('2d');
  g.setTransform(oran, 0, 0, oran, 0, 0);
  g.clearRect(0, 0, w, h);
  const a = resimAlani();
  const s = sahne.getBoundingClientRect();
  const sol = a.sol - s.left;
  const ust = a.ust - s.top;
  g.lineCap = 'round';
  g.lineJoin = 'round';
  g.lineWidth = Math.max(3, a.h / 220);
  for (const c of C.cizgiler) {
    if (c.p.length < 2) continue;
    g.strokeStyle = CIZIM_RENKLERI[c.r];
    g.beginPath();
    const x0 = sol + c.p[0] * a.w;
    const y0 = ust + c.p[1] * a.h;
    g.moveTo(x0, y0);
    g.lineTo(x0 + 0.1, y0);
    for (let i = 2; i < c.p.length; i += 2) g.lineTo(sol + c.p[i] * a.w, ust + c.p[i + 1] * a.h);
    g.stroke();
  }
}

// Bekleyen noktalar en çok 400 sayılık "ciz" iletileriyle, hepsi çizginin numarası ve rengiyle.
function bekleyeniYolla() {
  clearTimeout(C.zaman);
  C.zaman = null;
  const c = C.bekleyenCizgi;
  if (c) for (const ileti of cizIletileri(c, C.bekleyen)) gonder(ileti);
  C.bekleyen = [];
}

function noktaEkle(e) {
  const c = C.simdiki;
  if (!c || c.p.length >= CIZGI_SAYI_EN_COK) return;
  const n = cizimNoktasi(resimAlani(), e.clientX, e.clientY);
  if (!n) return;
  c.p.push(n[0], n[1]);
  C.bekleyenCizgi = c;
  C.bekleyen.push(n[0], n[1]);
  if (!C.zaman) C.zaman = setTimeout(bekleyeniYolla, 40);
  tuvaliCiz();
}

function cizgiyiBitir() {
  const c = C.simdiki;
  if (!c) return;
  bekleyeniYolla();
  C.simdiki = null;
  if (c.p.length === 0) C.cizgiler = C.cizgiler.filter((x) => x !== c);
}

function cizimAc() {
  if (C.acik || D.bitti) return;
  C.acik = true;
  tuval.hidden = false;
  $('cizimCubugu').hidden = false;
  $('cizDugme').classList.add('acik');
  tuvaliCiz();
}

function cizimKapat(haberVer) {
  if (!C.acik) return;
  cizgiyiBitir();
  C.cizgiler = [];
  C.acik = false;
  tuval.hidden = true;
  $('cizimCubugu').hidden = true;
  $('cizDugme').classList.remove('acik');
  if (haberVer) {
    gonder({ t: 'ciz_kapat' });
    sahne.focus();
  }
}

function renkSec(r) {
  C.renk = r;
  for (const d of document.querySelectorAll('#cizimCubugu .renk')) {
    d.classList.toggle('secili', Number(d.dataset.renk) === r);
  }
}

export function cizimKur(verilen) {
  ({ D, araclar, GORUNURLUK, sahne, video, gonder, resimAlani } = verilen);
  tuval = $('cizimTuvali');
  C = { acik: false, renk: 0, sayac: 0, cizgiler: [], simdiki: null, bekleyen: [], zaman: null };
  tuval.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    e.stopPropagation();
    if (e.button !== 0 || D.bitti) return;
    cizgiyiBitir();
    if (C.cizgiler.length >= CIZGI_EN_COK) C.cizgiler.shift();
    C.sayac++;
    C.simdiki = { id: C.sayac, r: C.renk, p: [] };
    C.cizgiler.push(C.simdiki);
    try { tuval.setPointerCapture(e.pointerId); } catch (hata) { /* işaretçi çoktan gitti */ }
    noktaEkle(e);
  });
  tuval.addEventListener('pointermove', (e) => {
    e.stopPropagation();
    if (!C.simdiki) return;
    const olaylar = typeof e.getCoalescedEvents === 'function' ? e.getCoalescedEvents() : [];
    for (const o of olaylar.length ? olaylar : [e]) noktaEkle(o);
  });
  for (const olay of ['pointerup', 'pointercancel', 'lostpointercapture']) {
    tuval.addEventListener(olay, (e) => {
      e.stopPropagation();
      cizgiyiBitir();
      tuvaliCiz();
    });
  }
  // Çizerken fare ve dokunma karşıya gitmez.
  for (const olay of ['mousedown', 'mouseup', 'mousemove', 'click', 'dblclick', 'wheel', 'touchstart', 'touchmove', 'touchend', 'touchcancel']) {
    tuval.addEventListener(olay, (e) => { e.stopPropagation(); if (olay !== 'wheel') e.preventDefault(); }, { passive: false });
  }
  for (const d of document.querySelectorAll('#cizimCubugu .renk')) {
    d.addEventListener('click', () => renkSec(Number(d.dataset.renk)));
  }
  renkSec(0);
  $('cizDugme').addEventListener('click', () => { if (C.acik) cizimKapat(true); else cizimAc(); });
  $('cizimTemizle').addEventListener('click', () => {
    cizgiyiBitir();
    C.cizgiler = [];
    tuvaliCiz();
    gonder({ t: 'ciz_sil' });
  });
  $('cizimBitir').addEventListener('click', () => cizimKapat(true));
  window.addEventListener('resize', tuvaliCiz);
  sahne.addEventListener('scroll', tuvaliCiz);
  video.addEventListener('resize', tuvaliCiz);
  araclar.bitisteDurdur.push(() => cizimKapat(false));
  GORUNURLUK.push(['cizDugme', (b) => b.ciz === true]);
}
