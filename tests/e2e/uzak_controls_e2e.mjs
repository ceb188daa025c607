// End to end in browser mode: the remote-view page's own tools against the real host
// (bz-host-peer with the program's routes) on a screen split into two RandR monitors. Drawing on
// the host's screen (the host's root window and the technician's decoded picture both show the
// stroke; clearing, closing, a click through the drawing), chat both ways, the screen choice,
// picture modes, blanking and lock replies, the microphone into the host's sink, a 5 s recording
// read back by ffprobe, and the connection note. Then an unattended session on a second host:
// blanking (the monitors dark by their gamma ramps, the picture and the technician's input
// unchanged, then put back), the toolbar's menus opened over the file manager, the chat, the
// transfers list and the drawing bar at the remote-view window's default and smallest sizes (every
// item in front and answering at its centre), and the lock through a logind stand-in on a private
// system bus; a third host whose session cannot blank shows the item disabled with its reason.
// Runs inside a private network namespace with a private Xvfb and PulseAudio (run_e2e.sh
// --pulse); every process it starts it stops by PID.
//
//   node uzak_controls_e2e.mjs --build DIR
//
// Prints one PASS/FAIL line per check and "N passed, N failed"; exits 1 on a failure. Saves
// DIR/test-artefacts/cizim-ev.png (the host's screen with a stroke), cizim-uzak.png (the
// remote view while drawing), uzak-menu-{dosyalar,eylemler}-{1280,640}.png (a menu open over the
// panels) and karartma-yok.png (the actions menu with blanking disabled).
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  startScript, amplitude, artefactDir, browserContext, browserHandoff, bursts, expectEvents, hostCommand, hostReaches,
  hostState, menuItem, openRemoteView, pictureBox, sine, startHost, startSupportServer, startTestWindow, until,
  videoPixel, wavFile, xEvents,
} from './e2e_lib.mjs';
import { encodePng, readPpm } from './png.mjs';

const { build, h, check } = startScript();

const WIDTH = 1280;
const HEIGHT = 720;
const HALF = WIDTH / 2;
const MIC_HZ = 600;
const RED = [230, 40, 40];     // the test window's left half
const BLUE = [40, 40, 230];    // and right half
const GREEN_STROKE = [20, 190, 90];
const BLUE_STROKE = [30, 120, 255];
const probe = path.join(build, 'tests/e2e/bz-x-probe');

const near = (rgb, want, tolerance) => Boolean(rgb) && want.every((v, i) => Math.abs(rgb[i] - v) <= tolerance);

// The host's screen as {width, height, pixels}, and one pixel of it.
function hostScreen() {
  const file = path.join(h.work, 'ekran.ppm');
  execFileSync(probe, ['shot', file]);
  return readPpm(file);
}
function hostPixel(x, y, shot = hostScreen()) {
  const i = (y * shot.width + x) * 3;
  return [shot.pixels[i], shot.pixels[i + 1], shot.pixels[i + 2]];
}
const hostPixelBecomes = (x, y, want, limitMs = 5000) =>
  until(() => near(hostPixel(x, y), want, 0), limitMs, 50);
const overlayWindows = () => Number(execFileSync(probe, ['named', 'Brisundal çizim']).toString().trim());

// The page's notices, passing and kept, and the first that holds `part` (bounded wait) or null.
const notices = (page) => page.evaluate(() => Array.from(document.querySelectorAll('#bildirimler .bildirim, #kaliciNotlar .bildirim'), (e) => e.textContent));
const noticeWith = (page, part, limitMs = 10000) => until(async () => (await notices(page)).find((n) => n.includes(part)) || null, limitMs, 100);

// The remote-view window's page at the window's default size (1280×800 less the tab strip) and at
// its smallest (640×420 less the strip).
const VIEW_SIZES = [[1280, 768], [640, 388]];
// The controls of what stands open beside the picture.
const PANEL_CONTROLS = '#cizimCubugu button, #sohbetPaneli button, #sohbetPaneli input, ' +
  '#gezginPanel .panelBaslik button, #gezginPanel .panelArac button, #gezginPanel input[type="search"], #aktarimlar button';

