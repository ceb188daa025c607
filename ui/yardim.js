// Ana pencerenin yardım isteği kartı: bu bilgisayar bir hesabın listesindeyse kullanıcı yöneticisinden
// yardım ister; istek kapanana ya da yönetici bağlanana kadar durumu gösterilir.
import { $, hataMetni } from './ortak.js';
import { yardimYasi } from './kurallar.js';
import { goster, hataYaz, komut, kopruVar, yaz } from './anaortak.js';

let yardim = null;

function yardimiCiz() {
  const var_ = Boolean(yardim && yardim.var === true);
  goster($('yardimKarti'), var_);
  if (!var_) return;
  yaz($('yardimBilgisayar'), yardim.bilgisayar ? '· ' + yardim.bilgisayar : '');
  const acik = yardim.acik === true;
  goster($('yardimFormu'), !acik);
  goster($('yardimAcik'), acik);
  if (acik) {
    yaz($('yardimYas'), '(' + yardimYasi(yardim.zaman, Date.now()) + ') Yöneticiniz uygun olduğunda bağlanacak; bağlanınca ekranda haber verilir.');
    yaz($('yardimIcerik'), (yardim.ad || '') + ': ' + (yardim.metin || ''));
  }
  const kapandi = !acik && (yardim.durum === 'baglanildi' || yardim.durum === 'kapatildi');
  goster($('yardimKapandi'), kapandi);
  yaz($('yardimKapandi'), yardim.durum === 'baglanildi' ? '✓ Yöneticiniz bilgisayarınıza bağlandı.'
    : kapandi ? '✓ Yardım isteğiniz yöneticiniz tarafından kapatıldı.' : '');
}

async function yardimiOku() {
  if (!kopruVar()) return;
  try {
    const d = await komut('yardim_durum');
    if (d && typeof d === 'object') yardim = d;
  } catch {
    return;  // okunamayınca son durum kalır
  }
  yardimiCiz();
}

async function yardimIste(olay) {
  olay.preventDefault();
  const metin = $('yardimMetni').value.trim();
  hataYaz($('yardimHata'), '');
  if (!metin) {
    hataYaz($('yardimHata'), 'Ne için yardım istediğinizi kısaca yazın.');
    return;
  }
  try {
    yardim = await komut('yardim_iste', { metin, ad: $('yardimAd').value.trim() });
    $('yardimMetni').value = '';
    yardimiCiz();
  } catch (hata) {
    hataYaz($('yardimHata'), hataMetni(hata));
  }
}

async function yardimIptal() {
  hataYaz($('yardimHata'), '');
  try {
    yardim = await komut('yardim_iptal');
    yardimiCiz();
  } catch (hata) {
    hataYaz($('yardimHata'), hataMetni(hata));
  }
}

// Kartın düğmelerini bağlar; yardimiOku durumu programdan yeniden okur.
export function yardimKur() {
  $('yardimFormu').addEventListener('submit', yardimIste);
  $('yardimIptal').addEventListener('click', yardimIptal);
  return { yardimiOku };
}
