// Bilgisayarlarım'ın başındaki "bu bilgisayar" kutusu: listeye ekleme ve çıkarma, uzaktan erişim,
// makine hizmeti Vurire'nin kurulması ve kaldırılması.
import { $, hataMetni } from './ortak.js';
import { WINDOWS_UZERINDE } from './kurallar.js';
import { goster, hataYaz, komut, kopruVar, yaz } from './anaortak.js';

// Sayfanın verdikleri (buBilgisayarKur atar).
let hesap = null;
let api = null;
let sor = null;
let listeHatasi = null;
let bilgisayarlarimiYukle = null;

async function buBilgisayariOku() {
  const kutu = $('buBilgisayar');
  goster(kutu, Boolean(hesap.bilgi));
  if (!hesap.bilgi) return;
  let cihaz = null;
  let vurire = null;
  try { cihaz = await komut('cihaz_durum'); } catch { cihaz = null; }
  try { vurire = await komut('vurire_durum'); } catch { vurire = null; }
  let servis = false;
  if (vurire && vurire.kurulu === true && vurire.durum && vurire.durum.kayitli === true) {
    const v = vurire.durum;
    cihaz = { kayitli: true, kimlik: v.kimlik, ad: v.ad, erisim: true, cevrimici: v.cevrimici === true, hata: v.hata || '' };
    servis = true;
  }
  const kayitli = Boolean(cihaz && cihaz.kayitli === true);
  goster($('buBilgisayarYok'), !kayitli);
  goster($('buBilgisayarVar'), kayitli);
  $('buBilgisayariEkle').disabled = !kopruVar();
  if (kayitli) {
    yaz($('buBilgisayarAd'), cihaz.ad || '');
    yaz($('buBilgisayarBaska'), '');
    const cevrimici = cihaz.cevrimici === true;
    $('buBilgisayarNokta').className = 'nokta ' + (cevrimici ? 'yesil' : 'gri');
    let metin;
    if (servis && vurire.durum.bagli === true) metin = 'Şu an bağlı: ' + (vurire.durum.baglanan || '');
    else if (cihaz.erisim === false) metin = 'Uzaktan erişim kapalı';
    else if (cevrimici) metin = 'Bağlantı bekleniyor';
    else metin = cihaz.hata || 'Sunucuya bağlanılıyor…';
    yaz($('buBilgisayarDurum'), metin);
    goster($('erisimSatiri'), !(vurire && vurire.kurulu === true));
    goster($('buBilgisayariCikar'), !(vurire && vurire.kurulu === true));
    $('erisimAnahtari').checked = cihaz.erisim !== false;
  }
  vurireSatiriniCiz(vurire, kayitli);
}

function vurireSatiriniCiz(vurire, kayitli) {
  goster($('vurireSatiri'), kayitli && vurire !== null);
  if (!vurire) return;
  const kurulu = vurire.kurulu === true;
  let metin;
  if (!kurulu) metin = 'Şu an yalnız ' + (WINDOWS_UZERINDE ? 'Windows' : 'kullanıcı') + ' oturumu açıkken bağlanılabilir.';
  else if (vurire.calisiyor === true) {
    const surum = vurire.durum && vurire.durum.surum ? ' (sürüm ' + vurire.durum.surum + ')' : '';
    metin = '✓ Vurire çalışıyor' + surum + ': kilit ekranında da bağlanılabilir; giriş ekranı X11 ile çalışıyorsa oturum kapalıyken de.';
  } else metin = 'Vurire kurulu ama çalışmıyor.';
  yaz($('vurireMetni'), metin);
  goster($('vurireKur'), !kurulu);
  goster($('vurireKaldir'), kurulu);
}

function buBilgisayarBilgisi(metin) { hataYaz($('buBilgisayarBilgi'), metin); }

async function buBilgisayariEkle() {
  listeHatasi('');
  buBilgisayarBilgisi('');
  try {
    const j = await api('/bilgisayarlarim/jeton', {}, true);
    const d = await komut('cihaz_kaydol', { jeton: String(j.jeton || ''), ad: '' });
    buBilgisayarBilgisi('✓ "' + (d && d.ad ? d.ad : '') + '" listenize eklendi. Bu bilgisayara artık her yerden bağlanabilirsiniz.');
  } catch (hata) {
    listeHatasi(hataMetni(hata));
  }
  bilgisayarlarimiYukle();
}

async function erisimDegisti() {
  listeHatasi('');
  try { await komut('cihaz_erisim', { acik: $('erisimAnahtari').checked }); } catch (hata) { listeHatasi(hataMetni(hata)); }
  bilgisayarlarimiYukle();
}

async function buBilgisayariCikar() {
  if (!await sor('Bu bilgisayar listeden çıkarılsın mı? Buraya artık uzaktan bağlanılamaz.', undefined, 'Çıkar', true)) return;
  listeHatasi('');
  try { await komut('cihaz_birak'); } catch (hata) { listeHatasi(hataMetni(hata)); }
  bilgisayarlarimiYukle();
}

async function vurireKur() {
  listeHatasi('');
  buBilgisayarBilgisi('Yönetici izni bekleniyor…');
  try {
    await komut('vurire_kur');
    buBilgisayarBilgisi('✓ Vurire kuruldu. Bu bilgisayara artık kilit ekranında da bağlanabilirsiniz; giriş ekranı X11 ile çalışıyorsa oturum kapalıyken de.');
  } catch (hata) {
    buBilgisayarBilgisi('');
    listeHatasi(hataMetni(hata));
  }
  bilgisayarlarimiYukle();
}

async function vurireKaldir() {
  if (!await sor('Vurire kaldırılsın mı? Bu bilgisayar listenizden de çıkar.', undefined, 'Kaldır', true)) return;
  listeHatasi('');
  try { await komut('vurire_kaldir'); } catch (hata) { listeHatasi(hataMetni(hata)); }
  bilgisayarlarimiYukle();
}

// Kutunun düğmelerini bağlar.
//   hesap                 — { bilgi } (girişli değilse kutu gizlenir)
//   api, sor              — sunucu isteği, sayfa içi soru
//   listeHatasi           — (metin) Bilgisayarlarım'ın hata satırı
//   bilgisayarlarimiYukle — () her işlemden sonra liste yeniden okunur
export function buBilgisayarKur(sayfa) {
  ({ hesap, api, sor, listeHatasi, bilgisayarlarimiYukle } = sayfa);
  $('buBilgisayariEkle').addEventListener('click', buBilgisayariEkle);
  $('erisimAnahtari').addEventListener('change', erisimDegisti);
  $('buBilgisayariCikar').addEventListener('click', buBilgisayariCikar);
  $('vurireKur').addEventListener('click', vurireKur);
  $('vurireKaldir').addEventListener('click', vurireKaldir);
  return { buBilgisayariOku };
}
