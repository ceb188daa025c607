// End to end for the agent's connection bar: the product's remote-view page in Debian's Chromium,
// connected through the local support server to the real host (bz-host-peer with the program's
// routes, started as an enrolled computer's unattended connection, with the bar beside the session
// as the agent shows it). The bar appears at the top centre once the technician is connected and
// names the person; the technician's chat line shows in its hint; a line the person types into the
// bar and sends reaches the technician's page; "Bağlantıyı kes" ends the session. The bar on the
// host's screen is compared pixel for pixel with the picture the bar should show for those texts
// (bz-bar-picture). Runs inside a private network namespace with a private Xvfb (run_e2e.sh).
//
//   node connection_bar_e2e.mjs --build DIR
//
// Prints one PASS/FAIL line per check and "N passed, N failed"; exits 1 on a failure. Saves
// DIR/test-artefacts/baglanti-cubugu.png (the host's screen with the bar) and
// baglanti-cubugu-uzak.png (the technician's page).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  startScript, artefactDir, browserContext, browserHandoff, hostReaches, hostState, openRemoteView, startHost,
  startSupportServer, until, viewStatus,
} from './e2e_lib.mjs';
import { encodePng, readPpm } from './png.mjs';

const { build, h, check } = startScript();
const probe = path.join(build, 'tests/e2e/bz-x-probe');
const BAR_WIDTH = 598;  // inside the bar's one-pixel border
const BAR_HEIGHT = 96;
const PERSON = 'Ayşe Teknisyen (ayse@ornek.com)';
const TITLE = 'Brisundal Duzu · Ayşe Teknisyen bilgisayarınıza bağlı';
const DEFAULT_HINT = 'Sohbet: bağlanan kişiye buradan yazabilirsiniz.';

const barWindows = () => Number(execFileSync(probe, ['named', 'Brisundal Duzu']).toString().trim());
function barPlace() {
  try {
    const [x, y, width, height, border] = execFileSync(probe, ['where', 'Brisundal Duzu'], { stdio: ['ignore', 'pipe', 'ignore'] })
      .toString().trim().split(' ').map(Number);
    return { left: x, top: y, x: x + border, y: y + border, width: width + 2 * border, height: height + 2 * border, border };
  } catch {
    return null;
  }
}
function hostScreen() {
  const file = path.join(h.work, 'ekran.ppm');
  execFileSync(probe, ['shot', file]);
  return readPpm(file);
}
// How many pixels of the bar on the screen differ from the picture for these texts.
function barDiffers(place, hint, edit, caret, shot = hostScreen()) {
  const file = path.join(h.work, 'beklenen.ppm');
  execFileSync(path.join(build, 'tests/e2e/bz-bar-picture'), [file, TITLE, hint, edit, caret ? '1' : '0']);
  const want = readPpm(file);
  let differ = 0;
  for (let y = 0; y < BAR_HEIGHT; y++) {
    for (let x = 0; x < BAR_WIDTH; x++) {
      const s = ((place.y + y) * shot.width + place.x + x) * 3;
      const w = (y * BAR_WIDTH + x) * 3;
      if (shot.pixels[s] !== want.pixels[w] || shot.pixels[s + 1] !== want.pixels[w + 1] ||
          shot.pixels[s + 2] !== want.pixels[w + 2]) differ++;
    }
  }
  return differ;
}
const barShows = (place, hint, edit, caret, ms = 10000) =>
  until(() => barDiffers(place, hint, edit, caret) === 0, ms, 100);

