// End to end with the agent: this computer is enrolled into the machine's data folder and the real
// program runs as "--ajan" under a stand-in of the service (a shell loop that starts it again
// whenever it ends), in a mount namespace whose /var/lib is a folder of this test. A technician's
// "Bağlan" reaches the agent through its device long-poll, which starts an unattended session
// without asking anyone; the product's remote-view page (browser mode) sees the screen and its
// click reaches the host's X test window.
// Runs inside a private network namespace with a private Xvfb and PulseAudio
// (run_e2e.sh --pulse); every process it starts it stops by its process group.
//
//   node agent_e2e.mjs --build DIR
//
// Prints one PASS/FAIL line per check and "N passed, N failed"; exits 1 on a failure. Saves
// DIR/test-artefacts/ajan-uzak.png (the unattended connection).
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { Harness, expectEvents, serverAnswers, serverKeyHash, until, xEvents } from './e2e_lib.mjs';
import { API, api } from '../../tools/technician/shared.mjs';

const build = process.argv[process.argv.indexOf('--build') + 1];
const h = new Harness();
const check = (...a) => h.check(...a);

const ORIGIN = 'https://127.0.0.1';
const WIDTH = 1280;
const HEIGHT = 720;
const MAIL = 'teknisyen@ornek.test';
const PASSWORD = 'gizli-parola-1';
const NAME = 'Ayşe Teknisyen';

async function serverLog() {
  return (await fetch(API + '/sinama/gunluk')).json();
}

// A confirmed, signed-in account; its token.
async function makeAccount() {
  await api('/kayit', { eposta: MAIL, ad: NAME, parola: PASSWORD });
  const mail = (await serverLog()).epostalar.filter((m) => m.eposta === MAIL && m.amac === 'kayit').pop();
  const device = 'a'.repeat(64);
  await api('/kayit/dogrula', { eposta: MAIL, kod: mail && mail.kod, parola: PASSWORD, cihaz: device, cihaz_ad: 'Masaüstü' });
  const signedIn = await api('/giris', { eposta: MAIL, parola: PASSWORD, cihaz: device });
  return signedIn.body.anahtar || null;
}

// The drawn picture inside the video element (letterboxed, centred), in page pixels.
async function pictureBox(page) {
  return page.evaluate(() => {
    const v = document.getElementById('video');
    const r = v.getBoundingClientRect();
    const s = Math.min(r.width / v.videoWidth, r.height / v.videoHeight);
    const w = v.videoWidth * s, hh = v.videoHeight * s;
    return { left: r.left + (r.width - w) / 2, top: r.top + (r.height - hh) / 2, w, h: hh };
  });
}

