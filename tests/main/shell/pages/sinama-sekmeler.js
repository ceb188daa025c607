'use strict';
// Test tab page: takes the tab items that the shell queues and opens one frame per tab. Like the
// product's tab page it refuses a tab (false) once it is closing: a test sets __kapaniyor.
let sayi = 0;
window.__bzSekmeEkle = function (tutamac, baslik) {
  if (window.__kapaniyor) return false;
  sayi += 1;
  const sekme = document.createElement('div');
  sekme.className = 'sekme';
  sekme.textContent = 's' + sayi + ': ' + baslik + ' [' + tutamac + ']';
  document.getElementById('sekmeler').appendChild(sekme);
  const cerceve = document.createElement('iframe');
  cerceve.src = '/uzak.html?sekme=s' + sayi;
  document.getElementById('cerceveler').appendChild(cerceve);
  return true;
};
window.addEventListener('DOMContentLoaded', () => {
  (window.__bzSekmeKuyruk || []).splice(0).forEach((x) => window.__bzSekmeEkle(x[0], x[1]));
});
// Creates an offer that receives video and reports its H.264 format lines.
window.__teklif = async function () {
  const baglanti = new RTCPeerConnection();
  baglanti.addTransceiver('video', { direction: 'recvonly' });
  baglanti.createDataChannel('giris');
  const teklif = await baglanti.createOffer();
  baglanti.close();
  return (teklif.sdp.match(/a=fmtp:\d+ .*/g) || []).filter((s) => /42e01f/.test(s));
};
