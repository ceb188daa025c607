// A whole support session on one machine for the demo and the session benchmarks: the local
// support server, the host (bz-host, the program's own session with its WebRTC answerer and
// capture), bz-frame-counter on the host's screen and Debian's Chromium as the technician
// (technician.html). Every process started here is stopped by its PID (stopAll). The helpers it
// shares with the end-to-end tests are in shared.mjs.
//
// Needs playwright-core installed here from the pinned package-lock (`npm ci`; 1.61.1 is the
// newest that runs on Debian 12's Node.js 18), NODE_EXTRA_CA_CERTS naming the build's test CA, a
// private network namespace (the server listens on 127.0.0.1:443) and $DISPLAY.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import {
  PageTechnician, killBrowser, launchChromium, serverAnswers, sleep, until, wavFile,
} from './shared.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);

const TOKEN = 'teknisyen-demo';

export { serverAnswers, sleep, until, wavFile };

export class Processes {
  constructor(work) { this.work = work; this.children = []; this.browsers = []; }

  // Starts exe (with `env`, else this process's) with its output in WORK/name.log; `onLine` sees
  // stdout line by line.
  start(name, exe, args, onLine, env = undefined) {
    const logPath = path.join(this.work, `${name}.log`);
    const log = fs.createWriteStream(logPath);
    const child = spawn(exe, args, { stdio: ['ignore', 'pipe', 'pipe'], env });
    child.logPath = logPath;
    let rest = '';
    child.stdout.on('data', (d) => {
      log.write(d);
      rest += d.toString('utf8');
      const lines = rest.split('\n');
      rest = lines.pop();
      if (onLine) for (const line of lines) onLine(line);
    });
    child.stderr.on('data', (d) => log.write(d));
    child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    this.children.push(child);
    return child;
  }

  async stop(child, limitMs = 10000) {
    if (child.exitCode === null && child.signalCode === null) {
      try { process.kill(child.pid, 'SIGTERM'); } catch {}
    }
    const done = await Promise.race([child.exited, sleep(limitMs).then(() => null)]);
    if (!done) { try { process.kill(child.pid, 'SIGKILL'); } catch {} return child.exited; }
    return done;
  }

  async launchBrowser(extraArgs = []) {
    const browser = await launchChromium(chromium, ['--autoplay-policy=no-user-gesture-required', ...extraArgs]);
    this.browsers.push(browser);
    return browser;
  }

  closeBrowser(browser) {
    killBrowser(browser);
    this.browsers = this.browsers.filter((b) => b !== browser);
  }

  async stopAll() {
    for (const browser of [...this.browsers]) this.closeBrowser(browser);
    for (const child of this.children) await this.stop(child, 5000);
  }
}

export async function startServer(procs, build) {
  procs.start('sunucu', path.join(build, 'tools/bz-support-server/bz-support-server'), []);
  if (!await serverAnswers()) throw new Error('the support server did not answer');
}

// The host's side: bz-host with `args`. Keeps its latest status record and the session's ID and
// password; `onLine` sees each change of stage and every line that is not a status record.
export class Host {
  // `exe`: another bz-host to run (a benchmark's build of an earlier commit), else the build's.
  constructor(procs, build, args, onLine, exe = null) {
    this.status = null;
    // The capture loop adds to "kare" in steps of many frames: when its count last changed, so a
    // rate can be taken between two changes rather than between two arbitrary moments.
    this.frameStep = null;
    this.kimlik = null;
    this.parola = null;
    let shownStage = null;
    this.child = procs.start('host', exe || path.join(build, 'tools/bz-host/bz-host'), args, (line) => {
      if (line.startsWith('{')) {
        try { this.status = JSON.parse(line); } catch { return; }
        if (this.status.kare !== undefined && this.status.kare !== this.frameStep?.kare) {
          this.frameStep = { kare: this.status.kare, at: Date.now() };
        }
        if (this.status.asama && this.status.asama !== shownStage) {
          shownStage = this.status.asama;
          if (onLine) onLine(`asama: ${this.status.asama}${this.status.ileti ? ' — ' + this.status.ileti : ''}`);
        }
        return;
      }
      const m = /^Oturum kimliği: (\d+)\s+Parola: (\S+)$/.exec(line);
      if (m) { this.kimlik = m[1]; this.parola = m[2]; }
      if (onLine) onLine(line);
    });
  }
  get pid() { return this.child.pid; }

  // `stepMs`: how often the ID is looked for (a benchmark that acts the moment it shows asks often).
  async waitIdentity(limitMs = 20000, stepMs = 100) {
    return until(() => this.kimlik && this.parola, limitMs, stepMs);
  }
}

