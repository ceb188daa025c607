// What the headless technician (session.mjs) and the end-to-end tests (tests/e2e/e2e_lib.mjs)
// share: waiting on conditions with limits, the local support server's API, WAV files, launching
// and stopping Debian's Chromium, and the technician's signalling through the server. Imports nothing
// outside Node.js itself, because each side installs its own playwright-core (callers pass in
// their `chromium`).

export const API = 'https://127.0.0.1/api';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls fn until it returns a truthy value or the limit passes (then null).
export async function until(fn, limitMs, stepMs = 100) {
  const end = Date.now() + limitMs;
  for (;;) {
    let value = null;
    try { value = await fn(); } catch { value = null; }
    if (value) return value;
    if (Date.now() > end) return null;
    await sleep(stepMs);
  }
}

export async function api(p, body, token) {
  const headers = { 'content-type': 'application/json' };
  if (token) headers.authorization = `Bearer ${token}`;
  const r = await fetch(API + p, { method: 'POST', headers, body: JSON.stringify(body) });
  return { status: r.status, body: await r.json() };
}

// A WAV file's bytes around 16-bit little-endian PCM (`channels` interleaved at `rate`).
export function wavFile(pcm, rate, channels) {
  const head = Buffer.alloc(44);
  head.write('RIFF', 0); head.writeUInt32LE(36 + pcm.length, 4); head.write('WAVE', 8);
  head.write('fmt ', 12); head.writeUInt32LE(16, 16); head.writeUInt16LE(1, 20);
  head.writeUInt16LE(channels, 22); head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * channels * 2, 28); head.writeUInt16LE(channels * 2, 32);
  head.writeUInt16LE(16, 34); head.write('data', 36); head.writeUInt32LE(pcm.length, 40);
  return Buffer.concat([head, pcm]);
}

// The headless flags of the WebRTC sessions; a caller may add its own.
const CHROMIUM_ARGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--allow-loopback-in-peer-connection', '--use-fake-ui-for-media-stream',
  '--use-fake-device-for-media-stream'];

// Chromium runs as its own process group; killing the group takes its helpers with it.
// `browser.server` is the launchServer() result the browser was connected through.
export function killBrowser(browser) {
  const pid = browser.server.process().pid;
  try { process.kill(-pid, 'SIGKILL'); } catch { try { process.kill(pid, 'SIGKILL'); } catch {} }
}

// Debian's Chromium as its headless shell (the engine without the browser around it: over the
// end-to-end tests 483 CPU seconds against the whole browser's 921, 778 of them in the browser's
// own process), with CHROMIUM_ARGS and `extraArgs`, launched through the caller's playwright-core
// `chromium` as a server so that killBrowser() can end its process group.
export async function launchChromium(chromium, extraArgs = [], env = undefined) {
  const server = await chromium.launchServer({
    executablePath: '/usr/bin/chromium-headless-shell',
    headless: true,
    args: [...CHROMIUM_ARGS, ...extraArgs],
    env,
  });
  const browser = await chromium.connect(server.wsEndpoint());
  browser.server = server;
  return browser;
}

// True once the local support server answers (a long-poll without a token gets 401).
export async function serverAnswers(limitMs = 10000) {
  return Boolean(await until(async () => (await api('/oturum/bekle', {})).status === 401, limitMs));
}

// The technician's side of the signalling through the support server, driving a page that makes
// its offer with startPc() and takes the answer with applyAnswer() and waitConnected()
// (page_common.js). Subclasses add what their page offers besides.
export class PageTechnician {
  constructor(browser, token, limitMs) {
    this.browser = browser;
    this.token = token;
    this.limitMs = limitMs;
    this.key = null;
    this.refusal = null;
    this.son = 0;
  }

  // The microphone is granted to the context (a file page has no origin to grant it on): with a
  // media grant Chromium offers its own addresses, loopback included, instead of mDNS names,
  // which a network without multicast never resolves, so gathering would not end.
  async openPage(file, contextOptions = {}) {
    this.context = await this.browser.newContext({ permissions: ['microphone'], ...contextOptions });
    this.page = await this.context.newPage();
    await this.page.goto('file://' + file);
  }

  // /oturum/baglan with the host's ID and password: true once the server gave a connection key
  // (otherwise its reply is kept in `refusal`).
  async connectServer(kimlik, parola) {
    const r = await api('/oturum/baglan', { kimlik, parola }, this.token);
    this.key = r.body.baglanti_anahtari;
    const ok = r.status === 200 && typeof this.key === 'string';
    this.refusal = ok ? null : { status: r.status, body: r.body };
    return ok;
  }

  // One full offer/answer round; resolves with the answer's SDP once Chromium reports connected.
  // `answerMs` keeps the milliseconds from sending the offer to the server until the answer came.
  // `withMic` false offers no microphone track, as the remote-view page does until it is switched on.
  async offerAndConnect(limitMs = this.limitMs, withMic = true) {
    const offer = await this.page.evaluate((m) => startPc(m), withMic);
    const t0 = performance.now();
    this.offerSentAt = Date.now();
    const sent = await api('/oturum/sinyal', { anahtar: this.key, ileti: { tur: 'offer', aciklama: offer } });
    if (sent.status !== 200) throw new Error('offer not relayed: ' + JSON.stringify(sent.body));
    const answer = await this.waitAnswer(limitMs);
    this.answerMs = performance.now() - t0;
    await this.page.evaluate((a) => applyAnswer(a), answer);
    await this.page.evaluate((ms) => waitConnected(ms), limitMs);
    return answer.sdp;
  }

  // Long-polls the server until the host's answer comes.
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
}