// What a person clicks in the remote view with everything open at once: the file manager, the
// chat, the transfers list and the drawing bar; then each toolbar menu in turn, opened by a click
// at its button's centre. Every toolbar button and every item of the open menu must be inside the
// window and the topmost element at its centre; a click at an item's centre does what the item
// does. Saves the open "Dosyalar" and "Eylemler" menus over the panels at each size.
async function menusOverPanels(page, artefacts) {
  const centre = (sel) => page.evaluate((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2];
  }, sel);
  const clickCentre = async (sel) => page.mouse.click(...await centre(sel));
  const hidden = (sel) => page.evaluate((s) => document.querySelector(s).hidden, sel);
  const buttonText = (sel) => page.evaluate((s) => document.querySelector(s).textContent, sel);
  // The visible buttons of `scope` (the open menu, or the toolbar without its menus) that are not
  // in front at their centre or lie partly outside the window.
  const covered = (scope) => page.evaluate((sc) => {
    const items = [...document.querySelectorAll(sc)].filter((e) => e.getClientRects().length > 0 &&
      e.closest('[hidden]') === null && (sc.startsWith('#menu') || e.closest('.menu') === null));
    const bad = [];
    for (const e of items) {
      const r = e.getBoundingClientRect();
      const inside = r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
      const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (!inside || (top !== e && !e.contains(top))) {
        const over = top ? (top.id || top.closest('[id]')?.id || top.className) : 'nothing';
        bad.push(`${e.id || e.textContent.trim()} ${inside ? 'under ' + over : 'outside the window'}`);
      }
    }
    return { count: items.length, bad };
  }, scope);

  // Everything open at once.
  await menuItem(page, 'menuDosyalar', '#gezginAc');
  await menuItem(page, 'menuIletisim', '#sohbetDugme');
  await page.setInputFiles('#dosyaSec', { name: 'menu-deneme.txt', mimeType: 'text/plain', buffer: Buffer.from('deneme\n') });
  await menuItem(page, 'menuIletisim', '#cizDugme');
  const allOpen = await until(() => page.evaluate(() => ['gezginPanel', 'sohbetPaneli', 'aktarimlar', 'cizimCubugu']
    .every((id) => !document.getElementById(id).hidden)), 10000, 100);
  if (!check('the file manager, the chat, the transfers list and the drawing bar are open at once', allOpen)) return;

  const menus = ['menuEylemler', 'menuGorunum', 'menuIletisim', 'menuDosyalar'];
  // An item of each menu whose effect shows in the page, clicked at its centre twice (on, off).
  const acts = {
    menuEylemler: ['#yalnizIzle', () => buttonText('#yalnizIzle'), 'Kontrol et'],
    menuGorunum: ['#gercekBoyut', () => buttonText('#gercekBoyut'), 'Sığdır'],
    menuIletisim: ['#sohbetDugme', () => hidden('#sohbetPaneli'), true],
    menuDosyalar: ['#gezginAc', () => hidden('#gezginPanel'), true],
  };
  for (const [width, height] of VIEW_SIZES) {
    const size = `${width}×${height}`;
    await page.setViewportSize({ width, height });
    // Two frames: the layout of the new size, and what follows the toolbar's new height.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const toolbar = await covered('#arac button');
    check(`${size}: every toolbar button is inside the window and in front, with the panels open`,
      toolbar.count >= 6 && toolbar.bad.length === 0, toolbar);
    const panels = await covered(PANEL_CONTROLS);
    check(`${size}: the controls of the drawing bar, the chat, the file manager's tool rows and the transfers list are inside the window and in front`,
      panels.count >= 12 && panels.bad.length === 0, panels);
    for (const menu of menus) {
      await clickCentre(`[data-menu="${menu}"]`);
      const opened = await until(async () => !(await hidden('#' + menu)), 3000, 50);
      const items = await covered(`#${menu} button`);
      check(`${size}: "${menu}" opens over the panels with every item inside the window and in front`,
        opened && items.count >= 2 && items.bad.length === 0, items);
      if (menu === 'menuDosyalar' || menu === 'menuEylemler') {
        await page.screenshot({ path: path.join(artefacts, `uzak-menu-${menu === 'menuDosyalar' ? 'dosyalar' : 'eylemler'}-${width}.png`) });
      }
      const [item, state, changed] = acts[menu];
      const before = await state();
      const results = [];
      for (let i = 0; i < 2; ++i) {
        if (await hidden('#' + menu)) await clickCentre(`[data-menu="${menu}"]`);
        await clickCentre(item);
        const want = i === 0 ? changed : before;
        results.push(await until(async () => (await state()) === want && await hidden('#' + menu), 3000, 50));
      }
      check(`${size}: a click at the centre of ${item} in "${menu}" does what it does, and again undoes it`,
        before !== changed && results.every(Boolean), { before, results });
    }
  }
  await page.setViewportSize({ width: 1500, height: 780 });
  await page.click('#cizimBitir');
  await menuItem(page, 'menuIletisim', '#sohbetDugme');
  await menuItem(page, 'menuDosyalar', '#gezginAc');
}

