// End to end with the agent: this computer is enrolled into the machine's data folder and the real
// program runs as "--ajan" under a stand-in of the service (a shell loop that starts it again
// whenever it ends), in a mount namespace whose /var/lib is a folder of this test. A technician's
// "Bağlan" reaches the agent through its device long-poll, which starts an unattended session
// without asking anyone; the product's remote-view page (browser mode) sees the screen and its
// click reaches the host's X test window. Then, when asked, "Yeniden başlat": the agent runs the restart
// command, here a stand-in that ends the agent, the service stand-in starts it again, and the
// page waits for the computer's "baslangic" to change and connects again by itself.
// Runs inside a private network namespace with a private Xvfb and PulseAudio
// (run_e2e.sh --pulse); every process it starts it stops by its process group.
//
//   [BZ_SINAMA_YENIDEN=1] node agent_e2e.mjs --build DIR
//
// With BZ_SINAMA_YENIDEN=1 it also restarts the computer from the page and waits for the reconnection.
//
// Prints one PASS/FAIL line per check and "N passed, N failed"; exits 1 on a failure. Saves
// DIR/test-artefacts/ajan-uzak.png (the unattended connection) and ajan-yeniden.png (the page
// connected again after the restart).
import fs from 'node:fs';
import path from 'node:path';
import {
  startScript, artefactDir, browserContext, connectRemoteView, expectEvents, handoffOf, openRemoteView, pictureBox,
  serverLog, signedInAccount, startSupportServer, startTestWindow, until, viewFramesRise, viewStatus, xEvents,
} from './e2e_lib.mjs';
import { API, api } from '../../tools/technician/shared.mjs';

const { build, h, check } = startScript();
const restartRun = process.env.BZ_SINAMA_YENIDEN === '1';

const WIDTH = 1280;
const HEIGHT = 720;
const MAIL = 'teknisyen@ornek.test';
const PASSWORD = 'gizli-parola-1';
const NAME = 'Ayşe Teknisyen';

async function getJson(p, token) {
  const r = await fetch(API + p, { headers: { authorization: `Bearer ${token}` } });
  return { status: r.status, body: await r.json() };
}

