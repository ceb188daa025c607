// End to end, unattended, on another user's GNOME Wayland session as a Debian machine has it
// (run_e2e.sh --console-user, which runs this as root): the compositor, its XWayland, PipeWire and
// WirePlumber and the session bus at /run/user/4242/bus belong to the user "bzsinama" (uid 4242),
// logind's files name that session as seat0's active one without a DISPLAY, there is no
// ~/.Xauthority, and XWayland's display and cookie file are named only in the user manager's
// environment, where GNOME puts them. The machine service is started as root the way its unit
// starts it, enrolled into a machine folder of this test; the service starts the agent itself. A
// technician asks for the computer through the local support server and the remote-view page
// connects; nobody answers anything on the computer. The picture shows the native Wayland test
// window (the user's program), a click and typed text arrive in it, the clipboard text goes both
// ways (wl-copy and wl-paste as the user's other programs), and the agent's connection bar is on
// the user's screen: in XWayland's window list and in the picture the compositor casts. The
// technician holds the session for 30 s, frames still coming in its last 5 s. When the technician
// leaves, the compositor holds no remote-desktop or screen-cast session any more. Every process it
// starts it stops by its PID or process group.
//
// The compositor runs in the user manager's cgroup, as GNOME Shell does on a Debian machine, so it
// starts XWayland only once an X client connects. Two more sessions, each held with nobody
// answering on the computer and its bar on the user's screen: one asked for in the first moments
// after the sign-in, before anything started XWayland and before the user manager names a display
// (GNOME publishes it 2 s after the request reached the agent); one where the user manager still
// names a display on which no X server answers, with a cookie file for it, while the user's
// XWayland runs (an X client of the user's keeps it).
//
//   node agent_wayland_e2e.mjs --build DIR      (inside run_e2e.sh --console-user [--shell])
//
// Prints one PASS/FAIL line per check and "N passed, N failed"; exits 1 on a failure. Saves
// DIR/test-artefacts/ajan-wayland-<desktop>.png, the remote view connected.
import { execFile, execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import {
  startScript, artefactDir, browserContext, checkNativeWindowInView, handoffOf, openRemoteView, signedInAccount,
  startSupportServer, until, videoPixel, viewFramesRise, viewStatus, windowLines,
} from './e2e_lib.mjs';
import { api } from '../../tools/technician/shared.mjs';

const { build, h, check } = startScript();

const WIDTH = 1280;
const HEIGHT = 720;
const MAIL = 'teknisyen@ornek.test';
const PASSWORD = 'gizli-parola-1';
const NAME = 'Ayşe Teknisyen';
const uid = process.env.BZ_CONSOLE_UID;
const desktop = process.env.BZ_CONSOLE_DESKTOP || 'mutter';
const HOLD_MS = 30000;  // how long the technician keeps the session
// How long the session asked for before the display is published is held: well past the 5 s for
// which a connection may go on without its bar.
const EARLY_HOLD_MS = 15000;
const PUBLISH_AFTER_MS = 2000;  // when GNOME publishes the display after the request reached the agent
const BAR_NAME = 'Brisundal Duzu';
const BAR_BACKGROUND = [0x0b, 0x3d, 0x3a];

// The user's session environment (with-console-user.sh wrote it), for the user's own programs.
function sessionEnvironment() {
  const pairs = [];
  for (const line of fs.readFileSync(process.env.BZ_CONSOLE_ENV, 'utf8').split('\n')) {
    if (/^[A-Za-z_][A-Za-z0-9_]*=/.test(line)) pairs.push(line);
  }
  return pairs;
}

// A program run as the user in the user's session (`extra` VAR=value added): [command,
// arguments] for spawn.
function asUser(program, args, extra = []) {
  return ['setpriv', ['--reuid', uid, '--regid', uid, '--init-groups', 'env', '-i', ...sessionEnvironment(),
    ...extra, program, ...args]];
}

function runAsUser(program, args) {
  const [command, all] = asUser(program, args);
  return new Promise((resolve) => {
    execFile(command, all, { timeout: 5000 }, (error, stdout, stderr) => resolve({ error, stdout, stderr }));
  });
}

// The compositor's remote-desktop and screen-cast sessions as its bus lists them (asked as the
// user: the bus lets nobody else in), or null when the bus could not be asked.
async function compositorSessions() {
  const count = async (service) => {
    const r = await runAsUser('busctl', ['--user', 'tree', '--list', service]);
    if (r.error) return null;
    // The tree is the whole of the compositor's connection: both services' objects.
    const under = new RegExp(`^/org/gnome/Mutter/${service.split('.').pop()}/Session/[^/]+$`);
    return r.stdout.split('\n').filter((l) => under.test(l.trim())).length;
  };
  const rd = await count('org.gnome.Mutter.RemoteDesktop');
  const sc = await count('org.gnome.Mutter.ScreenCast');
  return rd === null || sc === null ? null : { rd, sc };
}

// The user manager's environment as the user's bus gives it: { VAR: value }, or null.
async function userManagerEnvironment() {
  const r = await runAsUser('busctl', ['--user', '--json=short', 'get-property', 'org.freedesktop.systemd1',
    '/org/freedesktop/systemd1', 'org.freedesktop.systemd1.Manager', 'Environment']);
  if (r.error) return null;
  return Object.fromEntries(JSON.parse(r.stdout).data.map((item) => [item.split('=')[0], item.slice(item.indexOf('=') + 1)]));
}

// Sets or unsets variables of the user manager's environment as GNOME's session does (over the
// user's bus, as the user); whether the call went through.
async function userManagerCall(method, items) {
  const r = await runAsUser('busctl', ['--user', 'call', 'org.freedesktop.systemd1', '/org/freedesktop/systemd1',
    'org.freedesktop.systemd1.Manager', method, 'as', String(items.length), ...items]);
  return !r.error;
}

// Whether an XWayland of the user's runs.
function xwaylandRuns() {
  return fs.readdirSync('/proc').some((pid) => {
    try {
      return /^[0-9]+$/.test(pid) && fs.statSync(`/proc/${pid}`).uid === Number(uid) &&
        fs.readFileSync(`/proc/${pid}/comm`, 'utf8') === 'Xwayland\n';
    } catch {
      return false;
    }
  });
}

// A display number on which no X server of this machine answers: neither its socket nor its
// lock file is there.
function unservedDisplay() {
  for (let n = 90; n < 200; n++) {
    if (!fs.existsSync(`/tmp/.X11-unix/X${n}`) && !fs.existsSync(`/tmp/.X${n}-lock`)) return `:${n}`;
  }
  return null;
}

// A cookie file of the user's with one MIT-MAGIC-COOKIE-1 entry of this machine for `display`, as
// an earlier shell left it in the runtime folder.
function staleCookieFile(display) {
  const field = (b) => { const n = Buffer.alloc(2); n.writeUInt16BE(b.length); return Buffer.concat([n, b]); };
  const family = Buffer.alloc(2);
  family.writeUInt16BE(256);
  const entry = Buffer.concat([family, field(Buffer.from('localhost')), field(Buffer.from(display.slice(1))),
    field(Buffer.from('MIT-MAGIC-COOKIE-1')), field(crypto.randomBytes(16))]);
  const file = `/run/user/${uid}/.mutter-Xwaylandauth.ESKI${display.slice(1)}`;
  fs.writeFileSync(file, entry, { mode: 0o600 });
  fs.chownSync(file, Number(uid), Number(uid));
  return file;
}

// The agent's connection bar on the user's XWayland, as another X client of it sees it (this test
// is root and opens the display with the session's cookie): { x, y, width, height, border } of
// the top-level window named "Brisundal Duzu", or null.
function barOnXWayland(x) {
  try {
    const [left, top, width, height, border] = execFileSync(path.join(build, 'tests/e2e/bz-x-probe'), ['where', BAR_NAME],
      { env: { ...process.env, DISPLAY: x.DISPLAY, XAUTHORITY: x.XAUTHORITY }, stdio: ['ignore', 'pipe', 'ignore'], timeout: 10000 })
      .toString().trim().split(' ').map(Number);
    return { x: left, y: top, width, height, border };
  } catch {
    return null;
  }
}

async function main() {
  if (!check('the user\'s Wayland session runs beside this root test', uid && process.getuid() === 0 &&
    fs.existsSync(`/run/user/${uid}/bus`) && fs.existsSync(`/run/user/${uid}/wayland-0`), { uid })) return;
  // As a stock machine has it: the display and the cookie only where GNOME puts them.
  const home = sessionEnvironment().find((l) => l.startsWith('HOME=')).slice(5);
  const sessionFile = fs.readFileSync('/run/systemd/sessions/c1', 'utf8');
  const x = await userManagerEnvironment();
  if (!check('logind\'s session file names no DISPLAY, there is no ~/.Xauthority, and the user manager names XWayland\'s display and cookie',
    !/^DISPLAY=/m.test(sessionFile) && !fs.existsSync(path.join(home, '.Xauthority')) && x &&
    /^:[0-9]+$/.test(x.DISPLAY || '') && (x.XAUTHORITY || '').startsWith(`/run/user/${uid}/.mutter-Xwaylandauth.`),
    { sessionFile, x })) return;
  const before = await compositorSessions();
  check('the compositor holds no remote-desktop or screen-cast session before anyone connects',
    before && before.rd === 0 && before.sc === 0, before);
  if (!check('support server answers', await startSupportServer(h, build))) return;

  // The user's program: the native test window, a Wayland client of the user's compositor.
  const windowLog = path.join(h.work, 'wayland-window.log');
  h.start('wayland-window', ...asUser(path.join(build, 'tests/ev/masaustu/wayland_test_window'), [],
    ['QT_QPA_PLATFORM=wayland']));
  const shown = await until(() => windowLines(windowLog).includes('hazir'), 60000, 50);
  if (!check('the native test window is painted in the user\'s session', shown)) return;

  const token = await signedInAccount(MAIL, NAME, PASSWORD);
  const jeton = token && (await api('/bilgisayarlarim/jeton', {}, token)).body.jeton;
  if (!check('a signed-in account hands out an enrolment token', Boolean(jeton))) return;

  // The machine service as the service manager starts it: root, its unit's ExecStart, a bare
  // environment that names nobody's session (systemd's INVOCATION_ID only), in a mount namespace whose /var/lib is this test's
  // and whose root home is empty (GStreamer's registry of the tests' is put there, which spares
  // the agent a scan of every plugin).
  const varLib = path.join(h.work, 'varlib');
  fs.mkdirSync(varLib, { mode: 0o755 });
  fs.chmodSync(varLib, 0o755);
  const service = [
    'set -eu',
    `mount --bind '${varLib}' /var/lib`,
    'mount -t tmpfs -o mode=0700 bz-root-home /root',
    'mkdir -p /root/.cache/gstreamer-1.0',
    `cp '${path.join(build, 'gst-registry.bin')}' /root/.cache/gstreamer-1.0/registry.x86_64.bin 2>/dev/null || true`,
    `'${path.join(build, 'tests/e2e/bz-machine-enrol')}' "$1" 'Test bilgisayarı' >'${path.join(h.work, 'kimlik')}'`,
    `exec env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \\
      INVOCATION_ID=${crypto.randomBytes(16).toString('hex')} '${path.join(build, 'src/main/BrisundalZuza')}' --vurire`,
  ].join('\n') + '\n';
  h.start('service', 'unshare', ['-m', '--propagation', 'private', 'sh', '-c', service, 'hizmet', jeton], { group: true });
  const statusFile = path.join(varLib, 'Brisundal Duzu', 'vurire-durum.json');
  const agentStatus = () => { try { return JSON.parse(fs.readFileSync(statusFile, 'utf8')); } catch { return null; } };
  const online = await until(() => { const s = agentStatus(); return s && s.cevrimici && s.kimlik ? s : null; }, 60000, 100);
  if (!check('the service\'s agent is online on the server through its long-poll', online && online.bagli === false, online)) return;

  const context = await browserContext(h, build, { viewport: { width: 1500, height: 780 } },
    { permissions: ['clipboard-read', 'clipboard-write'] });
  const errors = [];
  const agentLog = () => fs.readFileSync(path.join(h.work, 'service.log'), 'utf8');
  const ajanLines = (log) => log.split('\n').filter((l) => l.startsWith('ajan:'));

  // One more session the technician asks for and holds for `holdMs`, nobody answering anything
  // on the computer: the picture keeps coming, the agent's bar is on XWayland from its start to
  // the end, and the technician's leaving ends it. `reached` runs once the request has reached
  // the agent, with the agent's line of what the display's sources gave for it. Returns the
  // agent's log written meanwhile.
  const heldSession = async (what, holdMs, reached = async () => {}) => {
    const from = agentLog().length;
    const fresh = () => agentLog().slice(from);
    const asked = await api('/bilgisayarlarim/baglan', { kimlik: online.kimlik }, token);
    if (!check(`${what}: "/bilgisayarlarim/baglan" hands out a connection key`, asked.status === 200, asked)) return fresh();
    const view = openRemoteView(context,
      handoffOf(online.kimlik, asked.body, { cihaz: true, ad: 'Test bilgisayarı', uye: token }), { errors });
    const startLine = await until(() => fresh().split('\n').find((l) => /^ajan: (X ekranı|konsolda)/.test(l)), 30000, 50);
    if (startLine) await reached(startLine);
    const { page, linked } = await view;
    const at = Date.now();
    const frames = linked && await viewFramesRise(page);
    check(`${what}: the remote view shows the user's screen`, Boolean(startLine && frames),
      { startLine, linked, frames, status: await viewStatus(page) });
    const bar = await until(() => barOnXWayland(x), 10000, 200);
    check(`${what}: the agent's connection bar is on XWayland`, bar, { bar, log: ajanLines(fresh()) });
    const frameCount = () => page.evaluate(() => document.getElementById('video').getVideoPlaybackQuality().totalVideoFrames);
    const waitUntil = (t) => until(() => Date.now() >= t, Math.max(0, t - Date.now()) + 1000, 200);
    await waitUntil(at + holdMs - 5000);
    const before = await frameCount();
    await waitUntil(at + holdMs);
    const after = await frameCount();
    const held = agentStatus();
    check(`${what}: after ${holdMs / 1000} s the session still holds, frames coming in its last 5 s`,
      held && held.bagli && after - before >= 25 && (await viewStatus(page)) === 'Bağlı',
      { seconds: (Date.now() - at) / 1000, before, after, agent: held, status: await viewStatus(page), log: ajanLines(fresh()) });
    check(`${what}: the bar is still on XWayland after ${holdMs / 1000} s`, barOnXWayland(x), barOnXWayland(x));
    if (held && held.bagli) await page.click('#kes', { timeout: 5000 }).catch(() => {});
    const ended = await until(() => { const s = agentStatus(); return s && !s.bagli && s.cevrimici ? s : null; }, 20000, 100);
    check(`${what}: the session ends and the agent stays online for the next request`, ended, agentStatus());
    await page.close();
    return fresh();
  };

  // ---- a session asked for in the first moments after the sign-in: nothing has started XWayland
  // yet, and the user manager names no display until GNOME publishes it, 2 s after the request
  // reached the agent.
  const unpublished = await userManagerCall('UnsetEnvironment', ['DISPLAY', 'XAUTHORITY']);
  const unnamed = await userManagerEnvironment();
  check('before the early session no XWayland runs and the user manager names no display',
    unpublished && unnamed && !unnamed.DISPLAY && !unnamed.XAUTHORITY && !xwaylandRuns(), { unnamed, xwayland: xwaylandRuns() });
  let published = false;
  const earlyLog = await heldSession('display published 2 s after the request', EARLY_HOLD_MS, async (startLine) => {
    check('the early session\'s start finds no display yet', startLine.startsWith('ajan: X ekranı bulunamadı —'), startLine);
    // GNOME's own delay in this scenario, not a wait for something to happen.
    await new Promise((resolve) => { setTimeout(resolve, PUBLISH_AFTER_MS); });
    published = await userManagerCall('SetEnvironment', [`DISPLAY=${x.DISPLAY}`, `XAUTHORITY=${x.XAUTHORITY}`]);
  });
  check('the agent asks the sources again and takes the display the user manager names once published', published &&
    earlyLog.includes(`ajan: bağlantı çubuğu için X ekranı yeniden soruldu: X ekranı ${x.DISPLAY} (kullanıcının systemd yöneticisi), çerez dosyası ${x.XAUTHORITY} —`),
    ajanLines(earlyLog));

  // ---- the technician asks for the computer; nobody answers anything on it.
  const connected = await api('/bilgisayarlarim/baglan', { kimlik: online.kimlik }, token);
  if (!check('"/bilgisayarlarim/baglan" hands out a connection key', connected.status === 200, connected)) return;
  const handoff = handoffOf(online.kimlik, connected.body, { cihaz: true, ad: 'Test bilgisayarı', uye: token });
  const { page, linked } = await openRemoteView(context, handoff, { errors });
  const connectedAt = Date.now();
  const frames = linked && await viewFramesRise(page);
  const size = await page.evaluate(() => [document.getElementById('video').videoWidth, document.getElementById('video').videoHeight]);
  const curtain = () => page.evaluate(() => document.getElementById('perdeMetni').textContent);
  if (!check('the remote view shows the user\'s screen at its size', frames && size[0] === WIDTH && size[1] === HEIGHT,
    { linked, frames, size, status: await viewStatus(page), curtain: await curtain() })) return;
  const during = await compositorSessions();
  check('the compositor holds the agent\'s remote-desktop and screen-cast session meanwhile',
    during && during.rd >= 1 && during.sc >= 1, during);

  await checkNativeWindowInView(h, page, windowLog, [WIDTH, HEIGHT]);

  // ---- the connection bar on the user's screen: an X window of XWayland's, and in the picture.
  const bar = await until(() => barOnXWayland(x), 10000, 200);
  // 598 × 96 inside its border (which the compositor, as XWayland's window manager, may take away).
  check('the agent\'s connection bar is on XWayland, at the top centre', bar && bar.y === 0 &&
    bar.x === (WIDTH - 600) / 2 && bar.width === 598 && bar.height === 96, bar);
  // Its white edit field and the bar's colour right of the chat hint, where the picture has them.
  const inBar = async (bx, by) => videoPixel(page, (bar.x + bar.border + bx) / WIDTH, (bar.y + bar.border + by) / HEIGHT);
  const near = (got, want) => got && got.every((c, i) => Math.abs(c - want[i]) <= 40);
  const barSeen = bar && await until(async () => near(await inBar(250, 77), [255, 255, 255]) &&
    near(await inBar(540, 48), BAR_BACKGROUND), 10000, 200);
  check('the technician\'s picture shows the bar as the user sees it', barSeen,
    bar && { edit: await inBar(250, 77), background: await inBar(540, 48) });
  check('the agent\'s log names the user manager as where it found the display and cookie',
    agentLog().includes(`ajan: X ekranı ${x.DISPLAY} (kullanıcının systemd yöneticisi), çerez dosyası ${x.XAUTHORITY} —`),
    agentLog().split('\n').filter((l) => l.startsWith('ajan:')));
  const shot = path.join(artefactDir(build), `ajan-wayland-${desktop}.png`);
  await page.screenshot({ path: shot });
  check('a screenshot of the connected remote view is saved', fs.statSync(shot).size > 10000, shot);

  // ---- the clipboard both ways, with the user's other programs
  const pageClipboard = () => page.evaluate(() => navigator.clipboard.readText().catch((e) => 'HATA ' + e));
  const fromHost = 'Kullanıcı kopyaladı ✓ ' + crypto.randomBytes(4).toString('hex');
  h.start('wl-copy', ...asUser('wl-copy', ['--foreground', '--type', 'text/plain;charset=utf-8', fromHost]));
  const arrived = await until(async () => ((await pageClipboard()) === fromHost ? true : null), 15000, 100);
  check('a text the user copies reaches the technician\'s clipboard', arrived,
    { clipboard: await pageClipboard(), status: await viewStatus(page), curtain: await curtain(), agent: agentStatus() });

  const fromTechnician = 'Teknisyen yapıştırdı — ' + crypto.randomBytes(4).toString('hex');
  await page.evaluate((t) => navigator.clipboard.writeText(t), fromTechnician);
  await page.click('#video');
  await page.keyboard.press('Control+V');
  const userPaste = async () => (await runAsUser('wl-paste', ['--no-newline'])).stdout;
  const pasted = await until(async () => ((await userPaste()) === fromTechnician ? true : null), 15000, 200);
  check('the technician\'s text is on the user\'s clipboard: wl-paste pastes it', pasted, await userPaste());

  // ---- the technician stays: the session holds for 30 s, the picture still coming at its end
  // and the bar still shown.
  const frameCount = () => page.evaluate(() => document.getElementById('video').getVideoPlaybackQuality().totalVideoFrames);
  const waitUntil = (at) => until(() => Date.now() >= at, Math.max(0, at - Date.now()) + 1000, 200);
  await waitUntil(connectedAt + HOLD_MS - 5000);
  const framesBefore = await frameCount();
  await waitUntil(connectedAt + HOLD_MS);
  const framesAfter = await frameCount();
  const held = agentStatus();
  check('after 30 s the session still holds, frames coming in its last 5 s',
    held && held.bagli && framesAfter - framesBefore >= 25 && (await viewStatus(page)) === 'Bağlı',
    { seconds: (Date.now() - connectedAt) / 1000, framesBefore, framesAfter, agent: held, status: await viewStatus(page) });
  check('the bar is still on XWayland after 30 s', barOnXWayland(x), barOnXWayland(x));

  // ---- the technician leaves: the desktop is no longer shared.
  await page.click('#kes');
  const left = Date.now();
  const gone = await until(async () => { const s = await compositorSessions(); return s && s.rd === 0 && s.sc === 0 ? s : null; }, 5000, 100);
  check('within 5 s of the technician leaving the compositor holds no remote-desktop or screen-cast session',
    gone, { after: await compositorSessions(), seconds: (Date.now() - left) / 1000 });
  const ended = await until(() => { const s = agentStatus(); return s && !s.bagli && s.cevrimici ? s : null; }, 20000, 100);
  check('the agent ends the session and stays online for the next request', ended, agentStatus());

  // ---- the user manager still names a display on which no X server answers, with a cookie file
  // for it, while the user's XWayland runs (kept by an X client of the user's).
  h.start('user-x-client', ...asUser('xprop', ['-root', '-spy'], [`DISPLAY=${x.DISPLAY}`, `XAUTHORITY=${x.XAUTHORITY}`]));
  const unserved = unservedDisplay();
  const staleCookie = unserved && staleCookieFile(unserved);
  const misnamed = unserved && await userManagerCall('SetEnvironment', [`DISPLAY=${unserved}`, `XAUTHORITY=${staleCookie}`]);
  const xwayland = await until(() => xwaylandRuns(), 10000, 100);
  if (check(`the user manager names ${unserved} (no X server there) while the user's XWayland runs on ${x.DISPLAY}`,
    misnamed && xwayland, { unserved, staleCookie, misnamed, manager: await userManagerEnvironment() })) {
    const staleLog = await heldSession(`the user manager naming ${unserved}`, HOLD_MS);
    check(`the agent's log names ${unserved} as not answering and the user's XWayland as where it found the display`,
      staleLog.includes(`ajan: X ekranı ${x.DISPLAY} (kullanıcının XWayland süreci), çerez dosyası ${x.XAUTHORITY} —`) &&
      staleLog.includes(`ekran ${unserved} yanıt vermiyor (`), ajanLines(staleLog));
  }
  await userManagerCall('SetEnvironment', [`DISPLAY=${x.DISPLAY}`, `XAUTHORITY=${x.XAUTHORITY}`]);
  check('the page raised no script error', errors.length === 0, errors);
}

await h.run(main, ['service', 'wayland-window', 'support-server']);
