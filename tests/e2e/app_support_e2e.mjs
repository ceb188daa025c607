// End to end inside the windowed application: two instances of BrisundalZuza on one display,
// the host (its main window prepares an ID and a password by itself) and the technician, with the
// local support server between them; every step is a click or typed keys on the product's pages
// through the web engine's debugging port, nothing of the host is faked.
//
//   the technician signs in (this device is new: the e-mail code comes from the server's log),
//   connects with the host's ID and password, the host's main window shows the approval card,
//   "İzin ver" lets the remote view's video decode frames; a second request refused with
//   "Reddet" ends with the refusal text on both sides.
//
// Screenshots of each page (main window idle, with ID and password, the approval card, the remote
// view connected) go to BUILD/test-artefacts/e2e/ and are checked to show a drawn page.
//
//   node app_support_e2e.mjs --build DIR      (inside run_e2e.sh --dbus --lan)
import fs from 'node:fs';
import path from 'node:path';

import {
  connectTo, framesRise, paintedShot, registerAccount, shown, shownText, shownWithText, signIn,
  startApp, startDbusStandins, startScreen, tabDocument,
} from './app_lib.mjs';
import { startScript, artefactDir, startSupportServer, until } from './e2e_lib.mjs';

const { build, h, check } = startScript();
const shots = artefactDir(build, 'e2e');

const ACCOUNT = { eposta: 'ayse@ornek.test', ad: 'Ayşe Teknisyen', parola: 'destek12345' };
const REFUSED_TECHNICIAN = 'Karşı taraf bağlantı isteğini reddetti.';
const REFUSED_HOST = 'Bağlantı isteğini reddettiniz.';

// Saves a screenshot once the page has painted and checks that it shows a drawn page.
const shot = (page, name) => paintedShot(h, page, path.join(shots, name));

// The ID and password the host's main window shows, once it shows them ("123 456 789", "abc123").
async function shownCredentials(host) {
  return host.waitFor(`(() => {
    const kimlik = ${shownText('#kimlikGoster')}, parola = ${shownText('#parolaGoster')};
    return kimlik && /^\\d{3} \\d{3} \\d{3}$/.test(kimlik) && parola ? { kimlik, parola } : null;
  })()`, 30000);
}

// The technician's remote-view window (its page), once it lists the tab `sekme` whose page has
// started.
async function remoteView(technician, sekme) {
  const page = await technician.page('/sekmeler.html', 20000);
  if (!page) return null;
  const started = await page.waitFor(`(${tabDocument(sekme)})?.getElementById('durum') != null`, 20000);
  return started ? page : null;
}

