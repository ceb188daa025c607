// Uzak ekranın "Çalışan programlar" paneli: karşının programları "gezgin" kanalından, 3 saniyede
// bir yenilenir; kapatılabilenler kapatılır. Karşıdan gelen her ad ve başlık yalnız metin olarak yazılır.
import { $, ondalik, oge } from './ortak.js';

export function bellekMetni(mb) {
  const n = typeof mb === 'number' && mb > 0 ? mb : 0;
  return n >= 1024 ? ondalik(n / 1024) + ' GB' : Math.round(n) + ' MB';
}

// "surecler" isteğinin yanıtı: { liste, bilgi } ya da okunamadıysa { ileti }. Nesne olmayan
// öğeler düşer.
export function surecYaniti(y) {
  if (y.t !== 'surecler' || !Array.isArray(y.surecler)) {
    return { ileti: typeof y.ileti === 'string' && y.ileti ? y.ileti : 'Liste alınamadı.' };
  }
  const liste = y.surecler.filter((s) => s && typeof s === 'object');
  const gb = typeof y.toplam_mb === 'number' ? y.toplam_mb / 1024 : 0;
  return { liste, bilgi: liste.length + ' program · ' + ondalik(gb) + ' GB bellek' };
}

// Aramaya (adında ya da pencere başlığında, Türkçe küçük harfle) uyan programlar, geldikleri
// sırayla; pencereli ile penceresiz her değişişte önce bir başlık satırı: { baslik } ya da
// { surec, pencereli }.
export function surecSatirlari(liste, aranan) {
  const a = String(aranan).trim().toLocaleLowerCase('tr');
  const satirlar = [];
  let oncekiGrup = null;
  for (const s of liste) {
    if (a && !String(s.ad).toLocaleLowerCase('tr').includes(a) && !String(s.pencere).toLocaleLowerCase('tr').includes(a)) continue;
    const pencereli = typeof s.pencere === 'string' && s.pencere !== '';
    if (pencereli !== oncekiGrup) {
      satirlar.push({ baslik: pencereli ? 'Uygulamalar' : 'Arka plan' });
      oncekiGrup = pencereli;
    }
    satirlar.push({ surec: s, pencereli });
  }
  return satirlar;
}

export function sureclerKur(sayfa) {
  const { D, araclar, GORUNURLUK, gezginIstek, gezginIzinBekleniyor, sor, panelAcKapa } = sayfa;
  const SP = { liste: null, zamanlayici: null, calisiyor: false };
  const spPanel = $('surecPanel');
  const spBilgi = $('surecBilgi');
  const spListe = $('surecListe');
  const spArama = $('surecAra');

  GORUNURLUK.push(['surecAc', (b) => b.gezgin === true && b.surec === true]);
  gezginIzinBekleniyor.push(() => { spBilgi.textContent = 'Karşıdaki kişiden izin bekleniyor (dosyalar ve programlar)…'; });

  function spCiz() {
    spListe.textContent = '';
    const aranan = spArama.value.trim();
    const satirlar = surecSatirlari(SP.liste || [], aranan);
    if (satirlar.length === 0) {
      spListe.appendChild(oge('li', 'bos', aranan ? 'Aramaya uyan program yok.' : 'Program yok.'));
      return;
    }
    for (const { baslik, surec: s, pencereli } of satirlar) {
      if (baslik) {
        spListe.appendChild(oge('li', 'grupBaslik', baslik));
        continue;
      }
      const satir = oge('li', 'surec');
      satir.title = s.ad + ' (PID ' + s.pid + ')';
      const adlar = oge('span', 'ad');
      adlar.appendChild(oge('span', 'baslikMetni', pencereli ? s.pencere : s.ad));
      if (pencereli) adlar.appendChild(oge('span', 'altAd', s.ad));
      satir.appendChild(adlar);
      satir.appendChild(oge('span', 'ek', bellekMetni(s.bellek_mb) +
        (typeof s.islemci === 'number' ? ' · %' + String(s.islemci).replace('.', ',') : '')));
      if (s.kapatilir === true) {
        const d = oge('button', 'tehlike', 'Kapat');
        d.type = 'button';
        d.title = 'Programı sonlandır (kaydedilmemiş işler kaybolur)';
        d.addEventListener('click', (e) => { e.stopPropagation(); spKapat(s); });
        satir.appendChild(d);
      }
      spListe.appendChild(satir);
    }
  }

  async function spOku() {
    if (SP.calisiyor || spPanel.hidden || D.bitti) return;
    SP.calisiyor = true;
    try {
      const okunan = surecYaniti(await gezginIstek({ t: 'surecler' }));
      if (okunan.liste) {
        SP.liste = okunan.liste;
        spBilgi.textContent = okunan.bilgi;
        spCiz();
      } else {
        spBilgi.textContent = okunan.ileti;
      }
    } finally {
      SP.calisiyor = false;
    }
  }

  async function spKapat(s) {
    const ad = typeof s.pencere === 'string' && s.pencere ? s.pencere + ' (' + s.ad + ')' : s.ad;
    const tamam = await sor(ad + ' kapatılsın mı? Bu programdaki kaydedilmemiş işler kaybolur.', { tamam: 'Kapat', tehlike: true });
    if (!tamam) return;
    spBilgi.textContent = s.ad + ' kapatılıyor…';
    const y = await gezginIstek({ t: 'surec_kapat', pid: s.pid });
    if (y.t === 'hata' || typeof y.ad !== 'string') {
      spBilgi.textContent = typeof y.ileti === 'string' && y.ileti ? y.ileti : 'Kapatılamadı.';
      return;
    }
    spBilgi.textContent = '✓ ' + y.ad + ' kapatıldı.';
    if (SP.liste) SP.liste = SP.liste.filter((x) => x.pid !== s.pid);
    spCiz();
  }

  function spDurdur() {
    if (SP.zamanlayici !== null) clearInterval(SP.zamanlayici);
    SP.zamanlayici = null;
  }

  function spAc(ac) {
    panelAcKapa(spPanel, ac);
    spDurdur();
    if (!ac) return;
    spArama.focus();
    spOku();
    SP.zamanlayici = setInterval(() => { if (spPanel.hidden || D.bitti) spDurdur(); else spOku(); }, 3000);
  }

  $('surecAc').addEventListener('click', () => spAc(spPanel.hidden));
  $('surecKapat').addEventListener('click', () => spAc(false));
  spArama.addEventListener('input', spCiz);
  spPanel.addEventListener('keydown', (e) => { if (e.key === 'Escape') { e.stopPropagation(); spAc(false); } });
  araclar.bitisteDurdur.push(spDurdur);
  return { ac: spAc };
}
