// Ana pencere sayfası: bu bilgisayarın destek kartı (kimlik, parola, onay, bağlı kişi), yardım
// isteği, bu bilgisayarın listedeki yeri; teknisyenin hesabı, bağlantıları, daveti ve geçmişi.
// Program sayfaya olay göndermez: oturumun durumu destek_durum ile 700 ms'de bir sorulur.
// Sunucudan, karşı taraftan ya da kullanıcıdan gelen her metin yazı olarak (textContent) konur.
(function () {
  'use strict';

  // ---------------------------------------------------------------------------------------------
  // Saf kurallar: belgeye dokunmazlar; Node'da da sınanırlar (tests/ui).

  const ONAY_SURESI_SN = 30;
  const OTO_ARALIK_MS = 30000;     // otomatik başlatmanın en sık yeniden denenmesi
  const OTO_SONRAKI_MS = 3000;     // başarılı başlatmadan sonra, oturum biterse yenisi
  const COK_FAZLA_ERTELEME_MS = 600000;
  const COK_FAZLA_ESIK_MS = 60000;

  function rakamlar(metin) {
    return String(metin == null ? '' : metin).replace(/[^0-9]/g, '');
  }

  // Kimliğin rakamları (en çok 9), üçerli gruplar hâlinde: "123 456 789".
  function kimlikGrupla(metin) {
    const r = rakamlar(metin).slice(0, 9);
    return r.replace(/(\d{3})(?=\d)/g, '$1 ');
  }

  // Parola alanı: küçük harfe çevrilir, yalnız [a-z0-9] kalır, en çok 6 karakter.
  function parolaSuz(metin) {
    return String(metin == null ? '' : metin).toLowerCase().replace(/[^a-z0-9]/g, '').slice(0, 6);
  }

  // Yapıştırılan metinde dokuz rakam (üçüncü ve altıncıdan sonra isteğe bağlı boşlukla), ardından
  // herhangi bir yerde "parola" sözcüğü, isteğe bağlı iki nokta ya da boşluklar ve altı karakter:
  // ev tarafının "birlikte kopyala" metni bu biçimdedir.
  function yapistirmaCoz(metin) {
    const m = /(?:^|[^0-9])(\d{3}) ?(\d{3}) ?(\d{3})(?![0-9])[\s\S]*?parola[:\s]*([a-z0-9]{6})(?![a-z0-9])/i
      .exec(String(metin == null ? '' : metin));
    if (!m) return null;
    return { kimlik: m[1] + m[2] + m[3], parola: m[4].toLowerCase() };
  }

  // "bz-api" yalnız geliştirme yapısında ve 127.0.0.1 üzerinde düz HTTP bir köken olduğunda
  // geçerlidir; parola başka bir sunucuya asla gönderilmesin.
  function apiTabani(bzApi, varsayilan, gelistirme) {
    if (gelistirme === true && typeof bzApi === 'string' &&
        /^http:\/\/127\.0\.0\.1:[0-9]{2,5}$/.test(bzApi)) {
      return bzApi + '/api';
    }
    return varsayilan;
  }

  const GECMIS_ETIKETLERI = {
    'bagli': 'Bağlı',
    'sure-doldu': 'Süre doldu',
    'baglanan-kapatti': 'Bitti',
    'ev-kapatti': 'Karşı taraf kapattı',
    'ev-tanimiyorum': 'Karşı taraf reddetti',
    'ev-reddetti': 'Karşı taraf reddetti',
    'yeni-baglanti': 'Bitti',
    'iptal-yanlis-parola': 'İptal',
    'cihaz-kaldirildi': 'Bilgisayar kaldırıldı',
    'askiya-alindi': 'Bitti',
    'yonetici-kesti': 'Yönetim kesti',
  };

  function gecmisDurumu(durum) {
    const metin = durum == null ? '' : String(durum);
    return Object.prototype.hasOwnProperty.call(GECMIS_ETIKETLERI, metin)
      ? GECMIS_ETIKETLERI[metin] : metin;
  }

  function agYok(ileti) {
    const kucuk = String(ileti || '').toLocaleLowerCase('tr-TR');
    return kucuk.includes('ulaşılamadı') || kucuk.includes('internet');
  }

  // Otomatik kimlik açıkken boşta kartın bekleme yazısı; ilk iki durumda hata satırı silinir.
  function otoBekleyisMetni(ileti) {
    const metin = String(ileti || '');
    if (metin.includes('Çok fazla')) {
      return { metin: 'Sunucu şu an yoğun; kimliğiniz birkaç dakika içinde kendiliğinden hazırlanacak.', hataSil: true };
    }
    if (agYok(metin)) {
      return { metin: 'İnternet bağlantısı bekleniyor; bağlanınca kimliğiniz kendiliğinden hazırlanacak.', hataSil: true };
    }
    return { metin: 'Kimliğiniz hazırlanıyor…', hataSil: false };
  }

  // Durum çubuğu: ilk uyan satır. sunucu: null (bilinmiyor), true ya da false.
  function durumCubugu(d, sunucu, otoAcik) {
    const asama = d ? d.asama : '';
    const ad = d && d.baglanan_ad ? d.baglanan_ad : '';
    if (asama === 'bagli') return { renk: 'yesil', metin: 'Bağlı: ' + ad + ' bu bilgisayarı görüyor' };
    if (asama === 'baglaniyor') return { renk: 'yesil', metin: 'Bağlanıyor: ' + ad + ' bu bilgisayarı görüyor' };
    if (asama === 'onay') return { renk: 'turuncu', metin: 'Bağlantı isteği: yanıtınız bekleniyor' };
    if (asama === 'bekliyor') return { renk: 'yesil', metin: 'Bağlantıya hazır (uçtan uca şifreli bağlantı)' };
    if (asama === 'hazirlaniyor') return { renk: 'turuncu', metin: 'Hazırlanıyor…' };
    if (sunucu === false || (d && agYok(d.ileti))) {
      return { renk: 'kirmizi', metin: 'Sunucuya ulaşılamıyor: internet bağlantınızı kontrol edin' };
    }
    if (sunucu === true) {
      const bitti = !d || asama === 'bitti';
      return {
        renk: 'yesil',
        metin: bitti && !otoAcik ? 'Hazır: destek almak için "Başlat"a basın' : 'Bağlantıya hazır',
      };
    }
    return { renk: 'gri', metin: 'Sunucuya bağlanılıyor…' };
  }

  function onaySayaci(ilkGorulme, simdi) {
    const gecen = Math.floor(Math.max(0, simdi - ilkGorulme) / 1000);
    return Math.max(0, ONAY_SURESI_SN - gecen) + ' sn içinde yanıt verilmezse reddedilir';
  }

  function yardimYasi(zamanSn, simdiMs) {
    const dakika = Math.floor((simdiMs / 1000 - Number(zamanSn || 0)) / 60);
    return dakika < 1 ? 'az önce' : dakika + ' dakika önce';
  }

  // Hesabın baş harfi: adın, yoksa e-postanın ilk karakteri, yoksa "?"; Türkçe kurallarla büyük.
  function avatarHarfi(hesap) {
    const kaynak = (hesap && (hesap.ad || hesap.eposta)) || '';
    const ilk = Array.from(String(kaynak).trim())[0];
    return ilk ? ilk.toLocaleUpperCase('tr-TR') : '?';
  }

  function tarihMetni(saniye) {
    if (typeof saniye !== 'number' || !isFinite(saniye) || saniye <= 0) return '—';
    return new Date(saniye * 1000).toLocaleString('tr-TR', { dateStyle: 'short', timeStyle: 'short' });
  }

  function davetBeklemeMetni(kalanSn) {
    const dakika = Math.max(1, Math.round(Number(kalanSn || 0) / 60));
    return 'Karşı tarafın bağlantıyı açıp programı çalıştırması bekleniyor… (' + dakika + ' dk geçerli)';
  }

  // Sohbet listesinin yeni hâli: kısaldıysa baştan çizilir, uzadıysa yalnız yeni satırlar eklenir.
  function sohbetFarki(cizilenSayi, liste) {
    const satirlar = Array.isArray(liste) ? liste : [];
    if (satirlar.length < cizilenSayi) return { bastan: true, yeni: satirlar };
    return { bastan: false, yeni: satirlar.slice(cizilenSayi) };
  }

  // Otomatik kimliğin zamanlaması. Her yoklamada durumGordu, her başlatmada basliyor ve (komut
  // yanıtlayınca) basardi çağrılır. Sunucu "Çok fazla" deyince sonraki başlatma 10 dakika ertelenir,
  // ama biten her oturum için bir kez: oturum "bitti"de kaldıkça yeniden ertelemek otomatik
  // kimliği hiç geri getirmezdi. Sunucuya ulaşılamayan bir bilgisayar en çok 30 s'de bir dener.
  function otoKimlikPlani() {
    let sonraki = 0;
    let sonDeneme = -Infinity;
    let oturumNo = 0;          // basardi'da artar: ondan sonraki durumlar yeni oturumundur
    let ertelenenOturum = -1;
    return {
      durumGordu(d, simdi) {
        if (!d || d.asama !== 'bitti') return;
        const ileti = String(d.ileti || '');
        if (ileti.includes('Çok fazla') && ertelenenOturum !== oturumNo &&
            sonraki - simdi < COK_FAZLA_ESIK_MS) {
          sonraki = simdi + COK_FAZLA_ERTELEME_MS;
          ertelenenOturum = oturumNo;
        }
        if (agYok(ileti)) sonraki = Math.max(sonraki, sonDeneme + OTO_ARALIK_MS);
      },
      zamaniGeldi(simdi) { return simdi >= sonraki; },
      basliyor(simdi) {
        sonraki = simdi + OTO_ARALIK_MS;
        sonDeneme = simdi;
      },
      basardi(simdi) {
        sonraki = simdi + OTO_SONRAKI_MS;
        oturumNo += 1;
      },
      hemen() { sonraki = 0; },
      sonraki() { return sonraki; },
    };
  }

  const kurallar = {
    kimlikGrupla, parolaSuz, yapistirmaCoz, apiTabani, gecmisDurumu, otoBekleyisMetni, durumCubugu,
    onaySayaci, yardimYasi, avatarHarfi, tarihMetni, davetBeklemeMetni, sohbetFarki, otoKimlikPlani,
  };

  if (typeof document === 'undefined') {
    module.exports = kurallar;
    return;
  }

  // ---------------------------------------------------------------------------------------------
  // Sayfa.

  const KOPRU_YOK = 'Bu işlem için Brisundal Duzu uygulamasını kullanın.';
  const TARAYICIDA = 'Bu bilgisayarda uzak ekran programın içinde açılamıyor; bağlantı sayfası tarayıcınızda açıldı. Orada giriş yapıp kimliği ve parolayı yazın.';
  const ULASILAMADI = 'Sunucuya ulaşılamadı. İnternet bağlantınızı kontrol edin.';
  const PAYLASIM_ADRESI = 'https://wa.me/?text=';
  const AYAR_API = (globalThis.BZ_AYARLAR && globalThis.BZ_AYARLAR.api) || '';
  const GELISTIRME = Boolean(globalThis.BZ_AYARLAR && globalThis.BZ_AYARLAR.gelistirme === true);

  const $ = (kimlik) => document.getElementById(kimlik);

  function goster(el, acik) { el.hidden = !acik; }

  function yaz(el, metin) { el.textContent = metin == null ? '' : String(metin); }

  function hataYaz(el, metin) {
    yaz(el, metin);
    goster(el, Boolean(metin));
  }

  function hataMetni(hata) {
    if (typeof hata === 'string') return hata;
    if (hata && typeof hata.message === 'string') return hata.message;
    return String(hata);
  }

  function bekle(ms) { return new Promise((coz) => setTimeout(coz, ms)); }

  // Bir öğe; içine yalnız yazı konur.
  function oge(etiket, sinif, metin) {
    const el = document.createElement(etiket);
    if (sinif) el.className = sinif;
    if (metin != null) el.textContent = String(metin);
    return el;
  }

  // Listeyi sunucunun kayıtlarından yeniden kurar; kayıt yoksa tek satırlık açıklama.
  function listeyiKur(liste, kayitlar, bosMetni, satir) {
    liste.replaceChildren(...(kayitlar.length ? kayitlar.map(satir) : [oge('li', 'soluk', bosMetni)]));
  }

  // --- Komut köprüsü ---

  function kopruVar() {
    return Boolean(window.__bz && typeof window.__bz.invoke === 'function');
  }

  function webrtcVar() {
    return typeof window.RTCPeerConnection === 'function';
  }

  async function komut(ad, argumanlar) {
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

  function bildir(baslik, metin) {
    komut('bildir', { baslik, metin }).catch(() => null);
  }

  function pencereyiOneGetir() {
    for (const ad of ['plugin:window|unminimize', 'plugin:window|show', 'plugin:window|set_focus']) {
      komut(ad, { label: 'main' }).catch(() => null);
    }
  }

  // --- Sunucu isteği ---

  let sunucuErisimi = null;

  function cihazAnahtari() {
    let anahtar = localStorage.getItem('bz-cihaz');
    if (!anahtar || !/^[0-9a-f]{64}$/.test(anahtar)) {
      anahtar = rastgeleOnaltilik(32);
      localStorage.setItem('bz-cihaz', anahtar);
    }
    return anahtar;
  }

  function rastgeleOnaltilik(bayt) {
    const dizi = new Uint8Array(bayt);
    crypto.getRandomValues(dizi);
    return Array.from(dizi, (b) => b.toString(16).padStart(2, '0')).join('');
  }

  async function cihazAdi() {
    try {
      const ad = await komut('cihaz_adi');
      return typeof ad === 'string' && ad ? ad : 'Windows bilgisayar';
    } catch {
      return 'Tarayıcı';
    }
  }

  async function api(yol, govde, oturumlu) {
    const adres = apiTabani(localStorage.getItem('bz-api'), AYAR_API, GELISTIRME) + yol;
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
      sunucuErisimi = false;
      durumCubugunuCiz();
      throw new Error(ULASILAMADI);
    }
    sunucuErisimi = true;
    durumCubugunuCiz();
    let veri;
    try { veri = await yanit.json(); } catch { veri = {}; }
    if (!veri || typeof veri !== 'object' || Array.isArray(veri)) veri = {};
    if (yanit.status === 401 && oturumlu) yerelCikis();
    if (!yanit.ok) {
      throw new Error(typeof veri.hata === 'string' && veri.hata ? veri.hata : 'Beklenmeyen hata.');
    }
    return veri;
  }

  // --- İletişim kutuları ---

  const pencereler = ['dlgGiris', 'dlgKayit', 'dlgDogrula', 'dlgYenile', 'dlgCihazlar', 'dlgSil'];
  let acikPencere = null;

  function pencereHatasi(kimlik) { return $(kimlik).querySelector('.hata'); }

  function pencereAc(kimlik) {
    for (const p of pencereler) {
      goster($(p), p === kimlik);
      hataYaz(pencereHatasi(p), '');
    }
    acikPencere = kimlik;
    goster($('perde'), true);
    setTimeout(() => {
      const ilk = $(kimlik).querySelector('input:not([type=hidden]):not([hidden]), textarea');
      if (ilk && !ilk.closest('[hidden]')) ilk.focus();
    }, 30);
  }

  function pencereKapat() {
    if (acikPencere) goster($(acikPencere), false);
    acikPencere = null;
    goster($('perde'), false);
  }

  // Düğme istek sürerken kapalıdır ve meşgul yazısını gösterir.
  async function mesgulIken(dugme, yazi, is) {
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

  // Sayfa içi soru: girdisiz true/false, girdiyle metin ya da null.
  let sorBekleyen = null;

  function sor(ileti, girdi, tamamYazisi, tehlikeli) {
    if (sorBekleyen) sorBekleyen(null);
    const kutu = $('bzSor');
    const alan = $('bzSorGirdi');
    const girdili = typeof girdi === 'string';
    yaz($('bzSorMetin'), ileti);
    goster(alan, girdili);
    alan.value = girdili ? girdi.slice(0, 200) : '';
    yaz($('bzSorTamam'), tamamYazisi || 'Tamam');
    $('bzSorTamam').classList.toggle('tehlike', Boolean(tehlikeli));
    goster(kutu, true);
    kutu.classList.add('ustte');
    setTimeout(() => (girdili ? alan : $('bzSorTamam')).focus(), 30);
    return new Promise((coz) => {
      sorBekleyen = (tamam) => {
        sorBekleyen = null;
        goster(kutu, false);
        if (girdili) coz(tamam ? alan.value : null);
        else coz(Boolean(tamam));
      };
    });
  }

  function sorYanitla(tamam) { if (sorBekleyen) sorBekleyen(tamam); }

  // --- Panoya kopyalama ---

  async function panoyaYaz(metin) {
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
  function kopyalandiGoster(dugme, yazi) {
    if (!dugme.kopyaIcerigi) dugme.kopyaIcerigi = Array.from(dugme.childNodes);
    clearTimeout(dugme.kopyaZamani);
    dugme.textContent = yazi;
    dugme.kopyaZamani = setTimeout(() => {
      dugme.replaceChildren(...dugme.kopyaIcerigi);
      dugme.kopyaIcerigi = null;
    }, 1500);
  }

  // ---------------------------------------------------------------------------------------------
  // Bu bilgisayar: destek oturumu.

  const ev = {
    durum: null,          // son destek_durum yanıtı
    sonAsama: null,
    onayZamani: 0,
    onayYanitlandi: false,
    bagliBildirildi: false,
    kayitBildirildi: false,
    dosyaSayisi: 0,
    sohbetSayisi: 0,
    gezginBildirildi: false,
    sonrakiDavet: 0,
    yoklaniyor: false,
    yenidenYokla: false,
    dosyaGonderiliyor: false,
  };
  const oto = otoKimlikPlani();

  function otoAcik() {
    return kopruVar() && localStorage.getItem('bz-oto-destek') !== '0';
  }

  function onaySorulsun() {
    return localStorage.getItem('bz-onay-sor') !== '0';
  }

  function destekHatasi(metin) { hataYaz($('destekHata'), metin); }

  function bostaKartiGoster() {
    goster($('destekBosta'), true);
    goster($('destekHazirlaniyor'), false);
    goster($('destekAcik'), false);
    otoBekleyisiCiz(ev.durum ? ev.durum.ileti : '');
  }

  function otoBekleyisiCiz(ileti) {
    const acik = otoAcik();
    goster($('destekBaslat'), !acik);
    goster($('otoBekleyis'), acik);
    if (acik) {
      const b = otoBekleyisMetni(ileti);
      yaz($('otoBekleyisMetni'), b.metin);
      if (b.hataSil) destekHatasi('');
    }
    yaz($('destekBitir'), acik ? 'Yeni parola oluştur' : 'Destek oturumunu bitir');
  }

  async function otomatikBaslat() {
    if (!otoAcik() || !oto.zamaniGeldi(Date.now())) return;
    oto.basliyor(Date.now());
    try {
      await komut('destek_al', { onay: onaySorulsun(), uzun: true });
      oto.basardi(Date.now());
    } catch (hata) {
      destekHatasi(hataMetni(hata));
    }
  }

  async function davetiDene() {
    if (otoAcik() || !kopruVar() || Date.now() < ev.sonrakiDavet) return;
    let var_ = false;
    try { var_ = (await komut('davet_var')) === true; } catch { return; }
    if (!var_) return;
    ev.sonrakiDavet = Date.now() + 15000;
    komut('destek_al', { onay: true, uzun: true }).catch(() => null);
  }

  async function yokla() {
    if (ev.yoklaniyor) {
      ev.yenidenYokla = true;
      return;
    }
    ev.yoklaniyor = true;
    try {
      do {
        ev.yenidenYokla = false;
        await birYoklama();
      } while (ev.yenidenYokla);
    } finally {
      ev.yoklaniyor = false;
    }
  }

  async function birYoklama() {
    let d;
    try {
      d = await komut('destek_durum');
    } catch {
      return;  // başarısız çağrı sessizce atlanır
    }
    if (d !== null && (typeof d !== 'object' || Array.isArray(d))) return;
    ev.durum = d;
    durumCubugunuCiz();
    const simdi = Date.now();
    oto.durumGordu(d, simdi);
    const bitti = !d || d.asama === 'bitti';
    if (bitti) {
      await otomatikBaslat();
      await davetiDene();
    }
    if (!d) return;
    if (d.asama === 'bitti' && ev.sonAsama === 'bitti') {
      otoBekleyisiCiz(d.ileti);
      return;
    }
    const onceki = ev.sonAsama;
    ev.sonAsama = d.asama;
    asamayiCiz(d, onceki, simdi);
  }

  function asamayiCiz(d, onceki, simdi) {
    const acik = ['bekliyor', 'onay', 'baglaniyor', 'bagli'].includes(d.asama);
    if (d.asama === 'hazirlaniyor') {
      goster($('destekBosta'), false);
      goster($('destekHazirlaniyor'), true);
      goster($('destekAcik'), false);
    } else if (acik) {
      goster($('destekBosta'), false);
      goster($('destekHazirlaniyor'), false);
      goster($('destekAcik'), true);
      if (d.asama === 'bekliyor' && onceki !== 'bekliyor' && otoAcik()) destekHatasi('');
      yaz($('kimlikGoster'), kimlikGrupla(d.kimlik));
      yaz($('parolaGoster'), d.parola || '');
      const katilimsiz = d.katilimsiz === true;
      goster($('kimlikParola'), !katilimsiz);
      goster($('destekBitir'), !katilimsiz);
      // Katılımsız bir bağlantı başlayınca "Uzak destek" öne gelir (bir kez: kişi sonra başka
      // bölüme geçebilsin).
      const oncedenAcik = ['bekliyor', 'onay', 'baglaniyor', 'bagli'].includes(onceki);
      if (katilimsiz && !oncedenAcik) bolumSec('destek');
    }

    onayKartiniCiz(d, simdi);
    davetNotunuCiz(d);

    if (d.asama === 'baglaniyor' || d.asama === 'bagli') {
      bagliPaneliniCiz(d);
    } else {
      goster($('bagliPanel'), false);
    }

    if (d.asama === 'bitti') {
      ev.bagliBildirildi = false;
      ev.kayitBildirildi = false;
      ev.dosyaSayisi = 0;
      ev.gezginBildirildi = false;
      ev.onayZamani = 0;
      ev.onayYanitlandi = false;
      sohbetiBosalt();
      bostaKartiGoster();
      destekHatasi(d.ileti || '');
      otoBekleyisiCiz(d.ileti);
    }
  }

  function onayKartiniCiz(d, simdi) {
    if (d.asama !== 'onay' || d.katilimsiz === true) {
      goster($('onayKarti'), false);
      ev.onayZamani = 0;
      ev.onayYanitlandi = false;
      return;
    }
    if (!ev.onayZamani) {
      ev.onayZamani = simdi;
      pencereyiOneGetir();
      bildir('Bağlantı isteği', (d.baglanan_ad || '') + ' (' + (d.baglanan_eposta || '') +
        ') bilgisayarınıza bağlanmak istiyor. İzin vermek için Brisundal Duzu\'e bakın.');
    }
    yaz($('onayAd'), d.baglanan_ad || '?');
    yaz($('onayEposta'), '(' + (d.baglanan_eposta || '') + ')');
    yaz($('onaySayac'), onaySayaci(ev.onayZamani, simdi));
    const gizliydi = $('onayKarti').hidden;
    goster($('onayKarti'), !ev.onayYanitlandi);
    // Küçük pencerede kart ve düğmeleri görünür alana gelsin.
    if (gizliydi && !ev.onayYanitlandi) $('onayKarti').scrollIntoView({ block: 'nearest' });
  }

  function davetNotunuCiz(d) {
    const gorunur = d.asama === 'bekliyor' || d.asama === 'onay';
    const not = gorunur && d.davet_ad;
    yaz($('davetNotu'), not ? '🤝 ' + d.davet_ad + ' ' + (d.davet_eposta || '') +
      ' size destek vermek için davet gönderdi ve birazdan bağlanacak. Bağlanınca ekranda çıkan İzin ver\'e basın; kimlik ve parola söylemenize gerek yok.' : '');
    goster($('davetNotu'), Boolean(not));
    const hata = gorunur && d.davet_hata;
    yaz($('davetHata'), hata ? 'Davet kullanılamadı: ' + d.davet_hata : '');
    goster($('davetHata'), Boolean(hata));
  }

  function bagliPaneliniCiz(d) {
    const bagli = d.asama === 'bagli';
    const katilimsiz = d.katilimsiz === true;
    const ad = d.baglanan_ad || '';
    goster($('bagliPanel'), true);
    yaz($('bagliBaslik'), (bagli ? 'Bilgisayarınıza bağlı' : 'Bağlanıyor') +
      (katilimsiz ? ' (Bilgisayarlarım):' : ':'));
    yaz($('bagliAd'), ad);
    yaz($('bagliEposta'), d.baglanan_eposta || '');

    // Gelen dosyalar: son üçü; liste uzadıkça bildirim.
    const dosyalar = Array.isArray(d.dosyalar) ? d.dosyalar.map(String) : [];
    goster($('gelenDosyalar'), dosyalar.length > 0);
    yaz($('gelenDosyaAdlari'), dosyalar.slice(-3).join(', '));
    if (dosyalar.length > ev.dosyaSayisi) {
      bildir('Dosya alındı', dosyalar[dosyalar.length - 1] + ' — İndirilenler\\Brisundal Duzu klasöründe.');
    }
    ev.dosyaSayisi = dosyalar.length;

    // Dosya erişimi.
    const soru = bagli && d.gezgin_soru === true;
    goster($('gezginSoru'), soru);
    if (soru && !ev.gezginBildirildi) bildir('Dosya erişimi isteniyor', ad + ' dosyalarınıza erişmek istiyor.');
    ev.gezginBildirildi = soru;
    const izinli = bagli && d.gezgin_izinli === true && !katilimsiz;
    goster($('gezginIzinli'), izinli);
    yaz($('gezginSon'), izinli && d.gezgin_son ? 'Son işlem: ' + d.gezgin_son + '.' : '');

    // Kayıt, mikrofon, çizim.
    const kayit = bagli && d.kayit === true;
    goster($('kayitUyari'), kayit);
    if (kayit && !ev.kayitBildirildi) bildir('Bağlantı kaydediliyor', ad + ' ekranınızı video olarak kaydediyor.');
    ev.kayitBildirildi = kayit;
    goster($('mikrofonNotu'), bagli && d.mikrofon === true);
    goster($('cizimNotu'), bagli && d.cizim === true);

    // İzinler: odaktaki kutunun üstüne yazılmaz.
    goster($('izinler'), bagli && !katilimsiz);
    if (document.activeElement !== $('izinGiris')) $('izinGiris').checked = d.giris_kapali !== true;
    if (document.activeElement !== $('izinPano')) $('izinPano').checked = d.pano_kapali !== true;

    goster($('sohbet'), bagli);
    if (bagli) sohbetiCiz(d);
    goster($('dosyaGonderme'), bagli);
    if (bagli && !ev.dosyaGonderiliyor && d.gonderim) yaz($('gonderimDurumu'), d.gonderim);

    if (bagli && !ev.bagliBildirildi) {
      ev.bagliBildirildi = true;
      bildir('Bilgisayarınıza bağlanıldı', ad + ' (' + (d.baglanan_eposta || '') + ') bağlandı.');
    }
  }

  function sohbetSatiri(satir) {
    return oge('li', satir && satir.ben === true ? 'ben' : 'karsi',
      satir && typeof satir.m === 'string' ? satir.m : '');
  }


  function sohbetiBosalt() {
    $('sohbetListesi').replaceChildren();
    ev.sohbetSayisi = 0;
    goster($('sohbetBos'), true);
  }

  function sohbetiCiz(d) {
    const fark = sohbetFarki(ev.sohbetSayisi, d.sohbet);
    const liste = $('sohbetListesi');
    if (fark.bastan) liste.replaceChildren();
    for (const satir of fark.yeni) liste.appendChild(sohbetSatiri(satir));
    ev.sohbetSayisi = fark.bastan ? fark.yeni.length : ev.sohbetSayisi + fark.yeni.length;
    goster($('sohbetBos'), ev.sohbetSayisi === 0);
    if (fark.yeni.length) liste.scrollTop = liste.scrollHeight;
    const karsidan = fark.bastan ? [] : fark.yeni.filter((s) => s && s.ben !== true);
    if (karsidan.length && !document.hasFocus()) {
      const son = String(karsidan[karsidan.length - 1].m || '');
      bildir((d.baglanan_ad || '') + ' yazdı', Array.from(son).slice(0, 120).join(''));
    }
  }

  async function elleBaslat() {
    destekHatasi('');
    goster($('destekBosta'), false);
    goster($('destekHazirlaniyor'), true);
    try {
      await komut('destek_al');
      yokla();
    } catch (hata) {
      bostaKartiGoster();
      destekHatasi(hataMetni(hata));
    }
  }

  async function destegiBitir(tanimiyorum) {
    try {
      await komut('destek_bitir', { tanimiyorum });
    } catch (hata) {
      destekHatasi(hataMetni(hata));
    }
    yokla();
  }

  async function sohbetGonder(olay) {
    olay.preventDefault();
    const girdi = $('sohbetGirdi');
    const metin = girdi.value.trim();
    if (!metin) return;
    hataYaz($('sohbetHata'), '');
    let gitti = false;
    try { gitti = (await komut('destek_sohbet', { m: Array.from(metin).slice(0, 2000).join('') })) === true; } catch { gitti = false; }
    if (gitti) {
      girdi.value = '';
      yokla();
    } else {
      hataYaz($('sohbetHata'), 'İleti gönderilemedi (bağlantı yok).');
    }
  }

  async function dosyaGonder() {
    const dugme = $('dosyaGonder');
    dugme.disabled = true;
    ev.dosyaGonderiliyor = true;
    yaz($('gonderimDurumu'), '');
    try {
      const sonuc = await komut('destek_dosya_gonder');
      yaz($('gonderimDurumu'), typeof sonuc === 'string' ? sonuc : '');
    } catch (hata) {
      yaz($('gonderimDurumu'), hataMetni(hata));
    } finally {
      dugme.disabled = false;
      ev.dosyaGonderiliyor = false;
    }
  }

  function izinDegisti(anahtar, kutu) {
    komut('destek_izinler', { [anahtar]: kutu.checked }).catch((hata) => destekHatasi(hataMetni(hata)));
  }

  async function gezginYaniti(izin) {
    goster($('gezginSoru'), false);
    try { await komut('destek_gezgin_izin', { izin }); } catch (hata) { destekHatasi(hataMetni(hata)); }
    yokla();
  }

  function onayYaniti(izin) {
    ev.onayYanitlandi = true;
    goster($('onayKarti'), false);
    komut('destek_onay', { izin }).catch((hata) => destekHatasi(hataMetni(hata)));
  }

  async function kopyala(dugme, metin, yazi) {
    if (await panoyaYaz(metin)) kopyalandiGoster(dugme, yazi);
  }

  // --- Ayarlar ---

  function ayarlariCiz() {
    goster($('ayarlar'), kopruVar());
    $('ayarOto').checked = localStorage.getItem('bz-oto-destek') !== '0';
    $('ayarOnay').checked = onaySorulsun();
  }

  function otoAyariDegisti() {
    if ($('ayarOto').checked) localStorage.removeItem('bz-oto-destek');
    else localStorage.setItem('bz-oto-destek', '0');
    oto.hemen();
    otoBekleyisiCiz(ev.durum ? ev.durum.ileti : '');
    yokla();
  }

  async function onayAyariDegisti() {
    const kutu = $('ayarOnay');
    if (!kutu.checked) {
      const kapat = await sor('Onay sorulmazsa kimliğinizi ve parolanızı bilen herkes size sormadan ekranınızı görebilir. Kapatılsın mı?', undefined, 'Kapat', true);
      if (!kapat) {
        kutu.checked = true;
        return;
      }
      localStorage.setItem('bz-onay-sor', '0');
    } else {
      localStorage.removeItem('bz-onay-sor');
    }
  }

  // --- Yardım isteği ---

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

  // --- Bu bilgisayar listede (Bilgisayarlarım'ın başındaki kutu) ---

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
    if (!kurulu) metin = 'Şu an yalnız Windows oturumu açıkken bağlanılabilir.';
    else if (vurire.calisiyor === true) {
      const surum = vurire.durum && vurire.durum.surum ? ' (sürüm ' + vurire.durum.surum + ')' : '';
      metin = '✓ Vurire çalışıyor' + surum + ': kilit ekranında ve oturum kapalıyken de bağlanılabilir.';
    } else metin = 'Vurire kurulu ama çalışmıyor.';
    yaz($('vurireMetni'), metin);
    goster($('vurireKur'), !kurulu);
    goster($('vurireKaldir'), kurulu);
  }

  function listeHatasi(metin) { hataYaz($('listeHata'), metin); }

  function listeBilgisi(metin) { hataYaz($('buBilgisayarBilgi'), metin); }

  async function buBilgisayariEkle() {
    listeHatasi('');
    listeBilgisi('');
    try {
      const j = await api('/bilgisayarlarim/jeton', {}, true);
      const d = await komut('cihaz_kaydol', { jeton: String(j.jeton || ''), ad: '' });
      listeBilgisi('✓ "' + (d && d.ad ? d.ad : '') + '" listenize eklendi. Bu bilgisayara artık her yerden bağlanabilirsiniz.');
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
    listeBilgisi('Yönetici izni bekleniyor…');
    try {
      await komut('vurire_kur');
      listeBilgisi('✓ Vurire kuruldu. Bu bilgisayara artık kilit ekranında ve oturum kapalıyken de bağlanabilirsiniz.');
    } catch (hata) {
      listeBilgisi('');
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

  function bilgisayarlarimiYukle() {
    const girisli = Boolean(hesap.bilgi);
    goster($('listeGirisGerekli'), !girisli);
    goster($('listeYok'), girisli);
    buBilgisayariOku();
  }

  // --- Durum çubuğu ---

  function durumCubugunuCiz() {
    const c = durumCubugu(ev.durum, sunucuErisimi, otoAcik());
    $('durumNokta').className = 'nokta ' + c.renk;
    yaz($('durumMetni'), c.metin);
  }

  // --- Bölümler ---

  let acikBolum = 'destek';

  function bolumSec(ad) {
    if (!document.getElementById('bolum-' + ad)) return;
    acikBolum = ad;
    for (const dugme of document.querySelectorAll('.bolum-dugme')) {
      dugme.classList.toggle('secili', dugme.dataset.bolum === ad);
    }
    for (const bolum of document.querySelectorAll('.bolum')) goster(bolum, bolum.id === 'bolum-' + ad);
    if (ad === 'bilgisayarlarim') bilgisayarlarimiYukle();
  }

  // ---------------------------------------------------------------------------------------------
  // Teknisyen: hesap.

  const hesap = {
    anahtar: localStorage.getItem('bz-anahtar') || '',
    bilgi: null,           // "/ben" ya da girişin yanıtı
  };

  function girisYapildi(yanit) {
    if (!yanit || typeof yanit.anahtar !== 'string' || !yanit.anahtar) throw new Error('Beklenmeyen hata.');
    hesap.anahtar = yanit.anahtar;
    localStorage.setItem('bz-anahtar', yanit.anahtar);
    hesap.bilgi = yanit;
    hesabiCiz();
  }

  function yerelCikis() {
    hesap.anahtar = '';
    hesap.bilgi = null;
    localStorage.removeItem('bz-anahtar');
    davetiBitir('');
    hesabiCiz();
  }

  function hesabiCiz() {
    const girisli = Boolean(hesap.bilgi);
    goster($('hesapYok'), !girisli);
    goster($('hesapVar'), girisli);
    goster($('baglanHesapYok'), !girisli);
    goster($('baglanHesapVar'), girisli);
    if (girisli) {
      yaz($('avatar'), avatarHarfi(hesap.bilgi));
      yaz($('hesapAd'), hesap.bilgi.ad || '');
      yaz($('hesapEposta'), hesap.bilgi.eposta || '');
    } else {
      menuyuKapat();
    }
    if (acikBolum === 'bilgisayarlarim') bilgisayarlarimiYukle();
    gecmisiYukle();
  }

  function menuyuKapat() { goster($('hesapMenu'), false); }

  async function girisGonder(olay) {
    olay.preventDefault();
    const hata = pencereHatasi('dlgGiris');
    hataYaz(hata, '');
    const kodAdimi = !$('girisKodAdimi').hidden;
    const govde = {
      eposta: $('girisEposta').value.trim(),
      parola: $('girisParola').value,
      cihaz: cihazAnahtari(),
      cihaz_ad: await cihazAdi(),
    };
    if (kodAdimi) govde.kod = $('girisKod').value.trim();
    try {
      const yanit = await mesgulIken($('girisDugme'), 'Giriş yapılıyor…', () => api('/giris', govde, false));
      if (yanit.kod_gerekli) {
        kodAdiminiGoster(true);
        return;
      }
      girisYapildi(yanit);
      $('girisParola').value = '';
      kodAdiminiGoster(false);
      pencereKapat();
    } catch (h) {
      hataYaz(hata, hataMetni(h));
    }
  }

  function kodAdiminiGoster(acik) {
    goster($('girisKodAdimi'), acik);
    yaz($('girisDugme'), acik ? 'Kodu doğrula ve giriş yap' : 'Giriş yap');
    if (acik) {
      $('girisKod').value = '';
      $('girisKod').focus();
    }
  }

  function girisAlaniDegisti() {
    if (!$('girisKodAdimi').hidden) kodAdiminiGoster(false);
  }

  let kayitBilgisi = null;

  async function kayitGonder(olay) {
    olay.preventDefault();
    const hata = pencereHatasi('dlgKayit');
    hataYaz(hata, '');
    if (!$('kayitOnay').checked) {
      hataYaz(hata, 'Devam etmek için aydınlatma metnini okuduğunuzu onaylayın.');
      return;
    }
    const bilgi = {
      eposta: $('kayitEposta').value.trim().toLowerCase(),
      ad: $('kayitAd').value.trim(),
      parola: $('kayitParola').value,
    };
    try {
      await mesgulIken($('kayitDugme'), 'Gönderiliyor…', () => api('/kayit', bilgi, false));
      kayitBilgisi = bilgi;
      yaz($('dogrulaEposta'), bilgi.eposta);
      $('dogrulaKod').value = '';
      pencereAc('dlgDogrula');
    } catch (h) {
      hataYaz(hata, hataMetni(h));
    }
  }

  async function dogrulaGonder(olay) {
    olay.preventDefault();
    const hata = pencereHatasi('dlgDogrula');
    hataYaz(hata, '');
    if (!kayitBilgisi) return;
    const cihaz = cihazAnahtari();
    try {
      await mesgulIken($('dogrulaDugme'), 'Doğrulanıyor…', async () => {
        await api('/kayit/dogrula', {
          eposta: kayitBilgisi.eposta, kod: $('dogrulaKod').value, parola: kayitBilgisi.parola,
          cihaz, cihaz_ad: await cihazAdi(),
        }, false);
        const yanit = await api('/giris', { eposta: kayitBilgisi.eposta, parola: kayitBilgisi.parola, cihaz }, false);
        if (yanit.kod_gerekli) {
          // Cihaz tanınmadıysa giriş penceresi kod adımıyla açılır.
          $('girisEposta').value = kayitBilgisi.eposta;
          pencereAc('dlgGiris');
          kodAdiminiGoster(true);
          return;
        }
        girisYapildi(yanit);
        pencereKapat();
      });
      $('kayitParola').value = '';
      kayitBilgisi = null;
    } catch (h) {
      hataYaz(hata, hataMetni(h));
    }
  }

  function yenilemeyiAc() {
    $('yenileEposta').value = $('girisEposta').value.trim();
    goster($('yenileIkinciAdim'), false);
    yaz($('yenileKodGonder'), 'Kod gönder');
    pencereAc('dlgYenile');
  }

  async function yenileKodGonder() {
    const hata = pencereHatasi('dlgYenile');
    hataYaz(hata, '');
    const dugme = $('yenileKodGonder');
    try {
      await mesgulIken(dugme, 'Gönderiliyor…', () => api('/parola/kod', { eposta: $('yenileEposta').value.trim() }, false));
      goster($('yenileIkinciAdim'), true);
      yaz(dugme, 'Yeniden gönder');
    } catch (h) {
      hataYaz(hata, hataMetni(h));
    }
  }

  async function yenileGonder(olay) {
    olay.preventDefault();
    if ($('yenileIkinciAdim').hidden) return;
    const hata = pencereHatasi('dlgYenile');
    hataYaz(hata, '');
    try {
      const govde = {
        eposta: $('yenileEposta').value.trim(), kod: $('yenileKod').value.trim(),
        parola: $('yenileParola').value, cihaz: cihazAnahtari(), cihaz_ad: await cihazAdi(),
      };
      const yanit = await mesgulIken($('yenileDugme'), 'Değiştiriliyor…', () => api('/parola/yenile', govde, false));
      girisYapildi(yanit);
      $('yenileParola').value = '';
      pencereKapat();
    } catch (h) {
      hataYaz(hata, hataMetni(h));
    }
  }

  async function cihazlariAc() {
    pencereAc('dlgCihazlar');
    await cihazlariYukle();
  }

  async function cihazlariYukle() {
    const liste = $('cihazListesi');
    const hata = pencereHatasi('dlgCihazlar');
    hataYaz(hata, '');
    let yanit;
    try {
      yanit = await api('/guvenilir', { cihaz: cihazAnahtari() }, true);
    } catch (h) {
      hataYaz(hata, hataMetni(h));
      return;
    }
    const cihazlar = Array.isArray(yanit.cihazlar) ? yanit.cihazlar : [];
    listeyiKur(liste, cihazlar, 'Kayıtlı tanıdık cihaz yok.', cihazSatiri);
  }

  function dugmeOgesi(sinif, metin, tiklaninca) {
    const dugme = oge('button', sinif, metin);
    dugme.type = 'button';
    dugme.addEventListener('click', tiklaninca);
    return dugme;
  }

  function cihazSatiri(c) {
    const baslik = oge('div', '', null);
    baslik.appendChild(oge('strong', '', c && c.ad != null ? c.ad : ''));
    if (c && c.bu === true) baslik.append(' ', oge('span', 'etiket-kucuk', 'bu cihaz'));
    const li = oge('li', '', null);
    li.append(baslik,
      oge('div', 'soluk', 'Eklendi ' + tarihMetni(c && c.eklenme) + ' · son giriş ' + tarihMetni(c && c.son)),
      dugmeOgesi('dugme ikincil kucuk', 'Kaldır', () => cihaziKaldir(c)));
    return li;
  }


  async function cihaziKaldir(c) {
    const bu = c && c.bu === true;
    const soru = bu
      ? 'Bu cihazı kaldırırsanız oturumunuz kapanır; bir sonraki girişte e-posta kodu istenir. Devam edilsin mi?'
      : 'Bu cihaz kaldırılsın mı? O cihazdaki oturum hemen kapanır.';
    if (!await sor(soru, undefined, 'Kaldır', true)) return;
    try {
      await api('/guvenilir/kaldir', { no: c.no }, true);
    } catch (h) {
      hataYaz(pencereHatasi('dlgCihazlar'), hataMetni(h));
      return;
    }
    if (bu) {
      yerelCikis();
      pencereKapat();
    } else {
      cihazlariYukle();
    }
  }

  async function cikisYap() {
    await api('/cikis', {}, true).catch(() => null);
    yerelCikis();
  }

  async function hesabiSil(olay) {
    olay.preventDefault();
    const hata = pencereHatasi('dlgSil');
    hataYaz(hata, '');
    if (!await sor('Hesabınız kalıcı olarak silinecek. Emin misiniz?', undefined, 'Sil', true)) return;
    try {
      await mesgulIken($('silDugme'), 'Siliniyor…', () => api('/hesap/sil', { parola: $('silParola').value }, true));
    } catch (h) {
      hataYaz(hata, hataMetni(h));
      return;
    }
    $('silParola').value = '';
    pencereKapat();
    yerelCikis();
    destekHatasi('Hesabınız silindi. Brisundal Duzu\'i kullandığınız için teşekkürler.');
  }

  // ---------------------------------------------------------------------------------------------
  // Teknisyen: bağlanma, davet, geçmiş.

  function baglanHatasi(metin) { hataYaz($('baglanHata'), metin); }

  function kimlikGirdisi() {
    const alan = $('uzakKimlik');
    const yeni = kimlikGrupla(alan.value);
    if (alan.value !== yeni) alan.value = yeni;
  }

  function parolaGirdisi() {
    const alan = $('uzakParola');
    const yeni = parolaSuz(alan.value);
    if (alan.value !== yeni) alan.value = yeni;
  }

  function yapistirildi(olay) {
    const metin = olay.clipboardData ? olay.clipboardData.getData('text') : '';
    const cozum = yapistirmaCoz(metin);
    if (!cozum) return;
    olay.preventDefault();
    $('uzakKimlik').value = kimlikGrupla(cozum.kimlik);
    $('uzakParola').value = cozum.parola;
    $('baglanDugme').focus();
  }

  // Bağlantı bilgisini yerel depoya bir kerelik kayıt olarak koyar ve uzak görünümü açar. Bağlantı
  // anahtarı yalnız uygulamanın kendi kökenindeki yerel depodan geçer, hiçbir adrese girmez.
  async function uzakGorunumuAc(yanit, kimlik) {
    const tutamac = rastgeleOnaltilik(16);
    localStorage.setItem('bz-uzak-' + tutamac, JSON.stringify({
      kimlik: yanit.kimlik || kimlik,
      anahtar: yanit.baglanti_anahtari,
      ice: yanit.ice,
      zaman: Date.now(),
    }));
    try {
      await komut('uzak_ac', { o: tutamac, baslik: 'Kimlik ' + kimlikGrupla(kimlik) });
    } catch (hata) {
      localStorage.removeItem('bz-uzak-' + tutamac);
      throw hata;
    }
    setTimeout(gecmisiYukle, 3000);
  }

  async function baglan(olay) {
    olay.preventDefault();
    baglanHatasi('');
    if (!webrtcVar()) {
      komut('tarayicida_baglan').catch(() => null);
      baglanHatasi(TARAYICIDA);
      return;
    }
    const kimlik = rakamlar($('uzakKimlik').value);
    const parola = $('uzakParola').value;
    await mesgulIken($('baglanDugme'), 'Bağlanıyor…', async () => {
      try {
        if (kimlik.length !== 9 || parola.length !== 6) {
          throw new Error('Karşı tarafın 9 haneli kimliğini ve 6 karakterlik parolasını girin.');
        }
        if (!kopruVar()) throw new Error(KOPRU_YOK);
        const yanit = await api('/oturum/baglan', { kimlik, parola }, true);
        await uzakGorunumuAc(yanit, kimlik);
        $('uzakParola').value = '';
      } catch (hata) {
        baglanHatasi(hataMetni(hata));
      }
    });
  }

  const davet = { kod: '', adres: '', zamanlayici: 0, kimlik: '' };

  async function davetOlustur() {
    hataYaz($('davetHataMetni'), '');
    try {
      const yanit = await api('/davet/olustur', {}, true);
      davet.kod = String(yanit.kod || '');
      davet.adres = String(yanit.adres || '');
      davet.kimlik = '';
    } catch (hata) {
      hataYaz($('davetHataMetni'), hataMetni(hata));
      return;
    }
    $('davetAdres').value = davet.adres;
    $('davetPaylas').href = PAYLASIM_ADRESI + encodeURIComponent(
      'Size uzaktan destek verebilmem için bu bağlantıyı Windows bilgisayarınızda açın: ' + davet.adres);
    yaz($('davetDurum'), 'Bağlantıyı karşı tarafa gönderin. Programı açınca burada "Bağlan" düğmesi çıkar.');
    goster($('davetBaglan'), false);
    goster($('davetSonuc'), true);
    goster($('davetOlustur'), false);
    clearInterval(davet.zamanlayici);
    davet.zamanlayici = setInterval(davetiYokla, 3000);
  }

  async function davetiYokla() {
    const kod = davet.kod;
    if (!kod) return;
    let yanit;
    try { yanit = await api('/davet/durum', { kod }, true); } catch { return; }
    if (davet.kod !== kod) return;  // bu arada bitti ya da yenisi açıldı
    if (yanit.durum === 'gecersiz') {
      davetiBitir('Davetin süresi doldu. Yeni bir davet oluşturun.');
      return;
    }
    if (yanit.kimlik) {
      davet.kimlik = rakamlar(yanit.kimlik);
      yaz($('davetDurum'), '✓ Karşı taraf hazır (kimlik ' + kimlikGrupla(davet.kimlik) + '). "Bağlan"a basın.');
      goster($('davetBaglan'), true);
    } else {
      yaz($('davetDurum'), davetBeklemeMetni(yanit.kalan_sn));
      goster($('davetBaglan'), false);
    }
  }

  function davetiBitir(bitisMetni) {
    clearInterval(davet.zamanlayici);
    davet.zamanlayici = 0;
    davet.kod = '';
    davet.kimlik = '';
    goster($('davetSonuc'), false);
    goster($('davetOlustur'), true);
    hataYaz($('davetHataMetni'), bitisMetni || '');
  }

  function davetIptal() {
    const kod = davet.kod;
    davetiBitir('');
    if (kod) api('/davet/iptal', { kod }, true).catch(() => null);
  }

  async function davetleBaglan() {
    hataYaz($('davetHataMetni'), '');
    const kimlik = davet.kimlik;
    try {
      const yanit = await api('/oturum/baglan', { kimlik, davet: davet.kod }, true);
      await uzakGorunumuAc(yanit, kimlik);
    } catch (hata) {
      hataYaz($('davetHataMetni'), hataMetni(hata));
    }
  }

  let gecmisSirasi = 0;

  async function gecmisiYukle() {
    const sira = ++gecmisSirasi;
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

  // ---------------------------------------------------------------------------------------------
  // Başlangıç.

  function olaylariBagla() {
    for (const dugme of document.querySelectorAll('.bolum-dugme')) {
      dugme.addEventListener('click', () => bolumSec(dugme.dataset.bolum));
    }
    for (const dugme of document.querySelectorAll('[data-ac]')) {
      dugme.addEventListener('click', () => {
        if (dugme.dataset.ac === 'giris') {
          kodAdiminiGoster(false);
          pencereAc('dlgGiris');
        } else {
          pencereAc('dlgKayit');
        }
      });
    }
    for (const dugme of document.querySelectorAll('[data-kapat]')) dugme.addEventListener('click', pencereKapat);

    // Tarayıcının sağ tık menüsü yalnız yazı alanlarında açılır.
    document.addEventListener('contextmenu', (olay) => {
      const hedef = olay.target;
      const yazilir = hedef instanceof Element &&
        (hedef.closest('input, textarea, [contenteditable=""], [contenteditable="true"]') !== null);
      if (!yazilir) olay.preventDefault();
    });

    // Hesap menüsü: dışarı tıklama, bir öğe ya da Escape kapatır.
    $('hesapMenuDugme').addEventListener('click', (olay) => {
      olay.stopPropagation();
      goster($('hesapMenu'), $('hesapMenu').hidden);
    });
    document.addEventListener('click', (olay) => {
      if (!$('hesapMenu').hidden && !$('hesapMenu').contains(olay.target)) menuyuKapat();
    });
    for (const oge of document.querySelectorAll('[data-menu]')) {
      oge.addEventListener('click', () => {
        menuyuKapat();
        if (oge.dataset.menu === 'cihazlar') cihazlariAc();
        else if (oge.dataset.menu === 'cikis') cikisYap();
        else pencereAc('dlgSil');
      });
    }
    document.addEventListener('keydown', (olay) => {
      if (!$('bzSor').hidden) {
        if (olay.key === 'Enter') { olay.preventDefault(); sorYanitla(true); }
        if (olay.key === 'Escape') { olay.preventDefault(); sorYanitla(false); }
        return;
      }
      if (olay.key === 'Escape') {
        menuyuKapat();
        if (acikPencere) pencereKapat();
      }
    });
    $('bzSorTamam').addEventListener('click', () => sorYanitla(true));
    $('bzSorVazgec').addEventListener('click', () => sorYanitla(false));

    // Destek kartı.
    $('destekBaslat').addEventListener('click', elleBaslat);
    $('destekBitir').addEventListener('click', () => destegiBitir(false));
    $('baglantiyiKes').addEventListener('click', () => destegiBitir(false));
    $('tanimiyorum').addEventListener('click', () => destegiBitir(true));
    $('onayVer').addEventListener('click', () => onayYaniti(true));
    $('onayReddet').addEventListener('click', () => onayYaniti(false));
    $('gezginIzinVer').addEventListener('click', () => gezginYaniti(true));
    $('gezginReddet').addEventListener('click', () => gezginYaniti(false));
    $('gezginKapat').addEventListener('click', () => gezginYaniti(false));
    $('klasoruAc').addEventListener('click', () => komut('dosya_klasoru_ac').catch((h) => destekHatasi(hataMetni(h))));
    $('izinGiris').addEventListener('change', () => izinDegisti('giris', $('izinGiris')));
    $('izinPano').addEventListener('change', () => izinDegisti('pano', $('izinPano')));
    $('sohbetFormu').addEventListener('submit', sohbetGonder);
    $('dosyaGonder').addEventListener('click', dosyaGonder);
    $('kimlikKopyala').addEventListener('click', () =>
      kopyala($('kimlikKopyala'), rakamlar($('kimlikGoster').textContent), '✓'));
    $('parolaKopyala').addEventListener('click', () =>
      kopyala($('parolaKopyala'), $('parolaGoster').textContent.trim(), '✓'));
    $('ikisiniKopyala').addEventListener('click', () =>
      kopyala($('ikisiniKopyala'), 'Brisundal Duzu kimliği: ' + $('kimlikGoster').textContent +
        '  Parola: ' + $('parolaGoster').textContent.trim(), 'Kopyalandı'));
    $('ayarOto').addEventListener('change', otoAyariDegisti);
    $('ayarOnay').addEventListener('change', onayAyariDegisti);

    // Yardım ve bu bilgisayar.
    $('yardimFormu').addEventListener('submit', yardimIste);
    $('yardimIptal').addEventListener('click', yardimIptal);
    $('buBilgisayariEkle').addEventListener('click', buBilgisayariEkle);
    $('erisimAnahtari').addEventListener('change', erisimDegisti);
    $('buBilgisayariCikar').addEventListener('click', buBilgisayariCikar);
    $('vurireKur').addEventListener('click', vurireKur);
    $('vurireKaldir').addEventListener('click', vurireKaldir);

    // Hesap pencereleri.
    $('girisFormu').addEventListener('submit', girisGonder);
    $('girisEposta').addEventListener('input', girisAlaniDegisti);
    $('girisParola').addEventListener('input', girisAlaniDegisti);
    $('parolamiUnuttum').addEventListener('click', yenilemeyiAc);
    $('kayitFormu').addEventListener('submit', kayitGonder);
    $('dogrulaFormu').addEventListener('submit', dogrulaGonder);
    $('dogrulaKod').addEventListener('input', () => {
      $('dogrulaKod').value = rakamlar($('dogrulaKod').value).slice(0, 6);
    });
    $('yenileKodGonder').addEventListener('click', yenileKodGonder);
    $('yenileFormu').addEventListener('submit', yenileGonder);
    $('silFormu').addEventListener('submit', hesabiSil);

    // Bağlanma ve davet.
    $('uzakKimlik').addEventListener('input', kimlikGirdisi);
    $('uzakParola').addEventListener('input', parolaGirdisi);
    $('uzakKimlik').addEventListener('paste', yapistirildi);
    $('uzakParola').addEventListener('paste', yapistirildi);
    $('baglanFormu').addEventListener('submit', baglan);
    $('davetOlustur').addEventListener('click', davetOlustur);
    $('davetIptal').addEventListener('click', davetIptal);
    $('davetBaglan').addEventListener('click', davetleBaglan);
    $('davetKopyala').addEventListener('click', () => kopyala($('davetKopyala'), davet.adres, 'Kopyalandı ✓'));
  }

  // Ekran görüntüsü alan sınamalar ilk gerçek içerik çizilince bu işarete bakar.
  function boyandiIsaretle() {
    requestAnimationFrame(() => requestAnimationFrame(() => {
      document.documentElement.dataset.boyandi = '1';
    }));
  }

  async function surumuYaz() {
    try {
      const surum = await komut('plugin:app|version');
      yaz($('surum'), 'Brisundal Duzu ' + surum);
    } catch {
      yaz($('surum'), '');
    }
  }

  async function hesabiOku() {
    if (!hesap.anahtar) return;
    try {
      hesap.bilgi = await api('/ben', null, true);
    } catch {
      hesap.bilgi = null;
    }
  }

  async function yoklamaDongusu() {
    for (;;) {
      await yokla();
      await bekle(700);
    }
  }

  async function basla() {
    olaylariBagla();
    ayarlariCiz();
    bostaKartiGoster();
    durumCubugunuCiz();
    hesabiCiz();
    surumuYaz();
    await Promise.all([yokla(), hesabiOku()]);
    hesabiCiz();
    boyandiIsaretle();
    yoklamaDongusu();
    yardimiOku();
    setInterval(yardimiOku, 15000);
  }

  basla();
})();