async function main() {
  const micWav = path.join(h.work, 'mikrofon.wav');
  fs.writeFileSync(micWav, wavFile(bursts(sine(MIC_HZ, 4, 0.3)), 48000, 1));

  if (!check('support server answers', await startSupportServer(h, build))) return;

  const xFile = path.join(h.work, 'x-olaylar.jsonl');
  const ready = await startTestWindow(h, build, xFile);
  if (!check('the test window is up on the host\'s display', ready && ready.width === WIDTH, ready)) return;
  // Two monitors side by side: the left half (red, primary) and the right half (blue).
  const split = spawnSync('sh', ['-c', `xrandr --setmonitor BZ-SOL ${HALF}/300x${HEIGHT}/300+0+0 screen && ` +
    `xrandr --setmonitor BZ-SAG ${HALF}/300x${HEIGHT}/300+${HALF}+0 none`], { encoding: 'utf8' });
  if (!check('the screen is split into two monitors', split.status === 0, split.stderr)) return;

  const { dir: hostDir, waiting } = await startHost(h, build);
  if (!check('host session waits with an ID', waiting)) return;
  const handoff = await browserHandoff(waiting);
  if (!check('the server hands out a connection key', handoff)) return;

  // Chromium stays off the host's sound server: what the host's sink plays came through WebRTC.
  const context = await browserContext(h, build, { viewport: { width: 1500, height: 780 }, acceptDownloads: true }, {
    args: ['--disable-audio-output', '--autoplay-policy=no-user-gesture-required', `--use-file-for-fake-audio-capture=${micWav}`],
    env: { ...process.env, PULSE_SERVER: 'unix:/nonexistent' },
  });
  const errors = [];
  const { page, linked } = await openRemoteView(context, handoff, { errors });

  const text = (sel) => page.evaluate((s) => document.querySelector(s).textContent, sel);
  const shown = (sel) => page.evaluate((s) => !document.querySelector(s).hidden, sel);
  const videoSize = () => page.evaluate(() => [document.getElementById('video').videoWidth, document.getElementById('video').videoHeight]);

  const first = linked && await until(async () => {
    const [w, hh] = await videoSize();
    return w === HALF && hh === HEIGHT && near(await videoPixel(page, 0.5, 0.5), RED, 48);
  }, 15000, 200);
  if (!check('the page connects and shows the primary (left, red) monitor at 640×720', first, await videoSize())) return;
  // The host's pointer rests at the desktop's centre, the first column of the right monitor:
  // no marker stands beside the left monitor's picture.
  await page.waitForTimeout(1500);
  const marker = await page.evaluate(() => {
    const m = document.getElementById('uzakImlec');
    const v = document.getElementById('video');
    const r = v.getBoundingClientRect();
    const s = Math.min(r.width / v.videoWidth, r.height / v.videoHeight);
    const left = r.left + (r.width - v.videoWidth * s) / 2, top = r.top + (r.height - v.videoHeight * s) / 2;
    const b = m.getBoundingClientRect();
    // Where on the picture, in the picture's own pixels (the last column is videoWidth - 1).
    return { hidden: m.hidden, px: (b.left + 2 - left) / s, py: (b.top + 2 - top) / s, width: v.videoWidth, height: v.videoHeight };
  });
  check('the host\'s cursor marker is on the picture or hidden while the pointer is on the monitor not shown',
    marker.hidden || (marker.px > -0.5 && marker.px < marker.width - 0.5 && marker.py > -0.5 && marker.py < marker.height - 0.5), marker);
  const offered = await until(() => Promise.all(['#cizDugme', '#mikrofonDugme', '#kayitDugme', '#kipDugme', '#kilitleDugme'].map(shown))
    .then((v) => v.every(Boolean)), 10000, 100);
  check('"bilgi" shows drawing, microphone, recording, picture mode and lock; blanking, restart and lock-after-session stay hidden',
    offered && !(await shown('#karartDugme')) && !(await shown('#yenidenDugme')) && !(await shown('#bitinceKilitDugme')));

  // ---- drawing on the host's screen
  await menuItem(page, 'menuIletisim', '#cizDugme');
  await page.click('#cizimCubugu .renk2');
  let p = await pictureBox(page);
  const at = (fx, fy) => [p.left + fx * p.w, p.top + fy * p.h];
  await page.mouse.move(...at(0.3, 0.5));
  await page.mouse.down();
  await page.mouse.move(...at(0.7, 0.5), { steps: 12 });
  await page.mouse.up();
  // From the black bar into the picture: the points outside are dropped, not pinned to the edge.
  await page.mouse.move(p.left - 40, p.top + 0.3 * p.h);
  await page.mouse.down();
  await page.mouse.move(...at(0.3, 0.3), { steps: 4 });
  await page.mouse.up();
  const y50 = HEIGHT / 2, x50 = HALF / 2;
  const drawn = await hostPixelBecomes(x50, y50, GREEN_STROKE);
  const shot = hostScreen();
  const artefacts = artefactDir(build);
  fs.writeFileSync(path.join(artefacts, 'cizim-ev.png'), encodePng(shot));
  check('a stroke drawn in the page shows on the host\'s screen in its colour, only where it was drawn',
    drawn && near(hostPixel(x50, y50 - 12, shot), RED, 0) && near(hostPixel(HALF + x50, y50, shot), BLUE, 0) &&
    near(hostPixel(Math.round(0.3 * HALF), y50, shot), GREEN_STROKE, 0),
    { centre: hostPixel(x50, y50, shot), above: hostPixel(x50, y50 - 12, shot) });
  const y30 = Math.round(0.3 * HEIGHT);
  check('the part drawn over the black bar is missing on the host, not pinned to the edge',
    near(hostPixel(Math.round(0.2 * HALF), y30, shot), GREEN_STROKE, 0) && near(hostPixel(4, y30, shot), RED, 0),
    { inside: hostPixel(Math.round(0.2 * HALF), y30, shot), edge: hostPixel(4, y30, shot) });
  const inVideo = await until(async () => near(await videoPixel(page, 0.5, 0.5), GREEN_STROKE, 60), 10000, 200);
  check('the technician\'s decoded picture shows the stroke too', inVideo, await videoPixel(page, 0.5, 0.5));
  await page.screenshot({ path: path.join(artefacts, 'cizim-uzak.png') });
  check('the host reports the overlay open ("cizim")', hostState(hostDir).durum.cizim === true && overlayWindows() === 1);

  await page.click('#cizimTemizle');
  const cleared = await hostPixelBecomes(x50, y50, RED);
  check('"Temizle" ("ciz_sil") clears the host\'s screen; the overlay stays open',
    cleared && overlayWindows() === 1 && hostState(hostDir).durum.cizim === true);

  await page.click('#cizimCubugu .renk3');
  p = await pictureBox(page);
  await page.mouse.move(...at(0.5, 0.2));
  await page.mouse.down();
  await page.mouse.move(...at(0.5, 0.8), { steps: 10 });
  await page.mouse.up();
  const blueDrawn = await hostPixelBecomes(x50, y50, BLUE_STROKE);
  const mark = xEvents(xFile).length;
  execFileSync(probe, ['click', String(x50), String(y50)]);
  const through = await expectEvents(xFile, mark, [{ event: 'button_press', button: 1, x: x50, y: y50 }]);
  check('a click by the person at the host right on the stroke reaches the window below it', blueDrawn && through,
    xEvents(xFile).slice(mark));

  await page.click('#cizimBitir');
  const closed = await until(() => overlayWindows() === 0 && hostState(hostDir).durum.cizim === false, 5000, 50);
  check('"Bitir" ("ciz_kapat") removes the overlay window and "cizim" turns false',
    closed && near(hostPixel(x50, y50), RED, 0) && !(await shown('#cizimTuvali')));

  // ---- chat both ways
  await menuItem(page, 'menuIletisim', '#sohbetDugme');
  await page.fill('#sohbetGirdi', '  Merhaba <b>ğüş</b>  ');
  await page.press('#sohbetGirdi', 'Enter');
  const heard = await until(() => hostState(hostDir).durum.sohbet.find((l) => l.m === 'Merhaba <b>ğüş</b>'), 10000, 100);
  const mine = await page.evaluate(() => Array.from(document.querySelectorAll('#sohbetSatirlari .satir.benim'), (e) => e.textContent));
  check('a chat line typed in the page reaches the host, trimmed, and shows as text',
    heard && mine.includes('Merhaba <b>ğüş</b>') && (await page.inputValue('#sohbetGirdi')) === '', { heard, mine });
  await page.press('#sohbetGirdi', 'Escape');
  const typed = await hostCommand(hostDir, { sohbet: 'Selam, <i>teknisyen</i>' });
  const other = await until(async () => (await page.evaluate(() => Array.from(document.querySelectorAll('#sohbetSatirlari .satir.karsi'), (e) => e.textContent))).includes('Selam, <i>teknisyen</i>'), 10000, 100);
  const badge = await page.evaluate(() => [document.getElementById('sohbetRozet').hidden, document.getElementById('sohbetRozet').textContent]);
  await menuItem(page, 'menuIletisim', '#sohbetDugme');
  const badgeAfter = await page.evaluate(() => document.getElementById('sohbetRozet').hidden);
  check('a host line arrives as text; while the panel is closed it raises the unread badge, opening clears it',
    typed === true && other && badge[0] === false && badge[1] === '1' && badgeAfter, { typed, badge, badgeAfter });
  await page.press('#sohbetGirdi', 'Escape');

  // ---- screen choice
  const screens = await page.evaluate(() => Array.from(document.querySelectorAll('#ekranDugmeleri button'), (b) => [b.textContent, b.title, b.classList.contains('acik')]));
  check('two monitors give the buttons "1", "2" and "Tümü", with the primary one highlighted',
    screens.length === 3 && screens[0][0] === '1' && screens[0][2] && screens[1][0] === '2' && screens[1][1].endsWith('— 640×720') &&
    screens[0][1].endsWith(' (birincil)') && screens[2][0] === 'Tümü' && await shown('#ekranDugmeleri'), screens);
  await menuItem(page, 'menuGorunum', '#ekranDugmeleri button[data-ekran="1"]');
  // A monitor switch sets the capture up again and sends a key frame: it comes for certain, but a
  // machine busy on every core can take well over 10 s to show it.
  const second = await until(async () => near(await videoPixel(page, 0.5, 0.5), BLUE, 48), 30000, 200);
  await menuItem(page, 'menuGorunum', '#ekranDugmeleri button[data-ekran="1000"]');
  const all = await until(async () => {
    const [w] = await videoSize();
    return w === WIDTH && near(await videoPixel(page, 0.25, 0.5), RED, 48) && near(await videoPixel(page, 0.75, 0.5), BLUE, 48);
  }, 30000, 200);
  check('"2" shows the right (blue) monitor and "Tümü" both side by side at 1280×720', second && all, await videoSize());

  // ---- picture modes move the encoder's bitrate (1280×720: "hiz" at most 2073 kbit/s)
  const kbps = (test, limitMs = 30000) => until(() => test(hostState(hostDir).durum.bit_kbps), limitMs, 100);
  const start = await kbps((k) => k > 2073 && k <= 4147);
  await menuItem(page, 'menuGorunum', '#kipDugme');
  const speed = await kbps((k) => k === 2073);
  const speedLabel = await text('#kipDugme');
  await menuItem(page, 'menuGorunum', '#kipDugme');
  const quality = await kbps((k) => k > 2073);
  await menuItem(page, 'menuGorunum', '#kipDugme');
  const stored = await page.evaluate(() => localStorage.getItem('bz-kip'));
  check('"Görüntü" cycles dengeli → hiz → kalite → dengeli, stores the mode and moves "bit_kbps"',
    start && speed && quality && speedLabel === 'Görüntü: Hızlı' && stored === 'dengeli' && (await text('#kipDugme')) === 'Görüntü: Dengeli',
    { start, speed, quality, speedLabel, stored, bit_kbps: hostState(hostDir).durum.bit_kbps });

  // ---- blanking and lock: the host's refusals become notices
  await page.evaluate(() => { document.getElementById('karartDugme').hidden = false; });
  await menuItem(page, 'menuEylemler', '#karartDugme');
  const refusal = await noticeWith(page, 'Ekran karartma');
  check('"karart" shows the host\'s refusal text and the button stays "Ekranı karart"',
    refusal === 'Ekran karartma yalnız Bilgisayarlarım bağlantısında kullanılabilir.' && (await text('#karartDugme')) === 'Ekranı karart', refusal);
  await menuItem(page, 'menuEylemler', '#kilitleDugme');
  const question = await text('#bzSorMetni');
  await page.click('#bzSorTamam');
  const lockReply = await noticeWith(page, 'kilit');
  check('"Bilgisayarı kilitle" asks first, then shows the host\'s answer',
    question.startsWith('Karşı bilgisayar kilitlensin mi?') && Boolean(lockReply), { question, lockReply });

  // ---- the microphone into the host's sink
  await menuItem(page, 'menuIletisim', '#mikrofonDugme');
  const micOn = await until(async () => (await shown('#mikrofonGosterge')) && hostState(hostDir).durum.mikrofon === true, 10000, 100);
  const packets = micOn && await until(() => hostState(hostDir).durum.mikrofon_paket >= 50, 10000, 100);
  const tone = packets && await h.hearTone(MIC_HZ);
  check(`"Mikrofonu aç" raises "mikrofon_paket" and the fake microphone's ${MIC_HZ} Hz is heard on the host's sink`,
    micOn && packets && tone.heard, { paket: hostState(hostDir).durum.mikrofon_paket, amplitude: tone && tone.sink && amplitude(tone.sink, MIC_HZ) });
  await page.click('#mikrofonGosterge');
  const micOff = await until(() => hostState(hostDir).durum.mikrofon === false, 5000, 100);
  check('"Mikrofon açık" closes it: the host shows it off', micOff && !(await shown('#mikrofonGosterge')));

  // ---- a 5 s recording, downloaded in browser mode
  const download = page.waitForEvent('download', { timeout: 30000 }).catch(() => null);
  const pressed = Date.now();
  await menuItem(page, 'menuDosyalar', '#kayitDugme');
  const recording = await until(async () => (await text('#kayitDugme')).startsWith('■ Kaydı durdur'), 10000, 50);
  const began = Date.now();
  // The host hears of it over the data channel and writes its state a moment later.
  const hostKnows = await until(() => hostState(hostDir).durum.kayit === true, 15000, 50);
  await until(async () => Date.now() - began >= 5000 && (await text('#kayitDugme')).includes('0:05'), 8000, 50);
  // On a loaded machine the clicks reach the page late: the file's length must lie within half a
  // second of the time the recording was held, which lies between the moment the page showed it
  // recording and the press of stop, and the moment start was pressed and stop had been clicked.
  const heldAtLeast = (Date.now() - began) / 1000;
  await page.click('[data-menu="menuDosyalar"]');
  await page.click('#kayitDugme');
  const heldAtMost = (Date.now() - pressed) / 1000;
  const file = await download;
  if (!check('the recording is downloaded', file, { button: await text('#kayitDugme'), notices: await notices(page) })) return;
  const saved = path.join(h.work, 'kayit.webm');
  await file.saveAs(saved);
  const probeOut = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'packet=pts_time',
    '-of', 'csv=p=0', saved], { encoding: 'utf8' });
  const times = probeOut.stdout.split('\n').map(Number).filter((t) => Number.isFinite(t) && t > 0);
  const duration = times.length ? Math.max(...times) : 0;
  const streams = spawnSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type,codec_name', '-of', 'csv=p=0', saved], { encoding: 'utf8' }).stdout;
  const done = await noticeWith(page, '✓ Kayıt kaydedildi.');
  check('"● Kaydet" records 5 s into a WebM file that ffprobe reads, 5 s ± 0.5, with the host told',
    recording && hostKnows && probeOut.status === 0 && heldAtLeast >= 5 && duration >= heldAtLeast - 0.5 && duration <= heldAtMost + 0.5 && /^Brisundal kayıt \d{3} \d{3} \d{3} \d{4}-\d\d-\d\d \d\d\.\d\d\.webm$/.test(file.suggestedFilename()) && Boolean(done) &&
    await until(() => hostState(hostDir).durum.kayit === false, 15000, 100),
    { recording, hostKnows, probe: probeOut.status, duration, held: [heldAtLeast, heldAtMost], streams, name: file.suggestedFilename(), done, stderr: probeOut.stderr.slice(0, 200) });

  // ---- the connection note
  await menuItem(page, 'menuIletisim', '#notDugme');
  await page.fill('#bzSorGirdi', '  Yazıcı kuruldu  ');
  await page.click('#bzSorTamam');
  const noted = await noticeWith(page, '✓ Bağlantı notu kaydedildi');
  await menuItem(page, 'menuIletisim', '#notDugme');
  const preset = await page.inputValue('#bzSorGirdi');
  await page.click('#bzSorVazgec');
  check('"Bağlantı notu" saves the note through "/oturum/not"; the server\'s trimmed note is preset next time',
    Boolean(noted) && preset === 'Yazıcı kuruldu', { noted, preset });

  await page.click('#kes');
  const ended = await hostReaches(hostDir, 'bitti', 15000);
  check('after the end the curtain offers "Not ekle"', ended && await shown('#perdeNot'));

  // ---- an enrolled computer's unattended session: blanking is offered and refused by X; the lock
  // goes to logind. The second host gets a private system bus with a logind stand-in, and seat0
  // in a mount namespace of its own (its own /run/systemd) names the active session.
  const busAddress = 'unix:path=' + path.join(h.work, 'sistem-bus');
  h.start('system-bus', 'dbus-daemon', ['--session', '--nofork', '--nopidfile', '--address=' + busAddress]);
  const logindLog = path.join(h.work, 'logind.log');
  const logindLines = () => (fs.existsSync(logindLog) ? fs.readFileSync(logindLog, 'utf8').split('\n').filter(Boolean) : []);
  // sd-login takes the caller's own session first; only outside one does seat0's active one count.
  const ownSession = /\/session-([^/.]+)\.scope/.exec(fs.readFileSync('/proc/self/cgroup', 'utf8'));
  const sessionId = ownSession ? ownSession[1] : 'c7';
  const busUp = await until(() => fs.existsSync(path.join(h.work, 'sistem-bus')), 10000, 50);
  h.start('logind', path.join(build, 'tests/e2e/bz-logind-standin'), [busAddress, sessionId, logindLog]);
  const logindUp = busUp && await until(() => logindLines().includes('ready'), 10000, 50);
  if (!check('a private system bus with the logind stand-in is up', logindUp, logindLines())) return;
  const seat = 'mount -t tmpfs bz-test /run/systemd && mkdir /run/systemd/seats && ' +
    `printf 'IS_SEAT0=1\\nACTIVE=${sessionId}\\nACTIVE_UID=0\\nSESSIONS=${sessionId}\\n' >/run/systemd/seats/seat0 && exec "$@"`;
  const { dir: deviceDir, waiting: opened } = await startHost(h, build, {
    name: 'device-host', args: ['--device-request'], stage: 'baglaniyor',
    launcher: ['unshare', '-m', '--propagation', 'private', 'sh', '-c', seat, 'bz-seat'],
    env: { ...process.env, DBUS_SYSTEM_BUS_ADDRESS: busAddress },
  });
  if (!check('the device-request host opens an unattended session', opened && opened.durum.katilimsiz === true,
    opened && opened.durum)) return;
  const handoff2 = await browserHandoff(opened, { cihaz: true, ad: 'Test bilgisayarı' });
  const { page: page2, linked: linked2 } = handoff2 ? await openRemoteView(context, handoff2, { errors }) : {};
  const offered2 = linked2 && await until(() => page2.evaluate(() =>
    !document.getElementById('karartDugme').hidden && !document.getElementById('kilitleDugme').hidden), 10000, 100);
  if (!check('the unattended connection offers blanking and the lock', offered2)) return;
  // ---- blanking: the monitors go dark (every gamma ramp read back as zero) while the technician's
  // picture keeps the desktop and their input still lands; off puts the monitors back.
  const karartText = () => page2.evaluate(() => document.getElementById('karartDugme').textContent);
  const monitorsDark = () => execFileSync(probe, ['dark']).toString().trim() === '1';
  // Xvfb starts with all-zero gamma ramps; a real monitor's ramp shows the picture.
  execFileSync('xrandr', ['--output', 'screen', '--gamma', '1:1:1', '--brightness', '1']);
  const pictureBefore = await videoPixel(page2, 0.5, 0.5);
  check('the host\'s monitors are not dark before blanking', !monitorsDark());
  await menuItem(page2, 'menuEylemler', '#karartDugme');
  const blanked = await until(async () => hostState(deviceDir).durum.karartma === true &&
    (await karartText()) === 'Karartmayı kaldır', 10000, 100);
  check('"karart" in an unattended session blanks: "karartma" true, the button offers "Karartmayı kaldır", the monitors are dark',
    blanked && monitorsDark(), { karartma: hostState(deviceDir).durum.karartma, text: await karartText() });
  await page2.waitForTimeout(1500);  // a few pictures after the switch
  const pictureDuring = await videoPixel(page2, 0.5, 0.5);
  check('the technician\'s picture still shows the desktop while blanked', near(pictureDuring, pictureBefore, 24),
    { pictureBefore, pictureDuring });
  const box = await pictureBox(page2);
  const clickMark = xEvents(xFile).length;
  await page2.mouse.click(box.left + 0.5 * box.w, box.top + 0.5 * box.h);
  const landed = await expectEvents(xFile, clickMark, [{ event: 'button_press', button: 1 }, { event: 'button_release', button: 1 }]);
  check('the technician\'s click still lands on the host while blanked', Boolean(landed), xEvents(xFile).slice(clickMark));
  await menuItem(page2, 'menuEylemler', '#karartDugme');
  const unblanked = await until(async () => hostState(deviceDir).durum.karartma === false &&
    (await karartText()) === 'Ekranı karart' && !monitorsDark(), 10000, 100);
  check('a second "karart" ends blanking: "karartma" false, "Ekranı karart" again, the monitors back', unblanked);
  await menusOverPanels(page2, artefactDir(build));
  await menuItem(page2, 'menuEylemler', '#kilitleDugme');
  await page2.click('#bzSorTamam');
  const locked = await noticeWith(page2, 'kilit');
  check('"Bilgisayarı kilitle" locks seat0\'s active session through logind and the page says so',
    locked === '🔒 Karşı bilgisayar kilitlendi. Açmak için kilit ekranında oturumun parolasını girin.' &&
    logindLines().filter((l) => l.startsWith('LockSession')).join('|') === 'LockSession ' + sessionId,
    { locked, logind: logindLines() });
  await page2.click('#kes');
  check('the unattended session ends', await hostReaches(deviceDir, 'bitti', 15000));

  // ---- a session that cannot blank (its environment names a Wayland display): the page shows the
  // item disabled with the host's reason instead of offering it.
  const { dir: waylandDir, waiting: opened3 } = await startHost(h, build, {
    name: 'wayland-host', args: ['--device-request'], stage: 'baglaniyor',
    env: { ...process.env, WAYLAND_DISPLAY: 'wayland-bz' },
  });
  const handoff3 = opened3 && await browserHandoff(opened3, { cihaz: true, ad: 'Wayland bilgisayarı' });
  const { page: page3, linked: linked3 } = handoff3 ? await openRemoteView(context, handoff3, { errors }) : {};
  const disabledItem = linked3 && await until(() => page3.evaluate(() => {
    const d = document.getElementById('karartDugme');
    return !d.hidden && d.disabled ? { text: d.textContent, title: d.title } : null;
  }), 10000, 100);
  check('where the host cannot blank, "Ekranı karart" is shown disabled with the host\'s reason',
    Boolean(disabledItem) && disabledItem.text === 'Ekranı karartWayland oturumunda ekran karartılamıyor.' &&
    disabledItem.title === 'Wayland oturumunda ekran karartılamıyor.', disabledItem);
  if (linked3) {
    await page3.click('[data-menu="menuEylemler"]');
    await page3.screenshot({ path: path.join(artefactDir(build), 'karartma-yok.png') });
    await page3.click('#karartDugme', { force: true }).catch(() => {});
    await page3.waitForTimeout(500);
    check('the disabled item sends nothing: the host does not blank', hostState(waylandDir).durum.karartma === false);
    await page3.keyboard.press('Escape');
    await page3.click('#kes');
    check('that session ends too', await hostReaches(waylandDir, 'bitti', 15000));
  }
  check('the page raised no script error', errors.length === 0, errors);
}

await h.run(main, ['host', 'device-host', 'wayland-host', 'logind', 'system-bus', 'x-window', 'support-server']);
