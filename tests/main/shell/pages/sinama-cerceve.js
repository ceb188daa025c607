'use strict';
// Own test page with a frame of the support server; the frame reports what it could reach.
window.addEventListener('message', (e) => { window.__cerceve = { kaynak: e.origin, veri: JSON.parse(e.data) }; });
window.addEventListener('DOMContentLoaded', () => {
  const cerceve = document.createElement('iframe');
  cerceve.src = 'https://127.0.0.1/cerceve.html';
  document.body.appendChild(cerceve);
});