async function main() {
  h.start('support-server', path.join(build, 'tools/bz-support-server/bz-support-server'), []);
  if (!check('support server answers', await serverAnswers())) return;
  const xFile = path.join(h.work, 'x-olaylar.jsonl');
  h.start('x-window', path.join(build, 'tests/e2e/bz-x-test-window'), [xFile]);
  const ready = await until(() => xEvents(xFile).find((e) => e.event === 'ready'), 10000, 50);
  if (!check('the test window is up on the host\'s display', ready && ready.width === WIDTH, ready)) return;

  const token = await makeAccount();
  const jeton = token && (await api('/bilgisayarlarim/jeton', {}, token)).body.jeton;
  if (!check('a signed-in account hands out an enrolment token', Boolean(jeton))) return;

  // The machine's folders, the restart stand-in and the service stand-in.
  const varLib = path.join(h.work, 'varlib');
  const bin = path.join(h.work, 'bin');
  fs.mkdirSync(varLib, { mode: 0o755 });
  fs.chmodSync(varLib, 0o755);
  fs.mkdirSync(bin);
  const restartLog = path.join(h.work, 'yeniden.log');
  const agentPid = path.join(h.work, 'ajan.pid');
  const starts = path.join(h.work, 'ajan-baslangic');
  fs.writeFileSync(path.join(bin, 'systemd-run'),
    `#!/bin/sh\nprintf '%s\\n' "$*" >>'${restartLog}'\nkill "$(cat '${agentPid}')"\n`, { mode: 0o755 });
  const service = path.join(h.work, 'hizmet.sh');
  fs.writeFileSync(service, [
    'set -eu',
    `mount --bind '${varLib}' /var/lib`,
    `'${path.join(build, 'tests/e2e/bz-machine-enrol')}' "$1" 'Test bilgisayarı' >'${path.join(h.work, 'kimlik')}'`,
    'n=0',
    'while :; do',
    `  PATH='${bin}':"$PATH" '${path.join(build, 'src/main/BrisundalZuza')}' --ajan &`,
    `  echo $! >'${agentPid}'`,
    '  n=$((n + 1))',
    `  echo $n >'${starts}'`,
    '  wait $! || true',
    'done',
  ].join('\n') + '\n');
  h.start('agent', 'unshare', ['-m', '--propagation', 'private', 'sh', service, jeton], { group: true });
  const statusFile = path.join(varLib, 'Brisundal Duzu', 'vurire-durum.json');
  const agentStatus = () => { try { return JSON.parse(fs.readFileSync(statusFile, 'utf8')); } catch { return null; } };
  const online = await until(() => { const s = agentStatus(); return s && s.cevrimici && s.kimlik ? s : null; }, 30000, 100);
  if (!check('the enrolled agent is online on the server through its long-poll (status file)',
    online && online.kayitli === true && online.bagli === false && online.yardim !== null, online)) return;
  const kimlik = online.kimlik;
  // ---- the technician connects: the request travels through the device long-poll.
  const connected = await api('/bilgisayarlarim/baglan', { kimlik }, token);
  if (!check('"/bilgisayarlarim/baglan" hands out a connection key', connected.status === 200, connected)) return;
  const connecting = await until(() => { const s = agentStatus(); return s && s.bagli ? s : null; }, 20000, 100);
  check('the agent starts the unattended session without asking anyone (status file "bagli")',
    connecting && connecting.baglanan === NAME, connecting);

  const browser = await h.launchBrowser([`--ignore-certificate-errors-spki-list=${serverKeyHash(build)}`]);
  const context = await browser.newContext({ viewport: { width: 1400, height: 800 } });
  await context.grantPermissions(['microphone'], { origin: ORIGIN });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const handle = crypto.randomBytes(16).toString('hex');
  await page.goto(ORIGIN + '/uzak');
  await page.evaluate(([k, v]) => localStorage.setItem(k, v), ['bz-uzak-' + handle, JSON.stringify({
    kimlik, anahtar: connected.body.baglanti_anahtari, ice: connected.body.ice, zaman: Date.now(),
    cihaz: true, ad: 'Test bilgisayarı', uye: token,
  })]);
  await page.goto(ORIGIN + '/uzak?o=' + handle);
  const status = () => page.evaluate(() => document.getElementById('durum').textContent);
  const frames = () => page.evaluate(() => document.getElementById('video').getVideoPlaybackQuality().totalVideoFrames);
  const risingFrames = async () => {
    const first = await until(async () => { const n = await frames(); return n > 0 ? n : null; }, 20000);
    return first && until(async () => { const n = await frames(); return n >= first + 30 ? n : null; }, 20000);
  };
  const linked = await until(async () => (await status()) === 'Bağlı', 30000, 100);
  check('the remote view connects to the agent\'s session and shows its screen', linked && await risingFrames(), await status());

  const p = await pictureBox(page);
  const mark = xEvents(xFile).length;
  await page.mouse.click(p.left + 0.25 * p.w, p.top + 0.75 * p.h);
  const clicked = await expectEvents(xFile, mark, [{ event: 'button_press', button: 1 }, { event: 'button_release', button: 1 }]);
  const press = clicked && clicked.find((e) => e.event === 'button_press');
  check('a click on the picture reaches the host\'s window at the right place', press &&
    Math.abs(press.x - 0.25 * (WIDTH - 1)) <= 3 && Math.abs(press.y - 0.75 * (HEIGHT - 1)) <= 3, clicked || xEvents(xFile).slice(mark));
  const counted = await until(() => { const s = agentStatus(); return s && s.kare > 0 ? s : null; }, 10000, 100);
  check('the status file counts the frames the agent sends', counted, agentStatus());
  const shots = path.join(build, 'test-artefacts');
  fs.mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, 'ajan-uzak.png') });

  await page.click('#kes');
  const ended = await until(() => { const s = agentStatus(); return s && !s.bagli && s.kare > 0 ? s : null; }, 20000, 100);
  check('"Bağlantıyı kes" ends the unattended session', ended, agentStatus());
  check('the page raised no script error', errors.length === 0, errors);
}

await h.run(main, ['agent', 'x-window', 'support-server']);
