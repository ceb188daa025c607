// Drives the real windowed application (BrisundalZuza) for the demo and the end-to-end tests.
// Each instance runs with its own home and runtime folders, so the single-instance guards and
// device records of several instances on one display do not meet, and with Qt WebEngine's
// remote-debugging port. Its pages are driven by plain Chrome DevTools Protocol over each page's
// WebSocket: the engine refuses the browser-context calls a full client makes, so only page-level
// commands are used (Runtime, Input, Page). Waits are on conditions with limits, never sleeps.
//
// Below the driver: expressions that find elements on the product's pages, the local support
// server's test routes, and the steps a technician takes on them (sign-in, connecting, the
// remote-view window's tabs).
//
// Imports nothing outside Node.js itself: each side installs its own `ws` and passes its
// WebSocket class in, as with playwright-core in shared.mjs.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { API, until } from './shared.mjs';

// WebRTC inside a loopback-only namespace: loopback candidates, and the fake capture devices.
const ENGINE_FLAGS = '--allow-loopback-in-peer-connection --use-fake-device-for-media-stream';

// The page targets the engine lists at http://127.0.0.1:PORT/json (null when it does not answer).
export async function listTargets(port) {
  try {
    const r = await fetch(`http://127.0.0.1:${port}/json`);
    if (!r.ok) return null;
    return (await r.json()).filter((t) => t.type === 'page');
  } catch {
    return null;
  }
}

// True once a name is owned on the session bus.
export function busHasName(name) {
  try {
    return execFileSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/',
      'org.freedesktop.DBus.NameHasOwner', `string:${name}`],
    { stdio: ['ignore', 'pipe', 'ignore'] }).toString().includes('boolean true');
  } catch {
    return false;
  }
}

// Waits until the tray watcher stand-in (bz_dbus_standins, started by the caller) is on the bus.
export function trayWatcherReady(limitMs = 10000) {
  return until(() => busHasName('org.kde.StatusNotifierWatcher'), limitMs, 100);
}

