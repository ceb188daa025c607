// What the end-to-end scenarios share: PASS/FAIL bookkeeping, starting and stopping processes by
// PID, the host's state file, and the technician's page in Debian's Chromium. Waiting on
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
  PageTechnician, api, killBrowser, launchChromium, serverAnswers, until, wavFile,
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

// ---------------------------------------------------------------- the technician's side
export class Technician extends PageTechnician {
  constructor(browser) { super(browser, TOKEN, 30000); }

  async open(micConstraints = true) {
    await this.openPage(path.join(here, 'technician.html'));
    await this.page.evaluate((c) => { T.micConstraints = c; }, micConstraints);
  }

  async video() { return this.page.evaluate(() => inboundVideo()); }
  async roundTrip(label, text) { return this.page.evaluate(([l, t]) => roundTrip(l, t), [label, text]); }
  async send(label, text) { return this.page.evaluate(([l, t]) => sendOn(l, t), [label, text]); }
  async received(label) { return this.page.evaluate((l) => received(l), label); }
  async videoPixel(fx, fy) { return this.page.evaluate(([x, y]) => videoPixel(x, y), [fx, fy]); }
  async toneLevels(freqs) { return this.page.evaluate((f) => toneLevels(f), freqs); }
}

// ---------------------------------------------------------------- browser mode
export const BROWSER_ORIGIN = 'https://127.0.0.1';

// The technician connects on the server as the main window does and leaves the one-time handoff
// for the remote-view page: the handle and the handoff, or null when the server refuses.
export async function browserHandoff(waiting) {
  const connected = await api('/oturum/baglan', { kimlik: waiting.durum.kimlik, parola: waiting.durum.parola }, TOKEN);
  if (connected.status !== 200) return null;
  return {
    handle: crypto.randomBytes(16).toString('hex'),
    handoff: {
      kimlik: waiting.durum.kimlik, anahtar: connected.body.baglanti_anahtari, ice: connected.body.ice,
      zaman: Date.now(), cihaz: false, ad: '',
    },
  };
}

// Opens the product's remote-view page from the local server's "/uzak" with a handoff in a new
// page of `context` (a media grant lets Chromium offer its addresses in a network without a
// default route); the page, once its status reads "Bağlı", or null.
export async function openBrowserView(context, handoff, limitMs = 30000) {
  const page = await context.newPage();
  await page.goto(BROWSER_ORIGIN + '/uzak');
  await page.evaluate(([k, v]) => localStorage.setItem(k, v), ['bz-uzak-' + handoff.handle, JSON.stringify(handoff.handoff)]);
  await page.goto(BROWSER_ORIGIN + '/uzak?o=' + handoff.handle);
  const linked = await until(async () => (await page.evaluate(() => document.getElementById('durum').textContent)) === 'Bağlı', limitMs, 100);
  return linked ? page : null;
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
