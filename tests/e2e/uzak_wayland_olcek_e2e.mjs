// End to end on GNOME's Wayland session (run_e2e.sh --wayland --screen 1920x1200) with the
// monitor set to scale 2 in the display settings, as a laptop's HiDPI screen at 200 % is: the
// compositor then lays its monitors out in the monitor's own pixels or in logical ones, and the
// screen cast delivers the monitor's pixels either way, while its windows draw at twice their
// size. The remote view must show the picture at the stream's size with the native Wayland test
// window's colours at their place, a click on the picture must land at that point of the window,
// and the host's own pointer, moved at the host, must be marked where the picture shows it.
// With the layout in logical pixels (run_e2e.sh --logical-layout) the monitor is then set to
// scale 1.5 during the session and the same is checked again.
// Every process it starts it stops by PID.
//
//   node uzak_wayland_olcek_e2e.mjs --build DIR
//     (inside run_e2e.sh --wayland --screen 1920x1200 [--logical-layout])
//
// Prints one PASS/FAIL line per check and "N passed, N failed"; exits 1 on a failure. Saves
// DIR/test-artefacts/uzak-wayland-olcek-SCALE.png, the remote view at each scale, and
// uzak-wayland-olcek-SCALE-imlec.png, the host pointer's marker.
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import {
  startScript, artefactDir, BLOCK_COLOUR, WINDOW_COLOUR, browserModeStart, checkViewShowsHost, connectRemoteView,
  pictureBox, startSupportServer, until, videoPixel, windowLines,
} from './e2e_lib.mjs';

const { build, h, check } = startScript();
const testsRoot = path.join(path.dirname(new URL(import.meta.url).pathname), '..');

// The monitor's pixels, which the picture has; the window counts in logical pixels, half of them.
const WIDTH = 1920;
const HEIGHT = 1200;
const SCALE = 2;
const near = (a, b, tolerance) => Math.abs(a - b) <= tolerance;
const colourNear = (got, want) => got && got.every((c, i) => near(c, want[i], 40));

async function main() {
  if (!check('a Wayland session', process.env.WAYLAND_DISPLAY && process.env.XDG_SESSION_TYPE === 'wayland',
    { WAYLAND_DISPLAY: process.env.WAYLAND_DISPLAY, XDG_SESSION_TYPE: process.env.XDG_SESSION_TYPE })) return;
  if (!check('support server answers', await startSupportServer(h, build))) return;
  const scaled = spawnSync('/usr/bin/python3', [path.join(testsRoot, 'ev/masaustu/monitor_scale.py'), String(SCALE)], { encoding: 'utf8' });
  if (!check(`the monitor is set to scale ${SCALE}`, scaled.status === 0 && scaled.stdout.includes(`scale ${SCALE}.0`),
    { out: scaled.stdout, err: scaled.stderr })) return;
  console.log(scaled.stdout.trim().replace(/\n/g, ', '));

  const windowLog = path.join(h.work, 'wayland-window.log');
  h.start('wayland-window', path.join(build, 'tests/ev/masaustu/wayland_test_window'), [],
    { env: { ...process.env, QT_QPA_PLATFORM: 'wayland' } });
  const shown = await until(() => windowLines(windowLog).includes('hazir'), 60000, 50);
  if (!check('the native test window is painted', shown)) return;

  const start = await browserModeStart(h, build);
  if (!start) return;
  const { hostDir, handoff, page, errors } = start;
  const linked = await connectRemoteView(page, handoff);
  if (!check('the remote view connects to the host in the Wayland session', linked)) return;
  await checkViewShowsHost(h, page, hostDir, [WIDTH, HEIGHT], 'decoded frames rise, at the monitor\'s own size', 60000);

  const layoutMode = /layout-mode (\d)/.exec(scaled.stdout)?.[1];
  // A logical layout offers fractional scales too: the person changes to one during the session.
  const scales = layoutMode === '1' ? [SCALE, 1.5] : [SCALE];
  for (const [i, scale] of scales.entries()) {
    if (i > 0) {
      const again = spawnSync('/usr/bin/python3', [path.join(testsRoot, 'ev/masaustu/monitor_scale.py'), String(scale)], { encoding: 'utf8' });
      if (!check(`the monitor is set to scale ${scale} during the session`, again.status === 0, { out: again.stdout, err: again.stderr })) return;
    }
    await checkAtScale(page, windowLog, scale, layoutMode);
  }
  check('the page raised no script error', errors.length === 0, errors);
}

