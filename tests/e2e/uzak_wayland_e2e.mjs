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
import fs from 'node:fs';
import path from 'node:path';
import {
  startScript, browserModeStart, checkViewShowsHost, connectRemoteView, pictureBox, saveViewScreenshot,
  startSupportServer, until, videoPixel,
} from './e2e_lib.mjs';

const { build, h, check } = startScript();

const WIDTH = 1280;
const HEIGHT = 720;
// The test window: full screen in WINDOW, with a BLOCK square at (200,100)-(400,300).
const WINDOW = [0x33, 0x66, 0xcc];
const BLOCK = [0xcc, 0x66, 0x33];

const near = (a, b, tolerance) => Math.abs(a - b) <= tolerance;
// H.264 at the page's bit rate moves flat colours by a few steps; a wrong place or a black
// picture is off by far more.
const colourNear = (got, want) => got && got.every((c, i) => near(c, want[i], 40));

// The lines the test window wrote (its log holds Qt's own warnings too, which start otherwise).
function windowLines(file) {
  let text = '';
  try { text = fs.readFileSync(file, 'utf8'); } catch { return []; }
  return text.split('\n').filter((l) => l === 'hazir' || l === 'degisti' || /^(tik|konum|metin) /.test(l));
}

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

  // ---- the picture: the block and the window around it, where the window has them
  const at = (x, y) => videoPixel(page, x / WIDTH, y / HEIGHT);
  const places = [
    ['the block\'s centre', 300, 200, BLOCK],
    ['just inside the block\'s top-left corner', 210, 110, BLOCK],
    ['just outside the block, left of it', 185, 200, WINDOW],
    ['just outside the block, below it', 300, 315, WINDOW],
    ['the window far from the block', 1000, 550, WINDOW],
  ];
  // The first decoded frames may still be the compositor's earlier picture: wait for the block.
  await until(async () => colourNear(await at(300, 200), BLOCK), 10000, 200);
  const seen = [];
  for (const [, x, y] of places) seen.push(await at(x, y));
  const wrong = places.map(([place, , , colour], i) => ({ place, got: seen[i], ok: colourNear(seen[i], colour) }))
    .filter((w) => !w.ok);
  check('the decoded picture shows the test window\'s colours at their place', wrong.length === 0,
    wrong.length ? wrong : seen);

  await saveViewScreenshot(h, page, build, 'uzak-wayland.png');

  // ---- a click at a point of the picture lands there in the native window. The pointer is
  // brought over the picture first, as a person does, and the click follows once the window has
  // seen it there: a press in the very same moment as the session's first move can reach the
  // compositor before it has any window under its new pointer.
  const p = await pictureBox(page);
  const fx = 0.62, fy = 0.41;
  const want = [fx * (WIDTH - 1), fy * (HEIGHT - 1)];
  const nearWant = (l) => { const [x, y] = l.split(' ').slice(1).map(Number); return near(x, want[0], 3) && near(y, want[1], 3); };
  let mark = windowLines(windowLog).length;
  await page.mouse.move(p.left + fx * p.w, p.top + fy * p.h);
  const hover = await until(() => windowLines(windowLog).slice(mark).find((l) => l.startsWith('konum ') && nearWant(l)), 10000, 50);
  check('the pointer moved over the picture reaches the native window', hover, windowLines(windowLog).slice(mark).slice(-5));
  mark = windowLines(windowLog).length;
  await page.mouse.click(p.left + fx * p.w, p.top + fy * p.h);
  const tik = await until(() => windowLines(windowLog).slice(mark).find((l) => l.startsWith('tik ')), 10000, 50);
  check('a click on the picture lands within 3 px in the native window', tik && nearWant(tik), { tik, want });

  // ---- typed text arrives as typed, capitals and "!" with Shift held as a person holds it (the
  // page sends the keys' places, so Shift must be down at the host too)
  const text = 'Duzu 42, ok!';
  mark = windowLines(windowLog).length;
  for (const c of text) {
    if (/[A-Z]/.test(c)) await page.keyboard.press('Shift+Key' + c);
    else if (c === '!') await page.keyboard.press('Shift+Digit1');
    else await page.keyboard.type(c);
  }
  const typed = () => windowLines(windowLog).slice(mark).filter((l) => l.startsWith('metin ')).map((l) => l.slice(6)).join('');
  const got = await until(() => (typed().length >= text.length ? typed() : null), 10000, 50);
  check('typed text arrives in the native window as typed', got === text, { got: got ?? typed(), want: text });

  check('the page raised no script error', errors.length === 0, errors);
}

await h.run(main, ['host', 'wayland-window', 'support-server']);
