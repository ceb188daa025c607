// End to end in browser mode, files both ways over "dosya": the product's remote-view page from
// the local support server's "/uzak" and the real host (bz-host-peer with the program's own
// routes, its home folder private to the test). A 70 MiB file chosen with "Dosya gönder" arrives
// in the host's Downloads\Brisundal Duzu with the same SHA-256; a 70 MiB file the host gives
// arrives as the browser's download with the same SHA-256, checked by the page first.
//
//   node files_browser_e2e.mjs --build DIR      (inside run_e2e.sh)
import fs from 'node:fs';
import path from 'node:path';

import {
  startScript, artefactDir, browserContext, browserHandoff, fileSha256, hostGivesFile, hostReaches, openRemoteView,
  randomFile, startHost, startSupportServer, until,
} from './e2e_lib.mjs';

const { build, h, check } = startScript();
const SIZE = 70 * 1024 * 1024;

// The text of the transfer row `anahtar` (or of any row whose text matches `pattern`).
function rowText(page, pattern) {
  return page.evaluate((p) => {
    const re = new RegExp(p);
    const row = [...document.querySelectorAll('#aktarimSatirlari .aktarimMetni')].find((e) => re.test(e.textContent));
    return row ? row.textContent : null;
  }, pattern);
}

async function main() {
  if (!check('support server answers', await startSupportServer(h, build))) return;

  const hostHome = path.join(h.work, 'ev-home');
  fs.mkdirSync(path.join(hostHome, 'Downloads'), { recursive: true });
  const { dir: hostDir, waiting } = await startHost(h, build,
    { env: { ...process.env, HOME: hostHome, XDG_CONFIG_HOME: path.join(hostHome, '.config') } });
  if (!check('host session waits with an ID', waiting)) return;
  const handoff = await browserHandoff(waiting);
  if (!check('the server hands out a connection key', handoff)) return;

  const context = await browserContext(h, build, { viewport: { width: 1280, height: 760 }, acceptDownloads: true });
  const errors = [];
  context.on('page', (p) => p.on('pageerror', (e) => errors.push(String(e))));
  const { page, linked } = await openRemoteView(context, handoff);
  if (!check('browser mode connects to the host', linked)) return;

  // ---- up: "Dosyalar" › "Dosya gönder", the picker, the host's Downloads.
  const up = path.join(h.work, 'yukle.bin');
  const upSum = await randomFile(up, SIZE);
  const t0 = Date.now();
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser'),
    (async () => { await page.click('[data-menu="menuDosyalar"]'); await page.click('#dosyaGonder'); })(),
  ]);
  await chooser.setFiles(up);
  const sent = await until(() => rowText(page, '^✓ yukle\\.bin gönderildi|^yukle\\.bin: (?!karşıda doğrulanıyor)'), 120000, 200);
  const upSeconds = (Date.now() - t0) / 1000;
  // The folder the host really saved into, as the host's answer names it.
  const arrived = path.join(hostHome, 'Downloads', 'Brisundal Duzu', 'yukle.bin');
  const rowTail = ` — karşıda ${path.dirname(arrived)}`;
  check('the row says the file was sent, with its size and the folder the host saved it in',
    sent && /^✓ yukle\.bin gönderildi \(70,0 MB, \d+,\d sn\) — /.test(sent) && sent.endsWith(rowTail), { sent, rowTail });
  check('70 MiB up: the host\'s Downloads\\Brisundal Duzu holds the file with the same SHA-256',
    fs.existsSync(arrived) && (await fileSha256(arrived)) === upSum, { arrived, seconds: upSeconds });
  const leftovers = fs.readdirSync(path.dirname(arrived)).filter((n) => n !== 'yukle.bin');
  check('no partial file is left beside it', leftovers.length === 0, leftovers);
  const host = await hostReaches(hostDir, 'bagli', 5000, (s) => (s.durum.dosyalar || []).includes('yukle.bin'));
  check('the host lists the saved file in "dosyalar"', host, host && host.durum.dosyalar);

  // ---- down: the host gives a file; the page checks the digest and hands it to the download.
  const down = path.join(h.work, 'indir.bin');
  const downSum = await randomFile(down, SIZE);
  const t1 = Date.now();
  const [download] = await Promise.all([
    page.waitForEvent('download', { timeout: 180000 }),
    hostGivesFile(hostDir, down),
  ]);
  // The page writes the row as it hands the file to the download, and removes a finished row
  // 30 s later: it is read, and the list photographed, now, not after the 70 MiB are saved and
  // hashed.
  const shot = path.join(artefactDir(build), 'uzak-dosyalar-tarayici.png');
  const gotRow = until(() => rowText(page, '^✓ indir\\.bin alındı'), 10000).then(async (text) => {
    if (!text) return { text, listShown: false };
    try {
      const listShown = await page.evaluate(() => !document.getElementById('aktarimlar').hidden);
      await page.screenshot({ path: shot });
      return { text, listShown };
    } catch {
      return { text, listShown: false };
    }
  });
  const saved = path.join(h.work, 'indirilen.bin');
  await download.saveAs(saved);
  const downSeconds = (Date.now() - t1) / 1000;
  check('70 MiB down: the browser\'s download has the same SHA-256 and the host\'s name',
    download.suggestedFilename() === 'indir.bin' && (await fileSha256(saved)) === downSum, { name: download.suggestedFilename(), seconds: downSeconds });
  const { text: got, listShown } = await gotRow;
  check('the row says where the file is', got === '✓ indir.bin alındı (70,0 MB) — tarayıcının İndirilenler klasöründe', got);
  const confirmed = await hostReaches(hostDir, 'bagli', 10000, (s) => s.durum.gonderim_bitti === true);
  check('the host hears that the file arrived whole', confirmed, confirmed && confirmed.durum.gonderim);

  check('a screenshot with the transfer list is saved',
    listShown && fs.statSync(shot).size > 10000, shot);
  check('the page raised no script error', errors.length === 0, errors);
  console.log(`measured: up ${upSeconds.toFixed(1)} s, down ${downSeconds.toFixed(1)} s for 70 MiB`);
}

await h.run(main, ['host', 'support-server']);
