// End to end inside the windowed application: the remote view's microphone (through the
// application's media permission) and a 5 s recording written through the command bridge
// (kayit_bas / kayit_parca / kayit_bitir), against a real host (bz-host-peer with the program's
// routes) whose sink is a private PulseAudio null sink. The application's engine takes a 600 Hz
// tone file as its fake microphone and stays off the host's sound server.
//
//   node app_controls_e2e.mjs --build DIR      (inside run_e2e.sh --pulse --dbus --lan)
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { connectTo, registerAccount, signIn, startApp, startDbusStandins, tabDocument } from './app_lib.mjs';
import {
  startScript, amplitude, bursts, hostState, sine, startHost, startSupportServer, until, wavFile,
} from './e2e_lib.mjs';

const { build, h, check } = startScript();

const ACCOUNT = { eposta: 'derya@ornek.test', ad: 'Derya Teknisyen', parola: 'denetim123' };
const MIC_HZ = 600;

function files(dir, ending) {
  const out = [];
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p); else if (e.name.endsWith(ending)) out.push(p);
    }
  };
  if (fs.existsSync(dir)) walk(dir);
  return out;
}

async function main() {
  const micWav = path.join(h.work, 'mikrofon.wav');
  fs.writeFileSync(micWav, wavFile(bursts(sine(MIC_HZ, 4, 0.3)), 48000, 1));
  if (!check('D-Bus stand-ins are on the bus', await startDbusStandins(h, build))) return;
  if (!check('support server answers', await startSupportServer(h, build))) return;
  if (!check('the technician has an account', await registerAccount(ACCOUNT))) return;

  const { dir: hostDir, waiting } = await startHost(h, build, { name: 'ev', limitMs: 30000 });
  if (!check('the host waits with an ID', waiting)) return;

  const app = startApp(h, build, 'teknisyen', 9311, {
    QTWEBENGINE_CHROMIUM_FLAGS: '--allow-loopback-in-peer-connection --use-fake-device-for-media-stream ' +
      `--use-file-for-fake-audio-capture=${micWav}`,
    PULSE_SERVER: 'unix:/nonexistent',
  });
  const main = await app.page('/index.html', 60000);
  if (!check('the main window shows its page', main)) return;
  check('the technician signs in', (await signIn(main, ACCOUNT)) === ACCOUNT.ad);
  await connectTo(main, waiting.durum.kimlik, waiting.durum.parola);
  const view = await app.page('/sekmeler.html', 20000);
  const tab = tabDocument('s1');
  const connected = view && await view.waitFor(`(${tab})?.getElementById('durum')?.textContent === 'Bağlı'`, 30000);
  if (!check('the remote-view tab connects', connected)) return;
  const offered = await view.waitFor(`!(${tab}).getElementById('mikrofonDugme').hidden && !(${tab}).getElementById('kayitDugme').hidden`, 10000);
  if (!check('"bilgi" offers the microphone and recording in the application', offered)) return;
  const menuItem = async (menu, item) => {
    await view.click(`(${tab}).querySelector('[data-menu="${menu}"]')`);
    return view.click(`(${tab}).getElementById('${item}')`);
  };

  // ---- the microphone through the application's permission
  await menuItem('menuIletisim', 'mikrofonDugme');
  const micOn = await until(() => hostState(hostDir).durum.mikrofon === true, 10000, 100);
  const packets = micOn && await until(() => hostState(hostDir).durum.mikrofon_paket >= 50, 10000, 100);
  const tone = packets && await h.hearTone(MIC_HZ);
  const indicator = await view.evaluate(`!(${tab}).getElementById('mikrofonGosterge').hidden`);
  check(`"Mikrofonu aç" in the application raises "mikrofon_paket" and its ${MIC_HZ} Hz is heard on the host's sink`,
    micOn && packets && tone.heard && indicator,
    { paket: hostState(hostDir).durum.mikrofon_paket, amplitude: tone && tone.sink && amplitude(tone.sink, MIC_HZ), indicator });
  await view.click(`(${tab}).getElementById('mikrofonGosterge')`);
  check('closing it tells the host', await until(() => hostState(hostDir).durum.mikrofon === false, 5000, 100));

  // ---- a 5 s recording written through the bridge
  const home = path.join(h.work, 'teknisyen', 'home');
  const pressed = Date.now();
  await menuItem('menuDosyalar', 'kayitDugme');
  const label = () => view.evaluate(`(${tab}).getElementById('kayitDugme').textContent`);
  const recording = await until(async () => (await label()).startsWith('■ Kaydı durdur'), 10000, 50);
  const began = Date.now();
  await until(async () => Date.now() - began >= 5000 && (await label()).includes('0:05'), 8000, 50);
  // On a loaded machine the clicks reach the page late: the file's length must lie within half a
  // second of the time the recording was held, which lies between the moment the page showed it
  // recording and the press of stop, and the moment start was pressed and stop had been clicked.
  const heldAtLeast = (Date.now() - began) / 1000;
  await menuItem('menuDosyalar', 'kayitDugme');
  const heldAtMost = (Date.now() - pressed) / 1000;
  // The row's own text, without its "Klasörü aç" button.
  const note = await view.waitFor(`[...(${tab}).querySelectorAll('#bildirimler .bildirim')].map((e) => e.firstChild.textContent).find((t) => t.startsWith('✓ Kayıt kaydedildi.'))`, 15000);
  const saved = files(home, '.webm');
  let duration = 0;
  let probe = null;
  if (saved.length === 1) {
    probe = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'packet=pts_time', '-of', 'csv=p=0', saved[0]], { encoding: 'utf8' });
    const times = probe.stdout.split('\n').map(Number).filter((t) => Number.isFinite(t) && t > 0);
    duration = times.length ? Math.max(...times) : 0;
  }
  // The technician's home has no Videos folder (nor Downloads): the file goes to ~/Brisundal Duzu,
  // and its row names that folder, not one that is not there.
  check('"● Kaydet" in the application writes a WebM file that ffprobe reads, 5 s ± 0.5, and its row names the file and the folder it is in',
    recording && note && saved.length === 1 && probe.status === 0 && heldAtLeast >= 5 && duration >= heldAtLeast - 0.5 && duration <= heldAtMost + 0.5 &&
    note.includes(path.basename(saved[0])) && note.endsWith(' — ' + path.dirname(saved[0])) &&
    path.dirname(saved[0]) === path.join(home, 'Brisundal Duzu'),
    { note, saved: saved.map((f) => path.relative(home, f)), duration, held: [heldAtLeast, heldAtMost] });
}

await main().catch((e) => check('scenario ran without an exception', false, String(e.stack || e)));
await h.finish(['teknisyen/uygulama', 'support-server', 'ev']);
