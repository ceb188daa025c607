// End to end on GNOME's Wayland session (run_e2e.sh --wayland --lan --screen 1280x800): the
// technician's windowed application, on a private X display of its own, connected to a host that
// shares the Wayland session (bz-host-peer with the program's routes). The host's own pointer,
// moved at the host (a remote-desktop session of the test's own), is marked in the remote-view tab
// where the picture shows that point, also after the tab's layout changed while the pointer stood
// still: the toolbar hidden (the 1280×800 picture then fills the tab) and shown again (the picture
// is letterboxed sideways). The host tells the pointer's place only when it moves, so the page
// must move the marker with the picture. Every process it starts it stops by PID.
//
//   node app_wayland_imlec_e2e.mjs --build DIR      (inside run_e2e.sh --wayland --lan --screen 1280x800)
//
// Saves DIR/test-artefacts/e2e/wayland-imlec-*.png, the tab at each check.
import path from 'node:path';
import { spawnSync } from 'node:child_process';

import {
  connectTo, registerAccount, signIn, startApp, startDbusStandins, startScreen, tabDocument,
} from './app_lib.mjs';
import { startScript, artefactDir, startHost, startSupportServer, until, windowLines } from './e2e_lib.mjs';

const { build, h, check } = startScript();
const testsRoot = path.join(path.dirname(new URL(import.meta.url).pathname), '..');
const shots = artefactDir(build, 'e2e');
const ACCOUNT = { eposta: 'derya@ornek.test', ad: 'Derya Teknisyen', parola: 'denetim123' };
const near = (a, b, tolerance) => Math.abs(a - b) <= tolerance;

