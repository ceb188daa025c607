// End to end inside the windowed application: a technician's computer list with four real hosts.
// Four instances of the program (each with its own home and runtime folder) are enrolled in the
// technician's account and stay online through their device long-polls. In a fifth instance the
// technician signs in and sees the four online; connects to one; runs a bulk command on all four
// (at most three remote-view tabs at once, every result collected); exports the list to CSV
// through `csv_kaydet` and reads the file back; a host that went away shows offline and is woken
// through the others (the wake order reaches the server); adds and removes a team member; and
// opens the administration panel, whose key is never stored.
// Saves DIR/test-artefacts/e2e/uygulama-bilgisayarlarim.png, uygulama-toplu.png,
// uygulama-ekibim.png and uygulama-yonetim.png.
//
//   node app_team_e2e.mjs --build DIR      (inside run_e2e.sh --dbus --lan)
import fs from 'node:fs';
import path from 'node:path';

import {
  fill, mailedCode, registerAccount, serverLog, shown, shownWithText, signIn, startApp, startDbusStandins,
  tabDocument, tabNumbers,
} from './app_lib.mjs';
import { Harness, serverAnswers, until } from './e2e_lib.mjs';
import { api } from '../../tools/technician/shared.mjs';
import { looksPainted, pngStats } from './png.mjs';

const build = process.argv[process.argv.indexOf('--build') + 1];
const shots = path.join(build, 'test-artefacts/e2e');
fs.mkdirSync(shots, { recursive: true });
const h = new Harness();
const check = (...a) => h.check(...a);

const ACCOUNT = { eposta: 'deniz@ornek.test', ad: 'Deniz Teknisyen', parola: 'bilgisayar123' };
const HOSTS = ['Ofis 1', 'Ofis 2', 'Depo', 'Kasa'];

const rowsExpr = `[...document.querySelectorAll('#bilgisayarListesi > li.bilgisayar')].map((li) =>
  [li.querySelector('strong').textContent, li.querySelector('.nokta') ? li.querySelector('.nokta').title : '', li.dataset.kimlik])`;

async function shot(page, name) {
  const file = path.join(shots, name);
  const saved = await page.screenshot(file, 30000);
  check(`screenshot ${name} is saved`, saved);
  if (saved) check(`${name} shows a drawn page`, looksPainted(pngStats(file)), pngStats(file));
}

// A host instance enrolled in the account under `ad`: the app and its main page, or null.
async function enrolledHost(token, ad, n) {
  const app = startApp(h, build, `ev${n}`, 9340 + n);
  const page = await app.page('/index.html', 90000);
  if (!page) return null;
  const jeton = await api('/bilgisayarlarim/jeton', {}, token);
  const kayit = await page.evaluate(`window.__bz.invoke('cihaz_kaydol', ${JSON.stringify({ jeton: jeton.body.jeton, ad })})`, 30000)
    .catch((e) => ({ hata: String(e) }));
  return kayit && kayit.kimlik ? { app, page, kimlik: kayit.kimlik, ad } : null;
}