async function main() {
  if (!check('D-Bus stand-ins are on the bus', await startDbusStandins(h, build))) return;
  if (!check('support server answers', await startSupportServer(h, build))) return;
  if (!check('the technician has an account', await registerAccount(ACCOUNT))) return;

  // The host has a screen of its own: the remote view then shows the host's desktop alone.
  const hostScreen = await startScreen(h, '1280x800');
  if (!check('the host\'s own X display starts', hostScreen)) return;
  const hostApp = startApp(h, build, 'ev', 9302, { DISPLAY: hostScreen });
  const technicianApp = startApp(h, build, 'teknisyen', 9301);
  const host = await hostApp.page('/index.html', 60000);
  const technician = await technicianApp.page('/index.html', 60000);
  if (!check('both main windows show their page', host && technician)) return;

  await shot(technician, 'ana-pencere-bos.png');
  const first = await shownCredentials(host);
  if (!check('the host\'s main window shows its ID and password', first, first)) return;
  await shot(host, 'ana-pencere-kimlik-parola.png');

  // Sign-in with the code step of a new device.
  const name = await signIn(technician, ACCOUNT);
  check('the technician signs in with the mailed code', name === ACCOUNT.ad, name);

  // Connect: the host asks its user first.
  await connectTo(technician, first.kimlik.replaceAll(' ', ''), first.parola);
  const card = await host.waitFor(`(${shown('#onayKarti')}) && document.getElementById('onayKarti').textContent.replace(/\\s+/g, ' ').trim()`, 30000);
  check('the approval card appears in the host\'s main window, naming the technician',
    card && card.includes(ACCOUNT.ad), card);
  let view = await remoteView(technicianApp, 's1');
  check('the technician\'s remote-view window opens with the connection\'s tab', view !== null);
  if (!card || !view) return;
  await shot(host, 'onay-karti.png');
  const status = `(${tabDocument('s1')}).getElementById('durum').textContent`;
  const waiting = await view.waitFor(`${status} === 'Karşı tarafın onayı bekleniyor…'`, 5000);
  check('the remote view waits for the host\'s approval', waiting, await view.evaluate(status));

  await host.click(shownWithText('#onayKarti button', 'İzin ver'));
  const connected = await view.waitFor(`${status} === 'Bağlı'`, 30000);
  check('after "İzin ver" the remote view is connected', connected);
  const [before, after] = await framesRise(view, 's1', 10, 20000);
  check('the remote view\'s video decodes frames, and the count rises', after !== null, { before, after });
  const hostPanel = await host.waitFor(`(() => { const t = ${shownText('#bagliBaslik')};
    return t && t.startsWith('Bilgisayarınıza bağlı') ? t + ' ' + ${shownText('#bagliAd')} : null; })()`, 10000);
  check('the host\'s main window shows who is connected', hostPanel === `Bilgisayarınıza bağlı: ${ACCOUNT.ad}`,
    hostPanel ?? await host.evaluate(shownText('#bagliBaslik')));
  await shot(view, 'uzak-ekran-bagli.png');

  // The technician disconnects; the host prepares a new password for the next request.
  await view.click(shown('#kes', tabDocument('s1')));
  const second = await until(async () => {
    const c = await shownCredentials(host);
    return c && c.parola !== first.parola ? c : null;
  }, 30000);
  if (!check('after the disconnection the host shows a new password', second, second)) return;
  check('the remote-view window closes with its last connection',
    await until(async () => (await technicianApp.targets((u) => u.endsWith('/sekmeler.html'))).length === 0, 15000));

  // A refused request: the refusal text on both sides.
  await connectTo(technician, second.kimlik.replaceAll(' ', ''), second.parola);
  const again = await host.waitFor(shown('#onayKarti'), 30000);
  view = await remoteView(technicianApp, 's1');
  check('a second request shows the approval card again', again && view !== null);
  if (!again || !view) return;
  // The host's end text shows until its next session is ready: watch for it from the click on.
  const hostText = host.waitFor(`${shownText('#destekHata')} === ${JSON.stringify(REFUSED_HOST)}`, 15000, 50);
  await host.click(shownWithText('#onayKarti button', 'Reddet'));
  check('"Reddet": the host\'s main window says the request was refused', await hostText);
  const curtain = await view.waitFor(`(() => { const d = ${tabDocument('s1')};
    return d && d.getElementById('perdeMetni').textContent === ${JSON.stringify(REFUSED_TECHNICIAN)} &&
      d.getElementById('durum').textContent; })()`, 30000);
  check('"Reddet": the technician\'s remote view says the request was refused, and has ended',
    curtain === 'Bağlantı bitti', curtain);
  const frames = await view.evaluate(`(${tabDocument('s1')}).getElementById('video').getVideoPlaybackQuality().totalVideoFrames`);
  check('a refused connection shows no picture', frames === 0, frames);

  // A request nobody answers: after 30 s the technician reads that nobody answered, not that a
  // person refused.
  const third = await until(async () => {
    const c = await shownCredentials(host);
    return c && c.parola !== second.parola ? c : null;
  }, 30000);
  if (!check('after the refusal the host shows a new password', third, third)) return;
  await connectTo(technician, third.kimlik.replaceAll(' ', ''), third.parola);
  const asked = await host.waitFor(shown('#onayKarti'), 30000);
  // The refused tab is still open in the window: the new connection is its second tab.
  view = await remoteView(technicianApp, 's2');
  if (!check('a third request shows the approval card, left unanswered', asked && view !== null)) return;
  const unanswered = await view.waitFor(`(() => { const d = ${tabDocument('s2')};
    return d && d.getElementById('durum').textContent === 'Bağlantı bitti' && d.getElementById('perdeMetni').textContent; })()`, 60000);
  check('no answer within 30 s: the technician\'s view says nobody answered in time',
    unanswered === 'Karşı bilgisayardaki kişi bağlantı isteğine zamanında yanıt vermedi.', unanswered);
  await shot(view, 'uzak-yanitsiz.png');
}

await main().catch((e) => check('scenario ran without an exception', false, String(e.stack || e)));
await h.finish(['ev/uygulama', 'teknisyen/uygulama', 'support-server']);
