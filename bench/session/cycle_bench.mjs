// What one use of every tool costs the host beyond its picture: the product's remote-view page in
// Debian's Chromium, connected to an enrolled computer's unattended session (bz-host-peer
// --device-request with the program's routes and services), goes through the tools one after
// another on a still screen, several cycles: the clipboard both ways, the file manager
// (list a folder, download a file, upload one), the command line, the running programs, the system
// information, drawing a stroke, blanking on and off and the lock. Printing is not among them: the
// virtual printer runs only in the agent, which acts for the console's signed-in user, and this X11
// display has none.
// Each cycle's host CPU-seconds (its own threads and the programs it ran and waited for) are given
// whole and beyond what the connected session's streaming takes over the same span (measured just
// before each cycle), with each tool's share and the host's busiest threads over the cycles.
// The lock asks a system bus that is not there: the benchmark must not lock the machine's session.
//
//   node cycle_bench.mjs --build DIR      (BZ_BENCH_CYCLES sets the cycles, 3)
//
// Needs a private network namespace, $DISPLAY and a sound server (session_bench.sh sets them up).
import { execFile } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  CLOCK_TICKS, Processes, cpuSeconds, measureCores, percentile, sleep, startFrameCounter, startServer, until,
} from '../../tools/technician/session.mjs';
import { api } from '../../tools/technician/shared.mjs';
import { threadCores, threadTicks } from './threads.mjs';

const arg = (name) => process.argv[process.argv.indexOf(name) + 1];
const build = path.resolve(arg('--build'));
const CYCLES = Number(process.env.BZ_BENCH_CYCLES || 3);
const WARM_MS = 3000;
const STREAMING_MS = 5000;
const ORIGIN = 'https://127.0.0.1';
const TOKEN = 'teknisyen-demo';
const FILE_BYTES = 1024 * 1024;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'bz-bench-cycle-'));
const procs = new Processes(work);
const median = (values) => percentile(values, 50);

// CPU-seconds of `pid` so far, its threads' and those of the children it has waited for (the
// commands it ran, the tools it asked).
function cpuWithChildren(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return { own: cpuSeconds(pid), children: (Number(f[13]) + Number(f[14])) / CLOCK_TICKS };
}

const hostState = (dir) => JSON.parse(fs.readFileSync(path.join(dir, 'durum.json'), 'utf8'));

// What the host's clipboard pastes, as another program there would read it.
function hostPaste() {
  return new Promise((resolve) => {
    execFile('xclip', ['-selection', 'clipboard', '-o', '-t', 'UTF8_STRING'], { timeout: 5000 },
      (error, stdout) => resolve(error ? null : stdout));
  });
}

// Waits for `fn` to give a truthy value within `limitMs`, else fails the step with `what`.
async function must(what, fn, limitMs = 15000, stepMs = 20) {
  const v = await until(fn, limitMs, stepMs);
  if (!v) throw new Error(`${what}: not within ${limitMs / 1000} s`);
  return v;
}

