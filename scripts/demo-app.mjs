// The demo's windowed application (run by demo-app.sh under a private Xvfb and D-Bus session, in
// the demo's network namespace with the local support server already serving): two instances of
// BrisundalZuza, the host and the technician, each with its own folders and X screen. The
// technician signs in, connects with the ID and password the host's main window shows, the host
// says "İzin ver" on its approval card and the technician sees the host's screen in the
// remote-view window. Every step is a click or typed keys on the product's own pages (through the
// web engine's debugging port); each page is saved as PNG once it says it has painted.
//
//   node demo-app.mjs --build DIR --out DIR
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {
  connectTo, framesRise, localApp, mailedCode, registerAccount, shown, shownText, shownWithText,
  signIn, startXvfb, tabDocument, trayWatcherReady,
} from '../tools/technician/app_local.mjs';
import { until } from '../tools/technician/shared.mjs';

const arg = (name) => process.argv[process.argv.indexOf(name) + 1];
const build = path.resolve(arg('--build'));
const out = path.resolve(arg('--out'));
fs.mkdirSync(out, { recursive: true });
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'bz-demo-app-'));
const program = path.join(build, 'src/main/BrisundalZuza');
const helpers = path.join(build, 'tests/main/shell');
const say = (text) => console.log(text);
const ACCOUNT = { eposta: 'ayse@ornek.test', ad: 'Ayşe Teknisyen', parola: 'destek12345' };

const children = [];
const apps = [];
function fail(text) { throw new Error(text); }

async function save(page, name) {
  const file = path.join(out, name);
  if (!await page.screenshot(file, 20000)) fail(`${name}: sayfa boyandığını bildirmedi`);
  say(`  ekran görüntüsü: ${file}`);
}

