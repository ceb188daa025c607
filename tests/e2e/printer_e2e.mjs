// End to end for the virtual printer: a CUPS scheduler of the test's own (its own socket, spool,
// programs folder and configuration, file devices refused as in CUPS's default;
// tests/support/with-private-cupsd.sh starts it outside the test's namespace and names its
// socket in BZ_CUPS_SOCKET and its backend folder in BZ_CUPS_BACKEND_DIR), the real host as the
// agent runs it (bz-host-peer --printer: the program's backend put in place as the installation
// puts it, the printer set up as a service start sets it up, agent mode, an unattended
// connection) and the product's remote-view page in Debian's Chromium. A PDF printed
// with `lp` to "Brisundal Yazıcı" reaches the page as a print job ("yazdir": true): the page
// shows the printed-document row, and the document it opens is the printed file byte for byte.
// The host's display shows the test window (red left half, blue right half), so the page's
// picture is the host's screen. Runs inside a private network namespace with a private Xvfb
// (run_e2e.sh).
//
//   with-private-cupsd.sh run_e2e.sh BUILD printer_e2e.mjs
//
// Saves DIR/test-artefacts/uzak-yazdirma.png.
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import {
  startScript, artefactDir, browserContext, browserHandoff, fileSha256, hostReaches, openRemoteView, startHost,
  startSupportServer, startTestWindow, until, videoPixel, viewFramesRise,
} from './e2e_lib.mjs';

const { build, h, check } = startScript();
const QUEUE = 'Brisundal_Yazıcı';

// A one-page PDF that carries a mark of this run.
function pdfWithMark(mark) {
  return '%PDF-1.4\n'
    + '1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n'
    + '2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n'
    + '3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >> endobj\n'
    + `4 0 obj << /Title (${mark}) >> endobj\n`
    + 'trailer << /Root 1 0 R /Info 4 0 R >>\n%%EOF\n';
}

