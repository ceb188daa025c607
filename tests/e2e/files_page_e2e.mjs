// The remote-view page's file tools against a scripted peer, in Debian's Chromium: the page from
// ui/ at a test origin, a scripted RTCPeerConnection whose "dosya" channel plays the host, and for
// the windowed application's road a recording stand-in of the command bridge. The real host is in
// files_browser_e2e.mjs and app_files_e2e.mjs.
//
//   node files_page_e2e.mjs --build DIR
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { Harness, here, until } from './e2e_lib.mjs';

const h = new Harness();
const check = (...a) => h.check(...a);
const UI = path.resolve(here, '../../ui');
const ORIGIN = 'https://uzak.test';
const HANDLE = '0123456789abcdef0123456789abcdef';
const TYPES = { html: 'text/html', js: 'text/javascript', css: 'text/css' };
const sha = (text) => crypto.createHash('sha256').update(text).digest('hex');

// The scripted peer: channels record what the page sends (text as is, binary as its length); the
// test plays the host with hostSends(label, data).
const FAKE_PEER = () => {
  const all = [];
  class Channel extends EventTarget {
    constructor(label) {
      super();
      Object.assign(this, { label, readyState: 'connecting', sent: [], bufferedAmount: 0, bufferedAmountLowThreshold: 0 });
    }
    send(data) {
      this.sent.push(typeof data === 'string' ? data : data.byteLength);
      if (this.host) this.host(data);
    }
    close() { this.readyState = 'closed'; }
  }
  class FakePeer extends EventTarget {
    constructor() { super(); this.connectionState = 'new'; this.iceGatheringState = 'complete'; this.channels = {}; all.push(this); }
    addTransceiver() { return { sender: { replaceTrack: async () => {} } }; }
    createDataChannel(label) { const c = new Channel(label); this.channels[label] = c; return c; }
    async createOffer() { return { type: 'offer', sdp: 'sahte' }; }
    async setLocalDescription(d) { this.localDescription = d; }
    async setRemoteDescription() {}
    async getStats() { return new Map(); }
    close() {}
    connect() {
      this.connectionState = 'connected';
      for (const c of Object.values(this.channels)) c.readyState = 'open';
      this.dispatchEvent(new Event('connectionstatechange'));
    }
  }
  window.RTCPeerConnection = FakePeer;
  window.__peers = all;
  window.hostSends = (label, data) => {
    const e = new Event('message');
    e.data = data;
    all[all.length - 1].channels[label].dispatchEvent(e);
  };
  window.bytes = (text) => new TextEncoder().encode(text).buffer;
};

// A recording stand-in of the command bridge: alinan_metin answers as the program would for a
// file that arrives whole; alinan_parca answers null (or what __parcaYaniti says) after a pause,
// so that chunks pile up behind it.
const FAKE_BRIDGE = () => {
  window.__cagrilar = [];
  window.__parcaYaniti = null;
  window.__bz = {
    async invoke(ad, a) {
      window.__cagrilar.push([ad, ad === 'alinan_parca' ? atob(a.p).length : a.v && a.v.t]);
      if (ad === 'alinan_parca') {
        await new Promise((r) => setTimeout(r, 30));
        return window.__parcaYaniti;
      }
      if (ad !== 'alinan_metin') return null;
      const m = a.v;
      if (m.t === 'ver') return { t: 'ver_hazir', id: m.id };
      if (m.t === 'ver_son') return { t: 'ver_tamam', id: m.id, ad: 'kayitli.bin', sha256: m.sha256 };
      return null;
    },
  };
};

