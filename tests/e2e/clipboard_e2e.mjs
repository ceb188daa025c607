// End to end: the clipboard text both ways between the product's remote-view page (browser mode,
// served by the local support server at "/uzak") and the real host (bz-host-peer with the
// program's own routes), with xclip as the other program on the host's X display. Runs inside a
// private network namespace with a private Xvfb (run_e2e.sh); every process it starts it stops
// by PID.
//
//   node clipboard_e2e.mjs --build DIR
//
// Prints one PASS/FAIL line per check and "N passed, N failed"; exits 1 on a failure. Saves
// DIR/test-artefacts/pano-tarayici.png, the remote view after the exchange.
import { execFile } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  startScript, artefactDir, browserContext, browserHandoff, connectRemoteView, expectEvents, hostCommand, hostReaches,
  hostState, startHost, startSupportServer, startTestWindow, until, xEvents,
} from './e2e_lib.mjs';

const { build, h, check } = startScript();

// What another program on the host's display pastes: `xclip -o`, or null when it fails.
function hostPaste() {
  return new Promise((resolve) => {
    execFile('xclip', ['-selection', 'clipboard', '-o', '-t', 'UTF8_STRING'], { timeout: 5000 },
      (error, stdout) => resolve(error ? null : stdout));
  });
}

// Another program on the host's display copies `text`: xclip owns the clipboard until someone
// else takes it (it then ends by itself) or the test ends.
let copies = 0;
function hostCopies(text) {
  const file = path.join(h.work, `kopya-${++copies}.txt`);
  fs.writeFileSync(file, text);
  h.start(`xclip-${copies}`, 'xclip', ['-selection', 'clipboard', '-quiet', '-i', file]);
}

const status = (hostDir) => hostState(hostDir).durum;

