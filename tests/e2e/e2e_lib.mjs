// What the end-to-end scenarios share: PASS/FAIL bookkeeping, starting and stopping processes by
// PID, the host's state file, the technician's page in Debian's Chromium, and the set-up of a
// scenario (the support server, the host's test window, the host, the remote-view page). Waiting on
// conditions, the support server's API, WAV files, launching Chromium and the technician's
// signalling come from the headless technician's tools/technician/shared.mjs and are passed on
// from here.
import { chromium } from 'playwright-core';
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  API, PageTechnician, api, killBrowser, launchChromium, serverAnswers, until, wavFile,
} from '../../tools/technician/shared.mjs';

export const here = path.dirname(new URL(import.meta.url).pathname);
export { killBrowser, serverAnswers, until, wavFile };
export const TOKEN = 'e2e-teknisyen';

// The state file bz-host-peer writes every 100 ms.
export function hostState(dir) {
  return JSON.parse(fs.readFileSync(path.join(dir, 'durum.json'), 'utf8'));
}

// Waits until the host's state shows the stage `asama` and `also(state)` holds: the state, or null.
export function hostReaches(dir, asama, limitMs, also = () => true, stepMs = 100) {
  return until(() => {
    const s = hostState(dir);
    return s.durum.asama === asama && also(s) ? s : null;
  }, limitMs, stepMs);
}

// Gives bz-host-peer a command as the main window would (a file renamed into DIR/komut/) and
// waits (5 s) for its result; undefined when none came.
let hostCommands = 0;
export async function hostCommand(dir, object) {
  const id = String(++hostCommands).padStart(4, '0');
  const folder = path.join(dir, 'komut');
  fs.writeFileSync(path.join(folder, `.${id}.tmp`), JSON.stringify(object));
  fs.renameSync(path.join(folder, `.${id}.tmp`), path.join(folder, `${id}.json`));
  const done = await until(() => {
    const r = hostState(dir).komutlar[id];
    return r === undefined ? null : { result: r };
  }, 5000, 50);
  return done ? done.result : undefined;
}

// Chromium trusts the local server's certificate by its key alone (SHA-256 of the SPKI, Base64):
// the test CA is not in its store.
export function serverKeyHash(build) {
  const cert = new crypto.X509Certificate(fs.readFileSync(path.join(build, 'test-ca/server.pem')));
  const spki = cert.publicKey.export({ type: 'spki', format: 'der' });
  return crypto.createHash('sha256').update(spki).digest('base64');
}

// The host's user gives the technician a file ("Karşıya dosya gönder"); "gönderiliyor" once the
// send started.
export function hostGivesFile(dir, file) {
  return hostCommand(dir, { gonder: file });
}

export function logHas(state, line) {
  return state.durum.baglanti_gunlugu.some((l) => l.replace(/^\d+s /, '') === line);
}

// Sends a signal to a child, or to its whole process group when it leads one.
function signal(child, name) {
  try { process.kill(child.group ? -child.pid : child.pid, name); } catch {}
}

// What the host's test window (bz-x-test-window) has recorded so far.
export function xEvents(file) {
  if (!fs.existsSync(file)) return [];
  const out = [];
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    try { out.push(JSON.parse(line)); } catch { /* the last line may still be written */ }
  }
  return out;
}

// Waits until the events after `from` hold every expected one, in order (other events may lie
// between). Returns the events seen, or null.
export async function expectEvents(file, from, expected, limitMs = 5000) {
  const matches = (e, want) => Object.keys(want).every((k) => e[k] === want[k]);
  return until(() => {
    const seen = xEvents(file).slice(from);
    let i = 0;
    for (const e of seen) if (i < expected.length && matches(e, expected[i])) i++;
    return i === expected.length ? seen : null;
  }, limitMs, 50);
}

// ---------------------------------------------------------------- sound
const RATE = 48000;

// Amplitude of f in the samples (Goertzel over a Hann window; a full-scale sine gives 1).
export function amplitude(x, f, rate = RATE) {
  const n = x.length;
  const k = 2 * Math.cos(2 * Math.PI * f / rate);
  let s1 = 0, s2 = 0;
  for (let i = 0; i < n; i++) {
    const s0 = x[i] * (0.5 - 0.5 * Math.cos(2 * Math.PI * i / (n - 1))) + k * s1 - s2;
    s2 = s1; s1 = s0;
  }
  return 4 * Math.sqrt(Math.max(s1 * s1 + s2 * s2 - k * s1 * s2, 0)) / n;
}