// The technician in Chromium.
export class Technician extends PageTechnician {
  constructor(browser) { super(browser, TOKEN, 60000); }

  async open() {
    await this.openPage(path.join(here, 'technician.html'), { viewport: { width: 1400, height: 900 } });
  }

  async connectServer(kimlik, parola) {
    if (!await super.connectServer(kimlik, parola)) {
      throw new Error('/oturum/baglan: ' + JSON.stringify(this.refusal));
    }
  }

  async stats() { return this.page.evaluate(() => mediaStats()); }
  async toneLevel(freq) { return this.page.evaluate((f) => toneLevel(f), freq); }
  async messages() { return this.page.evaluate(() => gatheredMessages()); }
  async sendControl(text) { return this.page.evaluate((t) => sendControl(t), text); }
  async ping() { return this.page.evaluate(() => pingControl()); }
  async snapshot() { return this.page.evaluate(() => snapshot()); }
  async startCounter() { return this.page.evaluate(() => startCounter()); }
  async stopCounter() { return this.page.evaluate(() => stopCounter()); }
  async close() { await this.page.evaluate(() => closePc()); }

  // Waits until the video has decoded more than `frames` frames at width × height.
  async waitVideo(width, height, frames = 10, limitMs = 20000) {
    return until(async () => {
      const s = await this.stats();
      return s.video && s.video.framesDecoded > frames && s.video.width === width &&
        s.video.height === height ? s.video : null;
    }, limitMs, 200);
  }
}

// bz-frame-counter on $DISPLAY; resolves once its first picture is on the screen, with the
// screen's size from its ready line in `child.screen` ({width, height}). The size is taken from the
// line itself: the log file is written asynchronously and may not hold the line yet.
export async function startFrameCounter(procs, build, name, args, limitMs = 10000) {
  let ready = null;
  const child = procs.start(name, path.join(build, 'tools/bz-frame-counter/bz-frame-counter'), args,
    (line) => { if (line.startsWith('bz-frame-counter hazır')) ready = line; });
  if (!await until(() => ready !== null || child.exitCode !== null, limitMs) || ready === null) {
    const state = child.exitCode !== null ? `ended with ${child.exitCode}` : `no ready line in ${limitMs} ms`;
    throw new Error(`bz-frame-counter did not start (${state}): ` + fs.readFileSync(child.logPath, 'utf8'));
  }
  const m = /^bz-frame-counter hazır: (\d+)x(\d+)$/.exec(ready);
  if (!m) throw new Error(`bz-frame-counter's ready line names no screen size: ${JSON.stringify(ready)}`);
  child.screen = { width: Number(m[1]), height: Number(m[2]) };
  return child;
}

// The counter log: value → paint time (CLOCK_REALTIME, ms), the moment the paint was sent to the
// X server (see bz-frame-counter).
export function readCounterLog(file) {
  const painted = new Map();
  for (const [value, sent] of counterLines(file)) if (Number.isFinite(sent)) painted.set(value, sent);
  return painted;
}

// Milliseconds from sending each paint to the X server's confirmation, as bz-frame-counter saw them.
export function paintSpans(file) {
  return counterLines(file).map(([, sent, done]) => done - sent).filter(Number.isFinite);
}

function counterLines(file) {
  // The last line may be cut short by the stop.
  return fs.readFileSync(file, 'utf8').split('\n').filter((line) => line.trim())
    .map((line) => line.trim().split(' ').map(Number));
}

// Latencies (ms) of the counter values the page saw, against their paint times.
export function latencies(samples, painted, field = 'seenAt') {
  const out = [];
  for (const s of samples) {
    const at = painted.get(s.value);
    if (at !== undefined && s[field] !== null) out.push(s[field] - at);
  }
  return out;
}

export function percentile(values, p) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const rank = Math.ceil((p / 100) * sorted.length);
  return sorted[Math.min(sorted.length, Math.max(1, rank)) - 1];
}

export const CLOCK_TICKS = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());

// CPU seconds (user + system, all threads) the process has used so far.
export function cpuSeconds(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  // The fields after the command name, which is in parentheses and may hold spaces.
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / CLOCK_TICKS;
}

// Cores the process used over `ms` from now.
export async function measureCores(pid, ms) {
  const c0 = cpuSeconds(pid), t0 = process.hrtime.bigint();
  await sleep(ms);
  const c1 = cpuSeconds(pid), t1 = process.hrtime.bigint();
  return (c1 - c0) / (Number(t1 - t0) / 1e9);
}
