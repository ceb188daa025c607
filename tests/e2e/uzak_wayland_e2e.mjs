// End to end on GNOME's Wayland session (run_e2e.sh --wayland: a private headless mutter): the
// host (bz-host-peer with the program's own routes) runs in the Wayland session and shares it
// through the compositor; the technician's remote-view page in Chromium connects through the
// local support server. The picture shows the native Wayland test window's colours at their
// place, a click on the page lands at the same point in that window, the host's own pointer moved
// at the host is marked where the picture shows it, typed text arrives as typed, also 200 keys on
// a machine made busy on every core. A second host started with a runtime folder of its own
// cannot share the screen and ends saying why, on its side and on the page.
// Every process it starts it stops by PID.
//
//   node uzak_wayland_e2e.mjs --build DIR      (inside run_e2e.sh --wayland)
//
// Prints one PASS/FAIL line per check and "N passed, N failed"; exits 1 on a failure. Saves
// DIR/test-artefacts/uzak-wayland.png, the remote view connected; uzak-wayland-imlec-1200.png and
// -98.png, the host pointer's marker near either edge; uzak-wayland-paylasilamadi.png, the page
// of the host that could not share its screen.
import fs from 'node:fs';
import os from 'node:os';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import {
  startScript, artefactDir, browserHandoff, browserModeStart, checkNativeWindowInView, checkViewShowsHost,
  connectRemoteView, hostReaches, pictureBox, saveViewScreenshot, startHost, startSupportServer, until, windowLines,
} from './e2e_lib.mjs';

const { build, h, check } = startScript();
const testsRoot = path.join(path.dirname(new URL(import.meta.url).pathname), '..');

const WIDTH = 1280;
const HEIGHT = 720;
const near = (a, b, tolerance) => Math.abs(a - b) <= tolerance;