// `seconds` of a sine at f as 16-bit mono PCM.
export function sine(f, seconds, level, rate = RATE) {
  const n = Math.round(rate * seconds);
  const pcm = Buffer.alloc(n * 2);
  for (let i = 0; i < n; i++) pcm.writeInt16LE(Math.round(level * 32767 * Math.sin(2 * Math.PI * f * i / rate)), i * 2);
  return pcm;
}

// The sound cut into bursts: 300 ms of it, then 200 ms of silence, over and over (16-bit mono
// PCM). A page that asks for the engine's noise suppression gets a steady tone taken away within
// seconds, as background noise; bursts are kept.
export function bursts(pcm, rate = RATE) {
  const period = rate / 2;
  for (let i = 0; i < pcm.length / 2; i++) if (i % period >= rate * 0.3) pcm.writeInt16LE(0, i * 2);
  return pcm;
}

// One scenario's processes, browsers, work directory and results.
export class Harness {
  constructor() {
    this.work = fs.mkdtempSync(path.join(os.tmpdir(), 'bz-e2e-'));
    this.children = [];
    this.browsers = [];
    this.passed = 0;
    this.failed = 0;
  }

  check(name, ok, detail) {
    if (ok) this.passed++; else this.failed++;
    console.log(`${ok ? 'PASS' : 'FAIL'} ${name}${detail === undefined ? '' : ' — ' + JSON.stringify(detail)}`);
    return ok;
  }

  // Starts a process with its output in WORK/<name>.log. With `group`, the process leads a
  // process group of its own, and stopping it stops the helpers it started too (the windowed
  // application's web-engine processes).
  start(name, exe, args, options = {}) {
    const log = fs.openSync(path.join(this.work, `${name}.log`), 'w');
    const child = spawn(exe, args, {
      stdio: [options.stdin || 'ignore', log, log], env: options.env, detached: Boolean(options.group),
    });
    child.logName = name;
    child.group = Boolean(options.group);
    this.children.push(child);
    return child;
  }

  // Stops one child by its PID (its group's, for a group leader) and waits (bounded) until it
  // has gone.
  async stop(child) {
    const gone = () => child.exitCode !== null || child.signalCode !== null;
    if (!gone()) {
      signal(child, 'SIGTERM');
      if (!await until(gone, 5000, 50)) {
        signal(child, 'SIGKILL');
        await until(gone, 5000, 50);
      }
    }
    if (child.group) signal(child, 'SIGKILL');  // helpers left behind by the leader
  }

  // `ms` of what the sink plays (run_e2e.sh --pulse), read from its monitor (mono float at 48 kHz).
  // Null when parec gave too little within its limit.
  async recordSink(ms, sink = 'bz_test') {
    const child = spawn('parec', [`--device=${sink}.monitor`, '--raw', '--format=float32le',
      `--rate=${RATE}`, '--channels=1', '--latency-msec=20'], { stdio: ['ignore', 'pipe', 'ignore'] });
    this.children.push(child);
    const want = Math.round(RATE * ms / 1000) * 4;
    // The first 100 ms are dropped: they may hold what the server buffered before.
    const skip = Math.round(RATE * 0.1) * 4;
    const chunks = [];
    let size = 0;
    child.stdout.on('data', (c) => { chunks.push(c); size += c.length; });
    await until(() => size >= skip + want, ms + 5000, 20);
    await this.stop(child);
    if (size < skip + want) return null;
    const bytes = Buffer.concat(chunks).subarray(skip, skip + want);
    return new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
  }

  // Records the sink in pieces of 500 ms until the tone `f` stands out in one (amplitude above
  // 0.05) or `limitMs` passes: { heard, sink } with the last piece recorded (null when none).
  async hearTone(f, limitMs = 10000) {
    let sink = null;
    const heard = await until(async () => {
      sink = await this.recordSink(500);
      return sink && amplitude(sink, f) > 0.05;
    }, limitMs, 0);
    return { heard: Boolean(heard), sink };
  }

