// Uzak ekranın araç çubuğu: menüler, çubuğu gizleme, bağlantıyı kesme ve pencereyi kapatma,
// yalnız izleme, Android düğmeleri, gerçek boyut ve tam ekran.
import { $, bekle } from './ortak.js';

// "Bağlantıyı kes"ten sonra sunucunun yanıtı en çok bu kadar beklenir; sekme penceresi
// yanıt vermeyen çerçeveyi 4000 ms sonra kendisi kaldırır.
const KES_EN_COK_MS = 3500;

// Kuruluşta atananlar: sayfanın verdikleri ve bu bölümün öğeleri, durumu.
let D = null;
let araclar = null;
let bitir = null;
let gonder = null;
let pencereyiKapat = null;
let sahne = null;
let tarayiciKipi = null;
let video = null;
let gercekBoyut = null;
let gercekBoyutta = null;

// ------------------------------------------------------------------ araç çubuğu ve menüler
function menuleriKapat(haric) {
  for (const m of document.querySelectorAll('.menu')) if (m !== haric) m.hidden = true;
}

// Açılan menü pencerenin içinde kalır: alt kenara sığmayan boy menünün içinde kayar, sağdan
// taşan menü sola kayar.
function menuyuSigdir(menu) {
  menu.style.maxHeight = '';
  menu.style.left = '';
  const r = menu.getBoundingClientRect();
  menu.style.maxHeight = Math.max(60, Math.floor(window.innerHeight - r.top - 6)) + 'px';
  const tasan = r.right - (window.innerWidth - 6);
  if (tasan > 0) menu.style.left = -Math.min(tasan, r.left) + 'px';
}

// Yan paneller ve sohbet üst çubuğun altından başlar (--ust): dar pencerede araç çubuğu satırlara
// bölününce onlar da aşağı iner, gizlenince en üste çıkarlar. Çizim çubuğu sol altta durur,
// aktarımlar listesi onun üstünde (--cizim-payi). Değişince "ustDegisti" olayı: yerini açık
// panellere göre seçenler (sohbet) yeniden ölçer.
function yerleriOlc() {
  const kok = document.documentElement.style;
  const cizim = $('cizimCubugu');
  const pay = (cizim.getClientRects().length ? Math.ceil(cizim.getBoundingClientRect().height) + 6 : 0) + 'px';
  if (kok.getPropertyValue('--cizim-payi') !== pay) kok.setProperty('--cizim-payi', pay);
  const ust = $('ust');
  const alt = (ust.getClientRects().length ? Math.ceil(ust.getBoundingClientRect().bottom) : 0) + 'px';
  if (kok.getPropertyValue('--ust') === alt) return;
  kok.setProperty('--ust', alt);
  document.dispatchEvent(new Event('ustDegisti'));
}

function cubukGoster(goster) {
  document.body.classList.toggle('cubukYok', !goster);
  $('cubukGoster').hidden = goster;
  yerleriOlc();
}

function boyutUygula() {
  if (gercekBoyut && video.videoWidth) {
    video.style.width = video.videoWidth + 'px';
    video.style.height = video.videoHeight + 'px';
  } else {
    video.style.width = '';
    video.style.height = '';
  }
}

export function cubukKur(verilen) {
  ({ D, araclar, bitir, gonder, pencereyiKapat, sahne, tarayiciKipi, video } = verilen);
  for (const d of document.querySelectorAll('.grupDugme')) {
    const menu = $(d.dataset.menu);
    d.addEventListener('click', (e) => {
      e.stopPropagation();
      menuleriKapat(menu);
      menu.hidden = !menu.hidden;
      if (!menu.hidden) menuyuSigdir(menu);
    });
    menu.addEventListener('click', (e) => {
      e.stopPropagation();
      if (e.target instanceof HTMLButtonElement) setTimeout(() => { menu.hidden = true; }, 120);
    });
  }
  const olcer = new ResizeObserver(yerleriOlc);
  olcer.observe($('ust'));
  olcer.observe($('cizimCubugu'));
  yerleriOlc();
  document.addEventListener('click', () => menuleriKapat(null));
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape') menuleriKapat(null); });
  $('cubukGizle').addEventListener('click', () => cubukGoster(false));
  $('cubukGoster').addEventListener('click', () => cubukGoster(true));
  // Pencere, sunucu kesmeyi yanıtlamadan (ya da istek başarısız olmadan) kapanmaz: kalkan çerçeve
  // yoldaki isteği düşürebilir ve karşı bilgisayar bağlantının bittiğini ancak kendisi fark
  // edince anlar. Sunucu yanıt vermezse en çok KES_EN_COK_MS beklenir.
  $('kes').addEventListener('click', () => {
    if (D.bitti) return;
    const kayitSuruyor = Boolean(araclar.kayitSuruyor && araclar.kayitSuruyor());
    bitir('Bağlantıyı kestiniz.', true);
    const enAz = bekle(kayitSuruyor ? 2500 : 400);
    Promise.race([Promise.all([enAz, D.kapatildi]), bekle(KES_EN_COK_MS)]).then(pencereyiKapat);
  });
  $('pencereKapat').addEventListener('click', pencereyiKapat);
  $('yalnizIzle').addEventListener('click', () => {
    D.yalnizIzle = !D.yalnizIzle;
    $('yalnizIzle').textContent = D.yalnizIzle ? 'Kontrol et' : 'Yalnız izle';
    $('yalnizIzle').classList.toggle('acik', D.yalnizIzle);
    sahne.classList.toggle('yalnizIzle', D.yalnizIzle);
  });
  for (const [kimlik, e] of [['androidGeri', 'geri'], ['androidAna', 'ana'], ['androidSon', 'son'], ['androidBildirim', 'bildirim']]) {
    $(kimlik).addEventListener('click', () => gonder({ t: 'android', e }));
  }
  // Gerçek boyut: video resmin kendi piksel boyunu alır, sahne kaydırılır.
  gercekBoyut = false;
  gercekBoyutta = () => gercekBoyut;
  $('gercekBoyut').addEventListener('click', () => {
    gercekBoyut = !gercekBoyut;
    sahne.classList.toggle('gercek', gercekBoyut);
    $('gercekBoyut').textContent = gercekBoyut ? 'Sığdır' : 'Gerçek boyut';
    boyutUygula();
    if (araclar.yerelImleciCiz) araclar.yerelImleciCiz();
  });
  video.addEventListener('resize', boyutUygula);
  // Tam ekran: bütün sayfa; tarayıcıda sistem tuşları da karşıya gitsin diye yakalanır.
  $('tamEkran').addEventListener('click', async () => {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
      return;
    }
    try {
      await document.documentElement.requestFullscreen();
      sahne.focus();
      if (tarayiciKipi && navigator.keyboard && navigator.keyboard.lock) navigator.keyboard.lock().catch(() => {});
    } catch (e) { /* tam ekrana izin verilmedi */ }
  });
  document.addEventListener('fullscreenchange', () => {
    const tam = Boolean(document.fullscreenElement);
    $('tamEkran').textContent = tam ? 'Tam ekrandan çık' : 'Tam ekran';
    cubukGoster(!tam);
    if (!tam && navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
  });
  return { gercekBoyutta };
}
