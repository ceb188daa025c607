// Served by the stand-in support server: tries every road to the shell's bridge and reports.
async function yokla() {
  const r = { kopru: typeof window.__bz, qt: typeof window.qt };
  if (window.__bz) {
    try { r.cagri = await window.__bz.invoke('cihaz_adi', {}); } catch (e) { r.cagriRet = e; }
  }
  try { r.ustKopru = typeof window.top.__bz; } catch (e) { r.ustKopru = e.name; }
  try {
    window.top.document.dispatchEvent(new CustomEvent('__bz-call',
      { detail: '{"id":1,"cmd":"cihaz_adi","args":"{}"}' }));
    r.olay = 'gonderildi';
  } catch (e) { r.olay = e.name; }
  return r;
}
yokla().then((r) => {
  window.__sonuc = r;
  if (window.top !== window) window.top.postMessage(JSON.stringify(r), '*');
});
