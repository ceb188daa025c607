// End to end: the windowed application on a desktop without a system tray, as stock GNOME on X11
// is: its window manager (mutter) on the test display, a D-Bus session with no StatusNotifier
// watcher and no tray selection on the screen. The program starts, its main window shows the ID
// and password; enrolled with unattended access on, closing the window minimises it and keeps
// the program; a second start brings the window back; "Çıkış" in the window's own menu ends the
// program with exit code 0; started with "--arka-plan" (the autostart entry) the window starts
// minimised, not hidden.
//
//   node app_no_tray_e2e.mjs --build DIR      (inside run_e2e.sh --dbus)
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { paintedShot, registerAccount, shownText, startApp } from './app_lib.mjs';
import { startScript, artefactDir, startSupportServer, until } from './e2e_lib.mjs';
import { busHasName } from '../../tools/technician/app_driver.mjs';
import { api } from '../../tools/technician/shared.mjs';

const { build, h, check } = startScript();
const shots = artefactDir(build, 'e2e');
const probe = path.join(build, 'tests/e2e/bz-x-probe');
const TITLE = 'Brisundal Duzu';
const ACCOUNT = { eposta: 'tepsisiz@ornek.test', ad: 'Tepsisiz Teknisyen', parola: 'tepsisiz12345' };

// bz-x-probe's answer (trimmed), or null when it failed.
function xProbe(...args) {
  try {
    return execFileSync(probe, args, { stdio: ['ignore', 'pipe', 'ignore'] }).toString().trim();
  } catch {
    return null;
  }
}

// The program with the same folders as the instance in `dir` (its home, runtime folder), known to
// the harness, which stops it with its engine's processes.
function startProgram(dir, args) {
  const child = spawn(path.join(build, 'src/main/BrisundalZuza'), args, {
    stdio: 'ignore',
    detached: true,
    env: {
      ...process.env, HOME: path.join(dir, 'home'), XDG_RUNTIME_DIR: path.join(dir, 'run'),
      XDG_CONFIG_HOME: path.join(dir, 'home/.config'), XDG_DATA_HOME: path.join(dir, 'home/.local/share'),
      XDG_CACHE_HOME: path.join(dir, 'home/.cache'),
    },
  });
  child.group = true;
  h.children.push(child);
  return child;
}

const windowState = () => xProbe('state', TITLE);
const stateBecomes = (wanted, ms = 20000) => until(() => windowState() === wanted, ms, 100);