async function main() {
  const standinsLog = path.join(work, 'dbus.log');
  children.push(spawn(path.join(helpers, 'bz_dbus_standins'), [standinsLog], { stdio: 'ignore' }));
  if (!await trayWatcherReady()) fail('tepsi ve bildirim vekilleri başlamadı');

  // The technician's instance first, so that its tray item is the first one registered.
  const technicianApp = localApp({ program, dir: path.join(work, 'teknisyen'), port: 9301 });
  apps.push(technicianApp.start());
  const technician = await technicianApp.page('/index.html', 60000);
  if (!technician) fail('teknisyenin ana penceresi açılmadı');
  if (!await until(() => fs.readFileSync(standinsLog, 'utf8').includes('item\t'), 30000)) {
    fail('teknisyenin tepsi simgesi görünmedi');
  }
  // The host has a screen of its own, as a supported computer has: the technician sees it alone.
  const hostScreen = await startXvfb('1280x800');
  if (!hostScreen) fail('evin ekranı (ikinci Xvfb) başlamadı');
  children.push(hostScreen.child);
  const hostApp = localApp({ program, dir: path.join(work, 'ev'), port: 9302, env: { DISPLAY: hostScreen.display } });
  apps.push(hostApp.start());
  const host = await hostApp.page('/index.html', 60000);
  if (!host) fail('evin ana penceresi açılmadı');
  say(`İki BrisundalZuza açıldı, ayrı ev klasörleri ve ekranlarla: teknisyen (${process.env.DISPLAY}) ` +
    `ve ev (${hostScreen.display}). Teknisyenin tepsi simgesi kayıtlı.`);

  const credentials = await host.waitFor(`(() => {
    const kimlik = ${shownText('#kimlikGoster')}, parola = ${shownText('#parolaGoster')};
    return kimlik && /^\\d{3} \\d{3} \\d{3}$/.test(kimlik) && parola ? { kimlik, parola } : null;
  })()`, 30000);
  if (!credentials) fail('evin ana penceresi kimlik ve parola göstermedi');
  say(`Ev, ana penceresinde kendiliğinden: kimlik ${credentials.kimlik}, parola ${credentials.parola}`);
  await save(host, 'ev-ana-pencere.png');

  if (!await registerAccount(ACCOUNT)) fail('teknisyen hesabı açılamadı');
  say(`Teknisyen hesabı: ${ACCOUNT.eposta} (kayıt kodu: ${await mailedCode(ACCOUNT.eposta, 'kayit')}, sunucunun günlüğünden)`);
  const name = await signIn(technician, ACCOUNT);
  if (name !== ACCOUNT.ad) fail('teknisyen giriş yapamadı');
  say(`Teknisyen "Giriş yap" ile girdi; yeni cihaz olduğu için e-posta kodu istendi ` +
    `(${await mailedCode(ACCOUNT.eposta, 'giris')}). Hesap: ${name}`);
  await save(technician, 'teknisyen-ana-pencere.png');

  await connectTo(technician, credentials.kimlik.replaceAll(' ', ''), credentials.parola);
  say(`Teknisyen "Uzak bilgisayara bağlan"a kimliği ve parolayı yazıp "Bağlan"a bastı.`);
  const card = await host.waitFor(`(${shown('#onayKarti')}) && document.getElementById('onayKarti').innerText`, 30000);
  if (!card) fail('evde onay kartı görünmedi');
  say('Ev, onay kartı:\n  ' + card.split('\n').filter(Boolean).join('\n  '));
  await save(host, 'ev-onay-karti.png');
  const view = await technicianApp.page('/sekmeler.html', 20000);
  if (!view) fail('teknisyenin uzak ekran penceresi açılmadı');
  const doc = tabDocument('s1');
  say(`Teknisyenin uzak ekran penceresi: "${await view.waitFor(`(${doc})?.getElementById('durum')?.textContent`, 10000)}"`);

  await host.click(shownWithText('#onayKarti button', 'İzin ver'));
  say('Ev "İzin ver"e bastı.');
  if (!await view.waitFor(`(${doc}).getElementById('durum').textContent === 'Bağlı'`, 30000)) {
    fail('uzak ekran bağlanmadı');
  }
  const [before, after] = await framesRise(view, 's1', 30, 20000);
  if (after === null) fail('uzak ekranda görüntü akmıyor');
  // The measurement line names the frame rate once a whole interval has been measured.
  const olcum = `(${doc}).getElementById('olcum').textContent`;
  const measured = await view.waitFor(`${olcum}.includes('kare/sn') && ${olcum}`, 10000) ||
    await view.evaluate(olcum);
  say(`Teknisyen: durum "Bağlı", çözülen kare ${before} → ${after}, ölçüm "${measured}"`);
  const panel = await host.waitFor(`(() => { const t = ${shownText('#bagliBaslik')};
    return t && t.startsWith('Bilgisayarınıza bağlı') ? t + ' ' + ${shownText('#bagliAd')} : null; })()`, 10000);
  if (!panel) fail('ev bağlı panelini göstermedi');
  say(`Ev: "${panel}"`);
  await save(view, 'teknisyen-uzak-ekran.png');

  await view.click(shown('#kes', doc));
  const next = await until(async () => {
    const p = await host.evaluate(shownText('#parolaGoster'));
    return p && p !== credentials.parola ? p : null;
  }, 30000);
  say(`Teknisyen "Bağlantıyı kes"e bastı; ev yeni parola hazırladı: ${next}`);

  say('Teknisyenin tepsi menüsünden "Çıkış" seçiliyor');
  const tray = spawnSync(path.join(helpers, 'bz_tray_menu'), [standinsLog, 'Çıkış'], { stdio: 'inherit' });
  if (tray.status !== 0) fail('tepsi menüsü seçilemedi');
  if (!await until(() => !technicianApp.running(), 30000)) fail('teknisyen uygulaması kapanmadı');
  say(`(teknisyen uygulamasının çıkış kodu ${technicianApp.child.exitCode})`);
  if (technicianApp.child.exitCode !== 0) fail('çıkış kodu 0 değil');
}

let failed = false;
try {
  await main();
} catch (e) {
  failed = true;
  console.error('Gösterim başarısız: ' + e.message);
  for (const app of apps) {
    if (fs.existsSync(app.log)) console.error(`---- ${app.log}\n` + fs.readFileSync(app.log, 'utf8').split('\n').slice(-30).join('\n'));
  }
}
for (const app of apps) await app.stop();
for (const child of children) { try { process.kill(child.pid, 'SIGTERM'); } catch {} }
fs.rmSync(work, { recursive: true, force: true });
process.exit(failed ? 1 : 0);