// The picture, a click and the host pointer's marker with the monitor at `scale`: the window
// counts logical pixels, WIDTH / scale of them across, whatever the picture's own size.
async function checkAtScale(page, windowLog, scale, layoutMode) {
  const lw = WIDTH / scale;
  const lh = HEIGHT / scale;
  const at = (x, y) => videoPixel(page, x / lw, y / lh);
  const places = [
    ['the block\'s centre', 300, 200, BLOCK_COLOUR],
    ['just inside the block\'s top-left corner', 205, 105, BLOCK_COLOUR],
    ['just outside the block, left of it', 192, 200, WINDOW_COLOUR],
    ['just outside the block, below it', 300, 308, WINDOW_COLOUR],
    ['the window far from the block', 0.8 * lw, 0.8 * lh, WINDOW_COLOUR],
  ];
  // After a change of scale the window draws anew and the host sets up for the new layout.
  const wrongNow = async () => {
    const seen = [];
    for (const [, x, y] of places) seen.push(await at(x, y));
    return places.map(([place, , , colour], i) => ({ place, got: seen[i], ok: colourNear(seen[i], colour) })).filter((w) => !w.ok);
  };
  const settled = await until(async () => ((await wrongNow()).length === 0 ? true : null), 30000, 250);
  const size = await page.evaluate(() => [document.getElementById('video').videoWidth, document.getElementById('video').videoHeight]);
  const wrong = settled ? [] : await wrongNow();
  check(`scale ${scale} (layout mode ${layoutMode}): the decoded picture (${size.join('×')}) shows the test window's colours at their place`,
    wrong.length === 0, wrong.length ? wrong : size);
  await page.screenshot({ path: path.join(artefactDir(build), `uzak-wayland-olcek-${scale}.png`) });

  // A click at a point of the picture lands at that point of the window.
  const p = await pictureBox(page);
  if (!check('the picture has its place on the page', p && p.w > 0, p)) return;
  const fx = 0.62, fy = 0.41;
  const want = [fx * (lw - 1), fy * (lh - 1)];
  const nearWant = (l) => { const [x, y] = l.split(' ').slice(1).map(Number); return near(x, want[0], 3) && near(y, want[1], 3); };
  let mark = windowLines(windowLog).length;
  await page.mouse.move(p.left + fx * p.w, p.top + fy * p.h);
  const hover = await until(() => windowLines(windowLog).slice(mark).find((l) => l.startsWith('konum ') && nearWant(l)), 10000, 50);
  check(`scale ${scale}: the pointer moved over the picture reaches that point of the window`, hover,
    { want, got: windowLines(windowLog).slice(mark).slice(-3) });
  mark = windowLines(windowLog).length;
  await page.mouse.click(p.left + fx * p.w, p.top + fy * p.h);
  const tik = await until(() => windowLines(windowLog).slice(mark).find((l) => l.startsWith('tik ')), 10000, 50);
  check(`scale ${scale}: a click on the picture lands within 3 px in the native window`, tik && nearWant(tik), { tik, want });

  // The host's own pointer, moved at the host, is marked where the picture shows its point.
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
  const [hx, hy] = [750, 180];
  const there = (a) => a && near(a[0], hx, 1) && near(a[1], hy, 1);
  let place = lastPlace();
  for (let i = 0; i < 5 && place && !there(place); i++) {
    const before = windowLines(windowLog).length;
    const run = spawnSync('/usr/bin/python3', [path.join(testsRoot, 'ev/masaustu/nudge_pointer.py'), String(hx - place[0]), String(hy - place[1])], { encoding: 'utf8' });
    if (!check(`the host pointer is moved at the host (${i})`, run.status === 0, run.stderr)) return;
    await until(() => windowLines(windowLog).slice(before).some((l) => l.startsWith('konum ') && there(l.split(' ').slice(1).map(Number))), 3000, 50);
    place = lastPlace();
  }
  if (!check(`scale ${scale}: the host pointer is at (${hx},${hy}) of the window`, there(place), place)) return;
  const wantMark = [p.left + (hx / lw) * p.w, p.top + (hy / lh) * p.h];
  const seenMark = await until(async () => { const m = await marker(); return m && near(m[0], wantMark[0], 3) && near(m[1], wantMark[1], 3) ? m : null; }, 10000, 100);
  check(`scale ${scale}: the host pointer is marked where the picture shows that point`, seenMark, { marker: await marker(), want: wantMark });
  await page.screenshot({ path: path.join(artefactDir(build), `uzak-wayland-olcek-${scale}-imlec.png`) });
}

await h.run(main, ['host', 'wayland-window', 'support-server']);
