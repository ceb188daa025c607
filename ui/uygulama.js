'use strict';
// Geçici ana sayfa: köprüden sürümü ve destek oturumunun durumunu sorar ve gösterir.
(function () {
  function yaz(kimlik, metin) {
    document.getElementById(kimlik).textContent = metin;
  }

  async function durumuGoster() {
    try {
      const durum = await window.__bz.invoke('destek_durum', {});
      yaz('durum', durum === null ? 'Destek oturumu yok.' :
        'Aşama: ' + (durum.asama || '—') + (durum.ileti ? ' — ' + durum.ileti : ''));
    } catch (hata) {
      yaz('durum', 'Yanıt alınamadı: ' + hata);
    }
  }

  window.addEventListener('DOMContentLoaded', async function () {
    try {
      yaz('surum', await window.__bz.invoke('plugin:app|version', {}));
    } catch (hata) {
      yaz('surum', '? (' + hata + ')');
    }
    await durumuGoster();
    setInterval(durumuGoster, 1000);
    document.body.dataset.hazir = '1';
    // Boyama işareti: ilk içerik ekrana çizildikten sonra (iki kare sonra) konur.
    requestAnimationFrame(function () {
      requestAnimationFrame(function () { document.documentElement.dataset.boyandi = '1'; });
    });
  });
})();