  async launchBrowser(extraArgs = [], env = undefined) {
    const browser = await launchChromium(chromium, extraArgs, env);
    this.browsers.push(browser);
    return browser;
  }

  // Runs a scenario: an exception counts as a failed check; then finish(logNames).
  async run(scenario, logNames) {
    try {
      await scenario();
    } catch (e) {
      this.check('scenario ran without an exception', false, String(e && e.stack || e));
    } finally {
      await this.finish(logNames);
    }
  }

  // Stops everything, prints the logs of failed runs and the totals, and exits.
  async finish(logNames) {
    if (this.failed) {
      for (const child of this.children) console.log('child', child.spawnargs[0], 'exit', child.exitCode, child.signalCode);
    }
    for (const browser of this.browsers) killBrowser(browser);
    for (const child of this.children) {
      if (child.exitCode === null) signal(child, 'SIGTERM');
    }
    await until(() => this.children.every((c) => c.exitCode !== null || c.signalCode !== null), 5000);
    for (const child of this.children) {
      if (child.group || (child.exitCode === null && child.signalCode === null)) signal(child, 'SIGKILL');
    }
    if (this.failed) {
      for (const name of logNames) {
        const file = path.join(this.work, `${name}.log`);
        if (fs.existsSync(file)) console.log(`---- ${name}.log (last lines)\n` + fs.readFileSync(file, 'utf8').split('\n').slice(-40).join('\n'));
      }
    }
    if (process.env.BZ_E2E_KEEP) console.log('kept', this.work); else fs.rmSync(this.work, { recursive: true, force: true });
    console.log(`${this.passed} passed, ${this.failed} failed`);
    process.exit(this.failed ? 1 : 0);
  }
}

// What every scenario script starts with: the build folder given after --build, its harness and
// the harness's check as a plain function.
export function startScript() {
  const build = process.argv[process.argv.indexOf('--build') + 1];
  const h = new Harness();
  return { build, h, check: (...a) => h.check(...a) };
}

// ---------------------------------------------------------------- the technician's side
export class Technician extends PageTechnician {
  constructor(browser) { super(browser, TOKEN, 30000); }

  async open(micConstraints = true) {
    await this.openPage(path.join(here, 'technician.html'));
    await this.page.evaluate((c) => { T.micConstraints = c; }, micConstraints);
  }

  async video() { return this.page.evaluate(() => inboundVideo()); }
  async audioPackets() { return this.page.evaluate(() => inboundAudio()); }
  async roundTrip(label, text) { return this.page.evaluate(([l, t]) => roundTrip(l, t), [label, text]); }
  async send(label, text) { return this.page.evaluate(([l, t]) => sendOn(l, t), [label, text]); }
  async received(label) { return this.page.evaluate((l) => received(l), label); }
  async videoPixel(fx, fy) { return this.page.evaluate(([x, y]) => videoPixel(x, y), [fx, fy]); }
  async toneLevels(freqs) { return this.page.evaluate((f) => toneLevels(f), freqs); }
}

// ---------------------------------------------------------------- set-up and browser mode
// The local support server, the real host (bz-host-peer with the program's routes) on the test
// display, and, in browser mode, the product's remote-view page from the server's "/uzak" in
// Debian's Chromium.
export const BROWSER_ORIGIN = 'https://127.0.0.1';

// Starts the local support server (with `args`); true once it answers.
export function startSupportServer(h, build, args = []) {
  h.start('support-server', path.join(build, 'tools/bz-support-server/bz-support-server'), args);
  return serverAnswers();
}

// Starts the host's test window (bz-x-test-window, red left half, blue right half) over the whole
// display, recording its input into `file`; its "ready" event, or null when it did not come.
export function startTestWindow(h, build, file) {
  h.start('x-window', path.join(build, 'tests/e2e/bz-x-test-window'), [file]);
  return until(() => xEvents(file).find((e) => e.event === 'ready'), 10000, 50);
}

