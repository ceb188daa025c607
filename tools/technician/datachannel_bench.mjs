// The Chromium side of the file channel benchmark (bench/file_channel_bench.cpp starts it and
// speaks to it in JSON lines over stdin/stdout). Debian's Chromium runs headless with three pages:
//   - two pages joined to each other over loopback: the reference, 64 KiB messages on an ordered
//     "dosya" channel with the remote-view page's flow control (send while the buffered amount is
//     at most 1 MiB, else wait for "bufferedamountlow");
//   - one page that offers a "dosya" channel to the host as the remote-view page does and moves
//     whole files on it (uploads and downloads, their SHA-256 checked).
// Every answer is one line: {"tamam":true,...} or {"hata":"..."}. The timings are the caller's,
// except the reference's, which the receiving page takes from its first to its last message.
//
//   node datachannel_bench.mjs   (needs playwright-core installed here and a private network
//                                 namespace with loopback up)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { chromium } from 'playwright-core';
import { killBrowser, launchChromium } from './shared.mjs';

// Runs in every page: the helpers the commands below call through page.evaluate.
const PAGE = () => {
  const CHUNK = 65536;
  const LOW = 1024 * 1024;
  const B = (window.B = { pc: null, dosya: null, gelen: [], bekleyen: null });
  const waitFor = (pred, ms, what) => new Promise((resolve, reject) => {
    const t0 = Date.now();
    const iv = setInterval(() => {
      if (pred()) { clearInterval(iv); resolve(); } else if (Date.now() - t0 > ms) {
        clearInterval(iv); reject(new Error('süre doldu: ' + what));
      }
    }, 5);
  });
  // Messages arrive into B.gelen; a waiting reader is woken at once.
  const attach = (channel) => {
    channel.binaryType = 'arraybuffer';
    channel.bufferedAmountLowThreshold = LOW;
    channel.onmessage = (e) => {
      if (B.sayac) { B.sayac(e.data); return; }
      B.gelen.push(e.data);
      if (B.bekleyen) { const w = B.bekleyen; B.bekleyen = null; w(); }
    };
    B.dosya = channel;
  };
  const next = async (ms) => {
    const end = Date.now() + ms;
    while (B.gelen.length === 0) {
      const left = end - Date.now();
      if (left <= 0) throw new Error('ileti gelmedi');
      await new Promise((r) => {
        const t = setTimeout(r, left);
        B.bekleyen = () => { clearTimeout(t); r(); };
      });
    }
    return B.gelen.shift();
  };
  const nextText = async (ms) => {
    for (;;) {
      const m = await next(ms);
      if (typeof m === 'string') return JSON.parse(m);
    }
  };
  const drainWait = (channel) => {
    if (channel.bufferedAmount <= channel.bufferedAmountLowThreshold) return Promise.resolve();
    return new Promise((resolve) => {
      const done = () => { channel.removeEventListener('bufferedamountlow', done); clearInterval(iv); resolve(); };
      const iv = setInterval(() => {
        if (channel.readyState !== 'open' || channel.bufferedAmount <= channel.bufferedAmountLowThreshold) done();
      }, 50);
      channel.addEventListener('bufferedamountlow', done);
    });
  };
  // `bytes` in 64 KiB slices of one buffer, with the page's flow control.
  const sendAll = async (channel, data) => {
    for (let at = 0; at < data.byteLength; at += CHUNK) {
      if (channel.readyState !== 'open') throw new Error('kanal kapandı');
      await drainWait(channel);
      channel.send(data.subarray(at, Math.min(at + CHUNK, data.byteLength)));
    }
  };
  const hex = (buf) => [...new Uint8Array(buf)].map((b) => b.toString(16).padStart(2, '0')).join('');
  B.data = (n) => {
    const d = new Uint8Array(n);
    for (let at = 0; at < n; at += 65536) crypto.getRandomValues(d.subarray(at, Math.min(at + 65536, n)));
    return d;
  };
  B.gather = async () => {
    await B.pc.setLocalDescription(await B.pc.createOffer());
    await waitFor(() => B.pc.iceGatheringState === 'complete', 15000, 'aday toplama');
    return { type: B.pc.localDescription.type, sdp: B.pc.localDescription.sdp };
  };
  // The offering page: the host answers only an offer with picture and sound, as the remote-view
  // page makes it.
  B.offer = async (withMedia) => {
    B.pc = new RTCPeerConnection();
    if (withMedia) {
      B.pc.addTransceiver('video', { direction: 'recvonly' });
      B.pc.addTransceiver('audio', { direction: 'sendrecv' });
    }
    attach(B.pc.createDataChannel('dosya', { ordered: true }));
    return B.gather();
  };
  B.answer = async (offer) => {
    B.pc = new RTCPeerConnection();
    B.pc.ondatachannel = (e) => attach(e.channel);
    await B.pc.setRemoteDescription(offer);
    await B.pc.setLocalDescription(await B.pc.createAnswer());
    await waitFor(() => B.pc.iceGatheringState === 'complete', 15000, 'aday toplama');
    return { type: B.pc.localDescription.type, sdp: B.pc.localDescription.sdp };
  };
  B.applyAnswer = async (answer) => { await B.pc.setRemoteDescription(answer); };
  B.waitOpen = async () => { await waitFor(() => B.dosya && B.dosya.readyState === 'open', 30000, 'kanal'); };
  // Counts `n` binary bytes; resolves with the seconds from the first to the last message.
  B.count = (n, ms) => new Promise((resolve, reject) => {
    let got = 0; let first = 0;
    const timer = setTimeout(() => { B.sayac = null; reject(new Error('veri kesildi: ' + got)); }, ms);
    B.sayac = (d) => {
      if (typeof d === 'string') return;
      if (got === 0) first = performance.now();
      got += d.byteLength;
      if (got >= n) {
        clearTimeout(timer); B.sayac = null;
        resolve((performance.now() - first) / 1000);
      }
    };
  });
  // An upload as the remote-view page makes it; true when the host's "tamam" names the SHA-256
  // of the bytes sent.
  B.upload = async (n, id) => {
    if (!B.blok || B.blok.byteLength !== n) B.blok = B.data(n);
    const want = hex(await crypto.subtle.digest('SHA-256', B.blok));
    B.dosya.send(JSON.stringify({ t: 'bas', id, ad: 'olcum.bin', boyut: n }));
    const ready = await nextText(30000);
    if (ready.t !== 'hazir') throw new Error('yükleme reddedildi: ' + JSON.stringify(ready));
    await sendAll(B.dosya, B.blok);
    await drainWait(B.dosya);
    B.dosya.send(JSON.stringify({ t: 'son', id }));
    const done = await nextText(120000);
    if (done.t !== 'tamam') throw new Error('yükleme bitmedi: ' + JSON.stringify(done));
    if (done.sha256 !== want) throw new Error('SHA-256 tutmadı: ' + done.sha256 + ' ' + want);
    return true;
  };
  // Takes the host's next offered file, keeps its bytes and checks "ver_son"'s SHA-256 against
  // them; resolves with the digest.
  B.download = async () => {
    const offer = await nextText(30000);
    if (offer.t !== 'ver') throw new Error('dosya önerilmedi: ' + JSON.stringify(offer));
    B.dosya.send(JSON.stringify({ t: 'ver_hazir', id: offer.id }));
    const whole = new Uint8Array(offer.boyut);
    let got = 0;
    for (;;) {
      const m = await next(120000);
      if (typeof m === 'string') {
        const end = JSON.parse(m);
        if (end.t !== 'ver_son') throw new Error('indirme bitmedi: ' + m);
        if (got !== offer.boyut) throw new Error('eksik: ' + got + ' / ' + offer.boyut);
        const have = hex(await crypto.subtle.digest('SHA-256', whole));
        if (have !== end.sha256) throw new Error('SHA-256 tutmadı: ' + end.sha256 + ' ' + have);
        B.dosya.send(JSON.stringify({ t: 'ver_tamam', id: offer.id, ad: offer.ad }));
        return have;
      }
      whole.set(new Uint8Array(m), got);
      got += m.byteLength;
    }
  };
  B.refSend = async (n) => {
    if (!B.blok || B.blok.byteLength !== n) B.blok = B.data(n);
    await sendAll(B.dosya, B.blok);
  };
};

