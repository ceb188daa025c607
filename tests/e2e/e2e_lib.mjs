// What the end-to-end scenarios share: PASS/FAIL bookkeeping, starting and stopping processes by
// PID, the host's state file, and the technician's page in Debian's Chromium. Waiting on
// conditions, the support server's API and the Chromium flags come from the headless
// technician's tools/technician/shared.mjs and are passed on from here.
import { chromium } from 'playwright-core';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  API, CHROMIUM_ARGS, api, killBrowser, sleep, until,
} from '../../tools/technician/shared.mjs';

export const here = path.dirname(new URL(import.meta.url).pathname);
export { API, CHROMIUM_ARGS, api, killBrowser, sleep, until };
export const TOKEN = 'e2e-teknisyen';

// The state file bz-host-peer writes every 100 ms.
export function hostState(dir) {
  return JSON.parse(fs.readFileSync(path.join(dir, 'durum.json'), 'utf8'));
}

export function logHas(state, line) {
  return state.durum.baglanti_gunlugu.some((l) => l.replace(/^\d+s /, '') === line);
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

  // Starts a process with its output in WORK/<name>.log.
  start(name, exe, args, options = {}) {
    const log = fs.openSync(path.join(this.work, `${name}.log`), 'w');
    const child = spawn(exe, args, { stdio: [options.stdin || 'ignore', log, log], env: options.env });
    child.logName = name;
    this.children.push(child);
    return child;
  }

  // Stops one child by its PID and waits (bounded) until it has gone.
  async stop(child) {
    if (child.exitCode !== null || child.signalCode !== null) return;
    try { process.kill(child.pid, 'SIGTERM'); } catch {}
    if (await until(() => child.exitCode !== null || child.signalCode !== null, 5000, 50)) return;
    try { process.kill(child.pid, 'SIGKILL'); } catch {}
    await until(() => child.exitCode !== null || child.signalCode !== null, 5000, 50);
  }

  async launchBrowser(extraArgs = [], env = undefined) {
    const server = await chromium.launchServer({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: [...CHROMIUM_ARGS, ...extraArgs],
      env,
    });
    const browser = await chromium.connect(server.wsEndpoint());
    browser.server = server;
    this.browsers.push(browser);
    return browser;
  }

  // Stops everything, prints the logs of failed runs and the totals, and exits.
  async finish(logNames) {
    if (this.failed) {
      for (const child of this.children) console.log('child', child.spawnargs[0], 'exit', child.exitCode, child.signalCode);
    }
    for (const browser of this.browsers) killBrowser(browser);
    for (const child of this.children) {
      if (child.exitCode === null) { try { process.kill(child.pid, 'SIGTERM'); } catch {} }
    }
    await until(() => this.children.every((c) => c.exitCode !== null || c.signalCode !== null), 5000);
    for (const child of this.children) {
      if (child.exitCode === null && child.signalCode === null) { try { process.kill(child.pid, 'SIGKILL'); } catch {} }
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
export class Technician {
  constructor(browser) { this.browser = browser; this.son = 0; }

  async open(micConstraints = true) {
    this.context = await this.browser.newContext();
    this.page = await this.context.newPage();
    await this.page.goto('file://' + path.join(here, 'technician.html'));
    await this.page.evaluate((c) => { T.micConstraints = c; }, micConstraints);
  }

  async connectServer(kimlik, parola) {
    const r = await api('/oturum/baglan', { kimlik, parola }, TOKEN);
    this.key = r.body.baglanti_anahtari;
    return r.status === 200 && typeof this.key === 'string';
  }

  // One full offer/answer round; resolves with the answer's SDP once Chromium reports connected.
  async offerAndConnect(limitMs = 30000) {
    const offer = await this.page.evaluate(() => startPc());
    const sent = await api('/oturum/sinyal', { anahtar: this.key, ileti: { tur: 'offer', aciklama: offer } });
    if (sent.status !== 200) throw new Error('offer not relayed: ' + JSON.stringify(sent.body));
    const answer = await this.waitAnswer(limitMs);
    await this.page.evaluate((a) => applyAnswer(a), answer);
    await this.page.evaluate((ms) => waitConnected(ms), limitMs);
    return answer.sdp;
  }

  async waitAnswer(limitMs) {
    const end = Date.now() + limitMs;
    while (Date.now() < end) {
      const r = await api('/oturum/bekle', { anahtar: this.key, durum: 'bagli', son: this.son });
      if (r.status !== 200) throw new Error('long-poll failed: ' + JSON.stringify(r.body));
      let answer = null;
      for (const m of r.body.iletiler || []) {
        this.son = Math.max(this.son, m.no);
        if (m.ileti && m.ileti.tur === 'answer') answer = m.ileti.aciklama;
      }
      if (answer) return answer;
    }
    throw new Error('no answer within ' + limitMs + ' ms');
  }

  async video() { return this.page.evaluate(() => inboundVideo()); }
  async roundTrip(label, text) { return this.page.evaluate(([l, t]) => roundTrip(l, t), [label, text]); }
  async send(label, text) { return this.page.evaluate(([l, t]) => sendOn(l, t), [label, text]); }
  async received(label) { return this.page.evaluate((l) => received(l), label); }
  async videoPixel(fx, fy) { return this.page.evaluate(([x, y]) => videoPixel(x, y), [fx, fy]); }
  async toneLevels(freqs) { return this.page.evaluate((f) => toneLevels(f), freqs); }
}
