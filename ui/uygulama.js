// Ana pencere sayfası: bu bilgisayarın destek kartı (kimlik, parola, onay, bağlı kişi), yardım
// isteği, bu bilgisayarın listedeki yeri; teknisyenin hesabı, bağlantıları, daveti ve geçmişi.
// Program sayfaya olay göndermez: oturumun durumu destek_durum ile 700 ms'de bir sorulur.
// Sunucudan, karşı taraftan ya da kullanıcıdan gelen her metin yazı olarak (textContent) konur.
import { $, adEkli, apiTabani, bekle, hataMetni, metinMi, oge, URUN_ADI } from './ortak.js';
import {
  kimlikGrupla, parolaSuz, yapistirmaCoz, gecmisDurumu, otoBekleyisMetni, durumCubugu, onaySayaci,
  yardimYasi, avatarHarfi, tarihMetni, davetBeklemeMetni, sohbetFarki, otoKimlikPlani, aramayaUyar,
  grupBasligi, basliklarGerekli, donanimOzeti, csvMetni, csvDosyaAdi, topluSonucu, topluSorusu,
  kayitDurumu, sureMetni, gruplarMetni, sayfaBilgisi, epostaGecerli, saatYonelme, WINDOWS_UZERINDE,
  rakamlar, sayiMi, baglantiKurulamadi, gelenKlasor,
} from './kurallar.js';

