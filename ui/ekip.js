// Ana pencerede Ekibim: hesabın ekibindeki üyeler ve yetkili oldukları gruplar, üye olunan ekipler,
// ekibin bağlantı kaydı.
import { $, hataMetni, metinMi, oge } from './ortak.js';
import { epostaGecerli, gruplarMetni, kayitDurumu, sayiMi, sureMetni, tarihMetni } from './kurallar.js';
import { dugmeOgesi, goster, hataYaz, listeyiKur, yaz } from './anaortak.js';

// Sayfanın verdikleri (ekipKur atar).
let hesap = null;
let api = null;
let sor = null;

const ekip = { yanit: null, duzenlenen: null, sira: 0 };

function ekipHatasi(metin) { hataYaz($('ekipHata'), metin); }

async function ekibiYukle() {
  const girisli = Boolean(hesap.bilgi);
  goster($('ekipGirisYok'), !girisli);
  goster($('ekipVar'), girisli);
  if (!girisli) return;
  const sira = ++ekip.sira;
  try {
    const [yanit, gecmis] = await Promise.all([api('/ekip', null, true), api('/ekip/gecmis', null, true)]);
    if (sira !== ekip.sira) return;
    ekipHatasi('');
    ekip.yanit = yanit;
    ekibiCiz(yanit);
    kaydiCiz(Array.isArray(gecmis.gecmis) ? gecmis.gecmis : []);
  } catch (hata) {
    if (sira === ekip.sira) ekipHatasi(hataMetni(hata));
  }
}

function ekibiCiz(y) {
  const uyeler = Array.isArray(y.uyeler) ? y.uyeler.filter((u) => u && typeof u === 'object') : [];
  yaz($('ekipSayi'), uyeler.length + ' / ' + (sayiMi(y.sinir) ? y.sinir : 0) + ' kişi');
  listeyiKur($('uyeListesi'), uyeler, 'Ekibinizde henüz kimse yok.', uyeSatiri);
  const ekiplerim = Array.isArray(y.ekiplerim) ? y.ekiplerim.filter((e) => e && typeof e === 'object') : [];
  goster($('ekiplerimKart'), ekiplerim.length > 0);
  $('ekiplerimListesi').replaceChildren(...ekiplerim.map(ekiplerimSatiri));
  uyeFormunuKur(ekip.duzenlenen);
}

function uyeSatiri(u) {
  const li = oge('li', 'uye', null);
  const govde = oge('div', '', null);
  govde.append(oge('strong', '', metinMi(u.ad) ? u.ad : ''),
    oge('div', 'soluk', (u.eposta == null ? '' : u.eposta) + ' · ' + gruplarMetni(u.gruplar)));
  const dugmeler = oge('div', 'dugmeler', null);
  dugmeler.append(dugmeOgesi('dugme ikincil kucuk', 'Yetkiler', () => uyeyiDuzenle(u)),
    dugmeOgesi('dugme ikincil kucuk', 'Çıkar', () => uyeyiCikar(u)));
  li.append(govde, dugmeler);
  return li;
}

function ekiplerimSatiri(e) {
  const li = oge('li', 'uye', null);
  const govde = oge('div', '', null);
  govde.append(oge('strong', '', metinMi(e.sahip_ad) ? e.sahip_ad : ''),
    oge('div', 'soluk', (e.sahip_eposta == null ? '' : e.sahip_eposta) + ' · ' + gruplarMetni(e.gruplar)));
  li.append(govde, dugmeOgesi('dugme ikincil kucuk', 'Ayrıl', () => ekiptenAyril(e)));
  return li;
}