// Chromium gathers no candidates for an about:blank page; a local file's page granted the
// microphone gets loopback's (without a media grant it offers mDNS names, and in a namespace
// without multicast their gathering never ends).
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'bz-kanal-olcum-'));
const blank = path.join(folder, 'bos.html');
fs.writeFileSync(blank, '<!doctype html><title>olcum</title>');
// Both reference pages run at once; neither may be slowed as a background tab.
const browser = await launchChromium(chromium, ['--disable-background-timer-throttling',
  '--disable-renderer-backgrounding', '--disable-backgrounding-occluded-windows']);
const newPage = async () => {
  const page = await browser.newPage({ permissions: ['microphone'] });
  await page.goto('file://' + blank);
  await page.evaluate(PAGE);
  return page;
};

let refA = null;
let refB = null;
let peer = null;

async function joinReference() {
  refA = await newPage();
  refB = await newPage();
  const offer = await refA.evaluate(() => B.offer(false));
  const answer = await refB.evaluate((o) => B.answer(o), offer);
  await refA.evaluate((a) => B.applyAnswer(a), answer);
  await refA.evaluate(() => B.waitOpen());
  await refB.evaluate(() => B.waitOpen());
}

// One transfer of `n` bytes from page `from` to page `to`.
async function reference(from, to, n) {
  const counted = to.evaluate((m) => B.count(m, 120000), n);
  await from.evaluate((m) => B.refSend(m), n);
  return counted;
}

const commands = {
  async hazirla() { await joinReference(); peer = await newPage(); return {}; },
  async referans({ bayt }) { return { saniye: await reference(refA, refB, bayt) }; },
  async teklif() { return { sdp: (await peer.evaluate(() => B.offer(true))).sdp }; },
  async yanit({ sdp }) {
    await peer.evaluate((a) => B.applyAnswer(a), { type: 'answer', sdp });
    await peer.evaluate(() => B.waitOpen());
    return {};
  },
  async yukle({ bayt, id }) { await peer.evaluate(([n, i]) => B.upload(n, i), [bayt, id]); return {}; },
  async indir() { await peer.evaluate(() => { B.downloading = B.download(); B.downloading.catch(() => {}); }); return {}; },
  async indirildi() { return { sha256: await peer.evaluate(() => B.downloading) }; },
};

const lines = readline.createInterface({ input: process.stdin });
for await (const line of lines) {
  if (!line.trim()) continue;
  let reply;
  try {
    const c = JSON.parse(line);
    if (c.komut === 'bitir') break;
    const run = commands[c.komut];
    if (!run) throw new Error('bilinmeyen komut ' + c.komut);
    reply = { tamam: true, ...(await run(c)) };
  } catch (e) {
    reply = { hata: String(e && e.message ? e.message : e) };
  }
  process.stdout.write(JSON.stringify(reply) + '\n');
}
killBrowser(browser);
fs.rmSync(folder, { recursive: true, force: true });
process.exit(0);