(function () {
  'use strict';

  // ---------------------------------------------------------------------------------------------
  // Sayfa.

  const KOPRU_YOK = 'Bu işlem için Brisundal Duzu uygulamasını kullanın.';
  const TARAYICIDA = 'Bu bilgisayarda uzak ekran programın içinde açılamıyor; bağlantı sayfası tarayıcınızda açıldı. Orada giriş yapıp kimliği ve parolayı yazın.';
  const ULASILAMADI = 'Sunucuya ulaşılamadı. İnternet bağlantınızı kontrol edin.';
  const PAYLASIM_ADRESI = 'https://wa.me/?text=';
  const AYAR_API = (globalThis.BZ_AYARLAR && globalThis.BZ_AYARLAR.api) || '';
  const GELISTIRME = Boolean(globalThis.BZ_AYARLAR && globalThis.BZ_AYARLAR.gelistirme === true);

  function goster(el, acik) { el.hidden = !acik; }

  function yaz(el, metin) { el.textContent = metin == null ? '' : String(metin); }

  function hataYaz(el, metin) {
    yaz(el, metin);
    goster(el, Boolean(metin));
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
      return typeof ad === 'string' && ad ? ad : (WINDOWS_UZERINDE ? 'Windows bilgisayar' : 'Linux bilgisayar');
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
    onayKartYeri: null,   // bekleyen onay kartının en son görünür alana getirildiği yer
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
    kurulamadiGosteriliyor: false,  // hata satırı kurulamayan bağlantıyı söylüyor
    sonBaglanan: '',      // bağlanan ya da bağlanmaya çalışan son kişinin adı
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
      // Kurulamayan bir bağlantının metni, kendiliğinden hazırlanan yeni kimlikle silinmez:
      // bağlanmaya çalışan kişi ekrandan ayrılmış olabilir. Sonraki kişi gelince gider.
      if (d.asama === 'bekliyor' && onceki !== 'bekliyor' && otoAcik() && !ev.kurulamadiGosteriliyor) destekHatasi('');
      if (d.asama !== 'bekliyor' && ev.kurulamadiGosteriliyor) {
        ev.kurulamadiGosteriliyor = false;
        destekHatasi('');
      }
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

    // Davet notu onay kartının üstünde: önce o çizilir ki kart, bu turun bıraktığı yerde görünür
    // alana getirilsin.
    davetNotunuCiz(d);
    onayKartiniCiz(d, simdi);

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
      ev.kurulamadiGosteriliyor = baglantiKurulamadi(d.ileti);
      if (ev.kurulamadiGosteriliyor && (onceki === 'baglaniyor' || onceki === 'bagli')) {
        bildir('Bağlantı kurulamadı', (ev.sonBaglanan ? ev.sonBaglanan + ' ile bağlantı kurulamadı. ' : '') +
          'İki bilgisayar arasında ağ yolu bulunamadı; iki tarafın da internet bağlantısını kontrol edin.');
      }
    }
  }

  function onayKartiniCiz(d, simdi) {
    if (d.asama !== 'onay' || d.katilimsiz === true) {
      goster($('onayKarti'), false);
      ev.onayKartYeri = null;
      ev.onayZamani = 0;
      ev.onayYanitlandi = false;
      return;
    }
    if (!ev.onayZamani) {
      ev.onayZamani = simdi;
      pencereyiOneGetir();
      bildir('Bağlantı isteği', (d.baglanan_ad || '') + ' (' + (d.baglanan_eposta || '') +
        ') bilgisayarınıza bağlanmak istiyor. İzin vermek için ' + adEkli(URUN_ADI, 'yonelme') + ' bakın.');
    }
    yaz($('onayAd'), d.baglanan_ad || '?');
    yaz($('onayEposta'), '(' + (d.baglanan_eposta || '') + ')');
    yaz($('onaySayac'), onaySayaci(ev.onayZamani, simdi));
    goster($('onayKarti'), !ev.onayYanitlandi);
    // Küçük pencerede kart ve düğmeleri görünür alana gelsin: kart ilk çıktığında ve üstündeki bir
    // şey (davet notu, hata) onu yerinden oynattığında. Kişinin kendi kaydırmasına karışılmaz.
    const yer = ev.onayYanitlandi ? null : $('onayKarti').offsetTop;
    if (yer !== null && yer !== ev.onayKartYeri) $('onayKarti').scrollIntoView({ block: 'nearest' });
    ev.onayKartYeri = yer;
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
    ev.sonBaglanan = ad;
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
      bildir('Dosya alındı', dosyalar[dosyalar.length - 1] + ' — ' + gelenKlasor(d.dosya_klasoru) + ' klasöründe.');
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


  // Bir oturumun sohbeti, yazılıp gönderilmemiş satırı ve hatası dahil, sonrakine kalmaz.
  function sohbetiBosalt() {
    $('sohbetListesi').replaceChildren();
    ev.sohbetSayisi = 0;
    goster($('sohbetBos'), true);
    $('sohbetGirdi').value = '';
    hataYaz($('sohbetHata'), '');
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
    if (ad === 'ekibim') ekibiYukle();
    if (ad === 'yonetim') yonetimiAc();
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
    if (acikBolum === 'ekibim') ekibiYukle();
    gecmisiYukle();
    yonetimHakkiniSor();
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
    destekHatasi('Hesabınız silindi. ' + adEkli(URUN_ADI, 'belirtme') + ' kullandığınız için teşekkürler.');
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
      'Size uzaktan destek verebilmem için bu bağlantıyı bilgisayarınızda açın: ' + davet.adres);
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

  // ---------------------------------------------------------------------------------------------
  // Teknisyen: Bilgisayarlarım (liste, yardım istekleri, toplu komut, Excel), Ekibim, Yönetim.

  const LISTE_ARALIK_MS = 15000;
  const YARDIM_ILK_MS = 5000;
  const YARDIM_ARALIK_MS = 60000;
  const SAGLIK_ARALIK_MS = 60000;
  const TOPLU_ISCI = 3;
  const TOPLU_BEKLE_MS = 180000;
  const TOPLU_BAKIS_MS = 700;
  const TOPLU_SINIR_BEKLE_MS = 15000;
  const TOPLU_EN_COK_DENEME = 6;
  const TOPLU_KAPANMA_MS = 10000;

  const liste = {
    bilgisayarlar: [],
    sinir: 0,
    yuklendi: false,
    sira: 0,
    buKimlik: '',
    toplu: { acik: false, secili: new Set(), calisiyor: false, satirlar: [] },
    yardimNolari: null,    // son yoklamada açık isteklerin numaraları
    bildirilen: new Set(),
  };

  function listeHatasi(metin) { hataYaz($('listeHata'), metin); }
  function listeBilgisi(metin) { hataYaz($('listeBilgi'), metin); }

  function secilebilir(c) {
    return c.cevrimici === true && String(c.kimlik) !== liste.buKimlik;
  }

  async function bilgisayarlarimiYukle() {
    const girisli = Boolean(hesap.bilgi);
    goster($('listeGirisYok'), !girisli);
    goster($('listeVar'), girisli);
    buBilgisayariOku();
    if (!girisli) {
      liste.bilgisayarlar = [];
      liste.yuklendi = false;
      return;
    }
    const sira = ++liste.sira;
    let yanit;
    try {
      yanit = await api('/bilgisayarlarim', null, true);
    } catch (hata) {
      if (sira === liste.sira) listeHatasi(hataMetni(hata));
      return;
    }
    if (sira !== liste.sira) return;  // üst üste binen yüklemelerde son yanıt çizilir
    listeHatasi('');
    liste.bilgisayarlar = Array.isArray(yanit.bilgisayarlar)
      ? yanit.bilgisayarlar.filter((c) => c && typeof c === 'object') : [];
    liste.sinir = sayiMi(yanit.sinir) ? yanit.sinir : 0;
    liste.yuklendi = true;
    try {
      const cihaz = await komut('cihaz_durum');
      liste.buKimlik = cihaz && cihaz.kayitli === true ? String(cihaz.kimlik || '') : '';
    } catch {
      liste.buKimlik = '';
    }
    listeyiCiz();
  }

  function listeyiCiz() {
    const hepsi = liste.bilgisayarlar;
    yaz($('listeOzet'), hepsi.length + ' / ' + liste.sinir + ' bilgisayar');
    const ara = $('listeAra').value;
    const uyanlar = hepsi.filter((c) => aramayaUyar(c, ara));

    const istekler = uyanlar.filter((c) => c.yardim && typeof c.yardim === 'object');
    goster($('yardimIstekleri'), istekler.length > 0);
    yaz($('yardimBaslik'), '🙋 Yardım istekleri (' + istekler.length + ')');
    $('yardimListesi').replaceChildren(...istekler.map(yardimSatiri));

    const basliklar = basliklarGerekli(hepsi);
    const ogeler = [];
    let sonBaslik = null;
    for (const c of uyanlar) {
      const baslik = grupBasligi(c);
      if (basliklar && baslik !== sonBaslik) ogeler.push(oge('li', 'grup-baslik', baslik));
      sonBaslik = baslik;
      ogeler.push(bilgisayarSatiri(c));
    }
    $('bilgisayarListesi').replaceChildren(...ogeler);
    goster($('listeBos'), uyanlar.length === 0);
    yaz($('listeBos'), hepsi.length ? 'Aramaya uyan bilgisayar yok.'
      : 'Henüz bilgisayar yok. Bağlanmak istediğiniz bilgisayarda ' + adEkli(URUN_ADI, 'belirtme') + ' açın, hesabınızla giriş yapın ve "Bu bilgisayarı ekle"ye basın.');
    topluPaneliniCiz();
  }

  function yardimSatiri(c) {
    const y = c.yardim;
    const li = oge('li', 'bilgisayar yardim-satiri', null);
    const ust = oge('div', 'bilgisayar-ad', null);
    ust.append(oge('strong', '', c.ad == null ? '' : c.ad), ' ', oge('span', 'soluk', '· ' + yardimYasi(y.zaman, Date.now())));
    const istek = (metinMi(y.ad) ? y.ad + ': ' : '') + (y.metin == null ? '' : String(y.metin));
    const baglan = dugmeOgesi('dugme kucuk', 'Bağlan', () => bilgisayaraBaglan(c, baglan));
    baglan.disabled = c.cevrimici !== true;
    const kapat = dugmeOgesi('dugme ikincil kucuk', 'Kapat', () => yardimiKapat(c));
    kapat.title = 'Bağlanmadan çözüldüyse isteği kapatın';
    const dugmeler = oge('div', 'dugmeler', null);
    dugmeler.append(baglan, kapat);
    li.append(ust, oge('p', 'yardim-metni', istek), dugmeler);
    return li;
  }

  function bilgisayarSatiri(c) {
    const bu = String(c.kimlik) === liste.buKimlik && liste.buKimlik !== '';
    const cevrimici = c.cevrimici === true;
    const li = oge('li', 'bilgisayar', null);
    li.dataset.kimlik = String(c.kimlik == null ? '' : c.kimlik);

    let isaret;
    if (liste.toplu.acik) {
      isaret = document.createElement('input');
      isaret.type = 'checkbox';
      isaret.className = 'toplu-kutu';
      isaret.disabled = !secilebilir(c) || liste.toplu.calisiyor;
      isaret.checked = liste.toplu.secili.has(String(c.kimlik));
      isaret.addEventListener('change', () => {
        if (isaret.checked) liste.toplu.secili.add(String(c.kimlik));
        else liste.toplu.secili.delete(String(c.kimlik));
        topluPaneliniCiz();
      });
    } else {
      isaret = oge('span', 'nokta ' + (cevrimici ? 'yesil' : 'gri'), null);
      isaret.title = cevrimici ? 'Çevrimiçi' : 'Çevrimdışı';
    }

    const govde = oge('div', 'bilgisayar-govde', null);
    const ad = oge('div', 'bilgisayar-ad', null);
    ad.appendChild(oge('strong', '', c.ad == null ? '' : c.ad));
    if (bu) ad.append(oge('span', 'soluk', ' (bu bilgisayar)'));
    if (c.yardim) ad.append(' ', oge('span', 'etiket-kucuk', '🙋 Yardım istiyor'));
    govde.appendChild(ad);
    let durum = (cevrimici ? 'Çevrimiçi' : 'Çevrimdışı') + ' · Kimlik ' + kimlikGrupla(c.kimlik);
    if (c.guncel === false) durum += ' · Güncelleme bekliyor';
    if (c.kilit_ekrani === false) durum += ' · Kilit ekranında bağlanılamaz';
    govde.appendChild(oge('div', 'soluk', durum));
    const surum = [metinMi(c.sistem) ? c.sistem : '', metinMi(c.surum) ? 'Brisundal ' + c.surum : ''].filter(Boolean).join(' · ');
    if (surum) govde.appendChild(oge('div', 'soluk', surum));
    const donanim = donanimOzeti(c, Date.now());
    if (donanim.metin) govde.appendChild(oge('div', 'soluk', donanim.metin));
    if (donanim.uyari) govde.appendChild(oge('div', 'uyari-yazi', donanim.uyari));
    if (metinMi(c.not)) govde.appendChild(oge('div', 'bilgisayar-not', c.not));

    const dugmeler = oge('div', 'dugmeler', null);
    if (!bu) {
      if (!cevrimici && c.uyandirilabilir === true) {
        const ac = dugmeOgesi('dugme ikincil kucuk', 'Aç', () => bilgisayariAc(c, ac));
        dugmeler.appendChild(ac);
      }
      const baglan = dugmeOgesi('dugme kucuk', 'Bağlan', () => bilgisayaraBaglan(c, baglan));
      baglan.disabled = !cevrimici;
      dugmeler.appendChild(baglan);
      if (c.sahip !== false) {
        dugmeler.append(
          dugmeOgesi('dugme ikincil kucuk', 'Ad', () => adDegistir(c)),
          Object.assign(dugmeOgesi('dugme ikincil kucuk', 'Not', () => notDegistir(c)), { title: 'Grup ve not' }),
          dugmeOgesi('dugme ikincil kucuk', 'Kaldır', () => bilgisayariKaldir(c)));
      }
    }
    li.append(isaret, govde, dugmeler);
    return li;
  }

  // Bağlantı bilgisini bir kerelik kayıt olarak yerel depoya koyar ve sekmeyi açar; tutamaç.
  async function cihazSekmesiAc(c, yanit, toplu) {
    const tutamac = rastgeleOnaltilik(16);
    const kayit = {
      kimlik: yanit.kimlik || c.kimlik, anahtar: yanit.baglanti_anahtari, ice: yanit.ice,
      zaman: Date.now(), cihaz: true, ad: c.ad == null ? '' : String(c.ad),
    };
    if (toplu) kayit.toplu = toplu;
    localStorage.setItem('bz-uzak-' + tutamac, JSON.stringify(kayit));
    try {
      await komut('uzak_ac', { o: tutamac, baslik: metinMi(c.ad) ? c.ad : 'Bilgisayarım' });
    } catch (hata) {
      localStorage.removeItem('bz-uzak-' + tutamac);
      throw hata;
    }
  }

  async function bilgisayaraBaglan(c, dugme) {
    listeHatasi('');
    listeBilgisi('');
    dugme.disabled = true;
    try {
      const yanit = await api('/bilgisayarlarim/baglan', { kimlik: c.kimlik }, true);
      await cihazSekmesiAc(c, yanit, null);
      if (c.yardim) setTimeout(bilgisayarlarimiYukle, 1500);
    } catch (hata) {
      listeHatasi(hataMetni(hata));
    } finally {
      dugme.disabled = c.cevrimici !== true;
    }
  }

  async function bilgisayariAc(c, dugme) {
    listeHatasi('');
    dugme.disabled = true;
    yaz(dugme, 'Açılıyor…');
    try {
      const yanit = await api('/bilgisayarlarim/uyandir', { kimlik: c.kimlik }, true);
      const yardimcilar = Array.isArray(yanit.yardimci) ? yanit.yardimci.map(String).join(', ') : '';
      listeBilgisi('✓ Açma komutu ' + yardimcilar + ' üzerinden gönderildi. Bilgisayar açılınca 1–2 dakika içinde çevrimiçi görünür. Görünmezse bilgisayarın BIOS ayarında Wake-on-LAN kapalı olabilir.');
      for (const ms of [30000, 60000, 120000]) setTimeout(bilgisayarlarimiYukle, ms);
    } catch (hata) {
      listeHatasi(hataMetni(hata));
      dugme.disabled = false;
      yaz(dugme, 'Aç');
    }
  }

  async function satirIslemi(yol, govde) {
    listeHatasi('');
    try {
      await api(yol, govde, true);
    } catch (hata) {
      listeHatasi(hataMetni(hata));
    }
    bilgisayarlarimiYukle();
  }

  async function notDegistir(c) {
    const ad = c.ad == null ? '' : String(c.ad);
    const grup = await sor(ad + ' — grup (ör. Muhasebe, Ev; boş: grupsuz):', metinMi(c.grup) ? c.grup : '', 'İleri');
    if (grup === null) return;
    const not = await sor(ad + ' — not (ör. kullanıcı, konum):', metinMi(c.not) ? c.not : '', 'Kaydet');
    if (not === null) return;
    satirIslemi('/bilgisayarlarim/bilgi', { kimlik: c.kimlik, grup: grup.trim(), not: not.trim() });
  }

  async function adDegistir(c) {
    const ad = await sor('Bilgisayarın yeni adı:', c.ad == null ? '' : String(c.ad), 'Kaydet');
    if (ad === null || !ad.trim()) return;
    satirIslemi('/bilgisayarlarim/ad', { kimlik: c.kimlik, ad: ad.trim() });
  }

  async function bilgisayariKaldir(c) {
    const ad = metinMi(c.ad) ? c.ad : 'Bu bilgisayar';
    if (!await sor(ad + ' listeden kaldırılsın mı? Hesabınız bu bilgisayara artık bağlanamaz.', undefined, 'Kaldır', true)) return;
    satirIslemi('/bilgisayarlarim/kaldir', { kimlik: c.kimlik });
  }

  function yardimiKapat(c) {
    satirIslemi('/bilgisayarlarim/yardim-kapat', { kimlik: c.kimlik });
  }

  // --- Excel'e aktar ---

  async function excelAktar() {
    if (!liste.bilgisayarlar.length) return;
    listeHatasi('');
    listeBilgisi('');
    const metin = csvMetni(liste.bilgisayarlar);
    const ad = csvDosyaAdi(new Date());
    if (!kopruVar()) {
      const adres = URL.createObjectURL(new Blob([metin], { type: 'text/csv;charset=utf-8' }));
      const bag = Object.assign(document.createElement('a'), { href: adres, download: ad });
      document.body.appendChild(bag);
      bag.click();
      bag.remove();
      setTimeout(() => URL.revokeObjectURL(adres), 1000);
      return;
    }
    try {
      const kaydedilen = await komut('csv_kaydet', { ad, metin });
      listeBilgisi('✓ Liste İndirilenler › Brisundal Duzu › ' + kaydedilen + ' olarak kaydedildi (Excel ile açılır).');
    } catch (hata) {
      listeHatasi('Liste kaydedilemedi: ' + hataMetni(hata));
    }
  }

  // --- Toplu komut ---

  function topluSecili() {
    return liste.bilgisayarlar.filter((c) => secilebilir(c) && liste.toplu.secili.has(String(c.kimlik)));
  }

  function topluPaneliniCiz() {
    const t = liste.toplu;
    goster($('topluPanel'), t.acik);
    if (!t.acik) return;
    const sayi = topluSecili().length;
    yaz($('topluSecim'), sayi ? '· ' + sayi + ' bilgisayar seçili' : '· listeden bilgisayar seçin');
    $('topluCalistir').disabled = t.calisiyor || sayi === 0 || !$('topluKomut').value.trim();
    yaz($('topluCalistir'), t.calisiyor ? 'Çalışıyor…' : 'Çalıştır');
    goster($('topluKopyala'), t.satirlar.some((s) => s.bitti));
  }

  function topluAcKapat(ac) {
    const t = liste.toplu;
    if (!ac && t.calisiyor) return;
    t.acik = ac;
    if (!ac) t.secili.clear();
    listeyiCiz();
  }

  function topluHepsiniSec() {
    for (const c of liste.bilgisayarlar) if (secilebilir(c)) liste.toplu.secili.add(String(c.kimlik));
    listeyiCiz();
  }

  function topluSatiriCiz(s) {
    yaz(s.durum, s.metin);
    if (s.cikti !== null) {
      yaz(s.ciktiAlani, s.cikti);
      goster(s.detay, true);
      s.detay.open = s.acik;
    }
  }

  async function topluCalistir() {
    const t = liste.toplu;
    const komutMetni = Array.from($('topluKomut').value).slice(0, 2000).join('');
    const secilenler = topluSecili();
    if (t.calisiyor || !komutMetni.trim() || !secilenler.length) return;
    const yonetici = $('topluYonetici').checked;
    if (!await sor(topluSorusu(komutMetni, secilenler.length, yonetici), undefined, 'Çalıştır')) return;
    const is = rastgeleOnaltilik(8);
    t.calisiyor = true;
    t.satirlar = secilenler.map((c) => {
      const li = oge('li', 'toplu-satir', null);
      const ust = oge('div', '', null);
      const durum = oge('span', 'soluk', '');
      ust.append(oge('strong', '', c.ad == null ? '' : c.ad), ' ', durum);
      const detay = document.createElement('details');
      detay.hidden = true;
      detay.appendChild(oge('summary', '', 'Çıktı'));
      const ciktiAlani = oge('pre', 'toplu-cikti', '');
      detay.appendChild(ciktiAlani);
      li.append(ust, detay);
      return { c, li, durum, detay, ciktiAlani, metin: 'Sırada', cikti: null, acik: false, bitti: false, basarili: false, ozet: '' };
    });
    $('topluSonuclar').replaceChildren(...t.satirlar.map((s) => s.li));
    t.satirlar.forEach(topluSatiriCiz);
    listeyiCiz();

    const kuyruk = t.satirlar.slice();
    const isci = async () => {
      for (let s = kuyruk.shift(); s; s = kuyruk.shift()) await topluBirBilgisayar(s, is, komutMetni, yonetici);
    };
    await Promise.all(Array.from({ length: TOPLU_ISCI }, isci));
    t.calisiyor = false;
    const basarili = t.satirlar.filter((s) => s.basarili).length;
    bildir('Toplu komut bitti', basarili + ' / ' + t.satirlar.length + ' bilgisayarda başarılı.');
    listeyiCiz();
  }

  function topluBitir(s, sonuc) {
    const r = topluSonucu(sonuc);
    s.metin = r.ozet;
    s.ozet = r.ozet;
    s.cikti = r.cikti;
    s.acik = r.acik;
    s.basarili = r.basarili;
    s.bitti = true;
    topluSatiriCiz(s);
    topluPaneliniCiz();
  }

  async function topluBirBilgisayar(s, is, komutMetni, yonetici) {
    s.metin = 'Bağlanılıyor…';
    topluSatiriCiz(s);
    let yanit = null;
    for (let deneme = 1; ; deneme++) {
      try {
        yanit = await api('/bilgisayarlarim/baglan', { kimlik: s.c.kimlik }, true);
        break;
      } catch (hata) {
        const metin = hataMetni(hata);
        if (!metin.includes('Çok sık') || deneme >= TOPLU_EN_COK_DENEME) {
          topluBitir(s, { durum: 'hata', ileti: metin });
          return;
        }
        s.metin = 'Sırada (sunucu sınırı, bekleniyor)…';
        topluSatiriCiz(s);
        await bekle(TOPLU_SINIR_BEKLE_MS);
      }
    }
    try {
      await cihazSekmesiAc(s.c, yanit, { is, komut: komutMetni, yonetici });
    } catch (hata) {
      topluBitir(s, { durum: 'hata', ileti: hataMetni(hata) });
      return;
    }
    s.metin = 'Komut çalışıyor…';
    topluSatiriCiz(s);
    const anahtar = 'bz-toplu-' + is + '-' + String(yanit.kimlik || s.c.kimlik);
    const son = Date.now() + TOPLU_BEKLE_MS;
    let sonuc = null;
    while (Date.now() < son) {
      const metin = localStorage.getItem(anahtar);
      if (metin !== null) {
        try { sonuc = JSON.parse(metin); } catch { sonuc = { durum: 'hata', ileti: 'Sonuç okunamadı.' }; }
        break;
      }
      await bekle(TOPLU_BAKIS_MS);
    }
    localStorage.removeItem(anahtar);
    topluBitir(s, sonuc);
    // Sonucu yazan sekme bağlantıyı biraz sonra keser: sıradaki bilgisayar, aynı anda en çok üç
    // sekme açık kalsın diye, sekme kapandığını yazınca (en çok 10 sn beklenir) açılır.
    const kapandi = anahtar + '-kapandi';
    if (sonuc !== null) {
      const sinir = Date.now() + TOPLU_KAPANMA_MS;
      while (localStorage.getItem(kapandi) === null && Date.now() < sinir) await bekle(TOPLU_BAKIS_MS);
    }
    localStorage.removeItem(kapandi);
  }

  async function topluSonuclariKopyala() {
    const bloklar = liste.toplu.satirlar.filter((s) => s.bitti).map((s) =>
      '== ' + (s.c.ad == null ? '' : s.c.ad) + ' (' + kimlikGrupla(s.c.kimlik) + '): ' + s.ozet + '\n' + (s.cikti || ''));
    if (await panoyaYaz(bloklar.join('\n\n'))) kopyalandiGoster($('topluKopyala'), 'Kopyalandı ✓');
  }

  // --- Yardım isteklerinin yoklanması ve sunucunun sağlığı ---

  async function yardimlariYokla() {
    if (!hesap.bilgi) {
      goster($('yardimRozet'), false);
      return;
    }
    let yanit;
    try { yanit = await api('/bilgisayarlarim', null, true); } catch { return; }
    const acik = (Array.isArray(yanit.bilgisayarlar) ? yanit.bilgisayarlar : [])
      .filter((c) => c && c.yardim && typeof c.yardim === 'object');
    const ilk = liste.yardimNolari === null;
    for (const c of acik) {
      const no = String(c.yardim.no);
      if (!ilk && !liste.bildirilen.has(no)) {
        const y = c.yardim;
        const govde = (metinMi(y.ad) ? y.ad + ': ' : '') + (y.metin == null ? '' : String(y.metin));
        bildir('Yardım isteği: ' + (c.ad == null ? '' : c.ad), Array.from(govde).slice(0, 200).join(''));
      }
      liste.bildirilen.add(no);
    }
    const nolar = acik.map((c) => String(c.yardim.no)).sort().join(',');
    liste.yardimNolari = nolar;
    yaz($('yardimRozet'), String(acik.length));
    goster($('yardimRozet'), acik.length > 0);
    const yuklu = liste.bilgisayarlar.filter((c) => c.yardim && typeof c.yardim === 'object')
      .map((c) => String(c.yardim.no)).sort().join(',');
    if (liste.yuklendi && acik.length > 0 && nolar !== yuklu) bilgisayarlarimiYukle();
  }

  function saglikYokla() {
    if (document.visibilityState === 'hidden') return;
    api('/saglik', null, false).catch(() => null);
  }

  // --- Ekibim ---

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

  // --- Yönetim ---

  // Anahtar yalnız bellekte durur: yerel depoya ya da başka bir yere yazılmaz.
  const yonetim = { anahtar: '', bitis: 0, sayfa: 0, araZamani: 0, olaylarYuklendi: false };

  function yonetimHatasi(metin) { hataYaz($('yonetimHata'), metin); }

  function yonetimAnahtariGecerli() { return Boolean(yonetim.anahtar) && Date.now() < yonetim.bitis; }

  function yonetimAnahtariniBirak() {
    yonetim.anahtar = '';
    yonetim.bitis = 0;
  }

  async function yonetimHakkiniSor() {
    let yonetici = false;
    if (hesap.bilgi) {
      try { yonetici = (await api('/yonetim/ben', null, true)).yonetici === true; } catch { yonetici = false; }
    }
    goster($('yonetimDugme'), yonetici);
    if (!yonetici) {
      yonetimAnahtariniBirak();
      if (acikBolum === 'yonetim') bolumSec('destek');
    }
  }

  async function yonetimApi(yol, govde) {
    let yanit;
    try {
      yanit = await fetch(apiTabani(localStorage.getItem('bz-api'), AYAR_API, GELISTIRME) + yol, {
        method: 'POST',
        headers: {
          'Content-Type': 'application/json',
          Authorization: 'Bearer ' + hesap.anahtar,
          'X-Yonetim': yonetim.anahtar,
        },
        body: JSON.stringify(govde || {}),
      });
    } catch {
      throw new Error('Sunucuya ulaşılamadı.');
    }
    let veri;
    try { veri = await yanit.json(); } catch { veri = {}; }
    if (!veri || typeof veri !== 'object' || Array.isArray(veri)) veri = {};
    if (yanit.status === 419 || yanit.status === 403) {
      yonetimAnahtariniBirak();
      yonetimiCiz();
    } else if (yanit.status === 401) {
      yerelCikis();
    }
    if (!yanit.ok) throw new Error(typeof veri.hata === 'string' && veri.hata ? veri.hata : 'Beklenmeyen hata.');
    return veri;
  }

  function yonetimiCiz() {
    const acik = yonetimAnahtariGecerli();
    if (!acik && yonetim.anahtar) yonetimAnahtariniBirak();
    goster($('yonetimKod'), !acik);
    goster($('yonetimPanel'), acik);
    if (acik) {
      const t = new Date(yonetim.bitis);
      yaz($('yonetimSure'), 'Panel ' + saatYonelme(t.getHours(), t.getMinutes()) + ' kadar açık');
    }
  }

  function yonetimiAc() {
    yonetimHatasi('');
    yonetimiCiz();
    if (yonetimAnahtariGecerli()) paneliYukle();
  }

  async function yonetimKodGonder() {
    yonetimHatasi('');
    try {
      await mesgulIken($('yonetimKodGonder'), 'Gönderiliyor…', () => api('/yonetim/kod', {}, true));
      goster($('yonetimGirisFormu'), true);
      yaz($('yonetimKodGonder'), 'Yeni kod gönder');
      $('yonetimKodGirdi').value = '';
      $('yonetimKodGirdi').focus();
    } catch (hata) {
      yonetimHatasi(hataMetni(hata));
    }
  }

  async function yonetimeGir(olay) {
    olay.preventDefault();
    yonetimHatasi('');
    try {
      const yanit = await api('/yonetim/giris', { kod: $('yonetimKodGirdi').value.trim() }, true);
      if (!metinMi(yanit.yonetim_anahtari)) throw new Error('Beklenmeyen hata.');
      yonetim.anahtar = yanit.yonetim_anahtari;
      yonetim.bitis = Date.now() + (sayiMi(yanit.gecerlilik_sn) ? yanit.gecerlilik_sn : 0) * 1000;
      $('yonetimKodGirdi').value = '';
      goster($('yonetimGirisFormu'), false);
      yaz($('yonetimKodGonder'), 'E-postama kod gönder');
      yonetim.sayfa = 0;
      yonetimiAc();
    } catch (hata) {
      yonetimHatasi(hataMetni(hata));
    }
  }

  function paneliKapat() {
    yonetimAnahtariniBirak();
    yonetimiCiz();
  }

  const OZET_KAROLARI = [
    ['uye', () => 'Etkin üye'], ['yeni_7_gun', () => 'Son 7 gün kayıt'], ['askida', () => 'Askıda'],
    ['bilgisayar', (o) => 'Bilgisayar (' + (sayiMi(o.cevrimici_bilgisayar) ? o.cevrimici_bilgisayar : 0) + ' çevrimiçi)'],
    ['acik_baglanti', () => 'Açık bağlantı'], ['baglanti_24_saat', () => 'Son 24 saat bağlantı'],
  ];

  async function paneliYukle() {
    try {
      const ozet = await yonetimApi('/yonetim/ozet', {});
      $('yonetimOzet').replaceChildren(...OZET_KAROLARI.map(([anahtar, etiket]) => {
        const karo = oge('div', 'karo', null);
        karo.append(oge('strong', '', sayiMi(ozet[anahtar]) ? ozet[anahtar] : 0), oge('span', 'soluk', etiket(ozet)));
        return karo;
      }));
      await uyeleriYukle();
      if ($('yonetimOlaylar').open) await olaylariYukle(null);
    } catch (hata) {
      yonetimHatasi(hataMetni(hata));
    }
  }

  async function uyeleriYukle() {
    const y = await yonetimApi('/yonetim/uyeler', { ara: $('yonetimAra').value.trim(), sayfa: yonetim.sayfa });
    const uyeler = Array.isArray(y.uyeler) ? y.uyeler.filter((u) => u && typeof u === 'object') : [];
    listeyiKur($('yonetimUyeler'), uyeler, 'Üye bulunamadı.', yonetimUyeSatiri);
    const s = sayfaBilgisi(sayiMi(y.toplam) ? y.toplam : 0, yonetim.sayfa, y.sayfa_boyu);
    yaz($('yonetimSayfa'), s.metin);
    $('yonetimOnceki').disabled = !s.onceki;
    $('yonetimSonraki').disabled = !s.sonraki;
  }

  function yonetimUyeSatiri(u) {
    const li = oge('li', 'uye', null);
    const ad = oge('div', '', null);
    ad.appendChild(oge('strong', '', u.ad == null ? '' : u.ad));
    if (u.yonetici === true) ad.append(' ', oge('span', 'etiket-kucuk', 'Yönetici'));
    const durum = u.durum === 'askida' ? 'Askıda' : u.durum === 'dogrulanmadi' ? 'Doğrulanmadı' : 'Etkin';
    const govde = oge('div', '', null);
    govde.append(ad,
      oge('div', 'soluk', (u.eposta == null ? '' : u.eposta) + ' · ' + (sayiMi(u.bilgisayar) ? u.bilgisayar : 0) + ' bilgisayar · ' + durum),
      oge('div', 'soluk', 'Kayıt ' + tarihMetni(u.olusturma) + ' · son giriş ' + tarihMetni(u.son_giris)));
    const dugmeler = oge('div', 'dugmeler', null);
    if (u.durum !== 'dogrulanmadi') {
      if (u.durum === 'askida') {
        const d = dugmeOgesi('dugme ikincil kucuk', 'Etkinleştir', () => uyeDurumu(u, 'aktif', d));
        dugmeler.appendChild(d);
      } else if (u.yonetici !== true) {
        const d = dugmeOgesi('dugme tehlike kucuk', 'Askıya al', () => uyeDurumu(u, 'askida', d));
        dugmeler.appendChild(d);
      }
      dugmeler.appendChild(dugmeOgesi('dugme ikincil kucuk', 'Geçmiş', () => olaylariYukle(u)));
    }
    li.append(govde, dugmeler);
    return li;
  }

  async function uyeDurumu(u, durum, dugme) {
    const kim = String(u.ad == null ? '' : u.ad) + ' (' + String(u.eposta == null ? '' : u.eposta) + ')';
    const soru = durum === 'askida'
      ? kim + ' askıya alınsın mı? Oturumu ve açık bağlantıları hemen kapanır, giriş yapamaz.'
      : kim + ' yeniden etkinleştirilsin mi?';
    if (!await sor(soru, undefined, durum === 'askida' ? 'Askıya al' : 'Etkinleştir', durum === 'askida')) return;
    yonetimHatasi('');
    dugme.disabled = true;
    try {
      await yonetimApi('/yonetim/durum', { uye_id: u.id, durum });
      hataYaz($('yonetimBilgi'), '✓ ' + kim + ': işlem kaydedildi.');
      paneliYukle();
    } catch (hata) {
      dugme.disabled = false;
      yonetimHatasi(hataMetni(hata));
    }
  }

  async function olaylariYukle(u) {
    yaz($('yonetimOlaylarBaslik'), u ? String(u.ad == null ? '' : u.ad) + ' — geçmiş' : 'Son işlemler');
    try {
      const y = await yonetimApi('/yonetim/olaylar', u ? { uye_id: u.id } : {});
      yonetim.olaylarYuklendi = true;
      const olaylar = Array.isArray(y.olaylar) ? y.olaylar.filter((o) => o && typeof o === 'object') : [];
      listeyiKur($('yonetimOlayListesi'), olaylar, 'Kayıt yok.', (o) => oge('li', '', tarihMetni(o.zaman) + ' · ' +
        [o.tur, o.ayrinti, o.eposta].map((d) => (d == null ? '' : String(d))).join(' ')));
      if (u) $('yonetimOlaylar').open = true;
    } catch (hata) {
      yonetimHatasi(hataMetni(hata));
    }
  }

  function yonetimAramasi() {
    clearTimeout(yonetim.araZamani);
    yonetim.araZamani = setTimeout(() => {
      yonetim.sayfa = 0;
      uyeleriYukle().catch((hata) => yonetimHatasi(hataMetni(hata)));
    }, 300);
  }

  function yonetimSayfasi(adim) {
    yonetim.sayfa = Math.max(0, yonetim.sayfa + adim);
    uyeleriYukle().catch((hata) => yonetimHatasi(hataMetni(hata)));
  }

  function ekipOlaylariniBagla() {
    $('listeAra').addEventListener('input', listeyiCiz);
    $('csvAktar').addEventListener('click', excelAktar);
    $('topluAc').addEventListener('click', () => topluAcKapat(!liste.toplu.acik));
    $('topluKapat').addEventListener('click', () => topluAcKapat(false));
    $('topluHepsi').addEventListener('click', topluHepsiniSec);
    $('topluKomut').addEventListener('input', topluPaneliniCiz);
    $('topluCalistir').addEventListener('click', topluCalistir);
    $('topluKopyala').addEventListener('click', topluSonuclariKopyala);
    $('uyeFormu').addEventListener('submit', uyeKaydet);
    $('uyeHepsi').addEventListener('change', uyeHepsiDegisti);
    $('uyeVazgec').addEventListener('click', () => uyeFormunuKur(null));
    $('yonetimKodGonder').addEventListener('click', yonetimKodGonder);
    $('yonetimGirisFormu').addEventListener('submit', yonetimeGir);
    $('yonetimKodGirdi').addEventListener('input', () => {
      $('yonetimKodGirdi').value = rakamlar($('yonetimKodGirdi').value).slice(0, 6);
    });
    $('yonetimKapat').addEventListener('click', paneliKapat);
    $('yonetimAra').addEventListener('input', yonetimAramasi);
    $('yonetimOnceki').addEventListener('click', () => yonetimSayfasi(-1));
    $('yonetimSonraki').addEventListener('click', () => yonetimSayfasi(1));
    $('yonetimOlaylar').addEventListener('toggle', () => {
      if ($('yonetimOlaylar').open && !yonetim.olaylarYuklendi) olaylariYukle(null);
    });
  }

  function ekipDongulerineBasla() {
    setInterval(() => {
      if (acikBolum === 'bilgisayarlarim' && document.visibilityState !== 'hidden' && hesap.bilgi) bilgisayarlarimiYukle();
    }, LISTE_ARALIK_MS);
    setTimeout(() => {
      yardimlariYokla();
      setInterval(yardimlariYokla, YARDIM_ARALIK_MS);
    }, YARDIM_ILK_MS);
    saglikYokla();
    setInterval(saglikYokla, SAGLIK_ARALIK_MS);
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
    ekipOlaylariniBagla();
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
    ekipDongulerineBasla();
  }

  basla();
})();
