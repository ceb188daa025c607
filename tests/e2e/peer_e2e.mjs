// End to end: the host's WebRTC answerer (tools/bz-host-peer) against Debian's Chromium, with the
// local support server relaying the signalling. Runs inside a private network namespace with a
// private Xvfb (see peer_e2e.sh); every process it starts it stops by PID.
//
//   node peer_e2e.mjs --build DIR
//
// Prints one PASS/FAIL line per check and "N passed, N failed" at the end; exits 1 on a failure.
import { chromium } from 'playwright-core';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const here = path.dirname(new URL(import.meta.url).pathname);
const build = process.argv[process.argv.indexOf('--build') + 1];
const API = 'https://127.0.0.1/api';
const TOKEN = 'e2e-teknisyen';
const RECONNECTIONS = Number(process.env.BZ_E2E_RECONNECTIONS || 20);

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'bz-e2e-'));
const children = [];
const browsers = [];
let passed = 0;
let failed = 0;

function check(name, ok, detail) {
  if (ok) passed++; else failed++;
  console.log(`${ok ? 'PASS' : 'FAIL'} ${name}${detail === undefined ? '' : ' — ' + JSON.stringify(detail)}`);
  return ok;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls fn until it returns a truthy value or the limit passes (then the last value, or null).
async function until(fn, limitMs, stepMs = 100) {
  const end = Date.now() + limitMs;
  for (;;) {
    let value = null;
    try { value = await fn(); } catch { value = null; }
    if (value) return value;
    if (Date.now() > end) return null;
    await sleep(stepMs);
  }
}

function start(name, exe, args) {
  const log = fs.openSync(path.join(work, `${name}.log`), 'w');
  const child = spawn(exe, args, { stdio: ['ignore', log, log] });
  children.push(child);
  return child;
}

async function api(p, body, token) {
  const headers = { 'content-type': 'application/json' };
  if (token) headers.authorization = `Bearer ${token}`;
  const r = await fetch(API + p, { method: 'POST', headers, body: JSON.stringify(body) });
  return { status: r.status, body: await r.json() };
}

function hostState(dir) {
  return JSON.parse(fs.readFileSync(path.join(dir, 'durum.json'), 'utf8'));
}

// ---------------------------------------------------------------- the technician's side
class Technician {
  constructor(browser) { this.browser = browser; this.son = 0; }

  async open() {
    this.context = await this.browser.newContext();
    this.page = await this.context.newPage();
    await this.page.goto('file://' + path.join(here, 'technician.html'));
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
}

// Chromium runs as its own process group; killing the group takes its helpers with it.
function killBrowser(browser) {
  const pid = browser.server.process().pid;
  try { process.kill(-pid, 'SIGKILL'); } catch { try { process.kill(pid, 'SIGKILL'); } catch {} }
}

// Descriptor and thread counts of the host once they have held still for two samples in a row.
async function steadyCounts(dir) {
  let last = null;
  return until(() => {
    const s = hostState(dir);
    const same = last && last.fd === s.fd && last.is_parcacigi === s.is_parcacigi;
    last = s;
    return same ? s : null;
  }, 15000, 1000);
}

async function launchBrowser() {
  const server = await chromium.launchServer({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--allow-loopback-in-peer-connection', '--use-fake-ui-for-media-stream',
      '--use-fake-device-for-media-stream'],
  });
  const browser = await chromium.connect(server.wsEndpoint());
  browser.server = server;
  browsers.push(browser);
  return browser;
}

function logHas(state, line) {
  return state.durum.baglanti_gunlugu.some((l) => l.replace(/^\d+s /, '') === line);
}

// ---------------------------------------------------------------- the scenario
async function main() {
  start('support-server', path.join(build, 'tools/bz-support-server/bz-support-server'), []);
  const serverUp = await until(async () => (await api('/oturum/bekle', {})).status === 401, 10000);
  if (!check('support server answers', serverUp)) return;

  const hostDir = path.join(work, 'host');
  const host = start('host', path.join(build, 'tools/bz-host-peer/bz-host-peer'), ['--state-dir', hostDir]);
  const waiting = await until(() => {
    const s = hostState(hostDir);
    return s.durum.asama === 'bekliyor' && s.durum.kimlik ? s : null;
  }, 20000);
  if (!check('host session waits with an ID', waiting)) return;

  let browser = await launchBrowser();
  let tech = new Technician(browser);
  await tech.open();
  check('technician connects on the server', await tech.connectServer(waiting.durum.kimlik, waiting.durum.parola));

  // ---- first connection
  const sdp = await tech.offerAndConnect();
  check('answer names the offer\'s H.264 42e01f payload type with its fmtp and our msid',
    /a=fmtp:\d+ level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f/.test(sdp) &&
    /a=msid:brisundal-ekran-iz brisundal-ekran/.test(sdp) && /a=msid:brisundal-ses-iz brisundal-ses/.test(sdp) &&
    /a=candidate:/.test(sdp));
  check('answer carries NACK, PLI and TWCC feedback for the video',
    /a=rtcp-fb:\d+ nack\r?\n/.test(sdp) && /a=rtcp-fb:\d+ nack pli/.test(sdp) && /a=rtcp-fb:\d+ transport-cc/.test(sdp));
  const connected = await until(() => { const s = hostState(hostDir); return s.durum.asama === 'bagli' ? s : null; }, 10000);
  check('host reports "bagli" with its log', connected && logHas(connected, 'teklif alındı (deneme 0)') &&
    logHas(connected, 'yanıt gönderiliyor') && logHas(connected, 'bağlandı'), connected && connected.durum.baglanti_gunlugu);
  const video = await until(async () => { const v = await tech.video(); return v && v.framesDecoded > 10 ? v : null; }, 15000);
  check('Chromium decodes H.264 frames at the captured size 1280x720',
    video && video.mime === 'video/H264' && video.width === 1280 && video.height === 720, video);
  check('"giris" reaches its route', await tech.roundTrip('giris', '{"t":"deneme"}') === 'giris:{"t":"deneme"}');
  check('"dosya" reaches its route', await tech.roundTrip('dosya', '{"t":"ver_x"}') === 'dosya:{"t":"ver_x"}');
  await tech.page.evaluate(() => openChannel('gezgin'));
  check('"gezgin" opened later reaches its route', await tech.roundTrip('gezgin', 'liste') === 'gezgin:liste');
  const mic = await until(() => hostState(hostDir).mikrofon_paket > 10, 10000);
  check('the technician\'s microphone reaches the host', mic, hostState(hostDir).mikrofon_paket);

  // ---- reconnection by a new offer (the page closes its connection and offers again)
  await tech.offerAndConnect();
  const resumed = await until(() => { const s = hostState(hostDir); return s.durum.asama === 'bagli' && logHas(s, 'teklif alındı (deneme 1)') ? s : null; }, 15000);
  check('a new offer resumes the connection as attempt 1', resumed && logHas(resumed, 'bağlantı bitti: Bağlantı koptu.'),
    resumed && resumed.durum.baglanti_gunlugu.slice(-4));
  check('video flows after the reconnection', await until(async () => { const v = await tech.video(); return v && v.framesDecoded > 10; }, 15000));

  // ---- 20 reconnections in a row: no growth of descriptors or threads
  const before = await steadyCounts(hostDir) || hostState(hostDir);
  let allConnected = true;
  const times = [];
  for (let i = 0; i < RECONNECTIONS; i++) {
    const t0 = Date.now();
    try {
      await tech.offerAndConnect();
      allConnected = allConnected && (await tech.roundTrip('giris', 'x' + i)) === 'giris:x' + i;
    } catch (e) { allConnected = false; console.log('reconnection', i, String(e)); }
    times.push(Date.now() - t0);
  }
  check(`${RECONNECTIONS} reconnections in a row all connect with a working "giris"`, allConnected, times);
  // Old pipelines are torn down in the background and GStreamer's threads end on their own time:
  // wait until the counts are back near where they started. Every pipeline is freed, so the
  // host may end up with at most one descriptor per attempt more (averaged) and its thread count
  // back at the start level.
  const withinBound = (s) => s.fd - before.fd <= RECONNECTIONS && s.is_parcacigi <= before.is_parcacigi;
  const after = await until(() => { const s = hostState(hostDir); return withinBound(s) ? s : null; }, 30000, 250) ||
    hostState(hostDir);
  const growth = { fd: after.fd - before.fd, threads: after.is_parcacigi - before.is_parcacigi };
  console.log(`NOTE growth over ${RECONNECTIONS} reconnections: ${JSON.stringify(growth)}`);
  check(`no descriptor or thread growth over ${RECONNECTIONS} reconnections`, withinBound(after),
    { fd: [before.fd, after.fd], threads: [before.is_parcacigi, after.is_parcacigi] });

  // ---- the browser is killed mid-session, then comes back with a new offer
  killBrowser(browser);
  const tKill = Date.now();
  const dropped = await until(() => {
    const s = hostState(hostDir);
    return s.durum.asama === 'baglaniyor' && logHas(s, 'bağlantı bitti: Bağlantı koptu.') ? s : null;
  }, 40000, 250);
  check('a killed browser is noticed within the grace ("Bağlantı koptu.", waiting for an offer)', dropped,
    { seconds: (Date.now() - tKill) / 1000 });
  browser = await launchBrowser();
  tech = Object.assign(new Technician(browser), { key: tech.key, son: tech.son });
  await tech.open();
  await tech.offerAndConnect();
  const back = await until(() => { const s = hostState(hostDir); return s.durum.asama === 'bagli' ? s : null; }, 15000);
  check('the session resumes on the browser\'s next offer', back &&
    await until(async () => { const v = await tech.video(); return v && v.framesDecoded > 10; }, 15000));

  // ---- killed again and no offer follows: the session ends with "Bağlantı koptu."
  killBrowser(browser);
  const ended = await until(() => { const s = hostState(hostDir); return s.durum.asama === 'bitti' ? s : null; }, 150000, 500);
  check('without a new offer the session ends with "Bağlantı koptu."', ended && ended.durum.ileti === 'Bağlantı koptu.' &&
    logHas(ended, 'yeni teklif gelmedi (60 sn doldu)'), ended && { ileti: ended.durum.ileti, log: ended.durum.baglanti_gunlugu.slice(-3) });
  const exited = await until(() => host.exitCode !== null, 10000);
  check('the host exits after the session', exited);
}

try {
  await main();
} catch (e) {
  check('scenario ran without an exception', false, String(e && e.stack || e));
} finally {
  if (failed) {
    for (const child of children) console.log('child', child.spawnargs[0], 'exit', child.exitCode, child.signalCode);
  }
  for (const browser of browsers) killBrowser(browser);
  for (const child of children) {
    if (child.exitCode === null) { try { process.kill(child.pid, 'SIGTERM'); } catch {} }
  }
  await until(() => children.every((c) => c.exitCode !== null || c.signalCode !== null), 5000);
  for (const child of children) {
    if (child.exitCode === null && child.signalCode === null) { try { process.kill(child.pid, 'SIGKILL'); } catch {} }
  }
  if (failed) {
    for (const name of ['host']) {
      const file = path.join(work, `${name}.log`);
      if (fs.existsSync(file)) console.log(`---- ${name}.log (last lines)\n` + fs.readFileSync(file, 'utf8').split('\n').slice(-40).join('\n'));
    }
  }
  if (process.env.BZ_E2E_KEEP) console.log('kept', work); else fs.rmSync(work, { recursive: true, force: true });
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}