async function openScene(browser, bridge) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 760 }, acceptDownloads: true });
  await context.addInitScript(FAKE_PEER);
  if (bridge) await context.addInitScript(FAKE_BRIDGE);
  await context.route(ORIGIN + '/**', (route) => {
    const url = new URL(route.request().url());
    if (url.pathname === '/api/oturum/bekle') return new Promise(() => {});  // held
    if (url.pathname.startsWith('/api/')) return route.fulfill({ status: 200, contentType: 'application/json', body: '{}' });
    if (url.pathname === '/ayarlar.js') return route.fulfill({ contentType: TYPES.js, body: `globalThis.BZ_AYARLAR = { api: "${ORIGIN}/api" };` });
    if (url.pathname === '/bos.html') return route.fulfill({ contentType: TYPES.html, body: '<!doctype html>' });
    const name = url.pathname === '/uzak' ? 'uzak.html' : url.pathname.slice(1);
    const file = path.join(UI, name);
    if (!/^[a-z]+\.(html|js|css)$/.test(name) || !fs.existsSync(file)) return route.fulfill({ status: 404, body: '' });
    return route.fulfill({ contentType: TYPES[name.split('.').pop()], body: fs.readFileSync(file) });
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(ORIGIN + '/bos.html');
  await page.evaluate((v) => localStorage.setItem('bz-uzak-' + v[0], v[1]), [HANDLE,
    JSON.stringify({ kimlik: '123456789', anahtar: 'a', ice: [], zaman: Date.now(), cihaz: false, ad: '' })]);
  await page.goto(ORIGIN + '/uzak?o=' + HANDLE);
  await page.waitForFunction(() => window.__peers.length === 1 && window.__peers[0].channels.dosya);
  await page.evaluate(() => window.__peers[0].connect());
  return { context, page, errors };
}

const dosyaSent = (page) => page.evaluate(() => window.__peers[0].channels.dosya.sent.map((d) => (typeof d === 'string' ? JSON.parse(d) : d)));
const rows = (page) => page.evaluate(() => [...document.querySelectorAll('#aktarimSatirlari .aktarim')].map((r) => ({
  metin: r.querySelector('.aktarimMetni').textContent, hata: r.classList.contains('hata'),
  dugmeler: [...r.querySelectorAll('button')].map((b) => b.textContent),
})));

async function sending(browser) {
  const { context, page, errors } = await openScene(browser, false);
  // The host answers "bas" with "hazir" (or refuses "ret.txt") and "son" with "tamam".
  await page.evaluate(() => {
    const c = window.__peers[0].channels.dosya;
    c.host = (d) => {
      if (typeof d !== 'string') return;
      const m = JSON.parse(d);
      const say = (r) => setTimeout(() => window.hostSends('dosya', JSON.stringify(r)), 5);
      if (m.t === 'bas') say(m.ad === 'ret.txt' ? { id: m.id, ileti: 'Karşıdaki kişi dosyalarına erişime izin vermedi.', t: 'hata' } : { id: m.id, t: 'hazir' });
      if (m.t === 'son') say({ ad: 'karsida.bin', id: m.id, sha256: '0'.repeat(64), t: 'tamam' });
    };
  });
  // Three files dropped at once (one of them empty), then one the host refuses.
  await page.evaluate(() => {
    const dt = new DataTransfer();
    dt.items.add(new File([new Uint8Array(150000)], 'bir.bin'));
    dt.items.add(new File([], 'bos.txt'));
    dt.items.add(new File(['iki'], 'iki.txt'));
    for (const type of ['dragenter', 'dragover', 'drop']) {
      document.getElementById('sahne').dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
    }
  });
  const done = await until(async () => (await rows(page)).filter((r) => r.metin.startsWith('✓')).length === 3, 10000);
  const sent = await dosyaSent(page);
  const shape = sent.map((d) => (typeof d === 'number' ? d : d.t + ':' + (d.ad || '')));
  check('files dropped together go one after the other; 64 KiB slices; an empty file is "bas" then "son"',
    done && JSON.stringify(shape) === JSON.stringify(['bas:bir.bin', 65536, 65536, 18928, 'son:', 'bas:bos.txt', 'son:', 'bas:iki.txt', 3, 'son:']), shape);
  const ids = sent.filter((d) => typeof d === 'object').map((d) => d.id);
  check('each file has its own id of up to 10 base-36 characters, used by its "son"',
    ids[0] === ids[1] && ids[2] === ids[3] && ids[0] !== ids[2] && ids.every((i) => /^[0-9a-z]{1,10}$/.test(i)), ids);
  const texts = (await rows(page)).map((r) => r.metin);
  check('each sent file has its row with the host\'s name, size and folder',
    texts.length === 3 && texts.every((t) => /^✓ karsida\.bin gönderildi \((147 KB|0 KB|1 KB), \d+\.\d sn\) — karşıda İndirilenler\\Brisundal Duzu$/.test(t)), texts);

  await page.evaluate(() => {
    const dt = new DataTransfer();
    dt.items.add(new File(['x'], 'ret.txt'));
    document.getElementById('sahne').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  });
  const refused = await until(async () => (await rows(page)).find((r) => r.metin.startsWith('ret.txt:')), 5000);
  const after = await dosyaSent(page);
  check('a refused "bas" ends the file with the host\'s text as an error row; nothing else is sent',
    refused && refused.hata && refused.metin === 'ret.txt: Karşıdaki kişi dosyalarına erişime izin vermedi.' &&
    after.length === sent.length + 1, { refused, sent: after.slice(sent.length) });
  // "İptal" while the channel is full: the slice being waited for still goes, then "iptal".
  const drop = (name, size) => page.evaluate(([n, z]) => {
    const dt = new DataTransfer();
    dt.items.add(new File([new Uint8Array(z)], n));
    document.getElementById('sahne').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, [name, size]);
  await page.evaluate(() => {
    const c = window.__peers[0].channels.dosya;
    c.bufferedAmount = 5 << 20;
    // Marks when the page waits for the channel to drain.
    const add = c.addEventListener.bind(c);
    c.addEventListener = (type, fn, options) => {
      if (type === 'bufferedamountlow') c.bekliyor = true;
      add(type, fn, options);
    };
  });
  const mark = (await dosyaSent(page)).length;
  await drop('iptal.bin', 300000);
  const waits = await page.waitForFunction(() => window.__peers[0].channels.dosya.bekliyor === true, null, { timeout: 5000 }).catch(() => null);
  const cancel = waits && (await rows(page)).find((r) => r.metin.startsWith('iptal.bin') && r.dugmeler.includes('İptal'));
  await page.evaluate(() => [...document.querySelectorAll('#aktarimSatirlari .aktarim')]
    .find((r) => r.textContent.includes('iptal.bin')).querySelector('button').click());
  await page.evaluate(() => {
    const c = window.__peers[0].channels.dosya;
    c.bufferedAmount = 0;
    c.dispatchEvent(new Event('bufferedamountlow'));
  });
  const cancelled = await until(async () => (await rows(page)).find((r) => r.metin === 'iptal.bin: gönderim iptal edildi.'), 5000);
  const afterCancel = (await dosyaSent(page)).slice(mark).map((d) => (typeof d === 'number' ? d : d.t));
  check('"İptal" during the transfer: the waiting slice goes, then "iptal", and the row says so',
    cancel && cancelled && cancelled.hata && JSON.stringify(afterCancel) === '["bas",65536,"iptal"]', { afterCancel, cancelled });

  // Without an open "dosya" channel nothing is sent.
  await page.evaluate(() => { window.__peers[0].channels.dosya.readyState = 'closed'; });
  const before = (await dosyaSent(page)).length;
  await drop('kopuk.bin', 10);
  const broken = await until(async () => (await rows(page)).find((r) => r.metin.startsWith('kopuk.bin')), 5000);
  check('without a connection the row says "gönderilemedi, bağlantı yok." and nothing goes',
    broken && broken.hata && broken.metin === 'kopuk.bin: gönderilemedi, bağlantı yok.' && (await dosyaSent(page)).length === before, broken);
  check('no script error while sending', errors.length === 0, errors);
  await context.close();
}

async function receivingInTheBrowser(browser) {
  const { context, page, errors } = await openScene(browser, false);
  const answers = async () => (await dosyaSent(page)).filter((d) => typeof d === 'object');
  const give = (messages) => page.evaluate((ms) => {
    for (const m of ms) window.hostSends('dosya', typeof m === 'string' ? m : window.bytes(m.bytes));
  }, messages.map((m) => (m.bytes !== undefined ? m : JSON.stringify(m))));

  const [download] = await Promise.all([
    page.waitForEvent('download', { timeout: 10000 }),
    give([{ t: 'ver', id: 'r1', ad: 'a/b:c*.txt', boyut: 5 }, { bytes: 'hel' }, { bytes: 'lo' }, { t: 'ver_son', id: 'r1', sha256: sha('hello') }]),
  ]);
  const saved = path.join(h.work, 'indirilen.txt');
  await download.saveAs(saved);
  const a1 = await answers();
  check('a file given in browser mode: "ver_hazir", then "ver_tamam" with the cleaned name and the digest; the download holds it',
    JSON.stringify(a1) === JSON.stringify([{ t: 'ver_hazir', id: 'r1' }, { t: 'ver_tamam', id: 'r1', ad: 'a_b_c_.txt', sha256: sha('hello') }]) &&
    download.suggestedFilename() === 'a_b_c_.txt' && fs.readFileSync(saved, 'utf8') === 'hello', { a1, name: download.suggestedFilename() });

  // The host gives the next file only once the previous one is answered.
  const answered = (n) => until(async () => (await answers()).length >= n, 5000);
  await give([{ t: 'ver', id: 'r2', ad: 'bozuk.txt', boyut: 2 }, { bytes: 'ab' }, { t: 'ver_son', id: 'r2', sha256: sha('ab').toUpperCase() }]);
  await answered(4);
  await give([{ t: 'ver', id: 'r3', ad: 'fazla.txt', boyut: 2 }, { bytes: 'abc' }, { bytes: 'd' }]);
  await answered(6);
  await give([{ t: 'ver', id: 'r4', ad: 'eksik.txt', boyut: 2 }, { bytes: 'a' }, { t: 'ver_son', id: 'r4', sha256: sha('a') }]);
  await answered(8);
  await give([{ t: 'ver', id: 'r5', ad: 'sinir.bin', boyut: 1073741824 }, { t: 'ver_iptal', id: 'r5' },
    { t: 'ver', id: 'r6', ad: 'buyuk.bin', boyut: 1073741825 }]);
  await answered(10);
  await page.waitForTimeout(100);  // nothing more may come
  const got = await answers();
  check('refusals: another digest (upper case too), more bytes than announced (later chunks dropped), fewer bytes, and over 1 GB; exactly 1 GB is accepted',
    JSON.stringify((got || []).slice(2)) === JSON.stringify([
      { t: 'ver_hazir', id: 'r2' },
      { t: 'ver_hata', id: 'r2', ileti: 'Dosya bozuk ulaştı; yeniden gönderin.' },
      { t: 'ver_hazir', id: 'r3' },
      { t: 'ver_hata', id: 'r3', ileti: 'Dosya bozuk ulaştı; yeniden gönderin.' },
      { t: 'ver_hazir', id: 'r4' },
      { t: 'ver_hata', id: 'r4', ileti: 'Dosya eksik ulaştı; yeniden gönderin.' },
      { t: 'ver_hazir', id: 'r5' },
      { t: 'ver_hata', id: 'r6', ileti: 'Karşı taraf tarayıcıdan bağlı: en çok 1 GB dosya alabilir.' },
    ]), got);
  const gelen = (await rows(page)).find((r) => r.metin.startsWith('buyuk.bin'));
  check('the refused file\'s row says the browser\'s limit', gelen && gelen.hata && gelen.metin === 'buyuk.bin: tarayıcıda en çok 1 GB dosya alınabilir.', gelen);
  check('no script error while receiving in the browser', errors.length === 0, errors);
  await context.close();
}

async function receivingThroughTheBridge(browser) {
  const { context, page, errors } = await openScene(browser, true);
  // Only the receiving calls: the page also polls "pano_dosya_var" every 1.5 s while focused.
  const calls = () => page.evaluate(() =>
    window.__cagrilar.filter((c) => c[0] === 'alinan_metin' || c[0] === 'alinan_parca'));
  // 40 chunks of 64 KiB arrive at once behind "ver", then "ver_son".
  await page.evaluate(() => {
    window.hostSends('dosya', JSON.stringify({ t: 'ver', id: 'k1', ad: 'buyuk.bin', boyut: 40 * 65536 }));
    for (let i = 0; i < 40; i++) window.hostSends('dosya', new Uint8Array(65536).buffer);
    window.hostSends('dosya', JSON.stringify({ t: 'ver_son', id: 'k1', sha256: 'f'.repeat(64) }));
  });
  const row = await until(async () => (await rows(page)).find((r) => r.metin.startsWith('✓')), 10000);
  const c1 = await calls();
  const chunkCalls = c1.filter((c) => c[0] === 'alinan_parca').map((c) => c[1]);
  check('the bridge gets "ver", the chunks in batches of at most 2 MiB, then "ver_son", in that order',
    c1[0][1] === 'ver' && c1[c1.length - 1][1] === 'ver_son' && chunkCalls.every((n) => n <= 2 * 1048576) &&
    chunkCalls.reduce((a, b) => a + b, 0) === 40 * 65536 && chunkCalls.length < 40, c1);
  const sent = (await dosyaSent(page)).map((d) => d.t);
  check('the program\'s answers go back to the host', JSON.stringify(sent) === '["ver_hazir","ver_tamam"]', sent);
  check('the row names the saved file, its size and folder, with "Klasörü aç"',
    row && row.metin === '✓ kayitli.bin alındı (2.5 MB) — İndirilenler/Brisundal Duzu' && row.dugmeler.includes('Klasörü aç'), row);

  // A chunk the program refuses ends the file: the answer goes back with the file's id, later
  // chunks go nowhere.
  await page.evaluate(() => {
    window.__parcaYaniti = { t: 'ver_hata', ileti: 'Dosya yazılamadı (disk dolu olabilir).' };
    window.hostSends('dosya', JSON.stringify({ t: 'ver', id: 'k2', ad: 'dolu.bin', boyut: 10 }));
    window.hostSends('dosya', window.bytes('12345'));
  });
  await until(async () => (await rows(page)).find((r) => r.hata), 5000);
  const before = (await calls()).length;
  await page.evaluate(() => window.hostSends('dosya', window.bytes('67890')));
  await page.waitForTimeout(200);
  const last = (await dosyaSent(page)).pop();
  const failed = (await rows(page)).find((r) => r.hata);
  check('a refused chunk: "ver_hata" with the file\'s id goes back, the row shows it, a later chunk is dropped',
    JSON.stringify(last) === JSON.stringify({ t: 'ver_hata', ileti: 'Dosya yazılamadı (disk dolu olabilir).', id: 'k2' }) &&
    failed.metin === 'dolu.bin: Dosya yazılamadı (disk dolu olabilir).' && (await calls()).length === before,
    { last, failed, calls: (await calls()).slice(before) });
  check('no script error with the bridge', errors.length === 0, errors);
  await context.close();
}

await h.run(async () => {
  const browser = await h.launchBrowser();
  await sending(browser);
  await receivingInTheBrowser(browser);
  await receivingThroughTheBridge(browser);
}, []);
