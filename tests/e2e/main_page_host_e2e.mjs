// End to end in Debian's Chromium: the main window's page as the supported side, against a
// recording stand-in of the command bridge whose host-session status the test sets. The real
// road through the program is driven by the application tests; this one reaches the states that
// need a connected technician: the connected panel with the technician's chat lines, file names
// and explorer activity set to markup (shown as text), a chat list that shrinks, the notifications
// each shown once, the permission boxes, the approval card, an unattended session, an invitation
// with the automatic ID off, a command of a later part, and the page without the bridge.
//
//   node main_page_host_e2e.mjs --build DIR      (inside run_e2e.sh)
import fs from 'node:fs';
import path from 'node:path';

import { Harness, here } from './e2e_lib.mjs';
import { looksPainted, pngStats } from './png.mjs';

const INJ = '<img src=x onerror=window.__xss=1>';
const NOT_AVAILABLE = 'Bu sürümde bu işlev henüz yok.';
const ORIGIN = 'https://sayfa.sinama';

const build = process.argv[process.argv.indexOf('--build') + 1];
const ui = path.join(here, '../../ui');
const FILES = {
  '/index.html': [path.join(ui, 'index.html'), 'text/html'],
  '/uygulama.js': [path.join(ui, 'uygulama.js'), 'text/javascript'],
  '/uygulama.css': [path.join(ui, 'uygulama.css'), 'text/css'],
  '/logo.png': [path.join(ui, 'logo.png'), 'image/png'],
  '/ayarlar.js': [path.join(build, 'generated/ayarlar.js'), 'text/javascript'],
};
const h = new Harness();
const check = (...a) => h.check(...a);

// The bridge stand-in: destek_durum answers window.__sinama.durum, every call is recorded, the
// commands of later parts reject with their fixed text.
function bridgeStandIn(notAvailable) {
  const answers = {
    'plugin:app|version': '0.8.21', davet_var: false, bildir: null, destek_al: null,
    destek_onay: null, destek_izinler: null, destek_gezgin_izin: null, destek_bitir: null,
    destek_sohbet: true, 'plugin:window|unminimize': null, 'plugin:window|show': null,
    'plugin:window|set_focus': null,
  };
  window.__sinama = { durum: null, cagrilar: [], yanitlar: answers };
  window.__bz = {
    invoke(name, args) {
      window.__sinama.cagrilar.push([name, args]);
      if (name === 'destek_durum') return Promise.resolve(window.__sinama.durum);
      const answer = window.__sinama.yanitlar[name];
      if (answer === undefined) return Promise.reject(notAvailable);
      return Promise.resolve(answer);
    },
  };
}

async function openPage(browser, { bridge = true, storage = {} } = {}) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 660 } });
  await context.route(`${ORIGIN}/**`, (route) => {
    const file = FILES[new URL(route.request().url()).pathname];
    if (!file) return route.fulfill({ status: 404, body: '' });
    return route.fulfill({ status: 200, contentType: file[1], body: fs.readFileSync(file[0]) });
  });
  await context.addInitScript((items) => {
    for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
  }, storage);
  if (bridge) await context.addInitScript(bridgeStandIn, NOT_AVAILABLE);
  const page = await context.newPage();
  await page.goto(`${ORIGIN}/index.html`);
  await page.waitForFunction(() => document.documentElement.dataset.boyandi === '1', null, { timeout: 15000 });
  return page;
}

const setStatus = (page, d) => page.evaluate((x) => { window.__sinama.durum = x; }, d);
const calls = (page, name) => page.evaluate((n) => window.__sinama.cagrilar.filter((c) => c[0] === n).map((c) => c[1]), name);
const visible = (page, id) => page.evaluate((i) => {
  const e = document.getElementById(i);
  return Boolean(e) && !e.hidden && e.closest('[hidden]') === null;
}, id);
const text = (page, id) => page.evaluate((i) => document.getElementById(i).textContent, id);
// Waits (bounded) until a page function holds; true or false.
const until = (page, fn, arg, ms = 10000) => page.waitForFunction(fn, arg, { timeout: ms }).then(() => true, () => false);
// Waits until the page has polled the host status `n` more times (what a negative check needs
// to have happened), not for a fixed time.
async function pollsPass(page, n) {
  const now = (await calls(page, 'destek_durum')).length;
  return until(page, (want) => window.__sinama.cagrilar.filter((c) => c[0] === 'destek_durum').length >= want, now + n, 20000);
}
const notified = async (page, title) => (await calls(page, 'bildir')).filter((a) => a.baslik === title);