// Form: yeni üye (duzenlenen null) ya da düzenlenen üyenin yetkileri.
function uyeFormunuKur(duzenlenen) {
  ekip.duzenlenen = duzenlenen;
  const gruplar = ekip.yanit && Array.isArray(ekip.yanit.gruplar) ? ekip.yanit.gruplar.map(String) : [];
  const secili = duzenlenen && Array.isArray(duzenlenen.gruplar) ? duzenlenen.gruplar.map(String) : [];
  const hepsi = !duzenlenen || duzenlenen.gruplar === '*';
  $('uyeEposta').value = duzenlenen ? String(duzenlenen.eposta || '') : '';
  $('uyeEposta').readOnly = Boolean(duzenlenen);
  $('uyeHepsi').checked = hepsi;
  $('uyeGruplar').replaceChildren(...gruplar.map((g) => {
    const kutu = document.createElement('input');
    kutu.type = 'checkbox';
    kutu.value = g;
    kutu.checked = !hepsi && secili.includes(g);
    kutu.disabled = hepsi;
    const etiket = oge('label', 'grup-secim', null);
    etiket.append(kutu, ' ', g === '' ? 'Grupsuz bilgisayarlar' : g);
    return etiket;
  }));
  yaz($('uyeKaydet'), duzenlenen ? 'Yetkileri kaydet' : 'Ekibe ekle');
  goster($('uyeVazgec'), Boolean(duzenlenen));
}

function uyeHepsiDegisti() {
  for (const kutu of $('uyeGruplar').querySelectorAll('input')) kutu.disabled = $('uyeHepsi').checked;
}

async function uyeKaydet(olay) {
  olay.preventDefault();
  ekipHatasi('');
  const eposta = $('uyeEposta').value.trim();
  if (!epostaGecerli(eposta)) {
    ekipHatasi('Geçerli bir e-posta adresi yazın.');
    $('uyeEposta').focus();
    return;
  }
  let gruplar = '*';
  if (!$('uyeHepsi').checked) {
    gruplar = Array.from($('uyeGruplar').querySelectorAll('input:checked'), (k) => k.value);
    if (!gruplar.length) {
      ekipHatasi('En az bir grup seçin.');
      return;
    }
  }
  try {
    await api(ekip.duzenlenen ? '/ekip/guncelle' : '/ekip/ekle', { eposta, gruplar }, true);
  } catch (hata) {
    ekipHatasi(hataMetni(hata));
    return;
  }
  uyeFormunuKur(null);
  ekibiYukle();
}

function uyeyiDuzenle(u) {
  uyeFormunuKur(u);
  $('uyeFormu').scrollIntoView({ block: 'nearest' });
}

async function uyeyiCikar(u) {
  if (!await sor(String(u.eposta || '') + ' ekipten çıkarılsın mı? Süren bağlantıları hemen kapanır.', undefined, 'Çıkar', true)) return;
  try { await api('/ekip/cikar', { eposta: u.eposta }, true); } catch (hata) { ekipHatasi(hataMetni(hata)); }
  ekibiYukle();
}

async function ekiptenAyril(e) {
  if (!await sor('Bu ekipten ayrılmak istiyor musunuz? O ekibin bilgisayarları listenizden kalkar.', undefined, 'Ayrıl', true)) return;
  try { await api('/ekip/ayril', { sahip_eposta: e.sahip_eposta }, true); } catch (hata) { ekipHatasi(hataMetni(hata)); }
  ekibiYukle();
}

function kaydiCiz(kayitlar) {
  listeyiKur($('kayitListesi'), kayitlar.filter((k) => k && typeof k === 'object'), 'Henüz bağlantı yok.', (k) => {
    const li = oge('li', 'kayit-satiri', null);
    const kim = k.ben === true ? 'Siz' : (k.kim == null ? '' : String(k.kim));
    li.appendChild(oge('div', '', (k.bilgisayar == null ? '' : k.bilgisayar) + ' · ' + kim));
    const sure = k.durum === 'bagli' ? 'sürüyor' : sureMetni(k.sure);
    li.appendChild(oge('div', 'soluk', tarihMetni(k.zaman) + ' · ' + sure +
      (k.ben === true ? '' : ' · ' + (k.eposta == null ? '' : k.eposta))));
    if (metinMi(k.not)) li.appendChild(oge('div', 'bilgisayar-not', k.not));
    li.appendChild(oge('span', 'gecmis-durum', kayitDurumu(k.durum)));
    return li;
  });
}

// Üye formunu bağlar.
//   hesap    — { bilgi } (girişli değilse bölüm giriş ister)
//   api, sor — sunucu isteği, sayfa içi soru
export function ekipKur(sayfa) {
  ({ hesap, api, sor } = sayfa);
  $('uyeFormu').addEventListener('submit', uyeKaydet);
  $('uyeHepsi').addEventListener('change', uyeHepsiDegisti);
  $('uyeVazgec').addEventListener('click', () => uyeFormunuKur(null));
  return { ekibiYukle };
}
