// Uzak ekranın oturum denetimleri: karşının ekranları ve görüntü kipi, ekranı karartma, kilitleme,
// Ctrl+Alt+Del, bitince kilitleme ve bağlantı notu. Her biri "giris" üzerinden bir ileti; yanıtı
// olanların işleyicisi de burada.
import { $, hataMetni, kisalt } from './ortak.js';

const KIPLER = ['dengeli', 'hiz', 'kalite'];
const KIP_ADLARI = { dengeli: 'Görüntü: Dengeli', hiz: 'Görüntü: Hızlı', kalite: 'Görüntü: Kaliteli' };
const BITINCE = ['otomatik', 'her', 'yok'];
const BITINCE_ADLARI = { otomatik: 'Bitince kilitle: Otomatik', her: 'Bitince kilitle: Her zaman', yok: 'Bitince kilitle: Hayır' };

// Kuruluşta atananlar: sayfanın verdikleri ve bu panelin öğeleri, durumu.
let D = null;
let araclar = null;
let GORUNURLUK = null;
let api = null;
let hemen = null;
let gonder = null;
let bildir = null;
let sor = null;
let karsiLinux = null;
let yerelOku = null;
let yerelYaz = null;
let O = null;

// Her tıklamada sıradaki seçeneğe geçen düğme: seçim yerel depoya yazılır ve karşıya söylenir.
function siraliDugme(kimlik, secenekler, adlar, depoAdi, ileti) {
  const ilk = yerelOku(depoAdi);
  let secili = secenekler.includes(ilk) ? ilk : secenekler[0];
  const yaz = () => { $(kimlik).textContent = adlar[secili]; };
  $(kimlik).addEventListener('click', () => {
    secili = secenekler[(secenekler.indexOf(secili) + 1) % secenekler.length];
    yerelYaz(depoAdi, secili);
    gonder(ileti(secili));
    yaz();
  });
  yaz();
}

// ---- karartma, kilit, Ctrl+Alt+Del, bitince kilit
// Karartamayan bir oturumda ("karart_yok": neden) düğme kapalı durur ve nedeni altında yazar.
function karartYaz() {
  const d = $('karartDugme');
  const neden = D.bilgi && typeof D.bilgi.karart_yok === 'string' ? D.bilgi.karart_yok : '';
  d.disabled = Boolean(neden);
  d.title = neden;
  d.textContent = O.karartik ? 'Karartmayı kaldır' : 'Ekranı karart';
  if (neden) {
    const not = document.createElement('small');
    not.className = 'neden';
    not.textContent = neden;
    d.append(not);
  }
}

// ---- bağlantı notu
async function notYaz() {
  if (!D.kayit) return;
  const metin = await sor('Bu bağlantıda ne yapıldı? (Son bağlantılar listesinde ve ekip bağlantı kaydında görünür)', { girdi: O.not, tamam: 'Kaydet' });
  if (metin === null) return;
  try {
    const y = await api('/oturum/not', { anahtar: D.kayit.anahtar, not: kisalt(metin, 200) });
    O.not = typeof y.not === 'string' ? y.not : '';
    bildir(O.not ? '✓ Bağlantı notu kaydedildi' : 'Bağlantı notu silindi');
  } catch (hata) {
    bildir('Not kaydedilemedi: ' + hataMetni(hata));
  }
}

