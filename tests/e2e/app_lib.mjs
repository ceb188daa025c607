// The real windowed application in the end-to-end tests (tools/technician/app_driver.mjs with
// this folder's `ws`). Runs inside run_e2e.sh --dbus: a private network namespace, a private Xvfb
// and a private D-Bus session, where the stand-ins for the tray host and the notification
// service are started here.
import path from 'node:path';
import WebSocket from 'ws';

import { App, startXvfb, trayWatcherReady } from '../../tools/technician/app_driver.mjs';
import { looksPainted, pngStats } from './png.mjs';

export * from '../../tools/technician/app_driver.mjs';

// What a technician writes in the chat, some lines long enough to wrap in the host's panel.
export const CHAT = [
  'Merhaba, ben Deniz. Ekranınızı görüyorum.',
  'Önce yazıcının ayarlarına bakacağım.',
  'Birkaç dakika fareyi kullanmazsanız iyi olur; ben ilerlerken ekranda imlecin kendi kendine gittiğini göreceksiniz, korkmayın.',
  'Tamam, yazıcı görünüyor.',
  'Şimdi sürücüsünü yeniden kuruyorum.',
  'Bu biraz sürebilir.',
  'Bir dosyanıza bakmam gerekecek: Masaüstündeki klasöre.',
  'Sorun olursa buradan yazın.',
  'Neredeyse bitti.',
  'Bir deneme sayfası yazdıralım mı?',
];

// Starts the D-Bus stand-ins once per test file; their log path once the tray watcher is on the
// bus, else null.
export async function startDbusStandins(h, build) {
  const log = path.join(h.work, 'dbus.log');
  const child = h.start('dbus-standins', path.join(build, 'tests/main/shell/bz_dbus_standins'), [log]);
  return (await trayWatcherReady()) && child.exitCode === null ? log : null;
}

// An instance of the application with its folder WORK/<name>, known to the harness so that
// finish() stops it (with its engine's processes) whatever happened. `env` adds variables (e.g.
// DISPLAY for a screen of its own).
export function startApp(h, build, name, port, env = {}) {
  const app = new App({
    program: path.join(build, 'src/main/BrisundalZuza'), dir: path.join(h.work, name), port, WebSocket, env,
  }).start();
  app.child.logName = name;
  h.children.push(app.child);
  return app;
}

// Saves a screenshot of an application page as `file` once it has painted (within `limitMs`)
// and checks that it shows a drawn page.
export async function paintedShot(h, page, file, limitMs = 20000) {
  const saved = await page.screenshot(file, limitMs);
  const stats = saved ? pngStats(file) : null;
  h.check(`screenshot ${path.basename(file)} shows a drawn page`, saved && looksPainted(stats), stats);
}

// A second private X display for one instance, stopped with the harness; its name or null.
export async function startScreen(h, size) {
  const screen = await startXvfb(size);
  if (!screen) return null;
  h.children.push(screen.child);
  return screen.display;
}
