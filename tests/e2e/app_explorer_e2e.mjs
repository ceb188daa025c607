// End to end inside the windowed application: the explorer between two instances of BrisundalZuza
// on one display, the host and the technician, with the local support server between them. Once
// connected, the technician writes ten chat lines: after each, the newest line and the chat field
// are in front in the host's main window (the topmost elements at their centres) without the
// test scrolling anything. The host's user scrolls the page to its end and the technician opens
// "Dosya yöneticisi" in the remote view; the host's main window asks its user ("Dosyalarınıza
// erişmek istiyor") with "İzin ver" in front wherever the page was scrolled, "İzin ver" there
// lets the roots arrive, the technician opens the host's desktop, and the host's main window
// shows what was looked at. A second connection does the chat and the question again with the
// host's page at 760×480 (the window itself is no smaller than 760×560: its page is given that
// viewport through the debugging port).
//
// Screenshots (the host's window after ten chat lines and with the question, at both sizes, the
// technician's explorer) go to BUILD/test-artefacts/e2e/ and are checked to show a drawn page.
//
//   node app_explorer_e2e.mjs --build DIR      (inside run_e2e.sh --dbus --lan)
import fs from 'node:fs';
import path from 'node:path';

import {
  CHAT, connectTo, paintedShot, registerAccount, shown, shownText, shownWithText, signIn, startApp,
  startDbusStandins, startScreen, tabDocument,
} from './app_lib.mjs';
import { startScript, artefactDir, startSupportServer, until } from './e2e_lib.mjs';

const { build, h, check } = startScript();
const shots = artefactDir(build, 'e2e');

const ACCOUNT = { eposta: 'gezgin@ornek.test', ad: 'Deniz Teknisyen', parola: 'destek12345' };

const shot = (page, name) => paintedShot(h, page, path.join(shots, name));


// For each element that `expressions` yields in the host's main window: inside the window and
// the topmost element at its centre (what a click there would find), with its box; and the
// figures of the connected panel (its height, the page's and the chat's scroll positions).
function inFront(expressions) {
  return `(() => {
    const at = (e) => {
      if (!e) return { front: false, box: null };
      const r = e.getBoundingClientRect();
      const box = [r.left, r.top, r.right, r.bottom].map(Math.round);
      const inside = r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
      const hit = inside ? document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) : null;
      return { front: Boolean(hit) && (hit === e || e.contains(hit)), box };
    };
    const scrolls = (e) => e.scrollHeight > e.clientHeight + 1 && ['auto', 'scroll'].includes(getComputedStyle(e).overflowY);
    const pane = document.querySelector('.icerik'), list = document.getElementById('sohbetListesi');
    const boxes = [...document.querySelectorAll('#bagliPanel *')].filter(scrolls);
    return {
      window: [innerWidth, innerHeight],
      items: [${expressions.join(', ')}].map(at),
      panel: Math.round(document.getElementById('bagliPanel').getBoundingClientRect().height),
      scrollAreas: boxes.map((e) => (e.id || e.className) + ' ' + e.clientHeight + '/' + e.scrollHeight + ' at ' + Math.round(e.scrollTop)),
      page: [Math.round(pane.scrollTop), pane.scrollHeight - pane.clientHeight],
      chat: [Math.round(list.scrollTop), list.scrollHeight - list.clientHeight],
    };
  })()`;
}
const NEWEST_LINE = "[...document.querySelectorAll('#sohbetListesi li')].pop()";
const CHAT_FIELD = "document.getElementById('sohbetGirdi')";
const ALLOW_ACCESS = shownWithText('#gezginSoru button', 'İzin ver');

