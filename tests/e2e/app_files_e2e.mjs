// End to end inside the windowed application, files both ways over "dosya": the technician's
// tabbed remote-view window connected to a real host (bz-host-peer, its home folder private to
// the test). A 70 MiB file dropped on the tab's picture arrives in the host's
// Downloads\Brisundal Duzu with the same SHA-256; a 70 MiB file the host gives goes through
// alinan_metin / alinan_parca into the technician's Downloads\Brisundal Duzu with the same
// SHA-256, and the same name given again becomes "indir (2).bin".
//
//   node app_files_e2e.mjs --build DIR      (inside run_e2e.sh --dbus --lan)
import fs from 'node:fs';
import path from 'node:path';

import {
  connectTo, registerAccount, signIn, startApp, startDbusStandins, tabDocument,
} from './app_lib.mjs';
import {
  startScript, artefactDir, fileSha256, hostGivesFile, randomFile, startHost, startSupportServer, until,
} from './e2e_lib.mjs';

const { build, h, check } = startScript();

const ACCOUNT = { eposta: 'deniz@ornek.test', ad: 'Deniz Teknisyen', parola: 'dosyalar123' };
const SIZE = 70 * 1024 * 1024;

// The text of the first transfer row of the tab whose text matches `pattern`, or null.
function rowText(view, sekme, pattern) {
  return view.evaluate(`(() => {
    const doc = ${tabDocument(sekme)};
    const re = new RegExp(${JSON.stringify(pattern)});
    const row = doc && [...doc.querySelectorAll('#aktarimSatirlari .aktarimMetni')].find((e) => re.test(e.textContent));
    return row ? row.textContent : null;
  })()`);
}

// Drops a file of `size` random bytes made in the tab on its picture, as a file dragged from the
// desktop; resolves with its SHA-256 (computed in the tab).
function dropFile(view, sekme, name, size) {
  return view.evaluate(`(async () => {
    const doc = ${tabDocument(sekme)};
    const win = doc.defaultView;
    const bytes = new Uint8Array(${size});
    for (let i = 0; i < bytes.length; i += 65536) win.crypto.getRandomValues(bytes.subarray(i, i + 65536));
    const sum = Array.from(new Uint8Array(await win.crypto.subtle.digest('SHA-256', bytes)),
      (b) => b.toString(16).padStart(2, '0')).join('');
    const files = new win.DataTransfer();
    files.items.add(new win.File([bytes], ${JSON.stringify(name)}));
    const stage = doc.getElementById('sahne');
    for (const type of ['dragenter', 'dragover', 'drop']) {
      stage.dispatchEvent(new win.DragEvent(type, { dataTransfer: files, bubbles: true, cancelable: true }));
    }
    return sum;
  })()`, 60000);
}

async function main() {
  if (!check('D-Bus stand-ins are on the bus', await startDbusStandins(h, build))) return;
  if (!check('support server answers', await startSupportServer(h, build))) return;
  if (!check('the technician has an account', await registerAccount(ACCOUNT))) return;

  const hostHome = path.join(h.work, 'ev-home');
  fs.mkdirSync(path.join(hostHome, 'Downloads'), { recursive: true });
  const { dir: hostDir, waiting } = await startHost(h, build, {
    name: 'ev', limitMs: 30000, env: { ...process.env, HOME: hostHome, XDG_CONFIG_HOME: path.join(hostHome, '.config') },
  });
  if (!check('the host waits with an ID', waiting)) return;

  const technicianHome = path.join(h.work, 'teknisyen', 'home');
  fs.mkdirSync(path.join(technicianHome, 'Downloads'), { recursive: true });
  const app = startApp(h, build, 'teknisyen', 9303);
  const main = await app.page('/index.html', 60000);
  if (!check('the main window shows its page', main)) return;
  check('the technician signs in', (await signIn(main, ACCOUNT)) === ACCOUNT.ad);
  await connectTo(main, waiting.durum.kimlik, waiting.durum.parola);
  const view = await app.page('/sekmeler.html', 20000);
  const linked = view && await view.waitFor(`(${tabDocument('s1')})?.getElementById('durum')?.textContent === 'Bağlı'`, 30000);
  if (!check('the remote view\'s tab connects', linked)) return;

  // ---- up: dropped on the picture.
  const t0 = Date.now();
  const upSum = await dropFile(view, 's1', 'birakilan.bin', SIZE);
  const sent = await until(() => rowText(view, 's1', '^✓ birakilan\\.bin gönderildi|^birakilan\\.bin: (?!karşıda doğrulanıyor)'), 120000, 200);
  const upSeconds = (Date.now() - t0) / 1000;
  check('the tab\'s row says the dropped file was sent', sent && sent.startsWith('✓ birakilan.bin gönderildi (70,0 MB, '), sent);
  const arrived = path.join(hostHome, 'Downloads', 'Brisundal Duzu', 'birakilan.bin');
  check('70 MiB up: the host\'s Downloads\\Brisundal Duzu holds it with the same SHA-256',
    fs.existsSync(arrived) && (await fileSha256(arrived)) === upSum, { seconds: upSeconds });

  // ---- down: through alinan_metin / alinan_parca into the technician's Downloads.
  const down = path.join(h.work, 'indir.bin');
  const downSum = await randomFile(down, SIZE);
  const t1 = Date.now();
  await hostGivesFile(hostDir, down);
  const got = await until(() => rowText(view, 's1', '^✓ indir\\.bin alındı|^indir\\.bin: '), 180000, 200);
  const downSeconds = (Date.now() - t1) / 1000;
  const received = path.join(technicianHome, 'Downloads', 'Brisundal Duzu');
  check('the tab\'s row names the folder the file is in', got === '✓ indir.bin alındı (70,0 MB) — ~/Downloads/Brisundal Duzu', got);
  check('70 MiB down: the technician\'s Downloads\\Brisundal Duzu holds it with the same SHA-256',
    fs.existsSync(path.join(received, 'indir.bin')) && (await fileSha256(path.join(received, 'indir.bin'))) === downSum,
    { seconds: downSeconds });

  // The same name again takes the next free name; nothing partial stays behind.
  const small = path.join(h.work, 'kucuk', 'indir.bin');
  fs.mkdirSync(path.dirname(small));
  const smallSum = await randomFile(small, 100000);
  await hostGivesFile(hostDir, small);
  const second = await until(() => rowText(view, 's1', '^✓ indir \\(2\\)\\.bin alındı'), 30000, 200);
  check('the same name again is saved as "indir (2).bin"', second &&
    (await fileSha256(path.join(received, 'indir (2).bin'))) === smallSum, second);
  check('the folder holds only the two files', JSON.stringify(fs.readdirSync(received).sort()) === '["indir (2).bin","indir.bin"]',
    fs.readdirSync(received));

  const shots = artefactDir(build, 'e2e');
  const file = path.join(shots, 'uzak-dosyalar-uygulama.png');
  check('a screenshot of the remote view with its transfer rows is saved', await view.screenshot(file, 20000), file);
  console.log(`measured: up ${upSeconds.toFixed(1)} s, down ${downSeconds.toFixed(1)} s for 70 MiB`);
}

await h.run(main, ['teknisyen/uygulama', 'support-server', 'ev']);
