// End to end inside the windowed application: the explorer between two instances of BrisundalZuza
// on one display, the host and the technician, with the local support server between them. Once
// connected, the technician opens "Dosya yöneticisi" in the remote view; the host's main window
// asks its user ("Dosyalarınıza erişmek istiyor"), "İzin ver" there lets the roots arrive, the
// technician opens the host's desktop, and the host's main window shows what was looked at.
//
// Screenshots (the host's question, the technician's explorer) go to BUILD/test-artefacts/e2e/
// and are checked to show a drawn page.
//
//   node app_explorer_e2e.mjs --build DIR      (inside run_e2e.sh --dbus --lan)
import fs from 'node:fs';
import path from 'node:path';

import {
  connectTo, paintedShot, registerAccount, shown, shownText, shownWithText, signIn, startApp,
  startDbusStandins, startScreen, tabDocument,
} from './app_lib.mjs';
import { startScript, artefactDir, startSupportServer } from './e2e_lib.mjs';

const { build, h, check } = startScript();
const shots = artefactDir(build, 'e2e');

const ACCOUNT = { eposta: 'gezgin@ornek.test', ad: 'Deniz Teknisyen', parola: 'destek12345' };

const shot = (page, name) => paintedShot(h, page, path.join(shots, name));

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

  // The technician opens the explorer: the host's user is asked in the main window.
  await view.click(shown('[data-menu="menuDosyalar"]', doc));
  await view.click(shown('#gezginAc', doc));
  const info = `(${doc}).getElementById('gezginBilgi').textContent`;
  const waiting = await view.waitFor(`${info} === 'Karşıdaki kişiden dosyalarına erişim izni bekleniyor…'`, 15000);
  const question = await host.waitFor(`${shownText('#gezginSoru h3')} === 'Dosyalarınıza erişmek istiyor'`, 15000);
  check('the technician waits and the host\'s main window asks "Dosyalarınıza erişmek istiyor"', waiting && question,
    { info: await view.evaluate(info) });
  await shot(host, 'gezgin-izin-sorusu.png');

  await host.click(shownWithText('#gezginSoru button', 'İzin ver'));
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
}

await h.run(main, ['ev/uygulama', 'teknisyen/uygulama', 'support-server']);
