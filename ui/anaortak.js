// Ana pencere sayfasının bölümlerinin ortak yardımcıları: görünürlük ve metin, komut köprüsü,
// bu cihazın anahtarı ve adı, sunucu adresi, meşgul düğme, panoya kopyalama. Durum tutmazlar.
import { $, apiTabani, hataMetni, oge } from './ortak.js';
import { WINDOWS_UZERINDE } from './kurallar.js';

export const KOPRU_YOK = 'Bu işlem için Brisundal Duzu uygulamasını kullanın.';
export const TARAYICIDA = 'Bu bilgisayarda uzak ekran programın içinde açılamıyor; bağlantı sayfası tarayıcınızda açıldı. Orada giriş yapıp kimliği ve parolayı yazın.';
export const ULASILAMADI = 'Sunucuya ulaşılamadı. İnternet bağlantınızı kontrol edin.';
const AYAR_API = (globalThis.BZ_AYARLAR && globalThis.BZ_AYARLAR.api) || '';
const GELISTIRME = Boolean(globalThis.BZ_AYARLAR && globalThis.BZ_AYARLAR.gelistirme === true);

// Sunucunun API adresi: yerel depodaki sınama adresi (geliştirme yapısında) ya da derlenmiş adres.
export function apiAdresi(yol) {
  return apiTabani(localStorage.getItem('bz-api'), AYAR_API, GELISTIRME) + yol;
}

export function goster(el, acik) { el.hidden = !acik; }

export function yaz(el, metin) { el.textContent = metin == null ? '' : String(metin); }

export function hataYaz(el, metin) {
  yaz(el, metin);
  goster(el, Boolean(metin));
}

// Listeyi sunucunun kayıtlarından yeniden kurar; kayıt yoksa tek satırlık açıklama.
export function listeyiKur(liste, kayitlar, bosMetni, satir) {
  liste.replaceChildren(...(kayitlar.length ? kayitlar.map(satir) : [oge('li', 'soluk', bosMetni)]));
}

// --- Komut köprüsü ---

export function kopruVar() {
  return Boolean(window.__bz && typeof window.__bz.invoke === 'function');
}

export function webrtcVar() {
  return typeof window.RTCPeerConnection === 'function';
}

export async function komut(ad, argumanlar) {
  if (!kopruVar()) throw new Error(KOPRU_YOK);
  if (ad === 'uzak_ac' && !webrtcVar()) {
    await window.__bz.invoke('tarayicida_baglan', {}).catch(() => null);
    throw new Error(TARAYICIDA);
  }
  try {
    return await window.__bz.invoke(ad, argumanlar || {});
  } catch (hata) {
    throw new Error(hataMetni(hata));
  }
}

export function bildir(baslik, metin) {
  komut('bildir', { baslik, metin }).catch(() => null);
}

export function pencereyiOneGetir() {
  for (const ad of ['plugin:window|unminimize', 'plugin:window|show', 'plugin:window|set_focus']) {
    komut(ad, { label: 'main' }).catch(() => null);
  }
}

// --- Bu cihaz ---

export function cihazAnahtari() {
  let anahtar = localStorage.getItem('bz-cihaz');
  if (!anahtar || !/^[0-9a-f]{64}$/.test(anahtar)) {
    anahtar = rastgeleOnaltilik(32);
    localStorage.setItem('bz-cihaz', anahtar);
  }
  return anahtar;
}

export function rastgeleOnaltilik(bayt) {
  const dizi = new Uint8Array(bayt);
  crypto.getRandomValues(dizi);
  return Array.from(dizi, (b) => b.toString(16).padStart(2, '0')).join('');
}

export async function cihazAdi() {
  try {
    const ad = await komut('cihaz_adi');
    return typeof ad === 'string' && ad ? ad : (WINDOWS_UZERINDE ? 'Windows bilgisayar' : 'Linux bilgisayar');
  } catch {
    return 'Tarayıcı';
  }
}

// --- Düğmeler ---

// Düğme istek sürerken kapalıdır ve meşgul yazısını gösterir.
export async function mesgulIken(dugme, yazi, is) {
  const eski = dugme.textContent;
  dugme.disabled = true;
  dugme.textContent = yazi;
  try {
    return await is();
  } finally {
    dugme.disabled = false;
    dugme.textContent = eski;
  }
}

export function dugmeOgesi(sinif, metin, tiklaninca) {
  const dugme = oge('button', sinif, metin);
  dugme.type = 'button';
  dugme.addEventListener('click', tiklaninca);
  return dugme;
}

// --- Panoya kopyalama ---

export async function panoyaYaz(metin) {
  try {
    await navigator.clipboard.writeText(metin);
    return true;
  } catch {
    const alan = document.createElement('textarea');
    alan.value = metin;
    alan.setAttribute('readonly', '');
    alan.className = 'gizli-alan';
    document.body.appendChild(alan);
    alan.select();
    let tamam = false;
    try { tamam = document.execCommand('copy'); } catch { tamam = false; }
    alan.remove();
    return tamam;
  }
}

// Düğme 1500 ms boyunca "✓" ya da "Kopyalandı" gösterir, sonra eski içeriğine (simgesine) döner.
export function kopyalandiGoster(dugme, yazi) {
  if (!dugme.kopyaIcerigi) dugme.kopyaIcerigi = Array.from(dugme.childNodes);
  clearTimeout(dugme.kopyaZamani);
  dugme.textContent = yazi;
  dugme.kopyaZamani = setTimeout(() => {
    dugme.replaceChildren(...dugme.kopyaIcerigi);
    dugme.kopyaIcerigi = null;
  }, 1500);
}

export async function kopyala(dugme, metin, yazi) {
  if (await panoyaYaz(metin)) kopyalandiGoster(dugme, yazi);
}

// Ekran görüntüsü alan sınamalar ilk gerçek içerik çizilince bu işarete bakar.
export function boyandiIsaretle() {
  requestAnimationFrame(() => requestAnimationFrame(() => {
    document.documentElement.dataset.boyandi = '1';
  }));
}