async function main() {
  if (!check('support server answers', await startSupportServer(h, build))) return;

  const { dir: hostDir, child: host, waiting } = await startHost(h, build, {
    args: ['--device-request', '--connection-bar', PERSON], stage: 'baglaniyor', also: (s) => s.durum.katilimsiz,
  });
  if (!check('the unattended host session waits for the technician', waiting, waiting && waiting.durum)) return;
  check('no bar while the technician has not arrived', barWindows() === 0);

  const handoff = await browserHandoff(waiting, { cihaz: true });
  if (!check('the server hands out a connection key', handoff)) return;
  const context = await browserContext(h, build, { viewport: { width: 1280, height: 720 } });
  const errors = [];
  const { page, linked } = await openRemoteView(context, handoff, { errors });
  if (!check('the remote view connects', linked)) return;

  const place = await until(barPlace, 10000, 100);
  check('the bar is shown at the top centre of the screen, 600 × 98, once the technician is connected',
    place && place.left === (1280 - 600) / 2 && place.top === 0 && place.width === 600 &&
    place.height === 98 && place.border === 1 && barWindows() === 1, place);
  if (!place) return;
  check('it names the person and offers the chat', await barShows(place, DEFAULT_HINT, '', false),
    barDiffers(place, DEFAULT_HINT, '', false));

  // The technician writes; the bar's hint shows the line as text.
  const line = 'Merhaba, <b>kapatmayın</b>\tlütfen';
  await page.click('[data-menu="menuIletisim"]');
  await page.click('#sohbetDugme');
  await page.fill('#sohbetGirdi', line);
  await page.press('#sohbetGirdi', 'Enter');
  const heard = await until(() => hostState(hostDir).durum.sohbet.find((l) => !l.ben), 10000, 100);
  const hint = 'Ayşe Teknisyen: Merhaba, <b>kapatmayın</b>lütfen';
  check('the technician\'s line shows in the bar\'s hint, as plain text and without the tab',
    heard && await barShows(place, hint, '', false), { heard, differ: barDiffers(place, hint, '', false) });

  // The person answers in the bar.
  const answer = 'Tamam, bekliyorum.';
  execFileSync(probe, ['click', String(place.x + 200), String(place.y + 75)]);
  execFileSync(probe, ['type', answer]);
  const typed = await barShows(place, hint, answer, true);
  const shots = artefactDir(build);
  const shot = hostScreen();
  fs.writeFileSync(path.join(shots, 'baglanti-cubugu.png'), encodePng(shot));
  check('the typed line shows in the bar\'s edit field', typed, barDiffers(place, hint, answer, true, shot));
  execFileSync(probe, ['click', String(place.x + 548), String(place.y + 77)]);
  const arrived = await until(async () => (await page.evaluate(() => Array.from(
    document.querySelectorAll('#sohbetSatirlari .satir.karsi'), (e) => e.textContent))).includes(answer), 10000, 100);
  // The host's state file is rewritten every 100 ms: it may show the line a moment later.
  const ownLines = () => hostState(hostDir).durum.sohbet.filter((l) => l.ben).map((l) => l.m);
  const sent = await until(() => (ownLines().length ? ownLines() : null), 5000, 50);
  check('"Gönder" sends it: the line reaches the technician\'s page and the field empties',
    arrived && sent && sent.join('|') === answer && await barShows(place, hint, '', true), { arrived, sent });
  await page.screenshot({ path: path.join(shots, 'baglanti-cubugu-uzak.png') });

  // "Bağlantıyı kes" ends the session; the bar goes with it.
  execFileSync(probe, ['click', String(place.x + 527), String(place.y + 18)]);
  const ended = await hostReaches(hostDir, 'bitti', 15000);
  check('"Bağlantıyı kes" ends the session', ended, ended && ended.durum.ileti);
  const exited = await until(() => host.exitCode !== null, 10000, 100);
  check('the host ends with its session and the bar is gone', exited && host.exitCode === 0 && barWindows() === 0,
    { exit: host.exitCode, bars: barWindows() });
  const pageEnded = await until(async () => (await viewStatus(page)) !== 'Bağlı', 15000, 100);
  check('the technician\'s page sees the connection end', pageEnded, await viewStatus(page));
  check('the page raised no script error', errors.length === 0, errors);
}

await h.run(main, ['host', 'support-server']);
