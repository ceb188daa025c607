// Uzak ekranın çerçevesi: başlık, durum yazısı ve noktası, görüntünün üstündeki uyarı, perde;
// geçici, kalıcı ve düğmeli bildirimler; yerel depoya yazma.
import { $ } from './ortak.js';

// Kuruluşta atananlar: sayfanın verdikleri ve bu bölümün öğeleri, durumu.
let kap = null;
let bildirimAlani = null;
let kaliciNotlar = null;

function durumYaz(metin) {
  $('durum').textContent = metin;
  kap('durum', metin);
}

// Başlıktaki nokta: ölçüm yolu bilinince renklenir; bağlantı zayıflayınca, koparken ve
// bittiğinde ölçümün eski rengi kalmaz.
function noktaYaz(sinif, ipucu) {
  const nokta = $('nokta');
  nokta.className = sinif ? 'nokta ' + sinif : 'nokta';
  nokta.title = ipucu;
  nokta.hidden = false;
}

// Görüntünün üstündeki uyarı: görüntü donmuşken "Bağlı" yazısına güvenilmesin.
function kopukluk(metin) {
  const u = $('kopukluk');
  u.textContent = metin || '';
  u.hidden = !metin;
}

function perde(metin) {
  if (metin) {
    $('perdeMetni').textContent = metin;
    $('perde').hidden = false;
  } else {
    $('perde').hidden = true;
  }
}

function basligiKoy(metin) {
  $('baslik').textContent = metin;
  document.title = metin;
  kap('baslik', metin);
}

function bildir(metin, sureMs = 10000) {
  const oge = document.createElement('div');
  oge.className = 'bildirim';
  oge.textContent = metin;
  bildirimAlani.appendChild(oge);
  while (bildirimAlani.childElementCount > 4) bildirimAlani.firstElementChild.remove();
  setTimeout(() => oge.remove(), sureMs);
}

function boyandi() {
  requestAnimationFrame(() => requestAnimationFrame(() => {
    document.documentElement.dataset.boyandi = '1';
  }));
}

// Kimlik üçer rakamlık öbeklerle: "123456789" → "123 456 789".
export function kimlikYaz(kimlik) {
  return String(kimlik).replace(/(\d{3})(?=\d)/g, '$1 ');
}

// ------------------------------------------------------------------ yerel depo, kalıcı ve düğmeli bildirimler
function yerelYaz(ad, deger) {
  try { localStorage.setItem(ad, deger); } catch (e) { /* yerel depo yok */ }
}

function kaliciNot(anahtar, metin) {
  const eski = kaliciNotlar.get(anahtar);
  if (!metin) {
    if (eski) eski.remove();
    kaliciNotlar.delete(anahtar);
    return;
  }
  const oge = eski || document.createElement('div');
  oge.className = 'bildirim';
  oge.textContent = metin;
  if (!eski) $('kaliciNotlar').appendChild(oge);
  kaliciNotlar.set(anahtar, oge);
}

function bildirDugmeli(metin, dugmeMetni, is) {
  const oge = document.createElement('div');
  oge.className = 'bildirim';
  oge.appendChild(document.createTextNode(metin));
  const d = document.createElement('button');
  d.type = 'button';
  d.textContent = dugmeMetni;
  d.addEventListener('click', is);
  oge.appendChild(d);
  bildirimAlani.appendChild(oge);
  while (bildirimAlani.childElementCount > 4) bildirimAlani.firstElementChild.remove();
  setTimeout(() => oge.remove(), 30000);
}

export function cerceveKur(verilen) {
  ({ kap } = verilen);
  bildirimAlani = $('bildirimler');
  // Kalıcı not: aynı anahtarla yenisi eskisinin yerini alır, boş metin kaldırır.
  kaliciNotlar = new Map();
  return { durumYaz, noktaYaz, kopukluk, perde, basligiKoy, bildir, boyandi, kimlikYaz, yerelYaz, kaliciNot, bildirDugmeli };
}