const CONNECTED = {
  asama: 'bagli', kimlik: '123456789', parola: 'ab12cd', baglanan_ad: INJ, baglanan_eposta: 'ayse@ornek.test',
  katilimsiz: false, sohbet: [{ ben: false, m: INJ }, { ben: true, m: 'Merhaba' }], dosyalar: ['a.txt', 'b.txt', INJ],
  gezgin_soru: false, gezgin_izinli: true, gezgin_son: INJ, kayit: true, mikrofon: true, cizim: false,
  giris_kapali: false, pano_kapali: true, gonderim: '', ileti: '',
};

async function connectedPanel(browser) {
  const page = await openPage(browser, { storage: { 'bz-oto-destek': '0' } });
  await setStatus(page, CONNECTED);
  check('the connected panel shows', await until(page, () => document.getElementById('bagliBaslik').textContent === 'Bilgisayarınıza bağlı:'));
  const seen = await page.evaluate(() => ({
    ad: document.getElementById('bagliAd').textContent,
    chat: [...document.querySelectorAll('#sohbetListesi li')].map((li) => [li.className, li.textContent]),
    files: document.getElementById('gelenDosyaAdlari').textContent,
    explorer: document.getElementById('gezginSon').textContent,
    images: document.images.length,
    xss: window.__xss === undefined ? null : window.__xss,
  }));
  check('the person, chat lines, file names and explorer activity are text', seen.ad === INJ &&
    JSON.stringify(seen.chat) === JSON.stringify([['karsi', INJ], ['ben', 'Merhaba']]) &&
    seen.files === `a.txt, b.txt, ${INJ}` && seen.explorer === `Son işlem: ${INJ}.` &&
    seen.images === 1 && seen.xss === null, seen);
  check('recording and microphone notes show, drawing does not', await visible(page, 'kayitUyari') &&
    await visible(page, 'mikrofonNotu') && !await visible(page, 'cizimNotu'));
  check('the permission boxes show the flags',
    await page.evaluate(() => [document.getElementById('izinGiris').checked, document.getElementById('izinPano').checked].join()) === 'true,false');

  // Polls go on: each notification once.
  await pollsPass(page, 3);
  check('"connected", "recording" and "file" are each notified once',
    (await notified(page, 'Bilgisayarınıza bağlanıldı')).length === 1 &&
    (await notified(page, 'Bağlantı kaydediliyor')).length === 1 &&
    JSON.stringify((await notified(page, 'Dosya alındı')).map((n) => n.metin)) === JSON.stringify([`${INJ} — İndirilenler\\Brisundal Duzu klasöründe.`]),
    await calls(page, 'bildir'));

  // The system's dark preference changes only the theme's variables.
  await page.emulateMedia({ colorScheme: 'dark' });
  const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  check('the dark preference changes the page background', background === 'rgb(13, 22, 21)', background);
  const shot = path.join(build, 'test-artefacts/e2e/ana-pencere-bagli-koyu.png');
  fs.mkdirSync(path.dirname(shot), { recursive: true });
  await page.screenshot({ path: shot });
  check('a screenshot of the connected panel in the dark theme shows a drawn page', looksPainted(pngStats(shot)), pngStats(shot));
  await page.emulateMedia({ colorScheme: 'light' });

  // A shorter chat list (a new session) is drawn again, not appended to.
  await setStatus(page, { ...CONNECTED, sohbet: [{ ben: false, m: 'yeni oturum' }] });
  check('a chat list that shrinks is redrawn', await until(page, () =>
    [...document.querySelectorAll('#sohbetListesi li')].map((li) => li.textContent).join('|') === 'yeni oturum'));

  // The permission box sends its one key.
  await page.click('#izinGiris');
  check('unticking mouse and keyboard sends {giris: false}', await until(page, () =>
    window.__sinama.cagrilar.some((c) => c[0] === 'destek_izinler' && JSON.stringify(c[1]) === '{"giris":false}')));

  // Chat: sent and cleared; a refused line says so.
  await page.fill('#sohbetGirdi', '  selam  ');
  await page.click('#sohbetFormu button');
  check('a chat line is sent trimmed and the input cleared', await until(page, () =>
    window.__sinama.cagrilar.some((c) => c[0] === 'destek_sohbet' && c[1].m === 'selam') &&
    document.getElementById('sohbetGirdi').value === ''));
  await page.evaluate(() => { window.__sinama.yanitlar.destek_sohbet = false; });
  await page.fill('#sohbetGirdi', 'ikinci');
  await page.click('#sohbetFormu button');
  check('a line that was not taken is reported', await until(page, () =>
    document.getElementById('sohbetHata').textContent === 'İleti gönderilemedi (bağlantı yok).'));

  // A command of a later part: its text beside the button, and the button usable again.
  await page.click('#dosyaGonder');
  check('"Karşıya dosya gönder" shows the command\'s text and does not hang', await until(page, (t) =>
    document.getElementById('gonderimDurumu').textContent === t && !document.getElementById('dosyaGonder').disabled, NOT_AVAILABLE));

  await page.click('#tanimiyorum');
  check('"Bu kişiyi tanımıyorum" ends with tanimiyorum true', await until(page, () =>
    window.__sinama.cagrilar.some((c) => c[0] === 'destek_bitir' && c[1].tanimiyorum === true)));
  await page.context().close();
}