async function main() {
  if (!check('a Wayland session', process.env.WAYLAND_DISPLAY && process.env.XDG_SESSION_TYPE === 'wayland')) return;
  if (!check('D-Bus stand-ins are on the bus', await startDbusStandins(h, build))) return;
  if (!check('support server answers', await startSupportServer(h, build))) return;
  if (!check('the technician has an account', await registerAccount(ACCOUNT))) return;

  // The native window, full screen on the host's monitor, reports where the pointer is.
  const windowLog = path.join(h.work, 'wayland-window.log');
  h.start('wayland-window', path.join(build, 'tests/ev/masaustu/wayland_test_window'), [],
    { env: { ...process.env, QT_QPA_PLATFORM: 'wayland' } });
  if (!check('the native test window is painted', await until(() => windowLines(windowLog).includes('hazir'), 60000, 50))) return;

  const { waiting } = await startHost(h, build, { name: 'ev', limitMs: 30000 });
  if (!check('the host waits with an ID', waiting)) return;
  // The application on a display of its own: its window is not in the host's picture, and the
  // technician's pointer is not the host's.
  const screen = await startScreen(h, '1280x800');
  if (!check('the technician\'s own X display starts', screen)) return;
  const app = startApp(h, build, 'teknisyen', 9311, { DISPLAY: screen });
  const main = await app.page('/index.html', 60000);
  if (!check('the main window shows its page', main)) return;
  check('the technician signs in', (await signIn(main, ACCOUNT)) === ACCOUNT.ad);
  await connectTo(main, waiting.durum.kimlik, waiting.durum.parola);
  const view = await app.page('/sekmeler.html', 20000);
  const tab = tabDocument('s1');
  const connected = view && await view.waitFor(`(${tab})?.getElementById('durum')?.textContent === 'Bağlı'`, 30000);
  if (!check('the remote-view tab connects', connected)) return;
  const size = await view.waitFor(`(() => { const v = (${tab}).getElementById('video');
    return v.videoWidth > 0 ? [v.videoWidth, v.videoHeight] : null; })()`, 30000);
  if (!check('the picture has the monitor\'s size, 1280×800', size && size[0] === 1280 && size[1] === 800, size)) return;

  // The picture's box and the marker's point, in the top document's pixels.
  const state = () => view.evaluate(`(() => {
    const d = ${tab};
    const f = [...document.querySelectorAll('iframe')].find((x) => x.contentDocument === d).getBoundingClientRect();
    const v = d.getElementById('video'), m = d.getElementById('uzakImlec');
    const r = v.getBoundingClientRect(), mr = m.getBoundingClientRect();
    const k = Math.min(r.width / v.videoWidth, r.height / v.videoHeight);
    const w = v.videoWidth * k, hh = v.videoHeight * k;
    return { picture: { left: f.left + r.left + (r.width - w) / 2, top: f.top + r.top + (r.height - hh) / 2, w, h: hh },
      marker: m.hidden ? null : [f.left + mr.left + 2, f.top + mr.top + 2] };  // its box less the 2 px margin
  })()`);
  const pointOf = (p, hx, hy) => [p.left + (hx / 1280) * p.w, p.top + (hy / 800) * p.h];

  // The host's pointer is first brought to a known place by the technician's own move over the
  // picture, which the host carries out; the technician's pointer then leaves for the toolbar.
  const lastPlace = () => {
    const l = windowLines(windowLog).filter((x) => x.startsWith('konum ')).pop();
    return l ? l.split(' ').slice(1).map(Number) : null;
  };
  const start = await state();
  const [cx, cy] = pointOf(start.picture, 640, 400);
  await view.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: cx, y: cy });
  const placed = await until(() => { const at = lastPlace(); return at && near(at[0], 640, 2) && near(at[1], 400, 2); }, 15000, 50);
  if (!check('the technician\'s move brings the host pointer to (640,400)', placed, lastPlace())) return;
  await view.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: 5, y: 5 });

  // Moves the host's pointer at the host; the compositor may speed a relative move up, so the
  // move is repeated from where the window saw it until it is there.
  const moveTo = async (hx, hy) => {
    const there = (a) => a && near(a[0], hx, 1) && near(a[1], hy, 1);
    let at = lastPlace();
    for (let i = 0; i < 8 && !there(at); i++) {
      const before = windowLines(windowLog).length;
      const run = spawnSync('/usr/bin/python3', [path.join(testsRoot, 'ev/masaustu/nudge_pointer.py'), String(hx - at[0]), String(hy - at[1])], { encoding: 'utf8' });
      if (run.status !== 0) return null;
      await until(() => windowLines(windowLog).slice(before).some((l) => l.startsWith('konum ') && there(l.split(' ').slice(1).map(Number))), 3000, 50);
      at = lastPlace();
    }
    return there(at) ? at : null;
  };
  // The marker comes to the picture's point of (hx,hy) within 10 s.
  const markedAt = async (what, hx, hy, shot) => {
    let last = null;
    const seen = await until(async () => {
      last = await state();
      const want = pointOf(last.picture, hx, hy);
      return last.marker && near(last.marker[0], want[0], 3) && near(last.marker[1], want[1], 3);
    }, 10000, 100);
    check(`${what}: the host pointer at (${hx},${hy}) is marked where the picture shows that point`, seen,
      last && { marker: last.marker, want: pointOf(last.picture, hx, hy), picture: last.picture });
    await view.screenshot(path.join(shots, shot));
  };
  const clickBar = (id) => view.click(`(${tab}).getElementById('${id}')`);

  if (!check('the host pointer is moved to (1200,600) at the host', await moveTo(1200, 600), lastPlace())) return;
  await markedAt('toolbar shown, picture letterboxed sideways', 1200, 600, 'wayland-imlec-1200.png');
  await clickBar('cubukGizle');
  await markedAt('toolbar hidden since, the picture filling the tab', 1200, 600, 'wayland-imlec-1200-cubuksuz.png');
  if (!check('the host pointer is moved to (98,93) at the host', await moveTo(98, 93), lastPlace())) return;
  await markedAt('toolbar hidden', 98, 93, 'wayland-imlec-98-cubuksuz.png');
  await clickBar('cubukGoster');
  await markedAt('toolbar shown again since, the picture letterboxed sideways', 98, 93, 'wayland-imlec-98.png');
}

await main().catch((e) => check('scenario ran without an exception', false, String(e.stack || e)));
await h.finish(['teknisyen/uygulama', 'ev', 'wayland-window', 'support-server']);