// A second private X display, so that two instances of the application each have a screen of
// their own (the host's screen then shows only the host): resolves with {child, display} once the
// server accepts clients, or null. The caller stops `child` by its PID.
export async function startXvfb(size = '1280x800') {
  const child = spawn('Xvfb', ['-displayfd', '3', '-nolisten', 'tcp', '-noreset', '-screen', '0', `${size}x24`],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  let text = '';
  child.stdio[3].on('data', (d) => { text += d.toString(); });
  // Ends as soon as the number comes; a starved machine was seen to take over 20 s (as in
  // scripts/with-xvfb.sh).
  const number = await until(() => (/^\d+\n/.test(text) ? text.trim() : null) || child.exitCode !== null, 90000, 50);
  if (typeof number !== 'string') {
    try { process.kill(child.pid, 'SIGKILL'); } catch {}
    return null;
  }
  return { child, display: `:${number}` };
}

// How long one protocol command may go unanswered before the page counts as stuck. A page that
// answers does so in milliseconds on a quiet machine; on one loaded to 40-65 runnable tasks on
// 8 cores, the main window's page answered single commands after up to 21 s while it kept
// working. The limit only tells a stuck page from a slow one, so it is well above that.
export const ANSWER_LIMIT_MS = 60000;

export class CdpPage {
  constructor(socket, target) {
    this.socket = socket;
    this.target = target;
    this.next = 1;
    this.pending = new Map();
    this.listeners = new Map();
    this.closed = false;
    socket.on('message', (data) => this.#receive(JSON.parse(data.toString())));
    socket.on('close', () => {
      this.closed = true;
      for (const { reject } of this.pending.values()) reject(new Error('page connection closed'));
      this.pending.clear();
    });
  }

  static async connect(WebSocket, target, limitMs = 10000) {
    const socket = new WebSocket(target.webSocketDebuggerUrl, { perMessageDeflate: false });
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no WebSocket to ' + target.url)), limitMs);
      socket.once('open', () => { clearTimeout(timer); resolve(); });
      socket.once('error', (e) => { clearTimeout(timer); reject(e); });
    });
    return new CdpPage(socket, target);
  }

  #receive(message) {
    if (message.id !== undefined) {
      const waiter = this.pending.get(message.id);
      if (!waiter) return;
      this.pending.delete(message.id);
      if (message.error) waiter.reject(new Error(`${waiter.method}: ${message.error.message}`));
      else waiter.resolve(message.result);
      return;
    }
    for (const fn of this.listeners.get(message.method) || []) fn(message.params);
  }

  on(method, fn) {
    if (!this.listeners.has(method)) this.listeners.set(method, []);
    this.listeners.get(method).push(fn);
  }

  // One command; rejects on a protocol error, a closed page or after limitMs.
  send(method, params = {}, limitMs = ANSWER_LIMIT_MS) {
    if (this.closed) return Promise.reject(new Error('page connection closed'));
    const id = this.next++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`${method}: no answer within ${limitMs} ms from ${this.target.url}`));
      }, limitMs);
      this.pending.set(id, {
        method,
        resolve: (v) => { clearTimeout(timer); resolve(v); },
        reject: (e) => { clearTimeout(timer); reject(e); },
      });
      this.socket.send(JSON.stringify({ id, method, params }));
    });
  }

  // The value of a page expression (promises awaited); a thrown exception rejects with its text.
  async evaluate(expression, limitMs = ANSWER_LIMIT_MS) {
    const r = await this.send('Runtime.evaluate', {
      expression, awaitPromise: true, returnByValue: true, userGesture: true,
    }, limitMs);
    if (r.exceptionDetails) {
      const d = r.exceptionDetails;
      throw new Error(`${expression.slice(0, 80)}: ${d.exception?.description || d.text}`);
    }
    return r.result.value;
  }

  // Polls a page expression until it is truthy (its value) or the limit passes (null).
  waitFor(expression, limitMs, stepMs = 100) {
    return until(() => this.evaluate(expression), limitMs, stepMs);
  }

  // The page's paint signal: set once its first real content is on the screen.
  waitPainted(limitMs = 15000) {
    return this.waitFor('document.documentElement.dataset.boyandi === "1"', limitMs);
  }

  // Saves a PNG of the page once it has painted; false when it never said so within the limit.
  async screenshot(file, limitMs = 15000) {
    if (!await this.waitPainted(limitMs)) return false;
    const shot = await this.send('Page.captureScreenshot', { format: 'png' });
    fs.writeFileSync(file, Buffer.from(shot.data, 'base64'));
    return true;
  }

  // The centre of the element an expression yields, in the top document's CSS pixels, also when
  // the element sits in a same-origin frame (each frame's offset is added); null when absent or
  // not laid out.
  async centreOf(elementExpression) {
    return this.evaluate(`(() => {
      const el = (${elementExpression});
      if (!el) return null;
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) return null;
      let x = r.left + r.width / 2, y = r.top + r.height / 2;
      for (let w = el.ownerDocument.defaultView; w.frameElement; w = w.parent) {
        const f = w.frameElement.getBoundingClientRect();
        x += f.left + w.frameElement.clientLeft;
        y += f.top + w.frameElement.clientTop;
      }
      return { x, y };
    })()`);
  }

  async clickAt(x, y, button = 'left') {
    await this.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y });
    await this.send('Input.dispatchMouseEvent', { type: 'mousePressed', x, y, button, clickCount: 1 });
    await this.send('Input.dispatchMouseEvent', { type: 'mouseReleased', x, y, button, clickCount: 1 });
  }

  // A real mouse click on the element, as a person makes it; false when it is not visible.
  async click(elementExpression, button = 'left') {
    const at = await this.centreOf(elementExpression);
    if (!at) return false;
    await this.clickAt(at.x, at.y, button);
    return true;
  }

  // Types text into the focused element, one character at a time as key presses.
  async type(text) {
    for (const ch of text) {
      await this.send('Input.dispatchKeyEvent', { type: 'keyDown', key: ch, text: ch, unmodifiedText: ch });
      await this.send('Input.dispatchKeyEvent', { type: 'keyUp', key: ch });
    }
  }

  close() {
    this.closed = true;
    try { this.socket.close(); } catch {}
  }
}

