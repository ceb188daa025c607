// End to end in browser mode: the remote-view page's share of a bulk command from the computer
// list. Opened with a handoff that carries a bulk job, the page runs the command once on the real
// host (bz-host-peer as an enrolled computer's unattended connection), writes the result for the
// main window under "bz-toplu-{is}-{kimlik}", leaves the connection note on the server (even a
// slow one) and disconnects by itself. Asked for administrator rights on a host without the
// service, it runs the command as the user and says so first in the output. A second host without
// the command line (an attended connection) gets the failure written and is disconnected as well.
// Runs inside a private network namespace with a private Xvfb (run_e2e.sh).
//
//   node toplu_tab_e2e.mjs --build DIR
//
// Saves DIR/test-artefacts/toplu-sekme.png, the tab after its command ran.
import crypto from 'node:crypto';
import path from 'node:path';
import {
  BROWSER_ORIGIN, startScript, artefactDir, browserContext, browserHandoff, connectRemoteView, startHost, startSupportServer,
  until, viewStatus,
} from './e2e_lib.mjs';
import { looksPainted, pngStats } from './png.mjs';

const { build, h, check } = startScript();
const INJ = '<img src=x onerror=window.__xss=1>';

async function serverLog() {
  return (await fetch(BROWSER_ORIGIN + '/api/sinama/gunluk')).json();
}

// A host session the technician has connected to, and the handoff of a bulk job for it.
async function connectedHost(name, args, stage, job) {
  const { dir, waiting } = await startHost(h, build, { name, args, stage });
  if (!check(`${name}: the host session is open with an ID`, waiting)) return null;
  const handoff = await browserHandoff(waiting, { cihaz: true, ad: name, toplu: job });
  if (!check(`${name}: the server hands out a connection key`, handoff)) return null;
  return { dir, kimlik: waiting.durum.kimlik, handoff };
}

// Opens the remote view on the handoff, without waiting for it to connect (a bulk tab may end
// before anyone looks); the page.
async function openTab(context, host) {
  const page = await context.newPage();
  await connectRemoteView(page, host.handoff, 0);
  return page;
}

// The stored result of the job for the host, once written (bounded wait), or null.
function resultOf(page, key, ms) {
  return until(() => page.evaluate((k) => localStorage.getItem(k), key).then((v) => (v === null ? null : JSON.parse(v))), ms, 100);
}

async function main() {
  if (!check('support server answers', await startSupportServer(h, build))) return;
  const context = await browserContext(h, build, { viewport: { width: 1400, height: 860 } });

  // ---- a host with the command line: the job runs once and the tab ends itself
  const is = crypto.randomBytes(8).toString('hex');
  const command = `printf '%s\\n' '${INJ}'; echo "$((40 + 2))"; exit 3`;
  const host = await connectedHost('komutlu', ['--device-request'], 'baglaniyor', { is, komut: command, yonetici: true });
  if (!host) return;
  // The note is slow to reach the server: the tab still leaves it before it disconnects.
  await context.route('**/api/oturum/not', async (route) => {
    await new Promise((resolve) => setTimeout(resolve, 4000));
    await route.continue();
  });
  const page = await openTab(context, host);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const key = `bz-toplu-${is}-${host.kimlik}`;
  const result = await resultOf(page, key, 60000);
  check('the result is written under bz-toplu-{is}-{kimlik}', result !== null, result);
  if (!result) return;
  const firstLine = '(Yönetici olarak çalıştırılamadı: bu bilgisayarda vurire kurulu değil; kullanıcı olarak çalıştı)';
  check('the command ran once on the host, as the user, with its exit code and output', result.durum === 'tamam' &&
    result.kod === 3 && result.yonetici === false && result.zaman_asimi === false && result.kesildi === false &&
    result.cikti === `${firstLine}\n${INJ}\n42` && typeof result.sure_ms === 'number' &&
    Math.abs(result.zaman - Date.now()) < 60000, result);
  const echoed = await page.evaluate(() => ({
    echo: [...document.querySelectorAll('#komutCikti .yanki')].map((e) => e.textContent),
    images: document.images.length, xss: window.__xss === undefined ? null : window.__xss,
  }));
  check('the command panel echoes the bulk command without [Yönetici] and shows the output as text',
    echoed.echo.length === 1 && echoed.echo[0] === `Toplu komut: ${command}\n` && echoed.images === 0 && echoed.xss === null, echoed);
  const shot = path.join(artefactDir(build), 'toplu-sekme.png');
  await page.screenshot({ path: shot });
  check('toplu-sekme.png shows a drawn page', looksPainted(pngStats(shot)), pngStats(shot));

  const noted = await until(async () => {
    const notes = (await serverLog()).istekler.filter((r) => r.yol === '/oturum/not');
    return notes.length ? notes : null;
  }, 10000);
  check('the connection note names the command', noted && noted.length === 1 && noted[0].govde.not === `Toplu komut: ${command}`, noted);
  const ended = await until(async () => (await viewStatus(page)) === 'Bağlantı bitti', 15000, 100);
  check('the tab disconnects by itself after writing', ended);
  // Only then may the main window open its next tab: the tab marks its closing.
  check('the closing tab marks it for the main window', await resultOf(page, key + '-kapandi', 5000) === 1);
  const closed = await until(async () => {
    // The technician's close carries only the key; the host's own carries "tanimiyorum".
    const closes = (await serverLog()).istekler.filter((r) => r.yol === '/oturum/kapat' && !('tanimiyorum' in r.govde));
    return closes.length ? closes : null;
  }, 10000);
  check('the server is told once that the technician ended', closed && closed.length === 1, closed);
  const order = (await serverLog()).istekler.map((r) => r.yol).filter((y) => y === '/oturum/not' || y === '/oturum/kapat');
  check('a slow note still reaches the server before the disconnection', order[0] === '/oturum/not', order);
  check('the result is written once: the end of the page does not replace it',
    JSON.stringify(await page.evaluate((k) => JSON.parse(localStorage.getItem(k)), key)) === JSON.stringify(result));
  check('no page errors', errors.length === 0, errors);

  // ---- a host without the command line: the failure is written and the tab disconnects
  const is2 = crypto.randomBytes(8).toString('hex');
  const plain = await connectedHost('komutsuz', [], 'bekliyor', { is: is2, komut: 'hostname', yonetici: false });
  if (!plain) return;
  const page2 = await openTab(context, plain);
  const failure = await resultOf(page2, `bz-toplu-${is2}-${plain.kimlik}`, 60000);
  check('a host without the command line gets the failure written', failure && failure.durum === 'hata' &&
    failure.ileti === 'Bu bilgisayarda komut satırı yok (program eski sürüm olabilir).', failure);
  const ended2 = await until(async () => (await viewStatus(page2)) === 'Bağlantı bitti', 15000, 100);
  check('that tab disconnects by itself too', ended2);
}

h.run(main, ['support-server', 'komutlu', 'komutsuz']);
