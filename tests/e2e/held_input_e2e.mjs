// End to end: a technician whose browser is killed while it holds Ctrl and the left button (the
// program's own routes, bz-host-peer --routes program, against Debian's Chromium). A killed
// browser says no goodbye: only the host's own judgement that the link is lost can let go of what
// it held. The host's test window (bz-x-test-window) records the input it receives. Runs inside a
// private network namespace with a private Xvfb (see run_e2e.sh); every process it starts it stops
// by PID.
//
//   node held_input_e2e.mjs --build DIR
//
// Prints one PASS/FAIL line per check and "N passed, N failed" at the end; exits 1 on a failure.
import path from 'node:path';
import {
  startScript, Technician, expectEvents, hostReaches, hostState, killBrowser, startHost, startSupportServer,
  startTestWindow, xEvents,
} from './e2e_lib.mjs';

const { build, h, check } = startScript();

const CONTROL_L = 0xffe3;
// The host takes the link as lost once nothing has come for 2 s, looked at every second; its
// "disconnected" comes only after 5 s, the end of the connection some 20 s later.
const LET_GO_WITHIN_MS = 4500;

async function main() {
  if (!check('support server answers', await startSupportServer(h, build))) return;
  const xFile = path.join(h.work, 'x-olaylar.jsonl');
  if (!check('the test window is up on the host\'s display', await startTestWindow(h, build, xFile))) return;
  const { dir: hostDir, waiting } = await startHost(h, build);
  if (!check('host session waits with an ID', waiting)) return;

  const browser = await h.launchBrowser();
  const tech = new Technician(browser);
  await tech.open();
  check('technician connects on the server', await tech.connectServer(waiting.durum.kimlik, waiting.durum.parola));
  await tech.offerAndConnect();
  if (!check('host reports "bagli"', await hostReaches(hostDir, 'bagli', 10000))) return;

  // A Ctrl+drag: the pointer in the window, Ctrl down, the left button down.
  const mark = xEvents(xFile).length;
  await tech.send('giris', '{"t":"fare","x":0.5,"y":0.5}');
  await tech.send('giris', '{"t":"tus","k":"ControlLeft","d":true}');
  await tech.send('giris', '{"t":"dugme","b":0,"d":true}');
  const held = await expectEvents(xFile, mark,
    [{ event: 'key_press', keysym: CONTROL_L }, { event: 'button_press', button: 1 }], 10000);
  if (!check('Ctrl and the left button are down on the host', held, xEvents(xFile).slice(mark))) return;

  const released = xEvents(xFile).length;
  killBrowser(browser);
  const killed = Date.now();
  const letGo = await expectEvents(xFile, released,
    [{ event: 'key_release', keysym: CONTROL_L }, { event: 'button_release', button: 1 }], 30000);
  const afterMs = Date.now() - killed;
  const stage = hostState(hostDir).durum.asama;
  console.log(`NOTE Ctrl and the left button let go ${afterMs} ms after the browser was killed (host: ${stage})`);
  check(`a killed technician's Ctrl and left button are let go within ${LET_GO_WITHIN_MS} ms, while the host still waits for the link`,
    letGo && afterMs <= LET_GO_WITHIN_MS && stage === 'bagli', { afterMs, stage, events: xEvents(xFile).slice(released) });
}

await h.run(main, ['host', 'x-window']);
