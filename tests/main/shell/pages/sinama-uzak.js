'use strict';
// Test frame of a tab: calls the bridge through the top document's function and reads the
// local storage that the main window wrote.
window.addEventListener('DOMContentLoaded', async () => {
  const sekme = new URLSearchParams(location.search).get('sekme');
  const sonuc = { kopru: typeof window.__bz, depo: localStorage.getItem('bz-sinama') };
  try { sonuc.kayit = await window.__bz.invoke('kayit_bas', { sekme, ad: 'x' }); }
  catch (e) { sonuc.kayitRet = e; }
  try { sonuc.bildir = await window.__bz.invoke('bildir', { baslik: 'a', metin: 'b' }); }
  catch (e) { sonuc.bildirRet = e; }
  document.body.dataset.sonuc = JSON.stringify(sonuc);
});