async function main() {
  const wm = h.start('mutter', 'mutter', ['--x11', '--replace', '--sm-disable']);
  if (!check('a window manager (mutter) manages the display', await until(() => xProbe('wm') !== null, 30000, 200),
    { exit: wm.exitCode })) return;
  check('the session bus has no tray watcher', !busHasName('org.kde.StatusNotifierWatcher'));
  if (!check('support server answers', await startSupportServer(h, build))) return;
  if (!check('the technician has an account', await registerAccount(ACCOUNT))) return;

  const app = startApp(h, build, 'uygulama', 9311);
  const page = await app.page('/index.html', 60000);
  if (!check('the program starts without a tray and its main window shows its page', page, app.running())) return;
  const credentials = await page.waitFor(`(() => {
    const kimlik = ${shownText('#kimlikGoster')}, parola = ${shownText('#parolaGoster')};
    return kimlik && /^\\d{3} \\d{3} \\d{3}$/.test(kimlik) && parola ? { kimlik, parola } : null;
  })()`, 30000);
  check('the main window shows the ID and password', credentials, credentials);
  check('the main window is shown (normal state)', await stateBecomes('normal'), windowState());
  await paintedShot(h, page, path.join(shots, 'tepsisiz-ana-pencere.png'));
  const screen = path.join(shots, 'tepsisiz-ekran.ppm');
  check('the whole screen (window with its menu bar) is saved', xProbe('shot', screen) !== null);

  // Enrolled, unattended access on (the default): the close rule keeps the program.
  const signedIn = await api('/giris', { eposta: ACCOUNT.eposta, parola: ACCOUNT.parola, cihaz: 'e'.repeat(64) });
  const jeton = await api('/bilgisayarlarim/jeton', {}, signedIn.body.anahtar);
  const enrolled = await page.evaluate(`window.__bz.invoke('cihaz_kaydol', ${JSON.stringify({ jeton: jeton.body.jeton, ad: 'Tepsisiz' })})
    .then((d) => d && d.kayitli === true && d.erisim === true, (e) => String(e))`);
  if (!check('this computer is enrolled with unattended access on', enrolled === true, enrolled)) return;

  check('the window manager is asked to close the main window', xProbe('close', TITLE) !== null);
  const minimised = await stateBecomes('iconic');
  check('closing minimises the main window instead of hiding it, and the program runs on',
    minimised && app.running(), { state: windowState(), running: app.running() });

  // A second start hands over to the running program and brings the window back.
  const second = startProgram(app.dir, []);
  const handedOver = await until(() => second.exitCode !== null || second.signalCode !== null, 30000, 100);
  check('the second start hands over and ends with 0', handedOver && second.exitCode === 0,
    { code: second.exitCode, signal: second.signalCode });
  check('the second start brings the main window back', await stateBecomes('normal'), windowState());
  check('the page still answers after coming back',
    await page.evaluate(`${shownText('#kimlikGoster')}`) === (credentials && credentials.kimlik));

  // Qt's own file dialog ("Dosya gönder" of this computer's session) opens; its texts and start
  // folder are in the saved screenshot, with a folder and a file of the home folder listed (their
  // type and date in Turkish). Closed, it counts as cancelled.
  fs.mkdirSync(path.join(app.dir, 'home', 'belgeler'), { recursive: true });
  fs.writeFileSync(path.join(app.dir, 'home', 'not.txt'), 'merhaba\n');
  await page.evaluate(`(() => {
    window.__secim = null;
    window.__bz.invoke('destek_dosya_gonder', {}).then((r) => { window.__secim = { r }; }, (e) => { window.__secim = { e: String(e) }; });
    return true;
  })()`);
  const DIALOG = 'Karşıya gönderilecek dosyayı seçin';
  const dialog = await until(() => xProbe('state', DIALOG) === 'normal', 20000, 100);
  check('"Dosya gönder" opens the file dialog', dialog, xProbe('state', DIALOG));
  check('the screen with the file dialog is saved', xProbe('shot', path.join(shots, 'tepsisiz-dosya-secimi.ppm')) !== null);
  xProbe('close', DIALOG);
  const cancelled = await until(() => page.evaluate('window.__secim'), 20000, 100);
  check('closing the dialog cancels the send', cancelled && cancelled.r === '', cancelled);

  // "Çıkış" in the main window's menu: the menu's title sits at the window's top left.
  check('the menu bar\'s first menu is clicked', xProbe('clickin', TITLE, '24', '10') !== null);
  const menu = await until(() => xProbe('popup'), 10000, 100);
  if (!check('its menu opens', menu, menu)) return;
  const [x, y, w, hgt] = menu.split(' ').map(Number);
  xProbe('click', String(x + Math.floor(w / 2)), String(y + Math.floor(hgt / 2)));
  const ended = await until(() => !app.running(), 30000, 100);
  check('"Çıkış" in the menu ends the program with exit code 0',
    ended && app.child.exitCode === 0, { code: app.child.exitCode, signal: app.child.signalCode });

  // The autostart entry's start: minimised, so the window list still has it.
  const background = startProgram(app.dir, ['--arka-plan']);
  const iconic = await stateBecomes('iconic', 60000);
  check('started with "--arka-plan" the main window is minimised, not hidden',
    iconic && background.exitCode === null, { state: windowState(), code: background.exitCode });
}

await h.run(main, ['uygulama/uygulama', 'support-server', 'mutter']);
