// The remote-view pages' own rules, in Debian's Chromium, with the pages served from ui/ at a
// test origin and the support server's replies scripted per case (Playwright routes; every
// request the page makes is logged). Where a case needs to steer the peer connection (failures,
// stale answers, messages from the host) the page gets a scripted RTCPeerConnection; the real
// connection with the real host is tested in uzak_browser_e2e.mjs.
//
//   node uzak_pages_e2e.mjs --build DIR
//
// Prints one PASS/FAIL line per check and "N passed, N failed"; exits 1 on a failure.
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { startScript, artefactDir, here, until } from './e2e_lib.mjs';

const { build, h, check } = startScript();

const UI = path.resolve(here, '../../ui');
const ORIGIN = 'https://uzak.test';
const HANDLE = '0123456789abcdef0123456789abcdef';
const NO_HANDOFF = 'Bağlantı bilgisi bulunamadı. Ana ekrandan yeniden "Bağlan"a basın.';
const XSS = '<img src=x onerror=window.__xss=1>';
const TYPES = { html: 'text/html', js: 'text/javascript', css: 'text/css' };

// A scripted RTCPeerConnection: records what the page does and lets the test change its state
// and deliver host messages on "giris".
const FAKE_PEER = () => {
  const all = [];
  class Channel extends EventTarget {
    constructor(label) { super(); this.label = label; this.readyState = 'connecting'; this.sent = []; }
    send(text) { this.sent.push(text); }
    close() { this.readyState = 'closed'; }
  }
  class FakePeer extends EventTarget {
    constructor(config) {
      super();
      this.config = config;
      this.connectionState = 'new';
      this.iceGatheringState = 'complete';
      this.localDescription = null;
      this.remote = null;
      this.closed = false;
      this.channels = {};
      all.push(this);
    }
    addTransceiver() { return { sender: { replaceTrack: async () => {} } }; }
    createDataChannel(label) { const c = new Channel(label); this.channels[label] = c; return c; }
    async createOffer() { return { type: 'offer', sdp: 'sahte-teklif-' + all.indexOf(this) }; }
    async setLocalDescription(d) { this.localDescription = d; }
    async setRemoteDescription(d) { this.remote = d; }
    async getStats() { return new Map(); }
    close() { this.closed = true; }
    state(s) {
      this.connectionState = s;
      if (s === 'connected') {
        for (const c of Object.values(this.channels)) { c.readyState = 'open'; c.dispatchEvent(new Event('open')); }
      }
      this.dispatchEvent(new Event('connectionstatechange'));
    }
    hostSays(text) {
      const e = new Event('message');
      e.data = text;
      this.channels.giris.dispatchEvent(e);
    }
  }
  window.RTCPeerConnection = FakePeer;
  window.__peers = all;
};

// One browser page on the test origin with a scripted server.
class Scene {
  constructor(context) {
    this.context = context;
    this.requests = [];
    this.polls = [];     // scripted "/oturum/bekle" replies, taken in order
    this.waiting = [];   // held polls waiting for a reply
    this.replies = {};   // path -> {status, body} for the other paths
    this.holding = new Set();  // paths whose requests are held until release()
    this.held = [];
  }

  static async open(browser, { fakePeer = false, viewport, touch = false } = {}) {
    const context = await browser.newContext({ viewport: viewport || { width: 1200, height: 760 },
      hasTouch: touch, isMobile: touch });
    const scene = new Scene(context);
    if (fakePeer) await context.addInitScript(FAKE_PEER);
    await context.route(ORIGIN + '/**', (route) => scene.serve(route));
    scene.page = await context.newPage();
    scene.page.on('pageerror', (e) => scene.errors.push(String(e)));
    scene.errors = [];
    return scene;
  }

  async serve(route) {
    const request = route.request();
    const url = new URL(request.url());
    if (url.pathname.startsWith('/api/')) {
      const yol = url.pathname.slice(4);
      let body = null;
      try { body = JSON.parse(request.postData() || 'null'); } catch { body = null; }
      this.requests.push({ yol, body });
      if (yol === '/oturum/bekle') return this.poll(route);
      if (this.holding.has(yol)) {
        return new Promise((resolve) => this.held.push(() => resolve(
          route.fulfill({ status: 200, contentType: 'application/json', body: '{}' }).catch(() => {}))));
      }
      const r = this.replies[yol] || { status: 200, body: {} };
      return route.fulfill({ status: r.status, contentType: 'application/json', body: JSON.stringify(r.body) });
    }
    if (url.pathname === '/ayarlar.js') {
      return route.fulfill({ contentType: TYPES.js, body: `globalThis.BZ_AYARLAR = Object.freeze({ api: "${ORIGIN}/api" });` });
    }
    const name = url.pathname === '/uzak' || url.pathname === '/uzak/' ? 'uzak.html' : url.pathname.slice(1);
    if (name === 'bos.html') return route.fulfill({ contentType: TYPES.html, body: '<!doctype html><title>boş</title>' });
    if (this.stubs && this.stubs[name]) return route.fulfill({ contentType: TYPES.html, body: this.stubs[name] });
    const file = path.join(UI, name);
    if (!/^[a-z]+\.(html|js|css)$/.test(name) || !fs.existsSync(file)) return route.fulfill({ status: 404, body: '' });
    return route.fulfill({ contentType: TYPES[name.split('.').pop()], body: fs.readFileSync(file) });
  }

  // Answers a long-poll with the next scripted reply, or holds it until one is given.
  poll(route) {
    const answer = (r) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(r) }).catch(() => {});
    if (this.polls.length) return answer(this.polls.shift());
    return new Promise((resolve) => this.waiting.push((r) => resolve(answer(r))));
  }

  reply(r) {
    const next = this.waiting.shift();
    if (next) next(r); else this.polls.push(r);
  }

  count(yol) { return this.requests.filter((r) => r.yol === yol).length; }

  // Answers the held requests.
  release() { for (const answer of this.held.splice(0)) answer(); }

  // Writes the handoff as the main window does, then opens the remote view in browser mode.
  async openView(handoff, { handle = HANDLE, key = handle } = {}) {
    await this.page.goto(ORIGIN + '/bos.html');
    if (handoff !== undefined) {
      await this.page.evaluate(([k, v]) => localStorage.setItem(k, v), ['bz-uzak-' + key,
        typeof handoff === 'string' ? handoff : JSON.stringify(handoff)]);
    }
    await this.page.goto(ORIGIN + '/uzak?o=' + encodeURIComponent(handle));
    await this.page.waitForFunction(() => document.documentElement.dataset.boyandi === '1', null, { timeout: 10000 });
  }

  text(id) { return this.page.evaluate((i) => { const e = document.getElementById(i); return e && !e.closest('[hidden]') ? e.textContent : null; }, id); }
  curtain() { return this.text('perdeMetni'); }
  status() { return this.page.evaluate(() => document.getElementById('durum').textContent); }
  peers() { return this.page.evaluate(() => window.__peers.length); }
  peer(i, fn, arg) { return this.page.evaluate(([n, f, a]) => new Function('pc', 'arg', f)(window.__peers[n], a), [i, fn, arg]); }
  sent(i) { return this.peer(i, 'return pc.channels.giris.sent.slice()'); }
  async close() { await this.context.close(); }
}

function handoff(extra = {}) {
  return { kimlik: '123456789', anahtar: 'teknisyen-anahtari', ice: [], zaman: Date.now(), cihaz: false, ad: '', ...extra };
}