// The technician writes CHAT's lines one by one in the remote view; after each has reached the
// host's main window, its newest line and its chat field must be in front there, nobody having
// scrolled. Then the host's window is saved as `picture`.
async function chatLinesInFront(host, view, doc, size, picture) {
  await view.click(shown('[data-menu="menuIletisim"]', doc));
  await view.click(shown('#sohbetDugme', doc));
  if (!check(`${size}: the technician's chat panel opens`, await view.waitFor(shown('#sohbetGirdi', doc) + ' != null', 5000))) return;
  const before = await host.evaluate("document.querySelectorAll('#sohbetListesi li').length");
  const failed = [];
  let last = null;
  for (const [i, line] of CHAT.entries()) {
    await view.evaluate(`(${doc}).getElementById('sohbetGirdi').value = ${JSON.stringify(line)}`);
    await view.click(shownWithText('#sohbetFormu button', 'Gönder', doc));
    const arrived = await host.waitFor(`(() => { const l = document.querySelectorAll('#sohbetListesi li');
      return l.length === ${before + i + 1} && l[l.length - 1].textContent === ${JSON.stringify(line)}; })()`, 15000, 50);
    last = arrived ? await host.evaluate(inFront([NEWEST_LINE, CHAT_FIELD])) : null;
    if (!last || !last.items.every((x) => x.front)) failed.push({ line: i + 1, arrived: Boolean(arrived), ...last });
    if (i === 2) check(`${size}: after three chat lines the newest line and the chat field are in front, unscrolled`,
      failed.length === 0, failed.length ? failed : last);
  }
  check(`${size}: after each of ten chat lines the newest line and the chat field are in front, unscrolled`,
    failed.length === 0, failed.length ? failed : last);
  await shot(host, picture);
}

// The host's user scrolls everything of the page that scrolls to its end; then the technician
// opens the file manager and the question comes with "İzin ver" in front. Saves the host's window
// as `picture`.
async function questionInFront(host, view, doc, size, picture) {
  const scrolled = await host.evaluate(`(() => {
    const all = [document.querySelector('.icerik'), ...document.querySelectorAll('#bagliPanel *')];
    const moved = all.filter((e) => e.scrollHeight > e.clientHeight + 1 && ['auto', 'scroll'].includes(getComputedStyle(e).overflowY));
    for (const e of moved) e.scrollTop = e.scrollHeight;
    return moved.map((e) => (e.id || e.className) + ' to ' + Math.round(e.scrollTop));
  })()`);
  await view.click(shown('[data-menu="menuDosyalar"]', doc));
  await view.click(shown('#gezginAc', doc));
  const info = `(${doc}).getElementById('gezginBilgi').textContent`;
  const waiting = await view.waitFor(`${info} === 'Karşıdaki kişiden dosyalarına erişim izni bekleniyor…'`, 15000);
  const question = await host.waitFor(`${shownText('#gezginSoru h3')} === 'Dosyalarınıza erişmek istiyor'`, 15000);
  check(`${size}: the technician waits and the host's main window asks "Dosyalarınıza erişmek istiyor"`, waiting && question,
    { info: await view.evaluate(info) });
  const seen = await host.evaluate(inFront([ALLOW_ACCESS]));
  check(`${size}: with the page scrolled to its end, the question's "İzin ver" comes inside the window, in front`,
    question && seen.items[0].front, { scrolled, ...seen });
  await shot(host, picture);
}