async function main() {
  if (!check('support server answers', await startSupportServer(h, build))) return;
  const xFile = path.join(h.work, 'x-olaylar.jsonl');
  const ready = await startTestWindow(h, build, xFile);
  if (!check('the test window is up on the host\'s display', ready && ready.width === WIDTH, ready)) return;

  const token = await signedInAccount(MAIL, NAME, PASSWORD);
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
    // Once stopped, the computer stays down until the test lets it come back.
    `  while [ ! -e '${path.join(h.work, 'ac')}' ]; do sleep 0.2; done`,
    'done',
  ].join('\n') + '\n');
  h.start('agent', 'unshare', ['-m', '--propagation', 'private', 'sh', service, jeton], { group: true });
  const statusFile = path.join(varLib, 'Brisundal Duzu', 'vurire-durum.json');
  const agentStatus = () => { try { return JSON.parse(fs.readFileSync(statusFile, 'utf8')); } catch { return null; } };
  const online = await until(() => { const s = agentStatus(); return s && s.cevrimici && s.kimlik ? s : null; }, 30000, 100);
  if (!check('the enrolled agent is online on the server through its long-poll (status file)',
    online && online.kayitli === true && online.bagli === false && online.yardim !== null, online)) return;
  const kimlik = online.kimlik;
  const listed = await getJson('/bilgisayarlarim', token);
  const entry = listed.status === 200 && listed.body.bilgisayarlar.find((b) => b.kimlik === kimlik);
  check('the computer list shows it online with its start time', entry && entry.cevrimici === true &&
    typeof entry.baslangic === 'number' && entry.kilit_ekrani === true, listed);

  // ---- the technician connects: the request travels through the device long-poll.
  const connected = await api('/bilgisayarlarim/baglan', { kimlik }, token);
  if (!check('"/bilgisayarlarim/baglan" hands out a connection key', connected.status === 200, connected)) return;
  const connecting = await until(() => { const s = agentStatus(); return s && s.bagli ? s : null; }, 20000, 100);
  check('the agent starts the unattended session without asking anyone (status file "bagli")',
    connecting && connecting.baglanan === NAME, connecting);

  const context = await browserContext(h, build, { viewport: { width: 1400, height: 800 } });
  const errors = [];
  const handoff = handoffOf(kimlik, connected.body, { cihaz: true, ad: 'Test bilgisayarı', uye: token });
  const { page, linked } = await openRemoteView(context, handoff, { errors });
  const status = () => viewStatus(page);
  check('the remote view connects to the agent\'s session and shows its screen', linked && await viewFramesRise(page), await status());

  const p = await pictureBox(page);
  const mark = xEvents(xFile).length;
  await page.mouse.click(p.left + 0.25 * p.w, p.top + 0.75 * p.h);
  const clicked = await expectEvents(xFile, mark, [{ event: 'button_press', button: 1 }, { event: 'button_release', button: 1 }]);
  const press = clicked && clicked.find((e) => e.event === 'button_press');
  check('a click on the picture reaches the host\'s window at the right place', press &&
    Math.abs(press.x - 0.25 * (WIDTH - 1)) <= 3 && Math.abs(press.y - 0.75 * (HEIGHT - 1)) <= 3, clicked || xEvents(xFile).slice(mark));
  const counted = await until(() => { const s = agentStatus(); return s && s.kare > 0 ? s : null; }, 10000, 100);
  check('the status file counts the frames the agent sends', counted, agentStatus());

  // ---- a second connection while the first one runs: the agent answers at once that it is busy,
  // and the second page says so instead of waiting for a computer that seems to be off.
  const second = await api('/bilgisayarlarim/baglan', { kimlik }, token);
  const busyPage = await context.newPage();
  busyPage.on('pageerror', (e) => errors.push(String(e)));
  const t0 = Date.now();
  await connectRemoteView(busyPage, handoffOf(kimlik, second.body, { cihaz: true, ad: 'Test bilgisayarı' }), 100);
  const busyText = 'Karşı bilgisayar şu anda başka bir bağlantıda olduğu için isteği alamadı. O bağlantı bitince yeniden deneyin.';
  const busySaid = await until(async () => {
    const t = await busyPage.evaluate(() => document.getElementById('perdeMetni').textContent);
    return t === busyText ? t : null;
  }, 90000, 100) || await busyPage.evaluate(() => document.getElementById('perdeMetni').textContent);
  // The busy text is the agent's own answer: a page left waiting would end with another text
  // (no connection formed). How long it took is a figure of the machine's load, shown only.
  check('a second connection to the busy agent is told so; the first connection stays',
    second.status === 200 && busySaid === busyText && await status() === 'Bağlı',
    { busySaid, seconds: (Date.now() - t0) / 1000, first: await status() });
  await busyPage.screenshot({ path: path.join(artefactDir(build), 'ajan-mesgul.png') });
  await busyPage.close();

  const shots = artefactDir(build);
  await page.screenshot({ path: path.join(shots, 'ajan-uzak.png') });

  // ---- restart with automatic reconnection
  if (restartRun) {
    const connectCalls = async () => (await serverLog()).istekler.filter((r) => r.yol === '/bilgisayarlarim/baglan').length;
    const baglanBefore = await connectCalls();
    const restartShown = await page.evaluate(() => !document.getElementById('yenidenDugme').hidden);
    if (!check('"Yeniden başlat" is offered for the agent\'s computer', restartShown)) return;
    const firstPid = fs.readFileSync(agentPid, 'utf8').trim();
    const before = entry ? entry.baslangic : null;
    await page.click('[data-menu="menuEylemler"]');
    await page.click('#yenidenDugme');
    await page.click('#bzSorTamam');
    const ran = await until(() => fs.existsSync(restartLog) && fs.readFileSync(restartLog, 'utf8'), 15000, 100);
    check('the agent runs the restart command', ran && ran.includes('systemctl reboot'), ran);
    const curtain = await until(async () => {
      const t = await page.evaluate(() => document.getElementById('perdeMetni').textContent);
      return t.startsWith('Bilgisayar yeniden başlatılıyor') ? t : null;
    }, 30000, 200);
    check('the page shows that the computer is restarting', curtain, curtain);
    // The page gives up on the lost connection and, in its restart road, notes the computer's
    // "baslangic" before it waits; only then does the computer come back.
    const lists = () => serverLog().then((l) => l.istekler.filter((r) => r.yol === '/bilgisayarlarim').length);
    const listedBefore = await lists();
    const noted = await until(async () => (await lists()) > listedBefore, 240000, 500);
    if (!check('the page reads the computer list once the connection has ended', noted)) return;
    fs.writeFileSync(path.join(h.work, 'ac'), '');
    const restarted = await until(() => fs.readFileSync(starts, 'utf8').trim() === '2' &&
      fs.readFileSync(agentPid, 'utf8').trim() !== firstPid, 15000, 100);
    check('the service stand-in starts the agent again', restarted);
    const back = await until(async () => {
      const r = await getJson('/bilgisayarlarim', token);
      const b = r.status === 200 && r.body.bilgisayarlar.find((x) => x.kimlik === kimlik);
      return b && b.cevrimici && b.baslangic !== before ? b : null;
    }, 30000, 200);
    check('the restarted agent is back online with a new "baslangic"', back, back);
    // The page notices the end of the connection, waits 40 s before it looks, then every 5 s.
    const again = await until(async () => {
      try { return (await status()) === 'Bağlı'; } catch { return false; }
    }, 120000, 500);
    const baglan = await connectCalls();
    if (!check('the page connects again by itself once "baslangic" has changed', again && baglan === baglanBefore + 1 && await viewFramesRise(page),
      { status: await status().catch(() => null), baglan, baglanBefore })) return;
    await page.screenshot({ path: path.join(shots, 'ajan-yeniden.png') });
    const second = await until(() => { const s = agentStatus(); return s && s.bagli ? s : null; }, 10000, 100);
    if (!check('the restarted agent carries the new session', second && second.baglanan === NAME, second)) return;
  }

  await page.click('#kes');
  const ended = await until(() => { const s = agentStatus(); return s && !s.bagli && s.kare > 0 ? s : null; }, 20000, 100);
  check('"Bağlantıyı kes" ends the unattended session', ended, agentStatus());
  check('the page raised no script error', errors.length === 0, errors);
}

await h.run(main, ['agent', 'x-window', 'support-server']);