// ---------------------------------------------------------------- the cases
async function badHandoffs(browser) {
  const fresh = handoff();
  const cases = [
    ['no entry', undefined, {}],
    ['unreadable entry', '{kimlik:', {}],
    ['entry without a key', { ...fresh, anahtar: '' }, {}],
    ['entry older than 120 s', { ...fresh, zaman: Date.now() - 121000 }, {}],
    ['entry without a time', (({ zaman, ...rest }) => rest)(fresh), {}],
    ['upper-case handle', fresh, { handle: HANDLE.toUpperCase() }],
    ['15-character handle', fresh, { handle: HANDLE.slice(0, 15) }],
    ['handle with "-"', fresh, { handle: HANDLE.slice(0, 20) + '-' + HANDLE.slice(21) }],
  ];
  for (const [name, entry, options] of cases) {
    const s = await Scene.open(browser);
    await s.openView(entry, options);
    const curtain = await s.curtain();
    const status = await s.status();
    const left = await s.page.evaluate((k) => localStorage.getItem(k), 'bz-uzak-' + (options.handle || HANDLE));
    await s.page.waitForTimeout(0);
    check(`${name}: the curtain asks to connect again, the status reads "Bağlı değil", no request, the entry is gone`,
      curtain === NO_HANDOFF && status === 'Bağlı değil' && s.requests.length === 0 && left === null,
      { curtain, status, requests: s.requests, left });
    await s.close();
  }

  // The same handle a second time finds nothing.
  const s = await Scene.open(browser, { fakePeer: true });
  await s.openView(handoff());
  const first = await until(() => s.count('/oturum/sinyal') === 1, 5000);
  await s.page.goto(ORIGIN + '/uzak?o=' + HANDLE);
  await s.page.waitForFunction(() => document.documentElement.dataset.boyandi === '1');
  check('the same handle opened twice: the first page offers, the second finds no entry',
    first && await s.curtain() === NO_HANDOFF && s.count('/oturum/sinyal') === 1, s.requests.map((r) => r.yol));
  await s.close();
}

async function endStates(browser) {
  const cases = [
    ['sure-doldu', 'Bağlantı süresi doldu.'],
    ['ev-kapatti', 'Karşı taraf bağlantıyı kesti.'],
    ['ev-tanimiyorum', 'Karşı taraf bağlantıyı kesti.'],
    ['ev-reddetti', 'Karşı taraf bağlantı isteğini reddetti.'],
    ['ev-yanitsiz', 'Karşı bilgisayardaki kişi bağlantı isteğine zamanında yanıt vermedi.'],
    ['ev-mesgul', 'Karşı bilgisayar şu anda başka bir bağlantıda olduğu için isteği alamadı. O bağlantı bitince yeniden deneyin.'],
    ['yonetici-kesti', 'Bağlantı Brisundal yönetimi tarafından kesildi.'],
    ['bekliyor', 'Oturum kapandı.'],
    ['bilinmeyen-durum', 'Oturum kapandı.'],
    [undefined, 'Oturum kapandı.'],
  ];
  for (const [durum, text] of cases) {
    const s = await Scene.open(browser, { fakePeer: true });
    await s.openView(handoff());
    await until(() => s.count('/oturum/sinyal') === 1, 5000);
    s.reply({ iletiler: [], durum });
    const ended = await until(async () => (await s.status()) === 'Bağlantı bitti', 5000, 50);
    await s.page.waitForTimeout(300);
    const curtain = await s.curtain();
    const closed = await s.peer(0, 'return pc.closed');
    check(`"durum" ${JSON.stringify(durum)} ends the page with "${text}", closes the connection and does not tell the server`,
      ended && curtain === text && closed && s.count('/oturum/kapat') === 0 &&
      await s.page.evaluate(() => window.__bzKesilebilir()) === false,
      { curtain, closed, requests: s.requests.map((r) => r.yol) });
    await s.close();
  }

  // The session ended before the first offer got there (a busy computer answers at once): the
  // refused offer is not what the technician reads, the session's own end is.
  const s = await Scene.open(browser, { fakePeer: true });
  s.replies['/oturum/sinyal'] = { status: 410, body: { hata: 'Oturum kapandı.' } };
  s.reply({ iletiler: [], durum: 'ev-mesgul' });
  await s.openView(handoff({ cihaz: true, ad: 'Muhasebe' }));
  const busy = 'Karşı bilgisayar şu anda başka bir bağlantıda olduğu için isteği alamadı. O bağlantı bitince yeniden deneyin.';
  const said = await until(async () => (await s.curtain()) === busy, 5000, 50);
  check('an offer refused because the session already ended shows the end\'s text, and the server is not told again',
    said && s.count('/oturum/kapat') === 0, { curtain: await s.curtain(), requests: s.requests.map((r) => r.yol) });
  await s.close();
}

// An answer that arrives while a reconnection waits belongs to the replaced offer: it is ignored,
// and the next answer goes to the new connection.
async function staleAnswer(browser) {
  const s = await Scene.open(browser, { fakePeer: true });
  await s.openView(handoff());
  await until(() => s.count('/oturum/sinyal') === 1, 5000);
  await s.peer(0, 'pc.state("failed")');
  const reconnecting = await s.curtain();
  s.reply({ iletiler: [{ no: 1, ileti: { tur: 'answer', aciklama: { type: 'answer', sdp: 'eski-yanit' } } }], durum: 'bagli' });
  const secondOffer = await until(() => s.count('/oturum/sinyal') === 2, 8000, 50);
  const polled = await until(() => s.requests.filter((r) => r.yol === '/oturum/bekle').length >= 2, 5000, 50);
  s.reply({ iletiler: [{ no: 2, ileti: { tur: 'answer', aciklama: { type: 'answer', sdp: 'yeni-yanit' } } }], durum: 'bagli' });
  const applied = await until(() => s.peer(1, 'return pc.remote && pc.remote.sdp'), 5000, 50);
  const old = await s.peer(0, 'return pc.remote');
  const sons = s.requests.filter((r) => r.yol === '/oturum/bekle').map((r) => r.body.son);
  const offers = s.requests.filter((r) => r.yol === '/oturum/sinyal').map((r) => r.body.ileti.aciklama.sdp);
  check('an answer arriving during a reconnection is ignored; the next one goes to the new connection',
    reconnecting === 'Bağlantı koptu, yeniden bağlanılıyor… (1/8)' && secondOffer && polled &&
    applied === 'yeni-yanit' && old === null && await s.status() === 'Bağlanıyor…' &&
    offers.join() === 'sahte-teklif-0,sahte-teklif-1' && sons.slice(0, 3).join() === '0,1,2',
    { reconnecting, applied, old, sons, offers });
  await s.close();
}

// Eight reconnections since the last "connected" end the page on the ninth failure.
async function failedReconnections(browser) {
  const s = await Scene.open(browser, { fakePeer: true });
  const ice = [{ urls: ['stun:aktarma.ornek.test:3478'] },
    { urls: ['turn:aktarma.ornek.test:3478?transport=udp'], username: 'k', credential: 'p' }];
  await s.openView(handoff({ ice }));
  await until(() => s.count('/oturum/sinyal') === 1, 5000);
  const config = await s.peer(0, 'return pc.config');
  const curtains = [];
  const failNewest = async (n) => {
    const ok = await until(async () => (await s.peers()) === n && s.count('/oturum/sinyal') === n, 8000, 50);
    if (!ok) return false;
    await s.peer(n - 1, 'pc.state("failed")');
    curtains.push(await s.curtain());
    return true;
  };
  let ok = await failNewest(1) && await failNewest(2);
  await until(async () => (await s.peers()) === 3 && s.count('/oturum/sinyal') === 3, 8000, 50);
  await s.peer(2, 'pc.state("connected")');
  const connected = await s.status();
  await s.peer(2, 'pc.state("failed")');
  curtains.push(await s.curtain());
  for (let n = 4; ok && n <= 11; n++) ok = await failNewest(n);
  const ended = await until(async () => (await s.status()) === 'Bağlantı bitti', 5000, 50);
  await until(() => s.count('/oturum/kapat') > 0, 3000, 50);
  const curtain = await s.curtain();
  const results = s.requests.filter((r) => r.yol === '/oturum/sonuc').map((r) => r.body);
  const want = 'Bağlantı kurulamadı. Bu ağ Brisundal aktarma sunucusuna ulaşamıyor (aktarma.ornek.test, kapı 3478 UDP/TCP): şirket güvenlik duvarı engelliyor olabilir.';
  check('the ICE servers of the handoff are the peer connection\'s only configuration',
    JSON.stringify(config) === JSON.stringify({ iceServers: ice }), config);
  check('"connected" resets the count; eight reconnections later the ninth failure ends with "Bağlantı kurulamadı." and the relay reason',
    ok && connected === 'Bağlı' && ended && curtain === want &&
    curtains[0].endsWith('(1/8)') && curtains[1].endsWith('(2/8)') && curtains[2].endsWith('(1/8)') &&
    curtains[9].endsWith('(8/8)') && (await s.peers()) === 11,
    { curtain, curtains, peers: await s.peers() });
  check('the outcome "kurulamadi" (no relay gathered) is reported once, the server is told once',
    results.length === 1 && results[0].sonuc === 'kurulamadi' && results[0].aktarma === false &&
    results[0].anahtar === 'teknisyen-anahtari' && s.count('/oturum/kapat') === 1, { results, kapat: s.count('/oturum/kapat') });
  await s.close();
}

