// Uzak ekranın sesi: teknisyenin mikrofonu karşıya ve karşının sesini açıp kapatan düğme.
import { $ } from './ortak.js';

const MIKROFON_ACIK = '🎤 Mikrofonunuz açık: karşıdaki kişi sizi hoparlöründen duyuyor. Kapatmak için üstteki "Mikrofon açık"a tıklayın.';

// Mikrofon açılamadığında gösterilen metin; izin yolu bu bilgisayarın sistemine göre.
export function mikrofonHatasi(hata, yerelWindows) {
  const ad = hata && hata.name;
  if (ad === 'NotFoundError' || ad === 'OverconstrainedError' || ad === 'bulunamadi') return '🎤 Bu bilgisayarda mikrofon bulunamadı.';
  if (ad === 'NotReadableError' || ad === 'AbortError') return '🎤 Mikrofon başka bir program tarafından kullanılıyor.';
  return yerelWindows
    ? '🎤 Mikrofona izin verilmedi. Adres çubuğundaki izin simgesinden (ya da Windows Ayarlar › Gizlilik › Mikrofon) açabilirsiniz.'
    : '🎤 Mikrofona izin verilmedi. Adres çubuğundaki izin simgesinden (ya da sistem ayarlarının gizlilik bölümünden) açabilirsiniz.';
}

export function sesKur(sayfa) {
  const { D, araclar, GORUNURLUK, sesOgesi, gonder, bildir, kaliciNot, YEREL_WINDOWS } = sayfa;
  const M = { iz: null, aciliyor: false };
  function mikrofonGoster() {
    const acik = Boolean(M.iz);
    $('mikrofonDugme').textContent = acik ? '🎤 Mikrofonu kapat' : '🎤 Mikrofonu aç';
    $('mikrofonGosterge').hidden = !acik;
    kaliciNot('mikrofon', acik ? MIKROFON_ACIK : '');
  }

  // Açık mikrofon her yeni eş bağlantısının ses göndericisine konur (yeniden anlaşma gerekmez).
  function mikrofonuKoy() {
    if (M.iz && D.sesGonderici) D.sesGonderici.replaceTrack(M.iz).catch(() => {});
  }

  async function mikrofonAc() {
    if (M.iz || M.aciliyor || D.bitti) return;
    M.aciliyor = true;
    let iz = null;
    try {
      const akis = await navigator.mediaDevices.getUserMedia({
        audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true },
      });
      iz = akis.getAudioTracks()[0] || null;
      for (const diger of akis.getTracks()) if (diger !== iz) diger.stop();
      if (!iz) throw Object.assign(new Error('yok'), { name: 'bulunamadi' });
    } catch (hata) {
      M.aciliyor = false;
      bildir(mikrofonHatasi(hata, YEREL_WINDOWS));
      return;
    }
    M.aciliyor = false;
    if (D.bitti) {
      iz.stop();
      return;
    }
    M.iz = iz;
    iz.addEventListener('ended', () => { if (M.iz === iz) mikrofonKapat(true); });
    mikrofonuKoy();
    gonder({ t: 'mikrofon', acik: true });
    mikrofonGoster();
  }

  function mikrofonKapat(haberVer) {
    const iz = M.iz;
    if (!iz) return;
    M.iz = null;
    iz.stop();
    if (D.sesGonderici) D.sesGonderici.replaceTrack(null).catch(() => {});
    if (haberVer) gonder({ t: 'mikrofon', acik: false });
    mikrofonGoster();
  }

  $('mikrofonDugme').addEventListener('click', () => { if (M.iz) mikrofonKapat(true); else mikrofonAc(); });
  $('mikrofonGosterge').addEventListener('click', () => mikrofonKapat(true));
  araclar.yeniBaglanti.push(mikrofonuKoy);
  // Yeni bağlantının "bilgi"si geldiğinde açık mikrofon yeniden duyurulur: karşı tarafın
  // göstergesi bağlantı yenilense de doğru kalsın.
  araclar.bilgide.push(() => { if (M.iz) gonder({ t: 'mikrofon', acik: true }); });
  araclar.bitisteDurdur.push(() => mikrofonKapat(false));

  // ---- ses
  function sesYaz() {
    $('sesDugme').textContent = D.sesAcik ? '🔊 Ses' : '🔇 Ses';
  }
  $('sesDugme').addEventListener('click', () => {
    D.sesAcik = !D.sesAcik;
    sesOgesi.muted = !D.sesAcik;
    if (D.sesAcik) sesOgesi.play().catch(() => { D.sesBekliyor = true; });
    gonder({ t: 'ses', acik: D.sesAcik });
    sesYaz();
  });
  GORUNURLUK.push(['mikrofonDugme', (b) => b.mikrofon === true && Boolean(navigator.mediaDevices && navigator.mediaDevices.getUserMedia)]);
}