export function denetimKur(verilen) {
  ({ D, araclar, GORUNURLUK, api, hemen, gonder, bildir, sor, karsiLinux, yerelOku, yerelYaz } = verilen);
  O = { karartik: false, not: '' };
  // ---- ekranlar ve görüntü kipi
  araclar.iletiler.set('ekranlar', (m) => {
    const alan = $('ekranDugmeleri');
    alan.replaceChildren();
    const liste = Array.isArray(m.liste) ? m.liste.filter((e) => e && typeof e === 'object' && Number.isInteger(e.i)) : [];
    alan.hidden = liste.length < 2;
    if (liste.length < 2) return;
    const etiket = document.createElement('span');
    etiket.textContent = 'Ekran:';
    alan.appendChild(etiket);
    const dugme = (yazi, ipucu, i) => {
      const d = document.createElement('button');
      d.type = 'button';
      d.textContent = yazi;
      d.title = ipucu;
      d.dataset.ekran = String(i);
      d.classList.toggle('acik', m.secili === i);
      d.addEventListener('click', () => gonder({ t: 'ekran', i }));
      alan.appendChild(d);
    };
    for (const e of liste) {
      dugme(String(e.i + 1), String(e.ad === undefined ? '' : e.ad) + ' — ' + Number(e.gen) + '×' + Number(e.yuk) + (e.birincil === true ? ' (birincil)' : ''), e.i);
    }
    if (m.tumu === true) dugme('Tümü', 'Bütün ekranları yan yana göster', 1000);
  });
  siraliDugme('kipDugme', KIPLER, KIP_ADLARI, 'bz-kip', (k) => ({ t: 'kip', k }));
  araclar.bilgide.push(karartYaz);
  $('karartDugme').addEventListener('click', () => gonder({ t: 'karart', acik: !O.karartik }));
  araclar.iletiler.set('karart', (m) => {
    O.karartik = m.acik === true;
    karartYaz();
    if (typeof m.hata === 'string' && m.hata) bildir(m.hata);
  });
  $('kilitleDugme').addEventListener('click', async () => {
    const evet = await sor('Karşı bilgisayar kilitlensin mi? Açık programlar kapanmaz; yeniden açmak için ' +
      (karsiLinux() ? 'oturumun parolası' : 'Windows parolası') + ' gerekir.', { tamam: 'Kilitle' });
    if (evet) gonder({ t: 'kilitle' });
  });
  araclar.iletiler.set('kilitle', (m) => {
    if (m.tamam === true) {
      bildir(karsiLinux()
        ? '🔒 Karşı bilgisayar kilitlendi. Açmak için kilit ekranında oturumun parolasını girin.'
        : '🔒 Karşı bilgisayar kilitlendi. Açmak için Eylemler › Ctrl+Alt+Del ile Windows parolasını girin.');
    }
    else bildir(typeof m.hata === 'string' && m.hata ? m.hata : 'Bilgisayar kilitlenemedi.');
  });
  $('sasDugme').addEventListener('click', () => hemen({ t: 'sas' }));
  // Linux'ta Ctrl+Alt+Del'in karşılığı olan bir güvenlik tuşu yok: düğmeler nedeniyle kapalı durur.
  araclar.bilgide.push(() => {
    const yok = karsiLinux();
    for (const kimlik of ['sasDugme', 'klavyeSas']) {
      $(kimlik).disabled = yok;
      $(kimlik).title = yok ? 'Karşı bilgisayarda (Linux) Ctrl+Alt+Del\'in karşılığı yok.' : '';
    }
  });
  siraliDugme('bitinceKilitDugme', BITINCE, BITINCE_ADLARI, 'bz-bitince-kilit', (mod) => ({ t: 'bitince_kilit', mod }));
  $('notDugme').addEventListener('click', notYaz);
  $('perdeNot').addEventListener('click', notYaz);
  araclar.kuruldu.push(() => { $('notDugme').hidden = false; });
  araclar.bitisteDurdur.push(() => { $('perdeNot').hidden = !D.kuruldu; });
  // "bilgi"nin gösterdiği düğmeler.
  GORUNURLUK.push(
    ['kipDugme', (b) => b.kip === true],
    ['karartDugme', (b, k) => b.karart === true && k.cihaz === true],
    ['kilitleDugme', (b) => b.kilit === true],
    ['bitinceKilitDugme', (b, k) => b.bitince_kilit === true && k.cihaz === true],
  );
}