// Everything the server and the host say that the view shows is text, never markup.
async function injection(browser) {
  const s = await Scene.open(browser, { fakePeer: true });
  s.replies['/oturum/sinyal'] = { status: 500, body: { hata: XSS } };
  await s.openView(handoff({ cihaz: true, ad: XSS, kimlik: XSS }));
  // The curtain and the close to the server follow the error one after the other: on a loaded
  // machine either may come seconds later, so both are awaited.
  const ended = await until(async () => (await s.curtain()) === XSS, 20000, 50);
  const closed = await until(() => s.count('/oturum/kapat') >= 1, 20000, 50);
  const title = await s.page.evaluate(() => [document.getElementById('baslik').textContent, document.title]);
  check('a server error and a computer name full of markup show as text',
    ended && closed && title[0] === XSS && title[1] === XSS && s.count('/oturum/kapat') === 1,
    { ended, title, curtain: await s.curtain(), kapat: s.count('/oturum/kapat') });

  // The host's messages: version, cursor shape and permissions.
  const t = await Scene.open(browser, { fakePeer: true });
  await t.openView(handoff({ ad: XSS }));
  await until(() => t.count('/oturum/sinyal') === 1, 5000);
  await t.peer(0, 'pc.state("connected")');
  for (const m of [{ t: 'bilgi', surum: XSS, android: true }, { t: 'imlec', x: 0.5, y: 0.5, g: true, s: XSS },
    { t: 'izinler', giris: false, pano: XSS }, { t: 'sohbet', m: XSS }, { t: XSS }]) {
    await t.peer(0, 'pc.hostSays(arg)', JSON.stringify(m));
  }
  await t.page.waitForTimeout(500);
  const cursor = await t.page.evaluate(() => document.getElementById('video').style.cursor);
  for (const scene of [s, t]) {
    const found = await scene.page.evaluate(() => ({ xss: window.__xss, images: document.querySelectorAll('img').length }));
    check('no markup from outside ran or was inserted', found.xss === undefined && found.images === 0 && scene.errors.length === 0,
      { ...found, errors: scene.errors });
  }
  check('a cursor shape that is no CSS cursor name is not applied', cursor === '', cursor);
  await s.close();
  await t.close();
}

// Input on the video: the horizontal-only wheel sends nothing; the messages' exact form.
async function inputMessages(browser) {
  const s = await Scene.open(browser, { fakePeer: true, viewport: { width: 1000, height: 700 } });
  await s.openView(handoff());
  await until(() => s.count('/oturum/sinyal') === 1, 5000);
  await s.peer(0, 'pc.state("connected")');
  const box = await s.page.evaluate(() => { const r = document.getElementById('video').getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; });
  // No picture yet: 16:9 is assumed, so the point at the middle maps to 0.5, 0.5.
  await s.page.mouse.move(box.x + box.w / 2, box.y + box.h / 2);
  const start = (await s.sent(0)).length;
  await s.page.mouse.wheel(120, 0);
  await s.page.mouse.wheel(0, 120);
  await s.page.mouse.wheel(0, -3);
  await s.page.mouse.wheel(40, -120);
  await until(async () => (await s.sent(0)).length >= start + 3, 3000, 50);
  await s.page.waitForTimeout(200);
  const wheel = (await s.sent(0)).slice(start);
  check('wheel: a horizontal-only event sends nothing; down gives dy -1, up dy 1 whatever the size',
    JSON.stringify(wheel) === JSON.stringify(['{"t":"teker","dy":-1}', '{"t":"teker","dy":1}', '{"t":"teker","dy":1}']), wheel);

  const mark = (await s.sent(0)).length;
  await s.page.mouse.click(box.x + box.w / 2, box.y + box.h / 2, { button: 'right' });
  await s.page.keyboard.press('KeyQ');
  await s.page.evaluate(() => window.dispatchEvent(new Event('blur')));
  await until(async () => (await s.sent(0)).length >= mark + 12, 3000, 50);
  // The click's own move may repeat the pointer position already sent.
  const sent = (await s.sent(0)).slice(mark).filter((m, i, all) => i === 0 || m !== all[i - 1]);
  const pointer = /^\{"t":"fare","x":([0-9.]+),"y":([0-9.]+)\}$/.exec(sent[0] || '');
  const centred = pointer && Math.abs(pointer[1] - 0.5) < 0.005 && Math.abs(pointer[2] - 0.5) < 0.005;
  const want = ['{"t":"dugme","b":2,"d":true}', '{"t":"dugme","b":2,"d":false}',
    '{"t":"tus","k":"KeyQ","d":true}', '{"t":"tus","k":"KeyQ","d":false}',
    ...['ShiftLeft', 'ShiftRight', 'ControlLeft', 'ControlRight', 'AltLeft', 'AltRight', 'MetaLeft'].map((k) => `{"t":"tus","k":"${k}","d":false}`)];
  check('a right click, a key and a lost focus go out as "fare", "dugme" and "tus" with "t" first and no blanks',
    centred && JSON.stringify(sent.slice(1)) === JSON.stringify(want), sent);

  // The host's cursor: its shape when it is a CSS cursor name, and a marker only where the host's
  // pointer is away from ours (the person there moved their mouse).
  const cursorAfter = async (m) => {
    await s.peer(0, 'pc.hostSays(arg)', JSON.stringify(m));
    return s.page.evaluate(() => [document.getElementById('video').style.cursor, !document.getElementById('uzakImlec').hidden]);
  };
  const cursors = [
    await cursorAfter({ t: 'imlec', x: 0.505, y: 0.495, g: true, s: 'pointer' }),
    await cursorAfter({ t: 'imlec', x: 0.8, y: 0.2, g: true, s: 'Text' }),
    await cursorAfter({ t: 'imlec', x: 0.8, y: 0.2, g: false, s: 'abcdefghijklmnopq' }),
    await cursorAfter({ t: 'imlec', x: 0.5, y: 0.52, g: true, s: 'not-allowed' }),
  ];
  check('host cursor: a lower-case name of 4 to 16 characters is applied; the marker shows only when visible and away from our pointer',
    JSON.stringify(cursors) === JSON.stringify([['pointer', false], ['pointer', true], ['pointer', false], ['not-allowed', true]]), cursors);

  // Browser mode: Ctrl+V sends the pasted text first, then V; the V release is swallowed.
  await s.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: ORIGIN });
  await s.page.evaluate(() => navigator.clipboard.writeText('yapıştırılan ğ'));
  await s.page.mouse.click(box.x + box.w / 2, box.y + box.h / 2);
  const pasteMark = (await s.sent(0)).length;
  await s.page.keyboard.down('Control');
  await s.page.keyboard.press('KeyV');
  await s.page.keyboard.up('Control');
  await until(async () => (await s.sent(0)).length >= pasteMark + 5, 3000, 50);
  await s.page.waitForTimeout(400);
  const pasted = (await s.sent(0)).slice(pasteMark);
  check('browser mode: Ctrl+V sends the pasted text as "pano", then V down and up, with Ctrl held around it',
    JSON.stringify(pasted) === JSON.stringify(['{"t":"tus","k":"ControlLeft","d":true}', '{"t":"pano","m":"yapıştırılan ğ"}',
      '{"t":"tus","k":"KeyV","d":true}', '{"t":"tus","k":"KeyV","d":false}', '{"t":"tus","k":"ControlLeft","d":false}']), pasted);

  // The host turns input off: nothing of it is sent; "ses" still goes.
  await s.peer(0, 'pc.hostSays(arg)', '{"giris":false,"pano":true,"t":"izinler"}');
  const before = (await s.sent(0)).length;
  await s.page.mouse.click(box.x + 10, box.y + 10);
  await s.page.keyboard.press('KeyW');
  await s.page.waitForTimeout(300);
  const indicator = await s.text('kisit');
  const notice = await s.page.evaluate(() => document.getElementById('bildirimler').textContent);
  check('with the host\'s input off nothing is sent and the indicator and notice say so',
    (await s.sent(0)).length === before && indicator === '🔒 Yalnız izleme' &&
    notice.includes('🔒 Karşıdaki kişi fare ve klavyesini kapattı: yalnız izleyebilirsiniz.'), { indicator, notice, sent: (await s.sent(0)).slice(before) });
  await s.close();
}