async function main() {
  if (!check('a Wayland session', process.env.WAYLAND_DISPLAY && process.env.XDG_SESSION_TYPE === 'wayland',
    { WAYLAND_DISPLAY: process.env.WAYLAND_DISPLAY, XDG_SESSION_TYPE: process.env.XDG_SESSION_TYPE })) return;
  if (!check('support server answers', await startSupportServer(h, build))) return;

  // The native window, a Wayland client of the compositor (not of its XWayland).
  const windowLog = path.join(h.work, 'wayland-window.log');
  h.start('wayland-window', path.join(build, 'tests/ev/masaustu/wayland_test_window'), [],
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

  const p = await pictureBox(page);
  // ---- the host's own pointer, moved by the person at the host (here a remote-desktop session of
  // the test's own), is marked on the page where the picture shows that point, near either edge
  // of the letterboxed picture.
  const lastPlace = () => {
    const l = windowLines(windowLog).filter((x) => x.startsWith('konum ')).pop();
    return l ? l.split(' ').slice(1).map(Number) : null;
  };
  const marker = () => page.evaluate(() => {
    const m = document.getElementById('uzakImlec');
    if (m.hidden) return null;
    const r = m.getBoundingClientRect();
    return [r.left + 2, r.top + 2];  // the marker's point: its box less the 2 px margin
  });
  for (const [hx, hy] of [[1200, 600], [98, 93]]) {
    const there = (a) => a && near(a[0], hx, 1) && near(a[1], hy, 1);
    let at = lastPlace();
    for (let i = 0; i < 5 && at && !there(at); i++) {
      const before = windowLines(windowLog).length;
      const run = spawnSync('/usr/bin/python3', [path.join(testsRoot, 'ev/masaustu/nudge_pointer.py'), String(hx - at[0]), String(hy - at[1])], { encoding: 'utf8' });
      if (!check(`the host pointer is moved at the host (${i})`, run.status === 0, run.stderr)) return;
      // The move arrives as one or more "konum" lines; a move the compositor dropped shows none.
      await until(() => windowLines(windowLog).slice(before).some((l) => l.startsWith('konum ') && there(l.split(' ').slice(1).map(Number))), 3000, 50);
      at = lastPlace();
    }
    if (!check(`the host pointer is at (${hx},${hy})`, at && near(at[0], hx, 1) && near(at[1], hy, 1), at)) continue;
    const want = [p.left + (hx / WIDTH) * p.w, p.top + (hy / HEIGHT) * p.h];
    const seen = await until(async () => { const m = await marker(); return m && near(m[0], want[0], 3) && near(m[1], want[1], 3) ? m : null; }, 10000, 100);
    check(`the host pointer at (${hx},${hy}) is marked where the picture shows that point`, seen, { marker: await marker(), want });
    await page.screenshot({ path: path.join(artefactDir(build), `uzak-wayland-imlec-${hx}.png`) });
  }

  // ---- typing on a loaded machine: a busy loop on every core (stopped again by PID), 200 keys
  // pressed 60 ms apart. A key's release that reaches the focused program later than the
  // keyboard's repeat delay makes it repeat the key, so every key must come out exactly once.
  const busy = os.cpus().map((_, i) => h.start(`busy-${i}`, process.execPath, ['-e', 'for (;;) {}']));
  const keys = [];
  for (let i = 0; i < 200; i++) keys.push('abcdefghijklmnopqrstuvwxyz0123456789'[(i * 7) % 36]);
  const want200 = keys.join('');
  const mark = windowLines(windowLog).length;
  const typed = () => windowLines(windowLog).slice(mark).filter((l) => l.startsWith('metin ')).map((l) => l.slice(6)).join('');
  for (const k of keys) {
    await page.keyboard.press(/[0-9]/.test(k) ? 'Digit' + k : 'Key' + k.toUpperCase());
    await new Promise((r) => setTimeout(r, 60));
  }
  // Everything typed has arrived once the window has written the last key (or more than typed).
  const arrived = await until(() => (typed().length >= want200.length && typed().endsWith(want200.slice(-5)) ? typed() : null), 30000, 100);
  const load = os.loadavg()[0];
  for (const child of busy) await h.stop(child);
  const got200 = arrived ?? typed();
  const counts = {};
  for (const c of got200) counts[c] = (counts[c] || 0) + 1;
  const wantCounts = {};
  for (const c of want200) wantCounts[c] = (wantCounts[c] || 0) + 1;
  const extra = Object.keys(counts).filter((c) => counts[c] !== wantCounts[c]).map((c) => `${c}: ${counts[c]} for ${wantCounts[c] || 0}`);
  // How long the compositor held the keys (its own event times), for the log: a release that
  // waited shows here before it shows as a repeated key.
  const held = windowLines(windowLog).slice(mark).filter((l) => l.startsWith('basili ')).map((l) => Number(l.slice(7))).sort((a, b) => a - b);
  check(`200 keys typed under load (load average ${load.toFixed(1)} on ${os.cpus().length} cores) arrive each exactly once`,
    got200 === want200, { length: got200.length, counts: extra, heldMs: { median: held[held.length >> 1], max: held[held.length - 1] }, got: got200 });

  check('the page raised no script error', errors.length === 0, errors);

  // ---- a host started with a runtime folder of its own (not the desktop session's, where the
  // compositor's and PipeWire's sockets are) cannot share the screen: the session ends with the
  // reason, on the host and on the technician's page, not as the other side hanging up.
  const ownRuntime = path.join(h.work, 'own-runtime');
  fs.mkdirSync(ownRuntime, { mode: 0o700 });
  const second = await startHost(h, build, { name: 'host-own-runtime', env: { ...process.env, XDG_RUNTIME_DIR: ownRuntime } });
  if (!check('a host with a runtime folder of its own waits with an ID', second.waiting)) return;
  const handoff2 = await browserHandoff(second.waiting);
  if (!check('the server hands out a second connection key', handoff2)) return;
  const page2 = await page.context().newPage();
  const errors2 = [];
  page2.on('pageerror', (e) => errors2.push(String(e)));
  await connectRemoteView(page2, handoff2, 100);  // it may end before it ever reads "Bağlı"
  const ended = await hostReaches(second.dir, 'bitti', 60000);
  const hostText = ended ? ended.durum.ileti : null;
  check('the host ends with why the screen could not be shared', hostText && hostText.startsWith('Ekran paylaşılamadı: '), hostText);
  const curtain = () => page2.evaluate(() => (document.getElementById('perde').hidden ? '' : document.getElementById('perdeMetni').textContent));
  const curtainText = await until(async () => { const t = await curtain(); return t ? t : null; }, 20000, 100);
  check("the technician's page shows the same reason, not the other side hanging up", curtainText && curtainText === hostText, { curtainText, hostText });
  await page2.screenshot({ path: path.join(artefactDir(build), 'uzak-wayland-paylasilamadi.png') });
  check('the second page raised no script error', errors2.length === 0, errors2);
}


await h.run(main, ['host', 'host-own-runtime', 'wayland-window', 'support-server']);
