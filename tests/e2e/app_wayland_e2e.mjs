// End to end on GNOME's Wayland session (run_e2e.sh --wayland: a private headless mutter with
// XWayland): the windowed application as a person starts it there. It runs as an X client of
// the compositor's XWayland (where the compositor brings it forward for the approval card), its
// main window is an X window of that display, and the page shows the ID and password the
// application prepares by itself.
//
//   node app_wayland_e2e.mjs --build DIR      (inside run_e2e.sh --wayland)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { paintedShot, shownText, startApp, startDbusStandins } from './app_lib.mjs';
import { startScript, artefactDir, startSupportServer, until } from './e2e_lib.mjs';

const { build, h, check } = startScript();
const shots = artefactDir(build, 'e2e');
const probe = path.join(build, 'tests/e2e/bz-x-probe');

// XWayland admits holders of mutter's cookie; a desktop session names it in XAUTHORITY.
function xwaylandCookie() {
  const runtime = process.env.XDG_RUNTIME_DIR || '';
  const name = fs.readdirSync(runtime).find((n) => n.startsWith('.mutter-Xwaylandauth.'));
  return name ? path.join(runtime, name) : null;
}

const mainWindows = () => {
  try {
    return Number(execFileSync(probe, ['named', 'Brisundal Duzu']).toString().trim());
  } catch {
    return 0;
  }
};

async function main() {
  if (!check('a Wayland session with XWayland', process.env.WAYLAND_DISPLAY && process.env.DISPLAY,
    { WAYLAND_DISPLAY: process.env.WAYLAND_DISPLAY, DISPLAY: process.env.DISPLAY })) return;
  const cookie = xwaylandCookie();
  if (!check('XWayland\'s cookie is in the runtime folder', cookie)) return;
  process.env.XAUTHORITY = cookie;
  if (!check('D-Bus stand-ins are on the bus', await startDbusStandins(h, build))) return;
  if (!check('support server answers', await startSupportServer(h, build))) return;

  const app = startApp(h, build, 'uygulama', 9301, { XAUTHORITY: cookie, XDG_SESSION_TYPE: 'wayland' });
  const page = await app.page('/index.html', 60000);
  if (!check('the main window page is a debugging target', page !== null)) return;

  const shown = await page.waitFor(`(() => {
    const kimlik = ${shownText('#kimlikGoster')}, parola = ${shownText('#parolaGoster')};
    return kimlik && /^\\d{3} \\d{3} \\d{3}$/.test(kimlik) && parola ? { kimlik, parola } : null;
  })()`, 30000);
  check('the main window shows its ID and password', shown, shown);
  await paintedShot(h, page, path.join(shots, 'wayland-ana-pencere-kimlik-parola.png'));

  check('the main window is an X window on XWayland',
    await until(() => mainWindows() >= 1, 10000), mainWindows());

  await app.stop();
  check('the application stops', !app.running());
}

await main().catch((e) => check('scenario ran without an exception', false, String(e.stack || e)));
await h.finish(['uygulama/uygulama', 'support-server']);
