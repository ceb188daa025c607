// End to end: the windowed application as a person starts it (no arguments), driven through Qt
// WebEngine's remote-debugging port. Its main window's page is listed as a target, answers
// evaluated script (the command bridge included), takes real mouse and key input and, once it
// says it has painted, gives a screenshot that shows the page and not a blank rectangle.
//
//   node app_window_e2e.mjs --build DIR      (inside run_e2e.sh --dbus)
import fs from 'node:fs';
import path from 'node:path';

import { startApp, startDbusStandins } from './app_lib.mjs';
import { startScript, artefactDir, startSupportServer } from './e2e_lib.mjs';
import { looksPainted, pngStats } from './png.mjs';

const { build, h, check } = startScript();
const shots = artefactDir(build, 'e2e');

async function main() {
  if (!check('D-Bus stand-ins are on the bus', await startDbusStandins(h, build))) return;
  if (!check('support server answers', await startSupportServer(h, build))) return;

  const app = startApp(h, build, 'uygulama', 9301);
  const page = await app.page('/index.html', 60000);
  if (!check('the main window page is a debugging target', page !== null,
    await app.targets().catch(() => null))) return;
  check('its address is on the application origin',
    page.target.url.startsWith('bzapp://localhost/'), page.target.url);

  // Script in the page, with a promise: the command bridge answers the program's version.
  const version = await page.evaluate("window.__bz.invoke('plugin:app|version', {})").catch((e) => String(e));
  check('evaluated script reaches the command bridge', /^\d+\.\d+\.\d+/.test(version), version);
  const thrown = await page.evaluate('(() => { throw new Error("sınama") })()').then(() => null, (e) => e.message);
  check('an exception in the page comes back as a failure', /sınama/.test(thrown || ''), thrown);

  // The paint signal, then a screenshot of the page as it is drawn.
  const file = path.join(shots, 'ana-pencere-acilis.png');
  const saved = await page.screenshot(file, 30000);
  check('the page signals that it has painted, and a screenshot is saved', saved);
  if (saved) {
    const stats = pngStats(file);
    check('the screenshot shows a drawn page, not a blank rectangle', looksPainted(stats), stats);
  }

  // Real input: a click lands where it was aimed, typed keys reach the focused input.
  await page.evaluate(`(() => {
    const field = document.createElement('input');
    field.id = 'sinamaGirdi';
    field.style.cssText = 'position:fixed;left:20px;top:20px;width:200px;height:30px;box-sizing:border-box';
    document.body.append(field);
    window.__sinamaTik = null;
    field.addEventListener('mousedown', (e) => { window.__sinamaTik = [e.clientX, e.clientY, e.isTrusted]; });
  })()`);
  await page.click("document.getElementById('sinamaGirdi')");
  const click = await page.evaluate('window.__sinamaTik');
  check('a dispatched click arrives as a trusted event at the element\'s centre',
    click && click[0] === 120 && click[1] === 35 && click[2] === true, click);
  await page.type('kimlik 123');
  const typed = await page.evaluate("document.getElementById('sinamaGirdi').value");
  check('typed keys reach the focused input', typed === 'kimlik 123', typed);

  await app.stop();
  check('the application stops', !app.running());
}

await main().catch((e) => check('scenario ran without an exception', false, String(e.stack || e)));
await h.finish(['uygulama/uygulama', 'support-server']);