async function main() {
  if (!check('D-Bus stand-ins are on the bus', await startDbusStandins(h, build))) return;
  if (!check('support server answers', await startSupportServer(h, build))) return;
  if (!check('the technician has an account', await registerAccount(ACCOUNT))) return;

  // The host's user has a desktop folder with a prepared tree.
  const hostHome = path.join(h.work, 'ev', 'home');
  fs.mkdirSync(path.join(hostHome, 'Desktop', 'agac'), { recursive: true });
  fs.writeFileSync(path.join(hostHome, 'Desktop', 'agac', 'not.txt'), 'not\n');

  const hostScreen = await startScreen(h, '1280x800');
  if (!check('the host\'s own X display starts', hostScreen)) return;
  const hostApp = startApp(h, build, 'ev', 9312, { DISPLAY: hostScreen });
  const technicianApp = startApp(h, build, 'teknisyen', 9311);
  const host = await hostApp.page('/index.html', 60000);
  const technician = await technicianApp.page('/index.html', 60000);
  if (!check('both main windows show their page', host && technician)) return;

  const credentials = await host.waitFor(`(() => {
    const kimlik = ${shownText('#kimlikGoster')}, parola = ${shownText('#parolaGoster')};
    return kimlik && /^\\d{3} \\d{3} \\d{3}$/.test(kimlik) && parola ? { kimlik, parola } : null;
  })()`, 30000);
  if (!check('the host shows its ID and password', credentials, credentials)) return;
  check('the technician signs in', (await signIn(technician, ACCOUNT)) === ACCOUNT.ad);
  await connectTo(technician, credentials.kimlik.replaceAll(' ', ''), credentials.parola);
  const card = await host.waitFor(shown('#onayKarti') + ' != null', 30000);
  if (!check('the host asks for the connection', card)) return;
  await host.click(shownWithText('#onayKarti button', 'İzin ver'));

  const view = await technicianApp.page('/sekmeler.html', 20000);
  const doc = tabDocument('s1');
  const connected = view && await view.waitFor(`(${doc})?.getElementById('durum')?.textContent === 'Bağlı'`, 30000);
  if (!check('the remote view is connected', connected)) return;
  const offered = await view.waitFor(`(${doc}).getElementById('gezginAc').hidden === false`, 15000);
  if (!check('the host offers the explorer', offered)) return;

  // The window's own size: chat lines, then the question with the page scrolled to its end.
  await chatLinesInFront(host, view, doc, 'default size', 'ev-sohbet-on-satir.png');
  await questionInFront(host, view, doc, 'default size', 'gezgin-izin-sorusu.png');

  await host.click(ALLOW_ACCESS);
  const info = `(${doc}).getElementById('gezginBilgi').textContent`;
  const rows = `[...(${doc}).querySelectorAll('#gezginListe li .ad')].map((e) => e.textContent).join('|')`;
  const roots = await view.waitFor(`${rows} === 'Masaüstü|Dosya sistemi (/)' && ${rows}`, 15000);
  check('"İzin ver" in the host\'s main window lets the roots arrive', roots, await view.evaluate(rows));

  await view.click(`[...(${doc}).querySelectorAll('#gezginListe li')].find((e) => e.textContent.includes('Masaüstü'))`);
  const listed = await view.waitFor(`${rows} === 'agac' && ${info} === '1 klasör, 0 dosya'`, 15000);
  check('the technician opens the host\'s desktop', listed, await view.evaluate(rows));
  const desktop = path.join(hostHome, 'Desktop');
  const last = await host.waitFor(`${shownText('#gezginSon')} === ${JSON.stringify('Son işlem: ' + desktop + ' klasörüne bakıyor.')}`, 10000);
  check('the host\'s main window says the access is on and what was looked at last', last,
    await host.evaluate(shownText('#gezginSon')));
  await shot(view, 'gezgin-uygulamada.png');

  // A second connection with the host's page at 760×480.
  await view.click(shown('#kes', doc));
  const next = await until(async () => {
    const c = await host.evaluate(`(() => {
      const kimlik = ${shownText('#kimlikGoster')}, parola = ${shownText('#parolaGoster')};
      return kimlik && /^\\d{3} \\d{3} \\d{3}$/.test(kimlik) && parola ? { kimlik, parola } : null;
    })()`);
    return c && c.parola !== credentials.parola ? c : null;
  }, 30000);
  if (!check('after the disconnection the host shows a new password', next, next)) return;
  await host.send('Emulation.setDeviceMetricsOverride', { width: 760, height: 480, deviceScaleFactor: 0, mobile: false });
  const small = await host.waitFor('innerWidth === 760 && innerHeight === 480', 5000);
  if (!check('the host\'s page is 760×480', small, await host.evaluate('[innerWidth, innerHeight]'))) return;
  const closed = await until(async () => (await technicianApp.targets((u) => u.endsWith('/sekmeler.html'))).length === 0, 15000);
  if (!check('the remote-view window closes with its connection', closed)) return;
  await connectTo(technician, next.kimlik.replaceAll(' ', ''), next.parola);
  if (!check('the host asks again', await host.waitFor(shown('#onayKarti') + ' != null', 30000))) return;
  await host.click(shownWithText('#onayKarti button', 'İzin ver'));
  const again = await technicianApp.page('/sekmeler.html', 20000);
  const connectedAgain = again && await again.waitFor(`(${doc})?.getElementById('durum')?.textContent === 'Bağlı' &&
    (${doc}).getElementById('gezginAc').hidden === false`, 30000);
  if (!check('the second connection is made and offers the explorer', connectedAgain)) return;
  await chatLinesInFront(host, again, doc, '760×480', 'ev-sohbet-on-satir-760x480.png');
  await questionInFront(host, again, doc, '760×480', 'gezgin-izin-sorusu-760x480.png');
  await host.click(ALLOW_ACCESS);
  check('760×480: "İzin ver" lets the roots arrive', await again.waitFor(`${rows} === 'Masaüstü|Dosya sistemi (/)'`, 15000),
    await again.evaluate(rows));
}

await h.run(main, ['ev/uygulama', 'teknisyen/uygulama', 'support-server']);