// One instance of the windowed application, started without arguments as a person starts it.
export class App {
  // program: the BrisundalZuza executable; dir: the instance's own folder (home, runtime, log);
  // port: its debugging port; WebSocket: the caller's `ws` class; env: variables added.
  constructor({ program, dir, port, WebSocket, env = {} }) {
    Object.assign(this, { program, dir, port, WebSocket, extraEnv: env });
    this.log = path.join(dir, 'uygulama.log');
    this.pages = new Map();
    this.child = null;
  }

  start() {
    const home = path.join(this.dir, 'home');
    const run = path.join(this.dir, 'run');
    fs.mkdirSync(home, { recursive: true });
    fs.mkdirSync(run, { recursive: true, mode: 0o700 });
    const env = {
      ...process.env,
      HOME: home,
      XDG_RUNTIME_DIR: run,
      XDG_CONFIG_HOME: path.join(home, '.config'),
      XDG_DATA_HOME: path.join(home, '.local/share'),
      XDG_CACHE_HOME: path.join(home, '.cache'),
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${this.port}`,
      QTWEBENGINE_CHROMIUM_FLAGS: ENGINE_FLAGS,
      ...this.extraEnv,
    };
    const log = fs.openSync(this.log, 'w');
    // Its own process group: stopping it takes the web engine's processes with it.
    this.child = spawn(this.program, [], { stdio: ['ignore', log, log], env, detached: true });
    fs.closeSync(log);
    this.child.group = true;
    return this;
  }

  running() { return Boolean(this.child) && this.child.exitCode === null && this.child.signalCode === null; }

  // The page targets whose address passes `match`, or null when the engine does not answer.
  async targets(match = () => true) {
    const list = await listTargets(this.port);
    return list && list.filter((t) => match(t.url));
  }

  // A CDP connection to the first page whose address has the path `pathname` (e.g.
  // "/index.html"), once that document has been parsed (a target is listed while its address is
  // still loading); null when none is within limitMs.
  async page(pathname, limitMs = 30000) {
    const end = Date.now() + limitMs;
    const wanted = (url) => { try { return new URL(url).pathname === pathname; } catch { return false; } };
    const target = await until(async () => (await this.targets(wanted))?.[0], limitMs, 200);
    if (!target) return null;
    let page = this.pages.get(target.id);
    if (!page || page.closed) {
      page = await CdpPage.connect(this.WebSocket, target);
      this.pages.set(target.id, page);
    }
    const parsed = `location.pathname === ${JSON.stringify(pathname)} && document.readyState !== 'loading'`;
    return (await page.waitFor(parsed, Math.max(end - Date.now(), 1000))) ? page : null;
  }

  // Ends the instance: SIGTERM to its group, SIGKILL after limitMs, and the group's leftovers.
  async stop(limitMs = 5000) {
    for (const page of this.pages.values()) page.close();
    if (!this.child) return;
    const gone = () => !this.running();
    const signal = (name) => { try { process.kill(-this.child.pid, name); } catch {} };
    if (!gone()) {
      signal('SIGTERM');
      if (!await until(gone, limitMs, 50)) signal('SIGKILL');
      await until(gone, limitMs, 50);
    }
    signal('SIGKILL');
  }
}

// ---------------------------------------------------------------- page element expressions
// Expressions for CdpPage.click/centreOf/evaluate. `doc` is the document to search (e.g. a tab
// frame's "document.querySelector('iframe').contentDocument").

// The first element matching `css` that is rendered (not hidden, not inside a hidden ancestor).
export function shown(css, doc = 'document') {
  return `[...${doc}.querySelectorAll(${JSON.stringify(css)})].find((e) => e.getClientRects().length > 0)`;
}

// The first rendered element matching `css` whose trimmed text is exactly `text`.
export function shownWithText(css, text, doc = 'document') {
  return `[...${doc}.querySelectorAll(${JSON.stringify(css)})].find((e) => ` +
    `e.getClientRects().length > 0 && e.textContent.trim() === ${JSON.stringify(text)})`;
}

// The trimmed text of a rendered element, or null.
export function shownText(css, doc = 'document') {
  return `(${shown(css, doc)})?.textContent.trim() ?? null`;
}

// ---------------------------------------------------------------- the local support server
async function post(p, body) {
  const r = await fetch(API + p, {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body),
  });
  return { status: r.status, body: await r.json().catch(() => ({})) };
}

// The server's test log: {istekler: [{yontem, yol, govde}], epostalar: [{eposta, amac, kod}]}.
export async function serverLog() {
  return (await fetch(API + '/sinama/gunluk')).json();
}

// The newest code "mailed" to `eposta` for `amac` ("kayit", "giris", "parola"), or null.
export async function mailedCode(eposta, amac) {
  const mails = (await serverLog()).epostalar.filter((m) => m.eposta === eposta && m.amac === amac);
  return mails.length ? mails[mails.length - 1].kod : null;
}

// Registers an account as a technician would elsewhere (registration and its e-mail code), so
// that this computer is a device the account has never used. True when it worked.
export async function registerAccount({ eposta, ad, parola }) {
  if ((await post('/kayit', { eposta, ad, parola })).status !== 200) return false;
  const kod = await mailedCode(eposta, 'kayit');
  const cihaz = 'e'.repeat(64);
  return (await post('/kayit/dogrula', { eposta, kod, parola, cihaz, cihaz_ad: 'Başka cihaz' })).status === 200;
}

// ---------------------------------------------------------------- the technician's main page
// Clicks a field, selects what it holds and types over it, as a person fills a field; false when
// it is not shown.
export async function fill(page, elementExpression, text) {
  if (!await page.click(elementExpression)) return false;
  await page.evaluate(`(${elementExpression}).select()`);
  await page.type(text);
  return true;
}

// Signs in through the main window's dialog, with the e-mail code this new device is asked for
// (read from the server's log). Resolves with the name the page shows, or null.
export async function signIn(page, { eposta, parola }) {
  // A loaded machine may show the button before the page listens to it: like a person, click
  // again until the dialog opens. The limits are for a slow machine; a quick one never waits them.
  const opened = await until(async () => await page.click(shownWithText('button', 'Giriş yap')) &&
    page.waitFor(shown('#girisEposta'), 3000), 30000, 200);
  if (!opened) return null;
  await fill(page, shown('#girisEposta'), eposta);
  await fill(page, shown('#girisParola'), parola);
  await page.click(shownWithText('#dlgGiris button', 'Giriş yap'));
  if (!await page.waitFor(shown('#girisKod'), 30000)) return null;
  const kod = await until(() => mailedCode(eposta, 'giris'), 30000);
  if (!kod) return null;
  await fill(page, shown('#girisKod'), kod);
  await page.click(shownWithText('#dlgGiris button', 'Kodu doğrula ve giriş yap'));
  return page.waitFor(shownText('#hesapAd'), 30000);
}

// Types the host's ID and password into "Uzak bilgisayara bağlan" and presses "Bağlan".
export async function connectTo(page, kimlik, parola) {
  return await fill(page, shown('#uzakKimlik'), kimlik) &&
    await fill(page, shown('#uzakParola'), parola) &&
    page.click(shown('#baglanDugme'));
}

// ---------------------------------------------------------------- the remote-view window
// The document of the tab `sekme` ("s1", …) of a remote-view window's page, as an expression.
export function tabDocument(sekme) {
  return `[...document.querySelectorAll('iframe')].find((f) => ` +
    `(f.getAttribute('src') || '').endsWith('&s=${sekme}'))?.contentDocument`;
}

// The tab numbers of a remote-view window's page, in the strip's order.
export function tabNumbers(page) {
  return page.evaluate(`[...document.querySelectorAll('iframe')].map((f) => ` +
    `(f.getAttribute('src') || '').replace(/^.*&s=/, ''))`);
}

// Frames the tab's video element has decoded (-1 without one).
export function decodedFrames(page, sekme) {
  return page.evaluate(`(${tabDocument(sekme)})?.getElementById('video')?.` +
    'getVideoPlaybackQuality().totalVideoFrames ?? -1');
}

// Waits until the tab's decoded frame count has risen by `by`: [first, later] counts, later being
// null when it did not rise within the limit.
export async function framesRise(page, sekme, by = 10, limitMs = 15000) {
  const first = await decodedFrames(page, sekme);
  const later = await until(async () => {
    const n = await decodedFrames(page, sekme);
    return n >= first + by ? n : null;
  }, limitMs, 200);
  return [first, later];
}
