// End to end inside the windowed application: the technician's computer list, team and
// administration in the real program. Four computers are enrolled in the account and kept online
// by device long-polls made by the test. The technician signs in and sees the four online; the
// list goes to CSV through the program's `csv_kaydet` and the file in the technician's Downloads
// matches the list; a team member is added and removed; the administration panel opens with the
// mailed code and its key is stored nowhere.
// Saves DIR/test-artefacts/e2e/uygulama-bilgisayarlarim.png, uygulama-ekibim.png and
// uygulama-yonetim.png.
//
//   node app_team_e2e.mjs --build DIR      (inside run_e2e.sh --dbus)
import fs from 'node:fs';
import path from 'node:path';

import {
  fill, mailedCode, registerAccount, shown, shownWithText, signIn, startApp, startDbusStandins,
} from './app_lib.mjs';
import { startScript, artefactDir, startSupportServer, until } from './e2e_lib.mjs';
import { API as API_BASE, api } from '../../tools/technician/shared.mjs';
import { looksPainted, pngStats } from './png.mjs';

const { build, h, check } = startScript();
const shots = artefactDir(build, 'e2e');

const ACCOUNT = { eposta: 'deniz@ornek.test', ad: 'Deniz Teknisyen', parola: 'bilgisayar123' };
const HOSTS = ['Ofis 1', '=Ofis 2', 'Depo', 'Kasa'];

const rowsExpr = `[...document.querySelectorAll('#bilgisayarListesi > li.bilgisayar')].map((li) =>
  [li.querySelector('strong').textContent, li.querySelector('.nokta') ? li.querySelector('.nokta').title : '', li.dataset.kimlik])`;

async function shot(page, name) {
  const file = path.join(shots, name);
  const saved = await page.screenshot(file, 30000);
  check(`screenshot ${name} is saved`, saved);
  if (saved) check(`${name} shows a drawn page`, looksPainted(pngStats(file)), pngStats(file));
}

async function enrol(token, ad) {
  const jeton = await api('/bilgisayarlarim/jeton', {}, token);
  const enrolled = await api('/cihaz/kaydol', { ad, jeton: jeton.body.jeton });
  return { kimlik: enrolled.body.kimlik, key: enrolled.body.cihaz_anahtari, ad };
}

// Keeps one computer online as its device long-poll does, one "/cihaz/bekle" after the other.
function poller(device) {
  const state = { running: true, controller: new AbortController() };
  (async () => {
    while (state.running) {
      try {
        const r = await fetch(API_BASE + '/cihaz/bekle', {
          method: 'POST', headers: { 'content-type': 'application/json' }, signal: state.controller.signal,
          body: JSON.stringify({ ag: [], anahtar: device.key, donanim: {}, sistem: 'Debian GNU/Linux 12', surum: '0.8.21', vurire: false, yardim_yeni: false }),
        });
        await r.json().catch(() => ({}));
        if (r.status !== 200) await new Promise((res) => setTimeout(res, 500));
      } catch {
        if (state.running) await new Promise((res) => setTimeout(res, 500));
      }
    }
  })();
  state.stop = () => { state.running = false; state.controller.abort(); };
  return state;
}