async function approvalAndUnattended(browser) {
  const page = await openPage(browser, { storage: { 'bz-oto-destek': '0' } });
  await setStatus(page, { ...CONNECTED, asama: 'onay', sohbet: [], dosyalar: [], kayit: false });
  check('the approval card shows with its countdown', await until(page, () =>
    !document.getElementById('onayKarti').hidden &&
    document.getElementById('onaySayac').textContent === '30 sn içinde yanıt verilmezse reddedilir'));
  check('the name and e-mail are text', await text(page, 'onayAd') === INJ && await text(page, 'onayEposta') === '(ayse@ornek.test)');
  await pollsPass(page, 2);
  const windowCalls = (await page.evaluate(() => window.__sinama.cagrilar.filter((c) => c[0].startsWith('plugin:window|'))))
    .map((c) => c[0] + ' ' + c[1].label);
  check('the main window is brought forward once', JSON.stringify(windowCalls) === JSON.stringify(
    ['plugin:window|unminimize main', 'plugin:window|show main', 'plugin:window|set_focus main']), windowCalls);
  check('the request is notified once', (await notified(page, 'Bağlantı isteği')).length === 1);
  await page.click('#onayVer');
  check('"İzin ver" answers true and hides the card', await until(page, () =>
    document.getElementById('onayKarti').hidden &&
    window.__sinama.cagrilar.some((c) => c[0] === 'destek_onay' && c[1].izin === true)));

  // An unattended session: no ID, password or end button, and "Uzak destek" comes forward.
  await setStatus(page, { asama: 'bitti', ileti: '' });
  check('the session ends', await until(page, () => !document.getElementById('destekBosta').hidden));
  await page.click('.bolum-dugme[data-bolum=ekibim]');
  await setStatus(page, { ...CONNECTED, katilimsiz: true, sohbet: [] });
  check('an unattended session brings "Uzak destek" forward', await until(page, () => !document.getElementById('bolum-destek').hidden));
  check('without ID, password, end button or permission boxes', !await visible(page, 'kimlikParola') &&
    !await visible(page, 'destekBitir') && !await visible(page, 'izinler') && !await visible(page, 'gezginIzinli'));
  check('the heading names the computer list', await text(page, 'bagliBaslik') === 'Bilgisayarınıza bağlı (Bilgisayarlarım):');
  await page.context().close();
}

async function invitationWithAutomaticIdOff(browser) {
  const page = await openPage(browser, { storage: { 'bz-oto-destek': '0' } });
  await page.evaluate(() => { window.__sinama.yanitlar.davet_var = true; });
  check('a waiting invitation starts a session asking for approval', await until(page, () =>
    window.__sinama.cagrilar.some((c) => c[0] === 'destek_al')));
  check('six more polls pass while the invitation still waits', await pollsPass(page, 6));
  const starts = await calls(page, 'destek_al');
  check('only once within 15 s, with onay and uzun true',
    JSON.stringify(starts) === JSON.stringify([{ onay: true, uzun: true }]), starts);
  check('the idle card offers the start button', await visible(page, 'destekBaslat'));
  await page.context().close();
}

async function withoutBridge(browser) {
  const page = await openPage(browser, { bridge: false });
  check('without the bridge the settings are hidden', !await visible(page, 'ayarlar'));
  await page.click('#destekBaslat');
  check('and every action says to use the application', await until(page, () =>
    document.getElementById('destekHata').textContent === 'Bu işlem için Brisundal Duzu uygulamasını kullanın.'));
  await page.context().close();
}

async function main() {
  const browser = await h.launchBrowser();
  await connectedPanel(browser);
  await approvalAndUnattended(browser);
  await invitationWithAutomaticIdOff(browser);
  await withoutBridge(browser);
}

await main().catch((e) => check('scenario ran without an exception', false, String(e.stack || e)));
await h.finish([]);