// Starts bz-host-peer with the program's routes, its state in WORK/<name> (`args` added, e.g.
// --device-request), and waits (`limitMs`) until it reaches `stage` with an ID and `also(state)`
// holds: { dir, child, waiting }, waiting the state or null. An attended session waits in
// "bekliyor"; a device request opens its session at once and sits in "baglaniyor". `launcher`
// is a command the host is handed to (a namespace of its own, say), `env` its environment.
export async function startHost(h, build,
  { name = 'host', args = [], env, stage = 'bekliyor', also = () => true, launcher = [], limitMs = 20000 } = {}) {
  const dir = path.join(h.work, name);
  const command = [...launcher, path.join(build, 'tools/bz-host-peer/bz-host-peer'),
    '--state-dir', dir, '--routes', 'program', ...args];
  const child = h.start(name, command[0], command.slice(1), { env });
  const waiting = await hostReaches(dir, stage, limitMs, (s) => s.durum.kimlik && also(s));
  return { dir, child, waiting };
}

// The remote-view page's one-time handoff for connection `kimlik`, from the server's connect
// reply (baglanti_anahtari, ice); `extra` sets or adds fields (cihaz, ad, uye, toplu).
export function handoffOf(kimlik, reply, extra = {}) {
  return {
    handle: crypto.randomBytes(16).toString('hex'),
    handoff: {
      kimlik, anahtar: reply.baglanti_anahtari, ice: reply.ice, zaman: Date.now(), cihaz: false, ad: '', ...extra,
    },
  };
}

// The technician connects on the server as the main window does and leaves the one-time handoff
// for the remote-view page: the handle and the handoff, or null when the server refuses.
export async function browserHandoff(waiting, extra = {}) {
  const connected = await api('/oturum/baglan', { kimlik: waiting.durum.kimlik, parola: waiting.durum.parola }, TOKEN);
  return connected.status === 200 ? handoffOf(waiting.durum.kimlik, connected.body, extra) : null;
}

// Chromium trusting the local server's key, and a context with `options` (viewport, downloads)
// granted the microphone and `permissions` on the local origin (a media grant lets Chromium
// offer its addresses in a network without a default route). `args` and `env` go to Chromium.
export async function browserContext(h, build, options, { permissions = [], args = [], env } = {}) {
  const browser = await h.launchBrowser([`--ignore-certificate-errors-spki-list=${serverKeyHash(build)}`, ...args], env);
  const context = await browser.newContext(options);
  await context.grantPermissions(['microphone', ...permissions], { origin: BROWSER_ORIGIN });
  throttlePages(context);
  return context;
}

// BZ_E2E_CPU_THROTTLE=N (opt-in, for runs on a loaded machine) slows every page of `context` N
// times through Chromium's CPU throttling, as a starved technician's machine would be.
function throttlePages(context) {
  const rate = Number(process.env.BZ_E2E_CPU_THROTTLE || 0);
  if (!(rate > 1)) return;
  context.on('page', async (page) => {
    try {
      const cdp = await context.newCDPSession(page);
      await cdp.send('Emulation.setCPUThrottlingRate', { rate });
      console.log(`CPU throttling ${rate}x on a page`);
    } catch (e) {
      console.log(`CPU throttling not set: ${e}`);
    }
  });
}

// The remote-view page's status line ("Bağlı" once connected).
export function viewStatus(page) {
  return page.evaluate(() => document.getElementById('durum').textContent);
}

// Leaves the handoff in the page's storage and opens "/uzak" with its handle (first "/uzak"
// itself, unless the page is already on the local origin); true once the status reads "Bağlı"
// within `limitMs`.
export async function connectRemoteView(page, { handle, handoff }, limitMs = 30000) {
  if (!page.url().startsWith(BROWSER_ORIGIN + '/')) await page.goto(BROWSER_ORIGIN + '/uzak');
  await page.evaluate(([k, v]) => localStorage.setItem(k, v), ['bz-uzak-' + handle, JSON.stringify(handoff)]);
  await page.goto(BROWSER_ORIGIN + '/uzak?o=' + handle);
  return Boolean(await until(async () => (await viewStatus(page)) === 'Bağlı', limitMs, 100));
}

// The same in a new page of `context` whose script errors, from its first load on, go to
// `errors` (when given): { page, linked }.
export async function openRemoteView(context, handoff, { errors, limitMs = 30000 } = {}) {
  const page = await context.newPage();
  if (errors) page.on('pageerror', (e) => errors.push(String(e)));
  return { page, linked: await connectRemoteView(page, handoff, limitMs) };
}