async function main() {
  if (!check('D-Bus stand-ins are on the bus', await startDbusStandins(h, build))) return;
  if (!check('support server answers', await startSupportServer(h, build, ['--yonetici', ACCOUNT.eposta]))) return;
  if (!check('the technician has an account', await registerAccount(ACCOUNT))) return;
  const signedIn = await api('/giris', { eposta: ACCOUNT.eposta, parola: ACCOUNT.parola, cihaz: 'e'.repeat(64) });
  const token = signedIn.body.anahtar;

  const hosts = [];
  for (const ad of HOSTS) hosts.push(await enrol(token, ad));
  if (!check('four computers are enrolled in the account', hosts.every((x) => /^[0-9]{9}$/.test(x.kimlik || '')), hosts)) return;
  const polls = hosts.map(poller);

  const tech = startApp(h, build, 'teknisyen', 9350);
  const main = await tech.page('/index.html', 90000);
  if (!check('the technician\'s main window shows its page', main)) return;
  check('the technician signs in', (await signIn(main, ACCOUNT)) === ACCOUNT.ad);

  // ---- the list: four enrolled hosts, online
  await main.click(shownWithText('.bolum-dugme', 'Bilgisayarlarım'));
  const online = await main.waitFor(`(() => { const r = ${rowsExpr}; return r.length === 4 && r.every((x) => x[1] === 'Çevrimiçi') ? r : null; })()`, 90000, 500);
  check('the list shows the four computers online', online, await main.evaluate(rowsExpr));
  if (!online) return;
  await shot(main, 'uygulama-bilgisayarlarim.png');

  // ---- CSV through csv_kaydet, read back from the technician's Downloads
  await main.click(shown('#csvAktar'));
  const saved = await main.waitFor(`document.getElementById('listeBilgi').textContent || null`, 10000);
  const name = saved && /› ([^›]+\.csv) olarak kaydedildi/.exec(saved);
  const file = name && [path.join(h.work, 'teknisyen/home/Downloads/Brisundal Duzu', name[1]),
    path.join(h.work, 'teknisyen/home/Brisundal Duzu', name[1])].find((f) => fs.existsSync(f));
  check('the CSV is saved through csv_kaydet', Boolean(file), saved);
  if (file) {
    const lines = fs.readFileSync(file, 'utf8').replace(/^\uFEFF/, '').split('\r\n').filter(Boolean);
    const listed = await main.evaluate(rowsExpr);
    const rows = lines.slice(1).map((l) => l.split(';').map((c) => c.replace(/^"|"$/g, '')));
    check('the CSV matches the list', rows.length === 4 && rows.every((r, i) =>
      r[0] === (listed[i][0].startsWith('=') ? "'" + listed[i][0] : listed[i][0]) && r[3] === listed[i][2] && r[4] === 'Çevrimiçi'), rows);
  }

  // ---- the team: a member added and removed
  await main.click(shownWithText('.bolum-dugme', 'Ekibim'));
  await main.waitFor(`document.getElementById('ekipSayi').textContent === '0 / 10 kişi'`, 10000);
  await fill(main, shown('#uyeEposta'), 'ekip@ornek.test');
  await main.click(shown('#uyeKaydet'));
  check('a member is added', await main.waitFor(`document.getElementById('ekipSayi').textContent === '1 / 10 kişi'`, 10000));
  await shot(main, 'uygulama-ekibim.png');
  await main.click(shownWithText('#uyeListesi button', 'Çıkar'));
  await main.waitFor(shown('#bzSorTamam'), 5000);
  await main.click(shown('#bzSorTamam'));
  check('the member is removed', await main.waitFor(`document.getElementById('ekipSayi').textContent === '0 / 10 kişi'`, 10000));

  // ---- administration: the key lives in memory only
  await main.evaluate(`(() => { const f = window.fetch; window.__anahtarlar = [];
    window.fetch = (u, o) => { const k = o && o.headers && o.headers['X-Yonetim']; if (k) window.__anahtarlar.push(k); return f(u, o); }; })()`);
  await main.click(shownWithText('.bolum-dugme', 'Yönetim'));
  await main.click(shown('#yonetimKodGonder'));
  await main.waitFor(shown('#yonetimKodGirdi'), 10000);
  const kod = await until(() => mailedCode(ACCOUNT.eposta, 'yonetim'), 5000);
  await fill(main, shown('#yonetimKodGirdi'), kod || '');
  await main.click(shownWithText('#yonetimGirisFormu button', 'Panele gir'));
  const panel = await main.waitFor(`document.querySelectorAll('#yonetimOzet .karo').length === 6`, 15000);
  check('the administration panel opens with the mailed code', panel);
  await shot(main, 'uygulama-yonetim.png');
  const keys = await main.evaluate('window.__anahtarlar');
  const stored = await main.evaluate('JSON.stringify([Object.entries(localStorage), Object.entries(sessionStorage), document.cookie])');
  check('the administration key went out and is stored nowhere', keys.length > 0 && keys.every((k) => !stored.includes(k)), keys.length);
  for (const p of polls) p.stop();
}

await main().catch((e) => check('scenario ran without an exception', false, String(e.stack || e)));
await h.finish(['teknisyen/uygulama', 'support-server']);