async function main() {
  if (!check('D-Bus stand-ins are on the bus', await startDbusStandins(h, build))) return;
  h.start('support-server', path.join(build, 'tools/bz-support-server/bz-support-server'), ['--yonetici', ACCOUNT.eposta]);
  if (!check('support server answers', await serverAnswers())) return;
  if (!check('the technician has an account', await registerAccount(ACCOUNT))) return;
  const signedIn = await api('/giris', { eposta: ACCOUNT.eposta, parola: ACCOUNT.parola, cihaz: 'e'.repeat(64) });
  const token = signedIn.body.anahtar;

  const hosts = [];
  for (const [i, ad] of HOSTS.entries()) hosts.push(await enrolledHost(token, ad, i + 1));
  if (!check('four hosts are enrolled in the account', hosts.every(Boolean), hosts.map((x) => x && x.kimlik))) return;

  const tech = startApp(h, build, 'teknisyen', 9350);
  const main = await tech.page('/index.html', 90000);
  if (!check('the technician\'s main window shows its page', main)) return;
  check('the technician signs in', (await signIn(main, ACCOUNT)) === ACCOUNT.ad);

  // ---- the list: four enrolled hosts, online
  await main.click(shownWithText('.bolum-dugme', 'Bilgisayarlarım'));
  const online = await main.waitFor(`(() => { const r = ${rowsExpr}; return r.length === 4 && r.every((x) => x[1] === 'Çevrimiçi') ? r : null; })()`, 90000, 500);
  check('the list shows the four hosts online', online, await main.evaluate(rowsExpr));
  if (!online) return;
  await shot(main, 'uygulama-bilgisayarlarim.png');

  // ---- connect to one
  const first = hosts[0];
  await main.click(`[...document.querySelectorAll('#bilgisayarListesi li[data-kimlik="${first.kimlik}"] button')].find((b) => b.textContent === 'Bağlan')`);
  const view = await tech.page('/sekmeler.html', 30000);
  const linked = view && await view.waitFor(`(${tabDocument('s1')})?.getElementById('durum')?.textContent === 'Bağlı'`, 60000);
  check('"Bağlan" opens a tab that connects to the host without asking anyone', linked);
  const bar = await first.page.waitFor(`document.getElementById('bagliBaslik')?.textContent === 'Bilgisayarınıza bağlı (Bilgisayarlarım):'`, 20000);
  check('the host\'s main window shows the unattended connection', bar);
  await view.click(shown('#kes', tabDocument('s1')));
  check('the tab ends', await until(async () => (await tech.targets((u) => u.endsWith('/sekmeler.html'))).length === 0, 20000));

  // ---- a bulk command on all four: at most three tabs at once, every result collected
  await main.click(shown('#topluAc'));
  await main.click(shown('#topluHepsi'));
  check('all four are selected', (await main.evaluate("document.getElementById('topluSecim').textContent")) === '· 4 bilgisayar seçili');
  await fill(main, shown('#topluKomut'), 'echo "toplu $((6 * 7))"');
  await main.click(shown('#topluCalistir'));
  await main.waitFor(shown('#bzSorTamam'), 5000);
  await main.click(shown('#bzSorTamam'));
  let most = 0;
  const done = await until(async () => {
    // The remote views are the tabs (frames) of the remote-view window, while it is open.
    if ((await tech.targets((u) => u.endsWith('/sekmeler.html')) || []).length) {
      const tabs = await tech.page('/sekmeler.html', 2000);
      const open = tabs ? await tabNumbers(tabs).catch(() => []) : [];
      most = Math.max(most, open.length);
    }
    const rows = await main.evaluate(`[...document.querySelectorAll('#topluSonuclar .toplu-satir')].map((li) => li.textContent)`);
    return rows.length === 4 && rows.every((t) => t.includes('✓ Bitti') || t.includes('✗')) ? rows : null;
  }, 240000, 200);
  check('the bulk run collects a result from every host', done && done.every((t) => t.includes('✓ Bitti') && t.includes('toplu 42')), done);
  check('at most three remote views ran at once', most >= 1 && most <= 3, most);
  await shot(main, 'uygulama-toplu.png');
  await main.click(shown('#topluKapat'));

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
    check('the CSV matches the list', rows.length === 4 && rows.every((r, i) => r[0] === listed[i][0] && r[3] === listed[i][2] && r[4] === 'Çevrimiçi'), rows);
  }

  // ---- a host that went away is offline; waking it goes through the others
  await hosts[3].app.stop();
  const offline = await main.waitFor(`(() => { const r = ${rowsExpr}.find((x) => x[2] === ${JSON.stringify(hosts[3].kimlik)}); return r && r[1] === 'Çevrimdışı'; })()`, 150000, 1000);
  check('a host that stopped shows offline', offline);
  const wakeButton = `[...document.querySelectorAll('#bilgisayarListesi li[data-kimlik="${hosts[3].kimlik}"] button')].find((b) => b.textContent === 'Aç')`;
  const canWake = await main.waitFor(wakeButton, 30000, 500);
  check('the offline host can be woken through the others ("Aç")', canWake);
  if (canWake) {
    await main.click(wakeButton);
    const sent = await until(async () => {
      const log = await serverLog();
      return log.istekler.some((r) => r.yol === '/bilgisayarlarim/uyandir') ? log : null;
    }, 10000);
    check('the wake order reaches the server', sent);
    const info = await main.waitFor(`document.getElementById('listeBilgi').textContent.startsWith('✓ Açma komutu') || null`, 10000);
    check('the page says through whom it was sent', info);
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
}

await main().catch((e) => check('scenario ran without an exception', false, String(e.stack || e)));
await h.finish(['teknisyen/uygulama', 'support-server', 'ev1/uygulama', 'ev2/uygulama', 'ev3/uygulama', 'ev4/uygulama']);