// Waits until the page has decoded a first frame (within `limitMs`) and then `more` further
// ones (within `limitMs` again): the count reached, or null.
export async function viewFramesRise(page, limitMs = 20000, more = 30) {
  const frames = () => page.evaluate(() => document.getElementById('video').getVideoPlaybackQuality().totalVideoFrames);
  const first = await until(async () => { const n = await frames(); return n > 0 ? n : null; }, limitMs);
  return first && until(async () => { const n = await frames(); return n >= first + more ? n : null; }, limitMs);
}

// Browser mode's start as the remote-view tests share it: the host waiting with an ID, the
// server's handoff for it, and Chromium on "/uzak" (wider than the picture: black bars left and
// right) with its script errors gathered from the first load on. Each step is a check;
// { hostDir, waiting, handoff, page, errors }, or null once one failed.
export async function browserModeStart(h, build) {
  const { dir: hostDir, waiting } = await startHost(h, build);
  if (!h.check('host session waits with an ID', waiting)) return null;
  // The technician connects on the server as the main window does, then leaves the handoff.
  const handoff = await browserHandoff(waiting);
  if (!h.check('the server hands out a connection key', handoff)) return null;
  const context = await browserContext(h, build, { viewport: { width: 1500, height: 780 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(BROWSER_ORIGIN + '/uzak');
  return { hostDir, waiting, handoff, page, errors };
}

// Once the remote view is connected: checks (as `what`) that decoded frames rise at width ×
// height, and that the host reports "bagli".
export async function checkViewShowsHost(h, page, hostDir, [width, height], what, limitMs = 20000) {
  const later = await viewFramesRise(page, limitMs);
  const size = await page.evaluate(() => [document.getElementById('video').videoWidth, document.getElementById('video').videoHeight]);
  h.check(what, later && size[0] === width && size[1] === height, { later, size });
  const state = await hostReaches(hostDir, 'bagli', 5000);
  h.check('the host reports "bagli"', state, state && state.durum.asama);
}

// Saves a screenshot of `page` as BUILD/test-artefacts/NAME and checks that it holds a picture.
export async function saveViewScreenshot(h, page, build, name) {
  const shot = path.join(artefactDir(build), name);
  await page.screenshot({ path: shot });
  h.check('a screenshot of the connected remote view is saved', fs.statSync(shot).size > 10000, shot);
}

// One pixel [r, g, b] of the decoded picture, at fractions of its size.
export function videoPixel(page, fx, fy) {
  return page.evaluate(([x, y]) => {
    const v = document.getElementById('video');
    const c = document.createElement('canvas');
    c.width = v.videoWidth; c.height = v.videoHeight;
    const g = c.getContext('2d');
    g.drawImage(v, 0, 0);
    return Array.from(g.getImageData(Math.floor(x * c.width), Math.floor(y * c.height), 1, 1).data.slice(0, 3));
  }, [fx, fy]);
}

// The drawn picture inside the video element (letterboxed, centred) in page pixels, and the
// element's own box.
export function pictureBox(page) {
  return page.evaluate(() => {
    const v = document.getElementById('video');
    const r = v.getBoundingClientRect();
    const s = Math.min(r.width / v.videoWidth, r.height / v.videoHeight);
    const w = v.videoWidth * s, hh = v.videoHeight * s;
    return {
      left: r.left + (r.width - w) / 2, top: r.top + (r.height - hh) / 2, w, h: hh,
      box: { left: r.left, top: r.top, width: r.width, height: r.height },
    };
  });
}

// Opens a toolbar menu, presses one of its items and waits until the menu has closed again.
export async function menuItem(page, menu, item) {
  await page.click(`[data-menu="${menu}"]`);
  await page.click(item);
  await page.waitForSelector('#' + menu, { state: 'hidden' });
}

// BUILD/test-artefacts (or a folder `sub` in it), made when missing, where the scenarios save
// their screenshots.
export function artefactDir(build, sub = '') {
  const dir = path.join(build, 'test-artefacts', sub);
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// ---------------------------------------------------------------- the main window's page
// Serves the main window's page (ui/ and the build's ayarlar.js) in `context` from the API's own
// origin by routing (nothing listens), so that the API needs no cross-origin rules. A request
// under "/api/" goes to `api(route, path below /api)` when given; any other path is a 404.
export function routeMainPage(context, build, api = null) {
  const ui = path.join(here, '../../ui');
  const files = {
    '/index.html': [path.join(ui, 'index.html'), 'text/html'],
    '/uygulama.js': [path.join(ui, 'uygulama.js'), 'text/javascript'],
    '/anaortak.js': [path.join(ui, 'anaortak.js'), 'text/javascript'],
    '/sunucu.js': [path.join(ui, 'sunucu.js'), 'text/javascript'],
    '/pencereler.js': [path.join(ui, 'pencereler.js'), 'text/javascript'],
    '/destek.js': [path.join(ui, 'destek.js'), 'text/javascript'],
    '/yardim.js': [path.join(ui, 'yardim.js'), 'text/javascript'],
    '/gecmis.js': [path.join(ui, 'gecmis.js'), 'text/javascript'],
    '/baglan.js': [path.join(ui, 'baglan.js'), 'text/javascript'],
    '/davet.js': [path.join(ui, 'davet.js'), 'text/javascript'],
    '/hesap.js': [path.join(ui, 'hesap.js'), 'text/javascript'],
    '/bilgisayarlarim.js': [path.join(ui, 'bilgisayarlarim.js'), 'text/javascript'],
    '/bubilgisayar.js': [path.join(ui, 'bubilgisayar.js'), 'text/javascript'],
    '/disaaktar.js': [path.join(ui, 'disaaktar.js'), 'text/javascript'],
    '/toplukomut.js': [path.join(ui, 'toplukomut.js'), 'text/javascript'],
    '/ekip.js': [path.join(ui, 'ekip.js'), 'text/javascript'],
    '/yonetim.js': [path.join(ui, 'yonetim.js'), 'text/javascript'],
    '/kurallar.js': [path.join(ui, 'kurallar.js'), 'text/javascript'],
    '/ortak.js': [path.join(ui, 'ortak.js'), 'text/javascript'],
    '/uygulama.css': [path.join(ui, 'uygulama.css'), 'text/css'],
    '/logo.png': [path.join(ui, 'logo.png'), 'image/png'],
    '/ayarlar.js': [path.join(build, 'generated/ayarlar.js'), 'text/javascript'],
  };
  return context.route(`${BROWSER_ORIGIN}/**`, (route) => {
    const address = new URL(route.request().url());
    if (address.pathname.startsWith('/api/') && api) return api(route, address.pathname.slice(4));
    const file = files[address.pathname];
    if (!file) return route.fulfill({ status: 404, body: '' });
    return route.fulfill({ status: 200, contentType: file[1], body: fs.readFileSync(file[0]) });
  });
}

// The lower-case hexadecimal SHA-256 of a file, read in pieces.
export async function fileSha256(file) {
  const hash = crypto.createHash('sha256');
  for await (const piece of fs.createReadStream(file)) hash.update(piece);
  return hash.digest('hex');
}

// A file of `size` random bytes; its SHA-256.
export async function randomFile(file, size) {
  const out = fs.openSync(file, 'w');
  for (let done = 0; done < size;) {
    const n = Math.min(4 << 20, size - done);
    fs.writeSync(out, crypto.randomBytes(n));
    done += n;
  }
  fs.closeSync(out);
  return fileSha256(file);
}

// ---------------------------------------------------------------- accounts and enrolled computers
// The support server's test log: the requests it served and the mails it would have sent.
export async function serverLog() {
  return (await fetch(API + '/sinama/gunluk')).json();
}

// A registered, confirmed and signed-in account on the support server; its token, or null.
export async function signedInAccount(mail, name, password) {
  await api('/kayit', { eposta: mail, ad: name, parola: password });
  const sent = (await serverLog()).epostalar.filter((m) => m.eposta === mail && m.amac === 'kayit').pop();
  const device = 'a'.repeat(64);
  await api('/kayit/dogrula', { eposta: mail, kod: sent && sent.kod, parola: password, cihaz: device, cihaz_ad: 'Masaüstü' });
  const signedIn = await api('/giris', { eposta: mail, parola: password, cihaz: device });
  return signedIn.body.anahtar || null;
}

// ---------------------------------------------------------------- the native Wayland test window
// tests/ev/masaustu/wayland_test_window: full screen in WINDOW_COLOUR with a BLOCK_COLOUR square at
// (200,100)-(400,300); it writes "hazir", then "tik X Y", "konum X Y" and "metin T" lines.
export const WINDOW_COLOUR = [0x33, 0x66, 0xcc];
export const BLOCK_COLOUR = [0xcc, 0x66, 0x33];

// The lines the test window wrote (its log holds Qt's own warnings too, which start otherwise).
export function windowLines(file) {
  let text = '';
  try { text = fs.readFileSync(file, 'utf8'); } catch { return []; }
  return text.split('\n').filter((l) => l === 'hazir' || l === 'degisti' || /^(tik|konum|metin|basili) /.test(l));
}

// The remote view `page` against a host whose screen (width × height) the native test window
// fills, its lines in `windowLog`: the picture shows the window's colours at five places, a click
// on the picture lands within 3 px in the window, typed text arrives as typed. Each is a check.
export async function checkNativeWindowInView(h, page, windowLog, [width, height]) {
  const near = (a, b, tolerance) => Math.abs(a - b) <= tolerance;
  // H.264 at the page's bit rate moves flat colours by a few steps; a wrong place or a black
  // picture is off by far more.
  const colourNear = (got, want) => got && got.every((c, i) => near(c, want[i], 40));
  const at = (x, y) => videoPixel(page, x / width, y / height);
  const places = [
    ['the block\'s centre', 300, 200, BLOCK_COLOUR],
    ['just inside the block\'s top-left corner', 210, 110, BLOCK_COLOUR],
    ['just outside the block, left of it', 185, 200, WINDOW_COLOUR],
    ['just outside the block, below it', 300, 315, WINDOW_COLOUR],
    ['the window far from the block', 1000, 550, WINDOW_COLOUR],
  ];
  // The first decoded frames may still be the compositor's earlier picture: wait for the block.
  await until(async () => colourNear(await at(300, 200), BLOCK_COLOUR), 10000, 200);
  const seen = [];
  for (const [, x, y] of places) seen.push(await at(x, y));
  const wrong = places.map(([place, , , colour], i) => ({ place, got: seen[i], ok: colourNear(seen[i], colour) }))
    .filter((w) => !w.ok);
  h.check('the decoded picture shows the test window\'s colours at their place', wrong.length === 0,
    wrong.length ? wrong : seen);

  // A click at a point of the picture lands there in the native window. The pointer is brought
  // over the picture first, as a person does, and the click follows once the window has seen it
  // there: a press in the very same moment as the session's first move can reach the compositor
  // before it has any window under its new pointer.
  const p = await pictureBox(page);
  const fx = 0.62, fy = 0.41;
  const want = [fx * (width - 1), fy * (height - 1)];
  const nearWant = (l) => { const [x, y] = l.split(' ').slice(1).map(Number); return near(x, want[0], 3) && near(y, want[1], 3); };
  let mark = windowLines(windowLog).length;
  await page.mouse.move(p.left + fx * p.w, p.top + fy * p.h);
  const hover = await until(() => windowLines(windowLog).slice(mark).find((l) => l.startsWith('konum ') && nearWant(l)), 10000, 50);
  h.check('the pointer moved over the picture reaches the native window', hover, windowLines(windowLog).slice(mark).slice(-5));
  mark = windowLines(windowLog).length;
  await page.mouse.click(p.left + fx * p.w, p.top + fy * p.h);
  const tik = await until(() => windowLines(windowLog).slice(mark).find((l) => l.startsWith('tik ')), 10000, 50);
  h.check('a click on the picture lands within 3 px in the native window', tik && nearWant(tik), { tik, want });

  // Typed text arrives as typed, capitals and "!" with Shift held as a person holds it (the page
  // sends the keys' places, so Shift must be down at the host too).
  const text = 'Duzu 42, ok!';
  mark = windowLines(windowLog).length;
  for (const c of text) {
    if (/[A-Z]/.test(c)) await page.keyboard.press('Shift+Key' + c);
    else if (c === '!') await page.keyboard.press('Shift+Digit1');
    else await page.keyboard.type(c);
  }
  const typed = () => windowLines(windowLog).slice(mark).filter((l) => l.startsWith('metin ')).map((l) => l.slice(6)).join('');
  const got = await until(() => (typed().length >= text.length ? typed() : null), 10000, 50);
  h.check('typed text arrives in the native window as typed', got === text, { got: got ?? typed(), want: text });
}