async function main() {
  // The scheduler (root) writes the job file into the print folder below the work folder.
  fs.chmodSync(h.work, 0o711);
  const socket = process.env.BZ_CUPS_SOCKET;
  const backends = process.env.BZ_CUPS_BACKEND_DIR;
  if (!check('the test runs beside a private scheduler', Boolean(socket && backends))) return;
  const cupsEnv = { PATH: '/usr/sbin:/usr/bin:/bin', LC_ALL: 'C', CUPS_SERVER: socket };
  const cups = (args) => {
    try {
      return { ok: true, out: execFileSync(args[0], args.slice(1), { env: cupsEnv, stdio: ['ignore', 'pipe', 'pipe'] }).toString() };
    } catch (e) {
      return { ok: false, out: String(e.stderr || e) };
    }
  };
  const scheduler = await until(() => cups(['lpstat', '-r']).out === 'scheduler is running\n', 20000, 100);
  if (!check('the private scheduler runs', scheduler)) return;

  if (!check('support server answers', await startSupportServer(h, build))) return;
  const ready = await startTestWindow(h, build, path.join(h.work, 'x-olaylar.jsonl'));
  if (!check('the test window is up on the host\'s display', ready && ready.width === 1280, ready)) return;

  const dataDir = path.join(h.work, 'data');
  fs.mkdirSync(dataDir, { mode: 0o755 });
  const printFolder = path.join(dataDir, 'Brisundal-Duzu-Yazdir');
  const { dir: hostDir, waiting } = await startHost(h, build, {
    args: ['--device-request', '--printer', socket, dataDir, backends], stage: 'baglaniyor', also: (s) => s.durum.katilimsiz,
  });
  if (!check('the unattended host session is open with an ID', waiting, waiting && waiting.durum)) return;
  const queue = cups(['lpstat', '-v', QUEUE]);
  check('the host set up the printer queue on its own backend, writing into its print folder',
    queue.ok && queue.out === `device for ${QUEUE}: brisundal:${printFolder}\n`, queue.out);
  const fileDevice = fs.readFileSync(path.join(path.dirname(path.dirname(socket)), 'cups-files.conf'), 'utf8');
  check('the scheduler refuses file devices, as CUPS does by default', /^FileDevice No$/m.test(fileDevice));

  const handoff = await browserHandoff(waiting, { cihaz: true, ad: 'Ofis' });
  if (!check('the server hands out a connection key', handoff)) return;
  const context = await browserContext(h, build, { viewport: { width: 1280, height: 760 }, acceptDownloads: true });
  const errors = [];
  // The notice comes with "bilgi", after the host's first frame, and leaves again after a while:
  // the page notes that it was shown, however late a loaded machine brings it.
  await context.addInitScript(() => {
    new MutationObserver(() => {
      if ([...document.querySelectorAll('.bildirim')].some((e) => e.textContent.startsWith('🖨 Uzaktan yazdırma hazır'))) {
        window.bzYaziciHazir = true;
      }
    }).observe(document, { subtree: true, childList: true });
  });
  const { page, linked } = await openRemoteView(context, handoff, { errors });
  if (!check('the remote view connects', linked)) return;
  const offered = await until(() => page.evaluate(() => window.bzYaziciHazir === true), 30000, 100);
  check('the host offers printing ("yazici" in "bilgi")', offered);
  // The test window's halves, as decoded (within what the encoding moves a colour).
  const near = (rgb, want) => want.every((v, i) => Math.abs(rgb[i] - v) <= 48);
  const picture = await viewFramesRise(page) && await until(async () =>
    near(await videoPixel(page, 0.25, 0.5), [230, 40, 40]) && near(await videoPixel(page, 0.75, 0.5), [40, 40, 230]), 10000, 100);
  check('the page shows the host\'s screen: the test window\'s red and blue halves', picture,
    [await videoPixel(page, 0.25, 0.5), await videoPixel(page, 0.75, 0.5)]);

  // ---- a PDF printed on the host with lp
  const mark = 'bz-' + crypto.randomBytes(6).toString('hex');
  const docFile = path.join(h.work, 'belge.pdf');
  fs.writeFileSync(docFile, pdfWithMark(mark));
  const printedSum = await fileSha256(docFile);
  const t0 = Date.now();
  const printed = cups(['lp', '-d', QUEUE, '-t', 'Fatura', docFile]);
  if (!check('lp takes the document', printed.ok, printed.out)) return;
  const rowText = () => page.evaluate(() => {
    const row = [...document.querySelectorAll('#aktarimSatirlari .aktarimMetni')].find((e) => e.textContent.startsWith('🖨'));
    return row ? row.textContent : null;
  });
  const row = await until(rowText, 30000, 100);
  const seconds = (Date.now() - t0) / 1000;
  check('the page shows the printed document as a print job', row === '🖨 Karşıda yazdırılan belge geldi: Yazdırma 1.pdf', row);
  const sent = await hostReaches(hostDir, 'bagli', 10000, (s) => s.durum.gonderim_bitti === true);
  check('the host hears that the job arrived whole', sent && sent.durum.gonderim.startsWith('✓ Yazdırma 1.pdf gönderildi'),
    sent && sent.durum.gonderim);
  const cleared = await until(() => fs.readdirSync(printFolder).length === 0, 10000, 100);
  check('the job leaves nothing in the print folder', cleared, fs.readdirSync(printFolder));

  const shot = path.join(artefactDir(build), 'uzak-yazdirma.png');
  await page.screenshot({ path: shot });

  // "Yazdır" opens the document in a new window (or, when that is refused, downloads it). The
  // blob the page hands over is kept aside and read here.
  await page.evaluate(() => {
    const make = URL.createObjectURL.bind(URL);
    window.bzBloblar = [];
    URL.createObjectURL = (b) => { window.bzBloblar.push(b); return make(b); };
  });
  const opened = await Promise.race([
    context.waitForEvent('page', { timeout: 15000 }).then(() => 'a new window'),
    page.waitForEvent('download', { timeout: 15000 }).then(() => 'a download'),
    page.evaluate(() => {
      const row = [...document.querySelectorAll('#aktarimSatirlari .aktarimMetni')].find((e) => e.textContent.startsWith('🖨'));
      [...row.parentElement.querySelectorAll('button')].find((b) => b.textContent === 'Yazdır').click();
    }).then(() => new Promise(() => {})),
  ]);
  const handed = await page.evaluate(async () => {
    const blob = window.bzBloblar[window.bzBloblar.length - 1];
    if (!blob) return null;
    const digest = await crypto.subtle.digest('SHA-256', await blob.arrayBuffer());
    return { type: blob.type, sum: [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('') };
  });
  check('"Yazdır" opens the document', opened === 'a new window' || opened === 'a download', opened);
  const receivedSum = handed && handed.type === 'application/pdf' ? handed.sum : null;
  check('the document the page opens is the printed PDF byte for byte', receivedSum === printedSum, { receivedSum, printedSum });
  check('the page raised no script error', errors.length === 0, errors);
  console.log(`measured: lp to the page's row ${seconds.toFixed(1)} s`);
}

await h.run(main, ['host', 'x-window', 'support-server']);
