// Ana pencerede teknisyenin son bağlantıları (en çok altı) ve notları; süren bir bağlantı
// varken liste kendiliğinden yeniden okunur.
import { $, hataMetni, oge } from './ortak.js';
import { gecmisDurumu, kimlikGrupla, tarihMetni } from './kurallar.js';
import { dugmeOgesi, hataYaz, listeyiKur } from './anaortak.js';

// Sayfanın verdikleri (gecmisKur atar).
let hesap = null;
let api = null;
let sor = null;

let gecmisSirasi = 0;
// Süren bir bağlantının satırı, bağlantı bitince kendiliğinden güncellensin diye liste o
// satır durdukça yeniden okunur.
const GECMIS_YENILE_MS = 5000;
let gecmisZamani = null;

async function gecmisiYukle() {
  const sira = ++gecmisSirasi;
  clearTimeout(gecmisZamani);
  gecmisZamani = null;
  const liste = $('gecmisListesi');
  const hata = $('gecmisHata');
  if (!hesap.bilgi) {
    liste.replaceChildren();
    hataYaz(hata, '');
    return;
  }
  let yanit;
  try {
    yanit = await api('/gecmis', null, true);
  } catch (h) {
    if (sira !== gecmisSirasi) return;
    liste.replaceChildren(oge('li', 'hata', hataMetni(h)));
    return;
  }
  if (sira !== gecmisSirasi) return;
  hataYaz(hata, '');
  const kayitlar = Array.isArray(yanit.gecmis) ? yanit.gecmis.slice(0, 6) : [];
  listeyiKur(liste, kayitlar, 'Henüz bağlantı yok.', gecmisSatiri);
  if (kayitlar.some((k) => k && k.durum === 'bagli')) {
    gecmisZamani = setTimeout(gecmisiYukle, GECMIS_YENILE_MS);
  }
}

function gecmisSatiri(k) {
  const bilgisayar = k.tur === 'bilgisayar';
  const grupluKimlik = kimlikGrupla(k.kimlik);
  const ad = bilgisayar ? (k.ad ? String(k.ad) : grupluKimlik) : 'Kimlik ' + grupluKimlik;
  const ust = bilgisayar ? oge('div', 'gecmis-baslik', null)
    : dugmeOgesi('gecmis-baslik', null, () => {
      $('uzakKimlik').value = grupluKimlik;
      $('uzakParola').value = '';
      $('uzakParola').focus();
    });
  if (!bilgisayar) ust.title = 'Kimliği yukarıya yaz';
  ust.append(oge('strong', '', ad), ' ', oge('span', 'gecmis-durum', gecmisDurumu(k.durum)), ' ',
    oge('span', 'soluk', tarihMetni(k.zaman) + (bilgisayar ? ' · Bilgisayarlarım' : '')));
  const li = oge('li', 'gecmis-satiri', null);
  li.appendChild(ust);
  if (k.not) li.appendChild(oge('p', 'gecmis-not', k.not));
  if (k.not_yazilir === true) {
    li.appendChild(dugmeOgesi('yazi-dugme', k.not ? 'Düzenle' : 'Not ekle', () => notYaz(k, ad)));
  }
  return li;
}


async function notYaz(k, ad) {
  const not = await sor('Bağlantı notu (' + ad + '): ne yapıldı?', k.not ? String(k.not) : '', 'Kaydet');
  if (not === null) return;
  try {
    await api('/gecmis/not', { no: k.no, not }, true);
    hataYaz($('gecmisHata'), '');
  } catch (h) {
    hataYaz($('gecmisHata'), hataMetni(h));
    return;
  }
  gecmisiYukle();
}

//   hesap    — { bilgi } (girişli değilse liste boştur)
//   api, sor — sunucu isteği, sayfa içi soru
export function gecmisKur(sayfa) {
  ({ hesap, api, sor } = sayfa);
  return { gecmisiYukle };
}
