// End to end in browser mode: the product's remote-view page, served by the local support server
// at "/uzak", connects through that server to the real host (bz-host-peer with the program's own
// routes) and shows its screen; the technician's clicks and keys on the picture reach the host's
// X test window, also 200 keys typed on a machine made busy on every core. Runs inside a private network namespace with a private Xvfb (run_e2e.sh);
// every process it starts it stops by PID.
//
//   node uzak_browser_e2e.mjs --build DIR
//
// Prints one PASS/FAIL line per check and "N passed, N failed"; exits 1 on a failure. Saves
// DIR/test-artefacts/uzak-tarayici.png, the remote view connected.
import os from 'node:os';
import path from 'node:path';
import {
  startScript, browserModeStart, checkViewShowsHost, connectRemoteView, expectEvents, hostReaches, menuItem,
  pictureBox, saveViewScreenshot, startSupportServer, startTestWindow, until, viewStatus, xEvents,
} from './e2e_lib.mjs';

const { build, h, check } = startScript();

const WIDTH = 1280;
const HEIGHT = 720;
const CONTROL_L = 0xffe3;

const near = (a, b, tolerance) => Math.abs(a - b) <= tolerance;

async function main() {
  if (!check('support server answers', await startSupportServer(h, build))) return;

  const xFile = path.join(h.work, 'x-olaylar.jsonl');
  const ready = await startTestWindow(h, build, xFile);
  if (!check('the test window is up on the host\'s display', ready && ready.width === WIDTH, ready)) return;

  const start = await browserModeStart(h, build);
  if (!start) return;
  const { hostDir, waiting, handoff, page, errors } = start;
  await page.waitForFunction(() => document.documentElement.dataset.boyandi === '1', null, { timeout: 10000 });
  const bare = await page.evaluate(() => document.getElementById('perdeMetni').textContent);
  check('"/uzak" without a handle shows the curtain asking to connect again',
    bare === 'Bağlantı bilgisi bulunamadı. Ana ekrandan yeniden "Bağlan"a basın.', bare);
  const linked = await connectRemoteView(page, handoff);
  const title = await page.title();
  check('browser mode connects to the host: status "Bağlı", title "Kimlik" and the ID in groups of three',
    linked && title === 'Kimlik ' + waiting.durum.kimlik.replace(/(\d{3})(?=\d)/g, '$1 '), { status: await viewStatus(page), title });
  await checkViewShowsHost(h, page, hostDir, [WIDTH, HEIGHT], 'the host\'s screen shows: decoded frames rise, at the host\'s size', 15000);
  const line = await until(async () => {
    const t = await page.evaluate(() => document.getElementById('olcum').textContent);
    return t.includes('doğrudan') ? t : null;
  }, 10000);
  check('the measurement line shows the direct path', line, line);

  await saveViewScreenshot(h, page, build, 'uzak-tarayici.png');

  // ---- input on the picture
  const p = await pictureBox(page);
  const bars = p.left - p.box.left;
  check('the picture is letterboxed with bars at the sides', bars > 20, p);
  let mark = xEvents(xFile).length;
  const fx = 0.25, fy = 0.75;
  await page.mouse.click(p.left + fx * p.w, p.top + fy * p.h);
  await page.keyboard.type('ab');
  const clicked = await expectEvents(xFile, mark, [
    { event: 'button_press', button: 1 }, { event: 'button_release', button: 1 },
    { event: 'key_press', keysym: 0x61 }, { event: 'key_release', keysym: 0x61 },
    { event: 'key_press', keysym: 0x62 }, { event: 'key_release', keysym: 0x62 }]);
  const press = clicked && clicked.find((e) => e.event === 'button_press');
  check('a click and typed keys on the picture reach the host\'s window at the right place',
    press && near(press.x, fx * (WIDTH - 1), 3) && near(press.y, fy * (HEIGHT - 1), 3), clicked || xEvents(xFile).slice(mark));

  mark = xEvents(xFile).length;
  const midY = p.top + p.h / 2;
  await page.mouse.click(p.box.left + bars / 2, midY);
  await page.mouse.click(p.box.left + p.box.width - bars / 2, midY);
  const edges = await expectEvents(xFile, mark, [{ event: 'button_press', button: 1 }, { event: 'button_press', button: 1 }]);
  const presses = edges ? edges.filter((e) => e.event === 'button_press') : [];
  check('clicks on the black bars go to the left and right edges at the same height',
    presses.length === 2 && presses[0].x === 0 && presses[1].x === WIDTH - 1 &&
    presses.every((e) => near(e.y, (HEIGHT - 1) / 2, 3)), edges || xEvents(xFile).slice(mark));

  // View-only: nothing goes; control again: the next click arrives, and only it.
  await menuItem(page, 'menuEylemler', '#yalnizIzle');
  const label = await page.evaluate(() => document.getElementById('yalnizIzle').textContent);
  mark = xEvents(xFile).length;
  await page.mouse.click(p.left + 0.1 * p.w, p.top + 0.1 * p.h);
  await page.mouse.wheel(0, 120);
  await page.keyboard.type('c');
  await menuItem(page, 'menuEylemler', '#yalnizIzle');
  await page.mouse.click(p.left + 0.9 * p.w, p.top + 0.1 * p.h);
  const after = await expectEvents(xFile, mark, [{ event: 'button_press', button: 1 }]);
  const during = xEvents(xFile).slice(mark).filter((e) => e.event !== 'motion');
  check('view-only ("Kontrol et") sends nothing; after it the next click is the first event to arrive',
    label === 'Kontrol et' && after && during[0].event === 'button_press' && near(during[0].x, 0.9 * (WIDTH - 1), 3) &&
    !during.some((e) => e.keysym === 0x63 || (e.event === 'button_press' && e.button !== 1)), during);

  // Ctrl held when the window loses the focus is released at the host.
  mark = xEvents(xFile).length;
  await page.keyboard.down('Control');
  const held = await expectEvents(xFile, mark, [{ event: 'key_press', keysym: CONTROL_L }]);
  await page.evaluate(() => window.dispatchEvent(new Event('blur')));
  const released = held && await expectEvents(xFile, mark, [{ event: 'key_press', keysym: CONTROL_L }, { event: 'key_release', keysym: CONTROL_L }]);
  await page.keyboard.up('Control');
  check('losing the window focus with Ctrl held releases ControlLeft at the host', released, xEvents(xFile).slice(mark));

  // ---- typing on a loaded machine, as on the Wayland session: a busy loop on every core (stopped
  // again by PID), 200 keys pressed 60 ms apart, each reaching the window exactly once.
  const busy = os.cpus().map((_, i) => h.start(`busy-${i}`, process.execPath, ['-e', 'for (;;) {}']));
  const keys = [];
  for (let i = 0; i < 200; i++) keys.push('abcdefghijklmnopqrstuvwxyz0123456789'[(i * 7) % 36]);
  mark = xEvents(xFile).length;
  for (const k of keys) {
    await page.keyboard.press(/[0-9]/.test(k) ? 'Digit' + k : 'Key' + k.toUpperCase());
    await new Promise((r) => setTimeout(r, 60));
  }
  const pressedKeys = () => xEvents(xFile).slice(mark).filter((e) => e.event === 'key_press').map((e) => String.fromCharCode(e.keysym)).join('');
  const want200 = keys.join('');
  const arrived = await until(() => (pressedKeys().length >= want200.length ? pressedKeys() : null), 30000, 100);
  const load = os.loadavg()[0];
  for (const child of busy) await h.stop(child);
  check(`200 keys typed under load (load average ${load.toFixed(1)} on ${os.cpus().length} cores) reach the window each exactly once`,
    arrived === want200, { length: (arrived ?? pressedKeys()).length, got: arrived ?? pressedKeys() });

  // "Bağlantıyı kes" ends the host's session.
  await page.click('#kes');
  const ended = await hostReaches(hostDir, 'bitti', 15000);
  const curtain = await page.evaluate(() => document.getElementById('perdeMetni').textContent);
  check('"Bağlantıyı kes" ends the session on the host and the page says so',
    ended && ['Bağlantıyı kestiniz.', 'Bağlantı bitti. Bu sekmeyi kapatabilirsiniz.'].includes(curtain), { curtain, asama: ended && ended.durum.asama });
  check('the page raised no script error', errors.length === 0, errors);
}

await h.run(main, ['host', 'x-window', 'support-server']);
