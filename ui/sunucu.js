// Ana pencerenin sunucu isteği: JSON gövde, oturumluysa hesabın anahtarı; sunucuya ulaşılıp
// ulaşılamadığı her istekte bildirilir, oturumlu istekte 401 oturumu bu cihazda kapatır.
import { apiAdresi, ULASILAMADI } from './anaortak.js';

//   hesap         — { anahtar } (her istekte okunur)
//   erisimDegisti — (ulasildi) sunucuya ulaşılıp ulaşılamadığı
//   oturumDustu   — () sunucu oturumu tanımadı (401)
// Dönen: api(yol, govde, oturumlu); govde null ise GET.
export function sunucuKur({ hesap, erisimDegisti, oturumDustu }) {
  async function api(yol, govde, oturumlu) {
    const adres = apiAdresi(yol);
    const secenekler = { method: govde == null ? 'GET' : 'POST', headers: {} };
    if (govde != null) {
      secenekler.headers['Content-Type'] = 'application/json';
      secenekler.body = JSON.stringify(govde);
    }
    if (oturumlu && hesap.anahtar) secenekler.headers.Authorization = 'Bearer ' + hesap.anahtar;
    let yanit;
    try {
      yanit = await fetch(adres, secenekler);
    } catch {
      erisimDegisti(false);
      throw new Error(ULASILAMADI);
    }
    erisimDegisti(true);
    let veri;
    try { veri = await yanit.json(); } catch { veri = {}; }
    if (!veri || typeof veri !== 'object' || Array.isArray(veri)) veri = {};
    if (yanit.status === 401 && oturumlu) oturumDustu();
    if (!yanit.ok) {
      throw new Error(typeof veri.hata === 'string' && veri.hata ? veri.hata : 'Beklenmeyen hata.');
    }
    return veri;
  }

  return api;
}
