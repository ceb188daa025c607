// End to end on GNOME's Wayland session (run_e2e.sh --wayland: a private headless mutter): the
// host (bz-host-peer with the program's own routes) runs in the Wayland session and shares it
// through the compositor; the technician's remote-view page in Chromium connects through the
// local support server. The picture shows the native Wayland test window's colours at their
// place, a click on the page lands at the same point in that window, typed text arrives as typed.
// Every process it starts it stops by PID.
//
//   node uzak_wayland_e2e.mjs --build DIR      (inside run_e2e.sh --wayland)
//
// Prints one PASS/FAIL line per check and "N passed, N failed"; exits 1 on a failure. Saves
// DIR/test-artefacts/uzak-wayland.png, the remote view connected.
import path from 'node:path';
import {
  startScript, browserModeStart, checkNativeWindowInView, checkViewShowsHost, connectRemoteView, saveViewScreenshot,
  startSupportServer, until, windowLines,
} from './e2e_lib.mjs';

const { build, h, check } = startScript();

const WIDTH = 1280;
const HEIGHT = 720;

async function main() {
  if (!check('a Wayland session', process.env.WAYLAND_DISPLAY && process.env.XDG_SESSION_TYPE === 'wayland',
    { WAYLAND_DISPLAY: process.env.WAYLAND_DISPLAY, XDG_SESSION_TYPE: process.env.XDG_SESSION_TYPE })) return;
  if (!check('support server answers', await startSupportServer(h, build))) return;

  // The native window, a Wayland client of the compositor (not of its XWayland).
  const windowLog = path.join(h.work, 'wayland-window.log');
  h.start('wayland-window', path.join(build, 'tests/wayland/wayland_test_window'), [],
    { env: { ...process.env, QT_QPA_PLATFORM: 'wayland' } });
  // A Qt program's start, which a loaded machine can stretch well past 15 s.
  const shown = await until(() => windowLines(windowLog).includes('hazir'), 60000, 50);
  if (!check('the native test window is painted', shown)) return;

  const start = await browserModeStart(h, build);
  if (!start) return;
  const { hostDir, handoff, page, errors } = start;
  const linked = await connectRemoteView(page, handoff);
  if (!check('the remote view connects to the host in the Wayland session', linked)) return;
  await checkViewShowsHost(h, page, hostDir, [WIDTH, HEIGHT], 'decoded frames rise, at the monitor\'s size');

  await checkNativeWindowInView(h, page, windowLog, [WIDTH, HEIGHT]);
  await saveViewScreenshot(h, page, build, 'uzak-wayland.png');

  check('the page raised no script error', errors.length === 0, errors);
}

await h.run(main, ['host', 'wayland-window', 'support-server']);