// Hiding the page keeps the connection; leaving it ends the connection and tells the server once.
// The browser's request interception may drop what a page sends while it is being left, so here
// a plain local server serves the page (browser mode over HTTP on 127.0.0.1) and its API.
async function hiddenKeepsLeavingEnds(browser) {
  const seen = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (req.method === 'GET') {
      const name = url.pathname === '/uzak' ? 'uzak.html' : url.pathname.slice(1);
      const file = path.join(UI, name);
      if (name === 'bos.html' || !/^[a-z]+\.(html|js|css)$/.test(name) || !fs.existsSync(file)) {
        res.writeHead(200, { 'content-type': TYPES.html });
        res.end('<!doctype html><title>boş</title>');
        return;
      }
      res.writeHead(200, { 'content-type': TYPES[name.split('.').pop()] });
      res.end(fs.readFileSync(file));
      return;
    }
    let body = '';
    req.on('data', (c) => { body += c; });
    req.on('end', () => {
      let parsed = null;
      try { parsed = JSON.parse(body); } catch { parsed = null; }
      seen.push({ yol: url.pathname.replace(/^\/api/, ''), body: parsed });
      // The long-poll is held until the page goes; the other calls are answered at once.
      if (url.pathname === '/api/oturum/bekle') return;
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end('{}');
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const origin = `http://127.0.0.1:${server.address().port}`;
  const count = (yol) => seen.filter((r) => r.yol === yol).length;
  const context = await browser.newContext();
  await context.addInitScript(FAKE_PEER);
  const page = await context.newPage();
  await page.goto(origin + '/bos.html');
  await page.evaluate((v) => localStorage.setItem('bz-uzak-' + v[0], v[1]), [HANDLE, JSON.stringify(handoff())]);
  await page.goto(origin + '/uzak?o=' + HANDLE);
  const offered = await until(() => count('/oturum/sinyal') === 1 && count('/oturum/bekle') === 1, 5000, 50);
  await page.evaluate(() => window.__peers[0].state('connected'));
  await page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await page.waitForTimeout(300);
  const live = await page.evaluate(() => window.__bzKesilebilir());
  const closed = await page.evaluate(() => window.__peers[0].closed);
  check('a hidden page keeps its connection and tells the server nothing',
    offered && live === true && closed === false && count('/oturum/kapat') === 0, { live, closed, seen });
  await page.goto(origin + '/bos.html');
  const told = await until(() => count('/oturum/kapat') > 0, 5000, 50);
  await new Promise((r) => setTimeout(r, 300));
  const body = seen.find((r) => r.yol === '/oturum/kapat');
  check('leaving the page sends "/oturum/kapat" exactly once, with the key',
    told && count('/oturum/kapat') === 1 && body.body.anahtar === 'teknisyen-anahtari', seen.map((r) => r.yol));
  await context.close();
  server.closeAllConnections();
  server.close();
}

// Taps a toolbar menu and one of its items, and waits until the menu has closed again.
async function tapItem(page, menu, item) {
  await page.tap(`[data-menu="${menu}"]`);
  await page.tap(item);
  await page.waitForSelector('#' + menu, { state: 'hidden' });
}

// A touch device: the finger works like a touch pad ("fare" mode) or under the picture
// ("dogrudan"), with long press, two-finger taps, zoom and the on-screen keyboard.
async function touchInput(browser) {
  const s = await Scene.open(browser, { fakePeer: true, viewport: { width: 800, height: 600 }, touch: true });
  await s.openView(handoff());
  await until(() => s.count('/oturum/sinyal') === 1, 5000);
  await s.peer(0, 'pc.state("connected")');
  const layout = await s.page.evaluate(() => ({
    coarse: document.body.classList.contains('dokunmatik'),
    guide: !document.getElementById('rehber').hidden,
    menu: !document.getElementById('grupDokunma').hidden,
  }));
  check('a touch device gets the touch menu and, at the first connection, the gesture guide',
    layout.coarse && layout.guide && layout.menu, layout);
  await s.page.tap('#rehberTamam');
  const cdp = await s.context.newCDPSession(s.page);
  const touch = (type, points) => cdp.send('Input.dispatchTouchEvent',
    { type, touchPoints: points.map(([x, y], id) => ({ x, y, id })) });
  const pause = (ms) => s.page.waitForTimeout(ms);
  const pic = await s.page.evaluate(() => {
    const r = document.getElementById('video').getBoundingClientRect();
    const sc = Math.min(r.width / 16, r.height / 9);
    return { cx: r.x + r.width / 2, cy: r.y + r.height / 2, w: 16 * sc, h: 9 * sc };
  });
  const since = async (from) => (await s.sent(0)).slice(from);
  const parse = (list) => list.map((m) => JSON.parse(m));
  const clickAt = (list, b) => {
    const m = parse(list);
    const i = m.findIndex((x) => x.t === 'dugme' && x.b === b && x.d === true);
    return i > 0 && m[i - 1].t === 'fare' && m[i + 1] && m[i + 1].t === 'dugme' && m[i + 1].d === false ? m[i - 1] : null;
  };
  const close = (p, x, y) => p && Math.abs(p.x - x) < 0.005 && Math.abs(p.y - y) < 0.005;

  // "fare" mode: a tap clicks where the pointer is, not under the finger.
  let mark = (await s.sent(0)).length;
  await touch('touchStart', [[pic.cx - 200, pic.cy + 100]]);
  await touch('touchEnd', []);
  await pause(350);
  const tap = clickAt(await since(mark), 0);
  check('"fare" mode: a tap clicks at the pointer (0.5, 0.5), wherever the finger is', close(tap, 0.5, 0.5), await since(mark));

  // A slide moves the pointer by 1.6 times the finger's way; the next tap clicks there.
  mark = (await s.sent(0)).length;
  await touch('touchStart', [[pic.cx, pic.cy]]);
  for (let i = 1; i <= 5; i++) { await touch('touchMove', [[pic.cx + 20 * i, pic.cy]]); await pause(20); }
  await touch('touchEnd', []);
  const slid = await since(mark);
  await touch('touchStart', [[pic.cx, pic.cy]]);
  await touch('touchEnd', []);
  await pause(350);
  const moved = clickAt((await since(mark)).slice(slid.length), 0);
  const wantX = 0.5 + (100 * 1.6) / pic.w;
  check('a one-finger slide moves the pointer by 1.6 times the movement and clicks nothing',
    close(moved, wantX, 0.5) && !parse(slid).some((m) => m.t === 'dugme'), { slid, moved, wantX });

  // Long press: right click at the pointer.
  mark = (await s.sent(0)).length;
  await touch('touchStart', [[pic.cx, pic.cy]]);
  await pause(700);
  await touch('touchEnd', []);
  await pause(100);
  const held = await since(mark);
  check('a long press right-clicks at the pointer and no left click follows',
    close(clickAt(held, 2), wantX, 0.5) && !parse(held).some((m) => m.t === 'dugme' && m.b === 0), held);

  // Two-finger taps: quick gives a right click, slow nothing.
  await pause(350);
  mark = (await s.sent(0)).length;
  await touch('touchStart', [[pic.cx - 40, pic.cy], [pic.cx + 40, pic.cy]]);
  await touch('touchEnd', []);
  await pause(100);
  const quick = await since(mark);
  mark = (await s.sent(0)).length;
  await touch('touchStart', [[pic.cx - 40, pic.cy], [pic.cx + 40, pic.cy]]);
  await pause(400);
  await touch('touchEnd', []);
  await pause(100);
  const slow = await since(mark);
  check('a quick two-finger tap right-clicks; one held 400 ms sends nothing',
    clickAt(quick, 2) && slow.length === 0, { quick, slow });

  // Two fingers moving down scroll: one notch per 30 px, dy 1.
  mark = (await s.sent(0)).length;
  await touch('touchStart', [[pic.cx - 40, pic.cy - 60], [pic.cx + 40, pic.cy - 60]]);
  for (let i = 1; i <= 4; i++) { await touch('touchMove', [[pic.cx - 40, pic.cy - 60 + 20 * i], [pic.cx + 40, pic.cy - 60 + 20 * i]]); await pause(20); }
  await touch('touchEnd', []);
  await pause(100);
  const scrolled = await since(mark);
  check('two fingers moved 80 px down send two wheel notches up the page (dy 1)',
    JSON.stringify(scrolled) === JSON.stringify(['{"t":"teker","dy":1}', '{"t":"teker","dy":1}']), scrolled);

  // Direct mode, zoomed to 3: a tap goes to the point under the finger.
  await tapItem(s.page, 'menuDokunma', '#dokunmaKipi');
  await touch('touchStart', [[pic.cx - 50, pic.cy], [pic.cx + 50, pic.cy]]);
  for (let i = 1; i <= 10; i++) { await touch('touchMove', [[pic.cx - 50 - 10 * i, pic.cy], [pic.cx + 50 + 10 * i, pic.cy]]); await pause(20); }
  await touch('touchEnd', []);
  const transform = await s.page.evaluate(() => document.getElementById('video').style.transform);
  await pause(350);
  mark = (await s.sent(0)).length;
  await touch('touchStart', [[pic.cx + 60, pic.cy - 30]]);
  await touch('touchEnd', []);
  await pause(100);
  const zoomed = clickAt(await since(mark), 0);
  check('"Dokunma: Doğrudan" at zoom 3: a tap clicks under the finger, not at the unzoomed place',
    /scale\(3\)$/.test(transform) && close(zoomed, 0.5 + 60 / (3 * pic.w), 0.5 - 30 / (3 * pic.h)),
    { transform, zoomed, want: [0.5 + 60 / (3 * pic.w), 0.5 - 30 / (3 * pic.h)] });

  // The on-screen keyboard: nothing while view-only; then text goes as "pano" and Ctrl+V, and a
  // change of the typed text is corrected with Backspace.
  await tapItem(s.page, 'menuEylemler', '#yalnizIzle');
  await tapItem(s.page, 'menuDokunma', '#klavyeAc');
  mark = (await s.sent(0)).length;
  await s.page.fill('#klavyeMetni', 'gizli');
  await pause(300);
  await s.page.tap('#klavyeSas');
  await s.page.tap('[data-tus="F5"]');
  const viewOnly = await since(mark);
  await tapItem(s.page, 'menuEylemler', '#yalnizIzle');
  await s.page.fill('#klavyeMetni', '');
  await pause(300);
  mark = (await s.sent(0)).length;
  await s.page.fill('#klavyeMetni', 'ab');
  await pause(300);
  await s.page.fill('#klavyeMetni', 'aç');
  await pause(300);
  await s.page.tap('[data-degistirici="AltLeft"]');
  await s.page.tap('[data-tus="F4"]');
  await s.page.tap('#klavyeSas');
  const typed = await since(mark);
  const ctrlV = ['{"t":"tus","k":"ControlLeft","d":true}', '{"t":"tus","k":"KeyV","d":true}',
    '{"t":"tus","k":"KeyV","d":false}', '{"t":"tus","k":"ControlLeft","d":false}'];
  const want = ['{"t":"pano","m":"ab"}', ...ctrlV,
    '{"t":"tus","k":"Backspace","d":true}', '{"t":"tus","k":"Backspace","d":false}', '{"t":"pano","m":"ç"}', ...ctrlV,
    '{"t":"tus","k":"AltLeft","d":true}', '{"t":"tus","k":"F4","d":true}', '{"t":"tus","k":"F4","d":false}',
    '{"t":"tus","k":"AltLeft","d":false}', '{"t":"sas"}'];
  // The host turned no clipboard off, so "pano" goes; view-only drops the keys and "sas" alike.
  check('view-only: the on-screen keyboard and its Ctrl+Alt+Del send nothing',
    viewOnly.length === 0, viewOnly);
  check('the on-screen keyboard pastes typed text, corrects it with Backspace, and sends one-shot modifiers and Ctrl+Alt+Del',
    JSON.stringify(typed) === JSON.stringify(want), typed);
  await s.close();
}

// ---------------------------------------------------------------- the tab window
const FRAME_STUB = `<!doctype html><html><body><button id="kes">kes</button><main id="sahne" tabindex="0"></main><script>
window.__canli = !location.hash.includes('olu');
window.__bzKesilebilir = () => window.__canli;
document.getElementById('kes').addEventListener('click', () => { parent.__kesilen = (parent.__kesilen || []).concat(location.hash); });
</script></body></html>`;

function tabScript(handle, title) {
  const out = execFileSync(path.join(build, 'tests/e2e/bz-tab-script'), [handle, title]);
  return JSON.parse(out.toString());
}

async function tabWindow(browser) {
  const h1 = 'a'.repeat(32), h2 = 'b'.repeat(32), h3 = 'c'.repeat(32), h4 = 'd'.repeat(32);
  const long = 'Ç'.repeat(80);
  const first = tabScript(h1, 'PC "bir" \\ ' + XSS);
  const s = await Scene.open(browser);
  s.stubs = { 'uzak.html': FRAME_STUB };
  // The program's bridge, recording the calls of the tab page.
  await s.context.addInitScript(() => {
    if (window.top !== window) return;
    window.__cagrilar = [];
    window.__bz = Object.freeze({ invoke: (cmd, args) => { window.__cagrilar.push([cmd, args]); return Promise.resolve(null); } });
  });
  await s.context.addInitScript({ content: first.baslangic });
  // A pair queued while the page is still loading (before its script defined __bzSekmeEkle).
  await s.context.addInitScript({ content: `if (window.top === window && location.pathname === '/sekmeler.html') { ${tabScript(h2, '').kuyruk} }` });
  await s.page.goto(ORIGIN + '/sekmeler.html');
  await s.page.waitForFunction(() => document.documentElement.dataset.boyandi === '1', null, { timeout: 10000 });
  const state = () => s.page.evaluate(() => ({
    tabs: [...document.querySelectorAll('.sekme')].map((b) => [b.querySelector('.ad').textContent, b.classList.contains('etkin')]),
    frames: [...document.querySelectorAll('iframe')].map((f) => new URL(f.src).hash),
    hiddenFrames: [...document.querySelectorAll('iframe')].map((f) => getComputedStyle(f).visibility),
    strip: !document.getElementById('serit').hidden,
    title: document.title,
    calls: window.__cagrilar.slice(),
  }));
  let st = await state();
  check('a pair set before the page started and one queued while it loaded become one tab each; the newest is active',
    JSON.stringify(st.frames) === JSON.stringify([`#o=${h1}&s=s1`, `#o=${h2}&s=s2`]) &&
    st.tabs[0][0] === 'PC "bir" \\ ' + XSS && st.tabs[1][0] === 'Uzak bilgisayar' && st.tabs[1][1] &&
    st.strip && st.title === 'Uzak bilgisayar (+1)' && st.hiddenFrames.join() === 'hidden,visible', st);

  await s.page.evaluate(tabScript(h3, long).kuyruk);
  await s.page.evaluate(tabScript('ABCDEF0123456789ABCDEF', 'büyük harf').kuyruk);
  await s.page.evaluate(tabScript(h3, 'iki kez').kuyruk.replace('.push(', '.push([1, 2], '));
  st = await state();
  check('a pair queued later becomes a tab at once; an 80-character title is cut to 60; upper-case and odd pairs make no tab',
    st.frames.length === 4 && st.frames[2] === `#o=${h3}&s=s3` && st.frames[3] === `#o=${h3}&s=s4` &&
    st.tabs[2][0] === 'Ç'.repeat(60) && st.title === 'iki kez (+3)', st);

  // Closing: a live frame's "Bağlantıyı kes" is pressed and the tab goes after 4 s at the latest;
  // an ended frame's tab goes at once.
  await s.page.evaluate(() => { document.querySelectorAll('iframe')[1].contentWindow.__canli = false; });
  await s.page.click('.sekme:nth-child(2) .kapat');
  st = await state();
  check('closing an ended tab removes it at once and tells the program its tab number',
    st.frames.length === 3 && JSON.stringify(st.calls.at(-1)) === JSON.stringify(['uzak_kapat', { sekme: 's2' }]), st);
  const t0 = Date.now();
  await s.page.click('.sekme:nth-child(1) .kapat');
  await s.page.click('.sekme:nth-child(1) .kapat');
  const pressed = await s.page.evaluate(() => window.__kesilen);
  const gone = await until(async () => (await state()).frames.length === 2, 6000, 50);
  const waited = Date.now() - t0;
  st = await state();
  check('closing a live tab presses its "Bağlantıyı kes" once and removes the tab about 4 s later',
    JSON.stringify(pressed) === JSON.stringify([`#o=${h1}&s=s1`]) && gone && waited >= 3500 &&
    JSON.stringify(st.calls.at(-1)) === JSON.stringify(['uzak_kapat', { sekme: 's1' }]), { pressed, waited, st });

  const taken = await s.page.evaluate(tabScript(h4, 'dördüncü').kuyruk);
  st = await state();
  check('after closing s1 and s2 the next tab is s5; the tabs are s3, s4, s5; the program hears it was taken',
    JSON.stringify(st.frames.map((f) => f.split('&s=')[1])) === JSON.stringify(['s3', 's4', 's5']) &&
    st.title === 'dördüncü (+2)' && taken === true, { st, taken });

  // The frames' container calls.
  await s.page.evaluate(() => {
    const k = window.__bzSekme;
    k.rozet('s3', 100); k.rozet('s4', 7); k.rozet('s5', 0);
    k.durum('s3', 'Bağlı'); k.durum('s4', 'Bağlantı bitti'); k.durum('s5', 'Bağlı değil');
    k.baslik('s5', 'yeni ad'); k.baslik('s4', ''); k.baslik('s9', 'yok');
  });
  const look = await s.page.evaluate(() => [...document.querySelectorAll('.sekme')].map((b) => ({
    ad: b.querySelector('.ad').textContent, rozet: b.querySelector('.rozet').hidden ? null : b.querySelector('.rozet').textContent,
    nokta: b.querySelector('.nokta').className })));
  check('badges show n or "99+" and hide at 0; dots follow "Bağlı", "bitti" and "değil"; a new title is taken, an empty one not',
    JSON.stringify(look) === JSON.stringify([
      { ad: 'Ç'.repeat(60), rozet: '99+', nokta: 'nokta bagli' },
      { ad: 'iki kez', rozet: '7', nokta: 'nokta bitti' },
      { ad: 'yeni ad', rozet: null, nokta: 'nokta bitti' }]) && (await state()).title === 'yeni ad (+2)', look);

  // The frame closes itself through the container; the last tab closes the window.
  for (const no of ['s3', 's4']) await s.page.evaluate((n) => window.__bzSekme.kapat(n), no);
  st = await state();
  check('with one tab left the strip hides and the title is that tab\'s alone', !st.strip && st.title === 'yeni ad', st);
  await s.page.evaluate(() => window.__bzSekme.kapat('s5'));
  st = await state();
  check('closing the last tab calls "uzak_kapat" without a tab number; the title reads "Uzak ekran"',
    st.frames.length === 0 && JSON.stringify(st.calls.at(-1)) === JSON.stringify(['uzak_kapat', {}]) && st.title === 'Uzak ekran', st);
  // The window is closing now: a pair handed over in this moment is refused, so that the program
  // opens it in another window instead of losing it with this one.
  const late = await s.page.evaluate(tabScript(h1, 'geç kalan').kuyruk);
  st = await state();
  check('a closing window refuses a new tab (the script answers false) and makes no frame for it',
    late === false && st.frames.length === 0 && st.tabs.length === 0, { late, st });
  const found = await s.page.evaluate(() => ({ xss: window.__xss, images: document.querySelectorAll('img').length }));
  check('tab titles full of markup stay text', found.xss === undefined && found.images === 0, found);
  await s.close();
}

// The session tools' own rules: a long stroke goes out in "ciz" messages of at most 400 numbers
// with one id and without the points off the picture; "● Kaydet" pressed twice asks once; one
// screen shows no screen buttons; a stored "hiz" goes out when "bilgi" offers the mode switch,
// "dengeli" never unasked.
async function sessionTools(browser) {
  const open = async (kip) => {
    const s = await Scene.open(browser, { fakePeer: true });
    await s.page.goto(ORIGIN + '/bos.html');
    await s.page.evaluate((k) => localStorage.setItem('bz-kip', k), kip);
    await s.openView(handoff());
    await until(() => s.count('/oturum/sinyal') === 1, 5000);
    await s.peer(0, 'pc.state("connected")');
    await s.peer(0, 'pc.hostSays(arg)', JSON.stringify({ t: 'bilgi', kip: true, ciz: true, kayit: true }));
    return s;
  };
  const typed = async (s, t) => (await s.sent(0)).map((m) => JSON.parse(m)).filter((m) => m.t === t);

  const d = await open('dengeli');
  const s = await open('hiz');
  await until(async () => (await typed(s, 'kip')).length === 1, 3000, 50);
  check('a stored "hiz" is sent when "bilgi" offers the mode switch; "dengeli" is never sent unasked',
    JSON.stringify(await typed(s, 'kip')) === '[{"t":"kip","k":"hiz"}]' && (await typed(d, 'kip')).length === 0);

  await s.peer(0, 'pc.hostSays(arg)', JSON.stringify({ t: 'ekranlar', liste: [{ i: 0, ad: 'A', gen: 1920, yuk: 1080, birincil: true }], secili: 0, tumu: true }));
  const single = await s.page.evaluate(() => [document.getElementById('ekranDugmeleri').hidden, document.querySelectorAll('#ekranDugmeleri button').length]);
  check('with a single screen no screen buttons show', single[0] === true && single[1] === 0, single);

  await s.page.evaluate(() => { const b = document.getElementById('kayitDugme'); b.click(); b.click(); });
  await s.page.waitForTimeout(200);
  check('pressing "● Kaydet" twice quickly sends one {"t":"kayit","acik":true}',
    JSON.stringify(await typed(s, 'kayit')) === '[{"t":"kayit","acik":true}]' &&
    (await s.page.evaluate(() => document.getElementById('kayitDugme').textContent)) === 'Kayıt başlıyor…', await typed(s, 'kayit'));

  // One stroke of 300 points in one go (so one flush), 20 of them left of the picture.
  await s.page.click('[data-menu="menuIletisim"]');
  await s.page.click('#cizDugme');
  const drawn = await s.page.evaluate(() => {
    const v = document.getElementById('video').getBoundingClientRect();
    const sc = Math.min(v.width / 16, v.height / 9);
    const w = 16 * sc, hh = 9 * sc, left = v.left + (v.width - w) / 2, top = v.top + (v.height - hh) / 2;
    const canvas = document.getElementById('cizimTuvali');
    const at = (type, x, y) => canvas.dispatchEvent(new PointerEvent(type, { clientX: x, clientY: y, pointerId: 7, bubbles: true, button: 0 }));
    at('pointerdown', left - 30, top + hh / 2);
    for (let i = 1; i < 300; i++) at('pointermove', i < 20 ? left - 30 + i : left + (i / 300) * w, top + hh / 2);
    at('pointerup', left + w / 2, top + hh / 2);
    return true;
  });
  const strokes = drawn && await until(async () => {
    const m = await typed(s, 'ciz');
    return m.reduce((n, x) => n + x.p.length, 0) >= 2 * 280 ? m : null;
  }, 3000, 50);
  const numbers = strokes ? strokes.flatMap((m) => m.p) : [];
  check('a long stroke goes out as several "ciz" messages with one id and colour, none over 400 numbers, without the points off the picture',
    strokes && strokes.length === 2 && strokes.every((m) => m.id === 1 && m.r === 0 && m.p.length <= 400 && m.p.length % 2 === 0) &&
    numbers.length === 2 * 280 && numbers.every((v) => v >= 0 && v <= 1 && Math.abs(Math.round(v * 10000) - v * 10000) < 1e-6) &&
    Object.keys(strokes[0])[0] === 't', strokes && strokes.map((m) => [m.id, m.r, m.p.length]));
  check('the session tools raised no script error', s.errors.length === 0 && d.errors.length === 0, [...s.errors, ...d.errors]);
  await s.close();
  await d.close();
}

// "Bağlantıyı kes" closes the window only once the server has answered "/oturum/kapat": a frame
// removed with the request on its way may lose it, and the host would be left to notice the
// loss itself. With no answer the window closes after 3500 ms.
async function disconnectWaitsForTheServer(browser) {
  for (const answered of [true, false]) {
    const s = await Scene.open(browser, { fakePeer: true });
    s.holding.add('/oturum/kapat');
    await s.openView(handoff());
    await until(() => s.count('/oturum/sinyal') === 1, 5000);
    await s.peer(0, "pc.state('connected')");
    await s.page.evaluate(() => {
      window.close = () => { window.__kapandi = performance.now() - window.__kesildi; };
      window.__kesildi = performance.now();
      document.getElementById('kes').click();
    });
    const told = await until(() => s.count('/oturum/kapat') === 1, 5000, 50);
    const closedAt = () => s.page.evaluate(() => window.__kapandi);
    if (answered) {
      await s.page.waitForTimeout(1500);
      const early = await closedAt();
      s.release();
      const after = await until(closedAt, 5000, 50);
      check('"Bağlantıyı kes" keeps the window until the server answers "/oturum/kapat", then closes it',
        told && early === undefined && after >= 1500, { told, early, after });
    } else {
      const after = await until(closedAt, 8000, 50);
      check('"Bağlantıyı kes" with the server silent closes the window after 3500 ms',
        told && after >= 3500, { told, after });
    }
    await s.close();
  }
}

// What the header and the picture say as the link weakens, comes back and ends: the loss shows on
// the picture at once, no colour of an earlier measurement stays, and an ended view offers no tool
// that would speak to the host.
async function linkStates(browser) {
  const s = await Scene.open(browser, { fakePeer: true });
  await s.openView(handoff());
  await until(() => s.count('/oturum/sinyal') === 1, 5000);
  // A direct pair with a 30 ms round trip: the next measurement paints the green dot. Packets
  // arrive between two measurements while pc.flow is true.
  await s.peer(0, `pc.flow = true; let n = 100;
    pc.getStats = async () => { if (pc.flow) n += 50; return new Map([
    ['t', { type: 'transport', selectedCandidatePairId: 'c' }],
    ['c', { type: 'candidate-pair', state: 'succeeded', nominated: true, localCandidateId: 'l', remoteCandidateId: 'r', currentRoundTripTime: 0.03 }],
    ['l', { type: 'local-candidate', candidateType: 'host' }], ['r', { type: 'remote-candidate', candidateType: 'host' }],
    ['v', { type: 'inbound-rtp', kind: 'video', framesPerSecond: 30, packetsReceived: n, packetsLost: 0, bytesReceived: 1000 * n }]]); };
    pc.state('connected');`);
  const look = () => s.page.evaluate(() => ({
    status: document.getElementById('durum').textContent,
    dot: document.getElementById('nokta').className,
    line: document.getElementById('olcum').textContent,
    banner: document.getElementById('kopukluk').hidden ? null : document.getElementById('kopukluk').textContent,
  }));
  const green = await until(async () => { const l = await look(); return l.dot === 'nokta iyi' ? l : null; }, 5000, 100);
  // The packets stop while the browser still says "connected": the next measurement says so.
  await s.peer(0, 'pc.flow = false');
  const stalled = await until(async () => { const l = await look(); return l.banner ? l : null; }, 6000, 100);
  await s.peer(0, 'pc.flow = true');
  const flowing = await until(async () => { const l = await look(); return l.banner === null && l.dot === 'nokta iyi' ? l : null; }, 6000, 100);
  check('packets that stop arriving show on the picture before the browser reports the loss, and the warning goes when they come back',
    green && stalled && stalled.status === 'Bağlantı zayıf…' && stalled.dot === 'nokta zayif' && stalled.line === '' &&
    stalled.banner.startsWith('Görüntü gelmiyor') && flowing && flowing.status === 'Bağlı', { green, stalled, flowing });
  await s.peer(0, "pc.state('disconnected')");
  const weak = await look();
  await s.page.screenshot({ path: path.join(artefactDir(build, 'e2e'), 'uzak-zayif.png') });
  await s.page.waitForTimeout(2500);  // one more measurement with the old pair still in the statistics
  const weakLater = await look();
  check('"disconnected" shows the loss on the picture at once, the dot turns red and the old measurement goes',
    green && weak.status === 'Bağlantı zayıf…' && weak.banner && weak.banner.startsWith('Bağlantı zayıfladı') &&
    weak.dot === 'nokta zayif' && weak.line === '' && weakLater.dot === 'nokta zayif' && weakLater.line === '',
    { green, weak, weakLater });
  await s.peer(0, "pc.state('connected')");
  const back = await until(async () => { const l = await look(); return l.dot === 'nokta iyi' && l.banner === null ? l : null; }, 5000, 100);
  check('"connected" again takes the warning off the picture and measures again', Boolean(back && back.status === 'Bağlı'), back);

  // Opened before the end: the system information panel; the end comes from the server.
  await s.peer(0, 'pc.hostSays(arg)', JSON.stringify({ t: 'bilgi', gezgin: true, sistem: true, surec: true }));
  await until(() => s.page.evaluate(() => !document.getElementById('sistemAc').hidden), 3000, 50);
  s.reply({ iletiler: [], durum: 'ev-kapatti' });
  await until(async () => (await s.status()) === 'Bağlantı bitti', 5000, 50);
  await s.page.waitForTimeout(2500);
  const ended = await look();
  const tools = await s.page.evaluate(() => Object.fromEntries(['sistemAc', 'surecAc', 'dosyaGonder', 'sohbetDugme',
    'yalnizIzle', 'pencereKapat', 'tamEkran'].map((id) => [id, document.getElementById(id).disabled])));
  await s.page.click('#sistemAc', { force: true });
  const reopened = await s.page.evaluate(() => !document.getElementById('sistemPanel').hidden);
  await s.page.screenshot({ path: path.join(artefactDir(build, 'e2e'), 'uzak-bitti.png') });
  check('the ended view: grey dot, no measurement line, no warning, host tools disabled, "Pencereyi kapat" and the view tools left',
    ended.dot === 'nokta' && ended.line === '' && ended.banner === null && tools.sistemAc && tools.surecAc &&
    tools.dosyaGonder && tools.sohbetDugme && tools.yalnizIzle && !tools.pencereKapat && !tools.tamEkran && !reopened,
    { ended, tools, reopened });
  check('the link states raised no script error', s.errors.length === 0, s.errors);
  await s.close();
}

// A link that stops carrying packets: the red dot and the banner come with the next measurement,
// and the full-screen reconnection curtain follows a fixed time after that same moment, without
// waiting for the browser to call the connection "failed" (it says so only many seconds later).
async function reconnectionCountsFromTheRedDot(browser) {
  const WEAK_TO_RECONNECT_MS = 10000;  // the page's rule, counted from the red dot
  const s = await Scene.open(browser, { fakePeer: true });
  await s.page.addInitScript(() => {
    window.__anlar = {};
    new MutationObserver(() => {
      const t = performance.now();
      const nokta = document.getElementById('nokta');
      const perde = document.getElementById('perde');
      if (nokta && nokta.className.includes('zayif') && !window.__anlar.nokta) window.__anlar.nokta = t;
      if (perde && !perde.hidden && document.getElementById('perdeMetni').textContent.startsWith('Bağlantı koptu') &&
        !window.__anlar.perde) window.__anlar.perde = t;
    }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  });
  await s.openView(handoff());
  await until(() => s.count('/oturum/sinyal') === 1, 5000);
  await s.peer(0, `pc.flow = true; let n = 100;
    pc.getStats = async () => { if (pc.flow) n += 50; return new Map([
    ['t', { type: 'transport', selectedCandidatePairId: 'c' }],
    ['c', { type: 'candidate-pair', state: 'succeeded', nominated: true, localCandidateId: 'l', remoteCandidateId: 'r', currentRoundTripTime: 0.03 }],
    ['l', { type: 'local-candidate', candidateType: 'host' }], ['r', { type: 'remote-candidate', candidateType: 'host' }],
    ['v', { type: 'inbound-rtp', kind: 'video', framesPerSecond: 30, packetsReceived: n, packetsLost: 0, bytesReceived: 1000 * n }]]); };
    pc.state('connected');`);
  await until(() => s.page.evaluate(() => document.getElementById('nokta').className === 'nokta iyi'), 6000, 100);
  // The packets stop; the browser keeps saying "connected" and never says "failed".
  await s.peer(0, 'pc.flow = false');
  const times = await until(() => s.page.evaluate(() => (window.__anlar.nokta && window.__anlar.perde ? window.__anlar : null)),
    WEAK_TO_RECONNECT_MS + 10000, 200);
  const curtain = await s.curtain();
  check('without "failed" from the browser, the reconnection curtain follows the red dot after the page\'s own wait',
    times && times.perde - times.nokta >= WEAK_TO_RECONNECT_MS - 100 && curtain === 'Bağlantı koptu, yeniden bağlanılıyor… (1/8)' &&
    await until(() => s.count('/oturum/sinyal') === 2, 8000),
    { times, waited_ms: times && Math.round(times.perde - times.nokta), curtain, offers: s.count('/oturum/sinyal') });
  check('the reconnection raised no script error', s.errors.length === 0, s.errors);
  await s.close();
}

// A starved page: its statistics come late, several at once, while the host's packets keep
// arriving. Late measurements that resolve together are no interval without packets, and a page
// that had seen a real stop reconnects only if no packet came during its whole wait: here the
// packets came, so the connection stays (one offer, no curtain) and the warning goes.
async function aSlowPageKeepsItsLink(browser) {
  const s = await Scene.open(browser, { fakePeer: true });
  await s.page.addInitScript(() => {
    window.__anlar = { zayif: 0 };
    new MutationObserver(() => {
      const nokta = document.getElementById('nokta');
      const perde = document.getElementById('perde');
      if (nokta && nokta.className.includes('zayif')) window.__anlar.zayif += 1;
      if (perde && !perde.hidden && document.getElementById('perdeMetni').textContent.startsWith('Bağlantı koptu')) window.__anlar.perde = true;
    }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  });
  await s.openView(handoff());
  await until(() => s.count('/oturum/sinyal') === 1, 5000);
  // pc.hold keeps every statistics request pending until pc.release(): a page that waits for the
  // processor. Released requests all report the same count, as statistics read at one moment do.
  await s.peer(0, `pc.flow = true; pc.hold = false; pc.pending = []; pc.calls = 0; let n = 100;
    const report = () => new Map([
    ['t', { type: 'transport', selectedCandidatePairId: 'c' }],
    ['c', { type: 'candidate-pair', state: 'succeeded', nominated: true, localCandidateId: 'l', remoteCandidateId: 'r', currentRoundTripTime: 0.03 }],
    ['l', { type: 'local-candidate', candidateType: 'host' }], ['r', { type: 'remote-candidate', candidateType: 'host' }],
    ['v', { type: 'inbound-rtp', kind: 'video', framesPerSecond: 30, packetsReceived: n, packetsLost: 0, bytesReceived: 1000 * n }]]);
    pc.getStats = () => { pc.calls += 1; if (!pc.hold) { if (pc.flow) n += 50; return Promise.resolve(report()); }
      return new Promise((resolve) => pc.pending.push(resolve)); };
    pc.release = () => { if (pc.flow) n += 50; pc.hold = false; for (const r of pc.pending.splice(0)) r(report()); };
    pc.state('connected');`);
  const look = () => s.page.evaluate(() => ({
    status: document.getElementById('durum').textContent,
    dot: document.getElementById('nokta').className,
    banner: document.getElementById('kopukluk').hidden ? null : document.getElementById('kopukluk').textContent,
    anlar: window.__anlar,
  }));
  const pendingCount = () => s.peer(0, 'return pc.pending.length');
  const callCount = () => s.peer(0, 'return pc.calls');
  const green = await until(async () => { const l = await look(); return l.dot === 'nokta iyi' ? l : null; }, 6000, 100);
  await s.page.evaluate(() => { window.__anlar.zayif = 0; });

  // Two measurements held, then answered together: no interval has passed between them.
  await s.peer(0, 'pc.hold = true');
  const two = await until(async () => (await pendingCount()) >= 2, 8000, 100);
  await s.peer(0, 'pc.release()');
  const after = await callCount();
  await until(async () => (await callCount()) >= after + 1, 5000, 100);  // a measurement on time after them
  const together = await look();
  check('measurements a starved page gets back together are no interval without packets (no red dot, no warning)',
    green && two && together.anlar.zayif === 0 && together.banner === null && together.status === 'Bağlı', { green, two, together });

  // A real stop: the red dot. Then the page is starved past its wait (its own measurements and
  // the wait's count both held); the packets came meanwhile.
  await s.peer(0, 'pc.flow = false');
  const stalled = await until(async () => { const l = await look(); return l.banner ? l : null; }, 6000, 100);
  await s.peer(0, 'pc.hold = true; pc.flow = true');
  // Six measurement intervals held (12 s at 2 s each) lie past the page's 10 s wait.
  const starved = await until(async () => (await pendingCount()) >= 7, 30000, 200);
  await s.peer(0, 'pc.release()');
  const kept = await until(async () => { const l = await look(); return l.banner === null && l.status === 'Bağlı' ? l : null; }, 6000, 100);
  const final = await look();
  check('a weak link whose packets kept coming is not restarted after the wait: one offer, no reconnection curtain',
    stalled && starved && kept && !final.anlar.perde && s.count('/oturum/sinyal') === 1,
    { stalled, starved, final, offers: s.count('/oturum/sinyal') });
  check('the slow page raised no script error', s.errors.length === 0, s.errors);
  await s.close();
}

// The chat panel and a side panel (the explorer, the system information) open together: the chat
// never lies over the side panel's tool rows (title, buttons, path, search), in a wide window
// and in narrow ones, and its own field stays usable.
async function chatBesideSidePanels(browser) {
  const s = await Scene.open(browser, { fakePeer: true });
  await s.openView(handoff());
  await until(() => s.count('/oturum/sinyal') === 1, 5000);
  await s.peer(0, "pc.state('connected')");
  await s.peer(0, 'pc.hostSays(arg)', JSON.stringify({ t: 'bilgi', gezgin: true, sistem: true, surec: true }));
  await until(() => s.page.evaluate(() => !document.getElementById('gezginAc').hidden), 3000, 50);
  const covered = [];
  let measured = 0;
  for (const [width, height] of [[1200, 760], [900, 640], [520, 560]]) {
    await s.page.setViewportSize({ width, height });
    for (const [opener, panel] of [['gezginAc', 'gezginPanel'], ['sistemAc', 'sistemPanel']]) {
      await s.page.evaluate(([o, p]) => {
        if (document.getElementById(p).hidden) document.getElementById(o).click();
        if (document.getElementById('sohbetPaneli').hidden) document.getElementById('sohbetDugme').click();
      }, [opener, panel]);
      await until(() => s.page.evaluate((p) => !document.getElementById(p).hidden &&
        !document.getElementById('sohbetPaneli').hidden, panel), 3000, 50);
      const found = await s.page.evaluate((p) => {
        const panelEl = document.getElementById(p);
        const tools = [...panelEl.querySelectorAll('.panelBaslik button, .panelArac button, .panelArac label, .yolSatiri, input[type="search"]')]
          .filter((e) => e.getClientRects().length > 0 && e.closest('[hidden]') === null);
        const own = [...document.querySelectorAll('#sohbetPaneli button, #sohbetPaneli input')];
        const bad = [];
        for (const e of [...tools, ...own]) {
          const r = e.getBoundingClientRect();
          const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          if (top !== e && !e.contains(top)) bad.push(`${e.id || e.textContent.trim()} under ${top ? top.id || top.closest('[id]')?.id : 'nothing'}`);
        }
        return { count: tools.length + own.length, bad };
      }, panel);
      measured += found.count;
      if (found.bad.length) covered.push(`${width}×${height} ${panel}: ${found.bad.join('; ')}`);
      if (panel === 'gezginPanel' && width !== 900) {
        await s.page.screenshot({ path: path.join(artefactDir(build, 'e2e'), `uzak-sohbet-gezgin-${width}.png`) });
      }
    }
  }
  check('the chat panel never lies over a side panel\'s tool rows, and its own field stays usable',
    measured > 0 && covered.length === 0, covered.length ? covered : measured);
  check('chat beside the side panels raised no script error', s.errors.length === 0, s.errors);
  await s.close();
}

async function main() {
  const browser = await h.launchBrowser();
  for (const scenario of [badHandoffs, endStates, staleAnswer, failedReconnections, injection,
    linkStates, inputMessages, touchInput, hiddenKeepsLeavingEnds, disconnectWaitsForTheServer, tabWindow,
    sessionTools, chatBesideSidePanels, reconnectionCountsFromTheRedDot, aSlowPageKeepsItsLink]) {
    // BZ_E2E_ONLY=name[,name…] runs only those scenarios (while working on one of them).
    if (process.env.BZ_E2E_ONLY && !process.env.BZ_E2E_ONLY.split(',').includes(scenario.name)) continue;
    try {
      await scenario(browser);
    } catch (e) {
      check(`${scenario.name} ran without an exception`, false, String(e && e.stack || e));
    }
  }
}

await h.run(main, []);