async function main() {
  await startServer(procs, build);
  const picture = await startFrameCounter(procs, build, 'durgun', ['--scene', 'static']);

  // The host's user: a home of its own, a folder with the file the technician downloads.
  const home = path.join(work, 'ev');
  const folder = path.join(home, 'Desktop', 'isler');
  fs.mkdirSync(folder, { recursive: true });
  const payload = crypto.randomBytes(FILE_BYTES);
  fs.writeFileSync(path.join(folder, 'rapor.bin'), payload);
  const upload = path.join(work, 'yuklenecek.bin');
  fs.writeFileSync(upload, crypto.randomBytes(FILE_BYTES));
  const env = { ...process.env, HOME: home, DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${path.join(work, 'sistem-yolu-yok')}` };
  delete env.XDG_DATA_HOME;
  delete env.XDG_CONFIG_HOME;
  const hostDir = path.join(work, 'host');
  const host = procs.start('host', path.join(build, 'tools/bz-host-peer/bz-host-peer'),
    ['--state-dir', hostDir, '--routes', 'program', '--device-request'], undefined, env);
  const opened = await must('the unattended session opens', () => {
    try {
      const s = hostState(hostDir).durum;
      return s.asama === 'baglaniyor' && s.katilimsiz && s.kimlik ? s : null;
    } catch { return null; }
  }, 30000, 100);

  // The technician connects on the server as the main window does and hands the page its key.
  const reply = await api('/oturum/baglan', { kimlik: opened.kimlik, parola: opened.parola }, TOKEN);
  if (reply.status !== 200) throw new Error('/oturum/baglan: ' + JSON.stringify(reply));
  const handle = crypto.randomBytes(16).toString('hex');
  const handoff = { kimlik: opened.kimlik, anahtar: reply.body.baglanti_anahtari, ice: reply.body.ice, zaman: Date.now(), cihaz: true, ad: 'Ofis' };
  const cert = new crypto.X509Certificate(fs.readFileSync(path.join(build, 'test-ca/server.pem')));
  const spki = crypto.createHash('sha256').update(cert.publicKey.export({ type: 'spki', format: 'der' })).digest('base64');
  const browser = await procs.launchBrowser([`--ignore-certificate-errors-spki-list=${spki}`, '--disable-audio-output']);
  const context = await browser.newContext({ viewport: { width: 1500, height: 900 }, acceptDownloads: true });
  await context.grantPermissions(['microphone', 'clipboard-read', 'clipboard-write'], { origin: ORIGIN });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(ORIGIN + '/uzak');
  await page.evaluate(([k, v]) => localStorage.setItem(k, v), ['bz-uzak-' + handle, JSON.stringify(handoff)]);
  await page.goto(`${ORIGIN}/uzak?o=${handle}`);
  const text = (id) => page.evaluate((i) => document.getElementById(i).textContent, id);
  const shown = (id) => page.evaluate((i) => !document.getElementById(i).hidden, id);
  await must('the remote view connects', async () => (await text('durum')) === 'Bağlı', 30000, 100);
  await must('the picture plays', () => page.evaluate(() => document.getElementById('video').getVideoPlaybackQuality().totalVideoFrames > 30), 30000, 100);
  await must('the host offers its tools', async () => (await Promise.all(['gezginAc', 'komutAc', 'surecAc', 'sistemAc', 'karartDugme', 'kilitleDugme'].map(shown))).every(Boolean), 15000, 100);
  await must('the clipboard watcher is ready', () => hostState(hostDir).pano_izleyici === 1, 10000, 50);

  const menuItem = async (menu, item) => {
    await page.click(`[data-menu="${menu}"]`);
    await page.click(item);
    await page.waitForSelector('#' + menu, { state: 'hidden' });
  };
  const notices = () => page.evaluate(() => Array.from(document.querySelectorAll('#bildirimler .bildirim, #kaliciNotlar .bildirim'), (e) => e.textContent));
  let downloads = 0;

  // The tools, in the order a technician might use them; each ends when the page shows its result.
  const steps = [
    ['clipboard', async (n) => {
      const mine = `teknisyen panosu ${n} ${crypto.randomBytes(3).toString('hex')}`;
      await page.evaluate((t) => navigator.clipboard.writeText(t), mine);
      await page.click('#video');
      await page.keyboard.press('Control+V');
      await must('the technician\'s text on the host\'s clipboard', async () => (await hostPaste()) === mine);
      const theirs = `ev panosu ${n} ${crypto.randomBytes(3).toString('hex')}`;
      // Another program on the host copies: xclip owns the clipboard until someone else takes it.
      const copied = path.join(work, `kopya-${n}.txt`);
      fs.writeFileSync(copied, theirs);
      procs.start(`xclip-${n}`, 'xclip', ['-selection', 'clipboard', '-quiet', '-i', copied]);
      await must('the host\'s copy in the page', () => page.evaluate(() => navigator.clipboard.readText().catch(() => '')).then((t) => t === theirs));
    }],
    ['files', async (n) => {
      await menuItem('menuDosyalar', '#gezginAc');
      await page.click('#gezginBaslangic');
      await page.click('#gezginListe li:has-text("Masaüstü")');
      await page.click('#gezginListe li:has-text("isler")');
      await must('the folder listed', async () => (await text('gezginYol')) === folder && await page.$('#gezginListe li:has-text("rapor.bin")'));
      const [download] = await Promise.all([
        page.waitForEvent('download', { timeout: 30000 }),
        page.click('#gezginListe li:has-text("rapor.bin") button:has-text("İndir")'),
      ]);
      const saved = path.join(work, `indirilen-${++downloads}.bin`);
      await download.saveAs(saved);
      if (!fs.readFileSync(saved).equals(payload)) throw new Error('the download is not the host\'s file');
      const target = path.join(folder, `yuklenen-${n}.bin`);
      const named = path.join(work, `yuklenen-${n}.bin`);
      fs.copyFileSync(upload, named);
      await page.setInputFiles('#gezginDosyaSec', named);
      await must('the upload on the host', () => { try { return fs.statSync(target).size === FILE_BYTES; } catch { return false; } }, 30000);
      await must('the folder read again', () => page.$(`#gezginListe li:has-text("yuklenen-${n}.bin")`));
      await page.click('#gezginKapat');
    }],
    ['command line', async (n) => {
      await page.click('#komutAc');
      await page.fill('#komutGirdi', `echo hazir-${n}`);
      await page.press('#komutGirdi', 'Enter');
      await must('the command\'s output', async () => /^✓ Bitti/.test(await text('komutAlt')) && (await text('komutCikti')).includes(`\nhazir-${n}\n`));
      await page.click('#komutKapat');
    }],
    ['running programs', async () => {
      await page.evaluate(() => { document.getElementById('surecBilgi').textContent = ''; });
      await page.click('#surecAc');
      await must('the list', async () => /^\d+ program · /.test(await text('surecBilgi')));
      await page.click('#surecKapat');
    }],
    ['system information', async (n) => {
      await page.evaluate(() => { document.getElementById('sistemBilgi').textContent = ''; });
      await page.click('#sistemAc');
      // The panel keeps what it read: later cycles ask again as "Yenile" does.
      if (n > 1) await page.click('#sistemYenile');
      await must('the facts', async () => /hata kaydı · \d\d:\d\d$/.test(await text('sistemBilgi')), 45000);
      await page.click('#sistemKapat');
    }],
    ['drawing', async () => {
      await menuItem('menuIletisim', '#cizDugme');
      const box = await page.evaluate(() => { const r = document.getElementById('video').getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }; });
      await page.mouse.move(box.x + 0.3 * box.w, box.y + 0.5 * box.h);
      await page.mouse.down();
      await page.mouse.move(box.x + 0.7 * box.w, box.y + 0.5 * box.h, { steps: 12 });
      await page.mouse.up();
      await must('the overlay on the host', () => hostState(hostDir).durum.cizim === true);
      await page.click('#cizimBitir');
      await must('the overlay gone', () => hostState(hostDir).durum.cizim === false);
    }],
    ['blanking', async () => {
      await menuItem('menuEylemler', '#karartDugme');
      await must('blanked', async () => hostState(hostDir).durum.karartma === true && (await text('karartDugme')) === 'Karartmayı kaldır');
      await menuItem('menuEylemler', '#karartDugme');
      await must('unblanked', async () => hostState(hostDir).durum.karartma === false && (await text('karartDugme')) === 'Ekranı karart');
    }],
    ['lock', async () => {
      const before = (await notices()).length;
      await menuItem('menuEylemler', '#kilitleDugme');
      await page.click('#bzSorTamam');
      await must('the host\'s answer', async () => (await notices()).slice(before).some((t) => t.includes('kilit')));
    }],
  ];

  const cycles = [];
  const shares = new Map(steps.map(([name]) => [name, []]));
  let threads0 = null;
  for (let n = 1; n <= CYCLES; n++) {
    await sleep(WARM_MS);
    const streaming = await measureCores(host.pid, STREAMING_MS);
    if (!threads0) threads0 = threadTicks(host.pid);
    const start = cpuWithChildren(host.pid), t0 = process.hrtime.bigint();
    for (const [name, run] of steps) {
      const c0 = cpuWithChildren(host.pid), s0 = process.hrtime.bigint();
      try {
        await run(n);
      } catch (e) {
        const shot = path.join(build, 'test-artefacts', 'bench-araclar-hata.png');
        fs.mkdirSync(path.dirname(shot), { recursive: true });
        await page.screenshot({ path: shot }).catch(() => {});
        throw new Error(`${name}, cycle ${n} (the page as it was: ${shot}): ${e.message}`);
      }
      const c1 = cpuWithChildren(host.pid), span = Number(process.hrtime.bigint() - s0) / 1e9;
      shares.get(name).push({ beyond: c1.own + c1.children - c0.own - c0.children - streaming * span, span });
    }
    const end = cpuWithChildren(host.pid), span = Number(process.hrtime.bigint() - t0) / 1e9;
    const own = end.own - start.own, children = end.children - start.children;
    cycles.push({ own, children, span, streaming, beyond: own + children - streaming * span, load: os.loadavg()[0] });
  }
  const threads = threadCores(threads0, threadTicks(host.pid), 1);

  const f = (values, digits = 3) => values.map((v) => v.toFixed(digits)).join(', ');
  console.log(`one use of every tool at ${picture.screen.width}x${picture.screen.height}, still screen, unattended session, the product's remote-view page` +
    ` (${steps.map(([name]) => name).join(', ')}; not printing: only the agent prints), ${CYCLES} cycle${CYCLES === 1 ? '' : 's'}:`);
  console.log(`  host CPU-seconds per cycle ${f(cycles.map((c) => c.own + c.children))} (of them programs it ran ${f(cycles.map((c) => c.children))});` +
    ` beyond the session's streaming over the same span ${f(cycles.map((c) => c.beyond))} (median ${median(cycles.map((c) => c.beyond)).toFixed(3)}; goal ≤ 0.6);` +
    ` spans ${f(cycles.map((c) => c.span), 1)} s; streaming ${f(cycles.map((c) => c.streaming))} cores; loads ${f(cycles.map((c) => c.load), 1)}`);
  console.log(`  each tool, CPU-seconds beyond streaming (median of the cycles; its span): ` +
    [...shares].map(([name, v]) => `${name} ${median(v.map((x) => x.beyond)).toFixed(3)} (${median(v.map((x) => x.span)).toFixed(2)} s)`).join(', '));
  console.log(`  busiest threads from the first cycle's start to the last's end (the streaming measured between cycles` +
    ` included), CPU-seconds: ` +
    threads.slice(0, 10).map(([name, s, count]) => `${name}${count > 1 ? ` ×${count}` : ''} ${s.toFixed(3)}`).join(', '));
  if (errors.length) console.log(`  the page's script errors: ${errors.join(' | ')}`);
  await procs.stop(host, 70000);
  await procs.stop(picture);
}

main().then(async () => {
  await procs.stopAll();
  fs.rmSync(work, { recursive: true, force: true });
  process.exit(0);
}, async (e) => {
  console.log('FAILED: ' + (e.stack || e));
  for (const name of ['host', 'sunucu']) {
    const file = path.join(work, `${name}.log`);
    if (fs.existsSync(file)) console.log(`---- ${name}.log (last lines)\n` + fs.readFileSync(file, 'utf8').split('\n').slice(-30).join('\n'));
  }
  await procs.stopAll();
  process.exit(1);
});