async function main() {
  if (!check('support server answers', await startSupportServer(h, build))) return;

  // A window over the host's screen records the keys that reach it.
  const xFile = path.join(h.work, 'x-olaylar.jsonl');
  const ready = await startTestWindow(h, build, xFile);
  if (!check('the test window is up on the host\'s display', ready, ready)) return;

  // Something on the host's clipboard before the technician connects: it is not sent.
  hostCopies('bağlanmadan önce');
  const heldBefore = await until(async () => ((await hostPaste()) === 'bağlanmadan önce' ? true : null), 10000, 50);
  if (!check('another program holds the host\'s clipboard before the host starts', heldBefore)) return;
  const { dir: hostDir, waiting } = await startHost(h, build);
  if (!check('host session waits with an ID', waiting)) return;
  const handoff = await browserHandoff(waiting);
  if (!check('the server hands out a connection key', handoff)) return;

  const context = await browserContext(h, build, { viewport: { width: 1280, height: 760 } },
    { permissions: ['clipboard-read', 'clipboard-write'] });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  // Every clipboard message the page receives on "giris", as the host sent it.
  await page.addInitScript(() => {
    window.__panoGelen = [];
    const gercek = window.RTCPeerConnection;
    window.RTCPeerConnection = function (...a) {
      const pc = new gercek(...a);
      const kanalAc = pc.createDataChannel.bind(pc);
      pc.createDataChannel = (ad, s) => {
        const kanal = kanalAc(ad, s);
        if (ad === 'giris') {
          kanal.addEventListener('message', (e) => {
            if (typeof e.data === 'string' && e.data.startsWith('{"') && JSON.parse(e.data).t.startsWith('pano')) window.__panoGelen.push(JSON.parse(e.data));
          });
        }
        return kanal;
      };
      return pc;
    };
    window.RTCPeerConnection.prototype = gercek.prototype;
  });
  const linked = await connectRemoteView(page, handoff);
  if (!check('browser mode connects to the host', linked)) return;
  const atStart = await hostReaches(hostDir, 'bagli', 5000);
  check('the host is connected', atStart, atStart && atStart.durum.asama);
  // The host's watcher takes the clipboard as it finds it as its starting point, on a thread of
  // its own once connected: a copy made before that would count as "already there".
  const watching = await until(() => (hostState(hostDir).pano_izleyici === 1 ? true : null), 10000, 50);
  if (!check('the host\'s clipboard watcher has taken its starting point', watching, hostState(hostDir).pano_izleyici)) return;
  const received = () => page.evaluate(() => window.__panoGelen.slice());
  const pageClipboard = () => page.evaluate(() => navigator.clipboard.readText().catch((e) => 'HATA ' + e));

  // ---- host → technician: copied in xclip on the host, in the browser's clipboard here.
  const fromHost = 'Ev tarafında kopyalandı ✓ ' + crypto.randomBytes(4).toString('hex') + '\nikinci satır';
  hostCopies(fromHost);
  const arrived = await until(async () => ((await pageClipboard()) === fromHost ? true : null), 10000, 100);
  const got = await received();
  check('a text copied in another program on the host reaches the page as "pano" and the browser\'s clipboard',
    arrived && got.length === 1 && got[0].m === fromHost, { got, clipboard: await pageClipboard() });
  check('what was on the host\'s clipboard before the connection was not sent',
    !got.some((m) => m.m === 'bağlanmadan önce'), got);
  // The state file follows every 100 ms.
  const afterCopy = await until(() => (status(hostDir).pano_degisim >= 1 ? status(hostDir) : null), 5000, 50);
  check('the host counts one local change', afterCopy && afterCopy.pano_degisim === 1, afterCopy && afterCopy.pano_degisim);

  // ---- technician → host: Ctrl+V on the picture sends the browser's clipboard text first.
  const fromTechnician = 'Teknisyenden yapıştırıldı — ' + crypto.randomBytes(4).toString('hex') + ' 😀';
  await page.evaluate((t) => navigator.clipboard.writeText(t), fromTechnician);
  await page.click('#video');
  // The number the watcher handled with the copy above; its write of the technician's text moves it.
  const sequenceBefore = afterCopy && afterCopy.pano_sira;
  await page.keyboard.press('Control+V');
  const pasted = await until(async () => ((await hostPaste()) === fromTechnician ? true : null), 10000, 100);
  check('the technician\'s text is on the host\'s clipboard: xclip pastes it', pasted, await hostPaste());
  // Once the host's watcher has looked at its own write, the text must not have come back.
  const looked = await until(() => (status(hostDir).pano_sira !== sequenceBefore ? status(hostDir) : null), 5000, 50);
  const echo = (await received()).filter((m) => m.m === fromTechnician);
  check('the host does not send the technician\'s own text back',
    looked && looked.pano_degisim === 1 && echo.length === 0, { looked, echo });

  // ---- the user at the host copies the technician's text himself, later: it is sent again.
  const other = 'arada başka bir metin';
  hostCopies(other);
  const between = await until(async () => ((await received()).some((m) => m.m === other) ? true : null), 10000, 100);
  hostCopies(fromTechnician);
  const again = await until(async () => ((await received()).filter((m) => m.m === fromTechnician).length === 1 ? true : null), 10000, 100);
  check('after another copy, the same text copied at the host is sent: echo suppression does not last',
    between && again, await received());

  // ---- large texts: 60,000 characters go whole when their message fits the channel's 65,536
  // bytes; 60,000 characters of four bytes are cut to the most whole characters that fit, both
  // ways (a larger message would not be delivered at all).
  const fits = (m) => Buffer.byteLength(JSON.stringify({ t: 'pano', m })) <= 65536;
  const cutFrom = (m, text) => typeof m === 'string' && text.startsWith(m) && fits(m) &&
    !fits(Array.from(text).slice(0, Array.from(m).length + 1).join(''));
  const plain = 'A'.repeat(59999) + 'Z';
  hostCopies(plain);
  const plainArrived = await until(async () => ((await received()).some((m) => m.m === plain) ? true : null), 15000, 100);
  check('a 60,000-character text copied at the host arrives whole', plainArrived,
    { lengths: (await received()).map((m) => (m.m || '').length), host: status(hostDir).giden_pano });
  const wide = 'B' + '😀'.repeat(59999);
  hostCopies(wide);
  const wideArrived = await until(async () => (await received()).find((m) => m.m && m.m.startsWith('B😀')), 15000, 100);
  check('60,000 characters of four bytes from the host arrive cut to what fits one message',
    wideArrived && cutFrom(wideArrived.m, wide), wideArrived && Array.from(wideArrived.m).length);
  const wideHere = 'C' + '😀'.repeat(59999);
  await page.evaluate((t) => navigator.clipboard.writeText(t), wideHere);
  await page.keyboard.press('Control+V');
  const widePasted = await until(async () => { const p = await hostPaste(); return p && p.startsWith('C😀') ? p : null; }, 10000, 100);
  check('60,000 characters of four bytes pasted here reach the host cut to what fits one message',
    widePasted && cutFrom(widePasted, wideHere), widePasted && Array.from(widePasted).length);

  // ---- files copied on the host: the page offers them and "Buraya kopyala" fetches each one
  // through the explorer (asking the host's user for file access first) into the browser's
  // downloads. Folders in the list are skipped.
  const copiedDir = path.join(h.work, 'kopyalanan');
  fs.mkdirSync(path.join(copiedDir, 'bir klasör'), { recursive: true });
  const copiedFiles = [
    { name: 'Şubat raporu ığüşöç.txt', data: Buffer.from('Şubat ayının raporu\nikinci satır\n') },
    { name: 'veri.bin', data: crypto.randomBytes(300 * 1024 + 77) },
  ];
  for (const f of copiedFiles) fs.writeFileSync(path.join(copiedDir, f.name), f.data);
  const sha = (b) => crypto.createHash('sha256').update(b).digest('hex');
  const uris = [...copiedFiles.map((f) => path.join(copiedDir, f.name)), path.join(copiedDir, 'bir klasör')]
    .map((p) => pathToFileURL(p).href);
  const downloads = [];
  page.on('download', (d) => downloads.push(d));
  const listFile = path.join(h.work, 'dosya-listesi.txt');
  fs.writeFileSync(listFile, uris.join('\r\n') + '\r\n');
  h.start('xclip-dosyalar', 'xclip', ['-selection', 'clipboard', '-t', 'text/uri-list', '-quiet', '-i', listFile]);
  const rowOf = (key) => page.evaluate((k) => {
    const r = document.querySelector(`[data-anahtar="${k}"] .aktarimMetni`);
    return r ? r.textContent : null;
  }, key);
  const offered = await until(async () => ((await rowOf('panodosya')) === '📋 Karşıda 3 öğe kopyalandı' ? true : null), 10000, 100);
  check('a file list copied on the host shows the clipboard-files row with its count', offered, await rowOf('panodosya'));
  await page.click('[data-anahtar="panodosya"] button:has-text("Buraya kopyala")');
  const asked = await until(() => (status(hostDir).gezgin_soru === true ? true : null), 10000, 50);
  check('fetching them asks the host\'s user for file access', asked, status(hostDir));
  check('the host\'s user grants file access', await hostCommand(hostDir, { gezgin_izin: true }) === true);
  // The last notice says how it ended; the downloads are reported to the test on their own.
  const done = await until(async () => { const t = await rowOf('bildirim'); return t && !t.startsWith('Karşıda kopyalanan dosyalar isteniyor') ? t : null; }, 30000, 100);
  await until(() => (downloads.length >= copiedFiles.length ? true : null), 10000, 50);
  const fetched = [];
  for (const d of downloads) {
    const saved = path.join(h.work, 'alinan-' + fetched.length);
    await d.saveAs(saved);
    fetched.push({ name: d.suggestedFilename(), sha: sha(fs.readFileSync(saved)) });
  }
  const expected = copiedFiles.map((f) => ({ name: f.name, sha: sha(f.data) }));
  check('each copied file arrives as a download with the host\'s name and SHA-256; the folder is skipped',
    JSON.stringify(fetched) === JSON.stringify(expected) &&
    done === '✓ 2 dosya alındı (tarayıcının İndirilenler klasöründe) (1 klasör atlandı)',
    { fetched, expected, done, row: await rowOf('bildirim') });
  await page.click('#video');  // the keys below go to the remote view again

  // ---- the host user switches clipboard sharing off: copies are counted but not sent, and the
  // technician's texts are not written.
  const countBefore = (await received()).length;
  const switched = await hostCommand(hostDir, { izinler: { pano: false } });
  const off = await until(() => (status(hostDir).pano_kapali === true ? true : null), 5000, 50);
  check('the host user switches clipboard sharing off', switched === true && off, switched);
  const beforeOff = status(hostDir).pano_degisim;
  hostCopies('paylaşım kapalıyken');
  const counted = await until(() => (status(hostDir).pano_degisim > beforeOff ? true : null), 5000, 50);
  const refused = 'kapalıyken gönderilen ' + crypto.randomBytes(4).toString('hex');
  check('with sharing off a copy at the host is counted but not sent',
    counted && (await received()).length === countBefore, await received());
  // The V of the paste reaches the host after the text would have: the control channel deals
  // with its messages in order.
  await page.evaluate((t) => navigator.clipboard.writeText(t), refused);
  const mark = xEvents(xFile).length;
  await page.keyboard.press('Control+V');
  const keyed = await expectEvents(xFile, mark, [{ event: 'key_press', keysym: 0x76 }], 10000);
  check('with sharing off the technician\'s text does not reach the host\'s clipboard',
    keyed && (await hostPaste()) === 'paylaşım kapalıyken', { keyed, paste: await hostPaste() });

  const shot = path.join(artefactDir(build), 'pano-tarayici.png');
  await page.screenshot({ path: shot });
  check('a screenshot of the remote view is saved', fs.statSync(shot).size > 10000, shot);
  check('the page raised no script error', errors.length === 0, errors);
}

await h.run(main, ['host', 'x-window', 'support-server']);
