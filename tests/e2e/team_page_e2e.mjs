// End to end in Debian's Chromium: the main window's sections "Bilgisayarlarım", "Ekibim" and
// "Yönetim" against the real local support server (HTTPS) and a recording stand-in of the command
// bridge. Seven computers are enrolled in the owner's account, six of them kept online by device
// long-polls made here; their names, groups, notes, the team member's name and e-mail and the
// connection notes are markup, and the page shows them as text. The owner searches, sets a group
// and a note, renames, exports the list to CSV (through `csv_kaydet`) and runs a bulk command on
// the six online computers: at most three tabs are open at a time and every result is collected
// (the stand-in's tab writes each result as a remote view does). The team: a member is added with
// groups, refused without one (before any request), edited and removed; the connection log shows
// the bulk run. The administrator opens the panel with the mailed code, suspends and re-enables a
// member, reads the events; the key is never stored and is gone after a reload; a 419 drops it.
// Saves DIR/test-artefacts/e2e/bilgisayarlarim.png, toplu-komut.png, ekibim.png and yonetim.png.
//
//   node team_page_e2e.mjs --build DIR      (inside run_e2e.sh)
import fs from 'node:fs';
import path from 'node:path';

import { api } from '../../tools/technician/shared.mjs';
import { startScript, artefactDir, routeMainPage, serverKeyHash, startSupportServer, until } from './e2e_lib.mjs';
import { looksPainted, pngStats } from './png.mjs';

const INJ = '<img src=x onerror=window.__xss=1>';
const INJ_MAIL = '<img/src=x/onerror=window.__xss=1>@ornek.test';
const ORIGIN = 'https://127.0.0.1';
const API = ORIGIN + '/api';
const PASSWORD = 'sinama-parola-1';
const OWNER = 'sahip@ornek.test';
const ADMIN = 'yonetici@ornek.test';
const REFUSAL = 'Bu sürümde bu işlev henüz yok.';

const { build, h, check } = startScript();
const shots = artefactDir(build, 'e2e');

const serverLog = () => fetch(API + '/sinama/gunluk').then((r) => r.json());
const get = (p, token) => fetch(API + p, { headers: { authorization: `Bearer ${token}` } }).then((r) => r.json());

async function makeAccount(eposta, ad, device) {
  await api('/kayit', { eposta, ad, parola: PASSWORD });
  const mail = (await serverLog()).epostalar.filter((m) => m.amac === 'kayit' && m.eposta === eposta.toLowerCase()).pop();
  await api('/kayit/dogrula', { eposta, kod: mail && mail.kod, parola: PASSWORD, cihaz: device, cihaz_ad: 'Sınama' });
  const signedIn = await api('/giris', { eposta, parola: PASSWORD, cihaz: device });
  return signedIn.body.anahtar || null;
}

async function enrol(token, ad) {
  const jeton = await api('/bilgisayarlarim/jeton', {}, token);
  const enrolled = await api('/cihaz/kaydol', { ad, jeton: jeton.body.jeton });
  return { kimlik: enrolled.body.kimlik, key: enrolled.body.cihaz_anahtari, ad };
}

// Keeps one computer online as its device long-poll does: one "/cihaz/bekle" after the other,
// with the inventory of a small machine; remembers the connection requests it was given.
function poller(device) {
  const state = { running: true, requests: [], replies: 0, controller: new AbortController() };
  (async () => {
    while (state.running) {
      try {
        const r = await fetch(API + '/cihaz/bekle', {
          method: 'POST', headers: { 'content-type': 'application/json' }, signal: state.controller.signal,
          body: JSON.stringify({ ag: [], anahtar: device.key, donanim: { bellek_mb: 8192, disk_bos_mb: 40960, disk_toplam_mb: 102400, islemci: 'Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz' },
            sistem: 'Debian GNU/Linux 12', surum: '0.8.21', vurire: false, yardim_yeni: false }),
        });
        const body = await r.json().catch(() => ({}));
        state.replies++;
        if (body && body.istek) state.requests.push(body.istek);
        if (r.status !== 200) await new Promise((res) => setTimeout(res, 500));
      } catch {
        if (state.running) await new Promise((res) => setTimeout(res, 500));
      }
    }
  })();
  state.stop = () => { state.running = false; state.controller.abort(); };
  return state;
}

// The bridge stand-in: every call is recorded; "uzak_ac" plays a remote-view tab that, for a bulk
// job, writes its result after a short while and closes, so the page's workers can be counted.
function bridgeStandIn([refusal, thisComputer]) {
  const s = { cagrilar: [], acik: 0, enCok: 0, sekmeler: [] };
  window.__sinama = s;
  const answers = {
    'plugin:app|version': '0.8.21', davet_var: false, bildir: null, destek_durum: null, cihaz_adi: 'Sınama',
    yardim_durum: { var: false }, cihaz_durum: { kayitli: true, kimlik: thisComputer, ad: 'Bu', erisim: true, cevrimici: true },
  };
  window.__bz = {
    invoke(name, args) {
      s.cagrilar.push([name, args]);
      if (name === 'csv_kaydet') return Promise.resolve(args.ad);
      if (name === 'uzak_ac') {
        const handoff = JSON.parse(localStorage.getItem('bz-uzak-' + args.o) || 'null');
        localStorage.removeItem('bz-uzak-' + args.o);
        s.sekmeler.push({ baslik: args.baslik, handoff });
        if (handoff && handoff.toplu) {
          s.acik++;
          s.enCok = Math.max(s.enCok, s.acik);
          const post = (p, body) => fetch('/api' + p, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
          setTimeout(async () => {
            localStorage.setItem(`bz-toplu-${handoff.toplu.is}-${handoff.kimlik}`, JSON.stringify({
              durum: 'tamam', kod: 0, cikti: 'tamam ' + handoff.kimlik, kesildi: false, zaman_asimi: false,
              sure_ms: 1500, yonetici: false, zaman: Date.now() }));
            // As the remote view does: the note, then the end of the connection, then the tab closes.
            await post('/oturum/not', { anahtar: handoff.anahtar, not: 'Toplu komut: ' + handoff.toplu.komut });
            await post('/oturum/kapat', { anahtar: handoff.anahtar });
            s.acik--;
            localStorage.setItem(`bz-toplu-${handoff.toplu.is}-${handoff.kimlik}-kapandi`, '1');
          }, 800 + Math.floor(Math.random() * 800));
        }
        return Promise.resolve(null);
      }
      if (Object.prototype.hasOwnProperty.call(answers, name)) return Promise.resolve(answers[name]);
      return Promise.reject(refusal);
    },
  };
}

async function openPage(browser, token, thisComputer, routeApi = null) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 760 } });
  // The API is the real local server's unless the test routes it.
  await routeMainPage(context, build, routeApi || ((route) => route.continue()));
  await context.addInitScript((t) => {
    if (!sessionStorage.getItem('sinama-kuruldu')) {
      localStorage.setItem('bz-anahtar', t);
      localStorage.setItem('bz-oto-destek', '0');
      sessionStorage.setItem('sinama-kuruldu', '1');
    }
  }, token);
  await context.addInitScript(bridgeStandIn, [REFUSAL, thisComputer]);
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  await page.goto(`${ORIGIN}/index.html`);
  await page.waitForFunction(() => document.documentElement.dataset.boyandi === '1', null, { timeout: 15000 });
  return page;
}

const waitFor = (page, fn, arg, ms = 15000) => page.waitForFunction(fn, arg, { timeout: ms }).then((r) => r.jsonValue(), () => null);
const calls = (page, name) => page.evaluate((n) => window.__sinama.cagrilar.filter((c) => c[0] === n).map((c) => c[1]), name);
const rowNames = (page) => page.evaluate(() => [...document.querySelectorAll('#bilgisayarListesi > li.bilgisayar strong')].map((e) => e.textContent));

// Answers the in-page dialog: its question, after typing `text` (for a prompt) and pressing OK.
async function answer(page, text = null) {
  await page.waitForSelector('#bzSor', { state: 'visible', timeout: 10000 });
  const question = await page.textContent('#bzSorMetin');
  if (text !== null) await page.fill('#bzSorGirdi', text);
  await page.click('#bzSorTamam');
  // The next question may follow at once: the dialog hides or asks something else.
  await page.waitForFunction((q) => document.getElementById('bzSor').hidden ||
    document.getElementById('bzSorMetin').textContent !== q, question, { timeout: 10000 });
  return question;
}

async function noMarkup(page, when) {
  const seen = await page.evaluate(() => ({
    images: document.images.length,
    markup: document.documentElement.outerHTML.includes('<img src=x') || document.documentElement.outerHTML.includes('<img/src=x'),
    xss: window.__xss === undefined ? null : window.__xss,
  }));
  check(`${when}: the server's texts made no element and ran nothing`, seen.images === 1 && !seen.markup && seen.xss === null, seen);
}

async function shot(page, name) {
  const file = path.join(shots, name);
  await page.screenshot({ path: file, fullPage: true });
  check(`${name} shows a drawn page`, looksPainted(pngStats(file)), pngStats(file));
}

// CSV rows as arrays of cell texts (the page's quoting undone).
function parseCsv(text) {
  return text.replace(/^\uFEFF/, '').split('\r\n').filter(Boolean)
    .map((line) => line.split(';').map((c) => c.replace(/^"|"$/g, '').replace(/""/g, '"')));
}

async function main() {
  if (!check('support server answers', await startSupportServer(h, build, ['--yonetici', ADMIN]))) return;

  const owner = await makeAccount(OWNER, 'Ekip Sahibi', 'a'.repeat(64));
  const member = await makeAccount(INJ_MAIL, INJ, 'b'.repeat(64));
  const admin = await makeAccount(ADMIN, 'Yönetici', 'c'.repeat(64));
  if (!check('the three accounts sign in', owner && member && admin)) return;

  const names = [INJ, '=Muhasebe-1', 'Ev "PC"', 'Depo', 'Kasa', 'Ofis', 'Yedek'];
  const devices = [];
  for (const name of names) devices.push(await enrol(owner, name));
  check('seven computers are enrolled', devices.every((d) => /^[0-9]{9}$/.test(d.kimlik || '')), devices);
  await api('/bilgisayarlarim/bilgi', { kimlik: devices[0].kimlik, grup: INJ, not: INJ }, owner);
  await api('/bilgisayarlarim/bilgi', { kimlik: devices[1].kimlik, grup: 'Muhasebe', not: 'Kat 2' }, owner);
  const online = devices.slice(0, 6);
  const polls = online.map(poller);
  const allOnline = await until(async () => {
    const list = await get('/bilgisayarlarim', owner);
    return Array.isArray(list.bilgisayarlar) && list.bilgisayarlar.filter((c) => c.cevrimici).length === 6 ? list : null;
  }, 20000, 200);
  if (!check('six computers are online through their device long-polls', allOnline)) return;

  const browser = await h.launchBrowser([`--ignore-certificate-errors-spki-list=${serverKeyHash(build)}`]);
  const thisComputer = devices[3].kimlik;  // "Depo" is this computer

  // ---------------------------------------------------------------- Bilgisayarlarım
  const page = await openPage(browser, owner, thisComputer);
  await page.click('[data-bolum="bilgisayarlarim"]');
  const listed = await waitFor(page, () => document.querySelectorAll('#bilgisayarListesi > li.bilgisayar').length === 7 &&
    document.getElementById('listeOzet').textContent);
  check('the list shows the seven computers and "7 / 10 bilgisayar"', listed === '7 / 10 bilgisayar', listed);
  const rows = await page.evaluate(() => [...document.querySelectorAll('#bilgisayarListesi > li')].map((li) =>
    li.classList.contains('grup-baslik') ? ['#', li.textContent] : [li.querySelector('strong').textContent,
      li.querySelector('.nokta') ? li.querySelector('.nokta').title : '', li.textContent]));
  const headings = rows.filter((r) => r[0] === '#').map((r) => r[1]);
  check('group headings name the groups, markup as text', JSON.stringify(headings) === JSON.stringify(['Grupsuz', INJ, 'Muhasebe']), headings);
  const state = Object.fromEntries(rows.filter((r) => r[0] !== '#').map((r) => [r[0], r[1]]));
  check('each row shows its online state', names.every((n, i) => state[n] === (i < 6 ? 'Çevrimiçi' : 'Çevrimdışı')), state);
  const injRow = rows.find((r) => r[0] === INJ);
  check('the injected name and note are text, with the hardware summary of its poll', injRow && injRow[2].split(INJ).length === 3 &&
    injRow[2].includes('Intel Core i5-8250U · 8 GB bellek · Disk %60 dolu (40 GB boş)'), injRow);
  const depo = rows.find((r) => r[0] === 'Depo');
  check('this computer is marked and has no buttons', depo && depo[2].includes('(bu bilgisayar)') && !depo[2].includes('Bağlan'), depo);
  await shot(page, 'bilgisayarlarim.png');
  await noMarkup(page, 'computer list');

  await page.fill('#listeAra', 'MUHASEBE');
  check('the search keeps the matching computer', JSON.stringify(await waitFor(page, () => {
    const n = [...document.querySelectorAll('#bilgisayarListesi > li.bilgisayar strong')].map((e) => e.textContent);
    return n.length === 1 ? n : false;
  })) === JSON.stringify(['=Muhasebe-1']));
  await page.fill('#listeAra', '');

  // Group and note, then a new name, through the row's buttons and the in-page dialog.
  const kasa = `#bilgisayarListesi li[data-kimlik="${devices[4].kimlik}"]`;
  await page.click(`${kasa} button:text-is("Not")`);
  const q1 = await answer(page, 'Mağaza');
  const q2 = await answer(page, 'Kasa yanında');
  check('the note button asks for the group, then the note', q1 === 'Kasa — grup (ör. Muhasebe, Ev; boş: grupsuz):' && q2 === 'Kasa — not (ör. kullanıcı, konum):', [q1, q2]);
  await waitFor(page, (k) => document.querySelector(`#bilgisayarListesi li[data-kimlik="${k}"] .bilgisayar-not`), devices[4].kimlik);
  await page.click(`${kasa} button:text-is("Ad")`);
  await answer(page, '  Kasa 1 ');
  const renamed = await until(async () => {
    const c = (await get('/bilgisayarlarim', owner)).bilgisayarlar.find((x) => x.kimlik === devices[4].kimlik);
    return c && c.ad === 'Kasa 1' ? c : null;
  }, 10000);
  check('the server keeps the group, the note and the trimmed name', renamed && renamed.grup === 'Mağaza' && renamed.not === 'Kasa yanında', renamed);
  await waitFor(page, () => [...document.querySelectorAll('#bilgisayarListesi strong')].some((e) => e.textContent === 'Kasa 1'));

  // CSV export: the whole list through csv_kaydet.
  await page.click('#csvAktar');
  const saved = await waitFor(page, () => document.getElementById('listeBilgi').textContent || false);
  const csvCalls = await calls(page, 'csv_kaydet');
  check('"Excel\'e aktar" hands the list to csv_kaydet with the day\'s name', csvCalls.length === 1 &&
    /^brisundal-bilgisayarlar_\d{4}-\d{2}-\d{2}\.csv$/.test(csvCalls[0].ad) &&
    saved === `✓ Liste İndirilenler › Brisundal Duzu › ${csvCalls[0].ad} olarak kaydedildi (Excel ile açılır).`, [csvCalls, saved]);
  const server = (await get('/bilgisayarlarim', owner)).bilgisayarlar;
  const csv = csvCalls.length ? parseCsv(csvCalls[0].metin) : [];
  check('the CSV matches the list: one row per computer in order, formulas guarded',
    csv.length === 8 && csv.slice(1).every((row, i) => row[0] === (server[i].ad.startsWith('=') ? "'" + server[i].ad : server[i].ad) &&
      row[3] === server[i].kimlik && row[4] === (server[i].cevrimici ? 'Çevrimiçi' : 'Çevrimdışı') && row[1] === server[i].grup &&
      row[2] === server[i].not),
    csv.map((r) => r.slice(0, 5)));

  // ---------------------------------------------------------------- bulk command
  await page.click('#topluAc');
  await page.click('#topluHepsi');
  const selected = await page.textContent('#topluSecim');
  check('"Çevrimiçilerin tümünü seç" ticks the five online computers other than this one', selected === '· 5 bilgisayar seçili', selected);
  check('"Çalıştır" waits for a command', await page.isDisabled('#topluCalistir'));
  await page.fill('#topluKomut', 'Get-Service spooler');
  await page.click('#topluCalistir');
  const question = await answer(page);
  check('the run is confirmed first', question === '"Get-Service spooler" komutu 5 bilgisayarda çalıştırılsın mı?', question);
  const done = await waitFor(page, () => (window.__sinama.cagrilar.some((c) => c[0] === 'bildir' && c[1].baslik === 'Toplu komut bitti')
    ? [...document.querySelectorAll('#topluSonuclar .toplu-satir')].map((li) => li.textContent) : false), null, 60000);
  check('every computer\'s result is collected', done && done.length === 5 && done.every((t) => t.includes('✓ Bitti · 1,5 sn')), done);
  const run = await page.evaluate(() => ({ most: window.__sinama.enCok, tabs: window.__sinama.sekmeler.map((t) => t.handoff),
    left: Object.keys(localStorage).filter((k) => k.startsWith('bz-toplu-') || k.startsWith('bz-uzak-')) }));
  check('at most three tabs ran at once, and three did', run.most === 3, run.most);
  check('each tab got a handoff with the job', run.tabs.length === 5 && run.tabs.every((t) => t.cihaz === true &&
    /^[0-9a-f]{16}$/.test(t.toplu.is) && t.toplu.komut === 'Get-Service spooler' && t.toplu.yonetici === false && t.anahtar), run.tabs);
  check('results and handoffs are taken out of local storage', run.left.length === 0, run.left);
  const notified = (await calls(page, 'bildir')).filter((b) => b.baslik === 'Toplu komut bitti');
  check('"Toplu komut bitti" says 5 / 5', notified.length === 1 && notified[0].metin === '5 / 5 bilgisayarda başarılı.', notified);
  const requested = polls.reduce((n, p) => n + p.requests.length, 0);
  check('the computers got their connection requests through the long-poll', requested === 5, requested);
  await shot(page, 'toplu-komut.png');

  // ---------------------------------------------------------------- Ekibim
  await page.click('[data-bolum="ekibim"]');
  await waitFor(page, () => document.getElementById('ekipSayi').textContent === '0 / 10 kişi');
  // An empty address and one the browser's own e-mail check lets through are refused on the page.
  for (const mail of ['', 'ali@ornek']) {
    await page.fill('#uyeEposta', mail);
    const sentBefore = (await serverLog()).istekler.filter((r) => r.yol === '/ekip/ekle').length;
    await page.evaluate(() => { document.getElementById('ekipHata').textContent = ''; });
    await page.click('#uyeKaydet');
    const said = await waitFor(page, () => document.getElementById('ekipHata').textContent || false);
    await page.waitForTimeout(500);
    const sentAfter = (await serverLog()).istekler.filter((r) => r.yol === '/ekip/ekle').length;
    check(`"Ekibe ekle" with the address ${JSON.stringify(mail)} says so before any request`,
      said === 'Geçerli bir e-posta adresi yazın.' && sentAfter === sentBefore, [said, sentBefore, sentAfter]);
  }
  await page.fill('#uyeEposta', INJ_MAIL);
  await page.uncheck('#uyeHepsi');
  const before = (await serverLog()).istekler.filter((r) => r.yol === '/ekip/ekle').length;
  await page.click('#uyeKaydet');
  const refusal = await waitFor(page, () => document.getElementById('ekipHata').textContent || false);
  const after = (await serverLog()).istekler.filter((r) => r.yol === '/ekip/ekle').length;
  check('a member with neither all computers nor a group is refused before any request', refusal === 'En az bir grup seçin.' && after === before, [refusal, before, after]);
  await page.check(`#uyeGruplar input[value="Muhasebe"]`);
  await page.click('#uyeKaydet');
  const added = await waitFor(page, () => document.querySelector('#uyeListesi li.uye') && document.getElementById('ekipSayi').textContent === '1 / 10 kişi' &&
    document.querySelector('#uyeListesi li.uye').textContent);
  check('the member is added with the group and shown as text', added === `${INJ}${INJ_MAIL} · MuhasebeYetkilerÇıkar`, added);
  const memberList = (await get('/bilgisayarlarim', member)).bilgisayarlar.map((c) => c.ad);
  check('the member sees the group\'s computer only', JSON.stringify(memberList) === JSON.stringify(['=Muhasebe-1']), memberList);
  await page.click('#uyeListesi button:text-is("Yetkiler")');
  check('"Yetkiler" puts the member into the form', await page.inputValue('#uyeEposta') === INJ_MAIL.toLowerCase() &&
    await page.textContent('#uyeKaydet') === 'Yetkileri kaydet' && await page.isVisible('#uyeVazgec'));
  await page.check('#uyeHepsi');
  await page.click('#uyeKaydet');
  await waitFor(page, () => document.querySelector('#uyeListesi li.uye') && document.querySelector('#uyeListesi li.uye').textContent.includes('Tüm bilgisayarlar'));
  check('the member now sees all computers', (await get('/bilgisayarlarim', member)).bilgisayarlar.length === 7);

  // The member connects and leaves a note: the log shows it, with the bulk run's own lines.
  const memberConnect = await api('/bilgisayarlarim/baglan', { kimlik: devices[5].kimlik }, member);
  await api('/oturum/not', { anahtar: memberConnect.body.baglanti_anahtari, not: INJ });
  await page.click('[data-bolum="bilgisayarlarim"]');
  await page.click('[data-bolum="ekibim"]');
  const log = await waitFor(page, () => {
    const lines = [...document.querySelectorAll('#kayitListesi li.kayit-satiri')].map((li) => li.textContent);
    return lines.length === 6 ? lines : false;
  });
  check('the connection log lists the member\'s connection with its note and the five bulk runs', log &&
    log[0].startsWith(`Ofis · ${INJ}`) && log[0].includes(INJ_MAIL.toLowerCase()) && log[0].includes(INJ) && log[0].endsWith('Sürüyor') &&
    log.slice(1).every((l) => l.includes(' · Siz') && l.includes('Toplu komut: Get-Service spooler')), log);
  await shot(page, 'ekibim.png');
  await noMarkup(page, 'team and connection log');
  await page.click('#uyeListesi button:text-is("Çıkar")');
  const removeQuestion = await answer(page);
  check('"Çıkar" asks first', removeQuestion === `${INJ_MAIL.toLowerCase()} ekipten çıkarılsın mı? Süren bağlantıları hemen kapanır.`, removeQuestion);
  await waitFor(page, () => document.getElementById('ekipSayi').textContent === '0 / 10 kişi');
  check('the member is out and their running connection ended', (await get('/bilgisayarlarim', member)).bilgisayarlar.length === 0 &&
    (await get('/ekip/gecmis', owner)).gecmis[0].durum === 'yonetici-kesti');
  check('no page errors on the owner\'s page', page.errors.length === 0, page.errors);

  // ---------------------------------------------------------------- Yönetim
  const keys = [];
  const adminPage = await openPage(browser, admin, '');
  adminPage.on('request', (r) => { const k = r.headers()['x-yonetim']; if (k) keys.push(k); });
  await waitFor(adminPage, () => !document.getElementById('yonetimDugme').hidden);
  check('the administration button shows for an administrator', await adminPage.isVisible('#yonetimDugme'));
  check('not for the owner', !await page.isVisible('#yonetimDugme'));
  await adminPage.click('#yonetimDugme');
  await adminPage.click('#yonetimKodGonder');
  await adminPage.waitForSelector('#yonetimGirisFormu', { state: 'visible' });
  const code = (await serverLog()).epostalar.filter((m) => m.amac === 'yonetim' && m.eposta === ADMIN).pop();
  await adminPage.fill('#yonetimKodGirdi', code ? code.kod : '');
  await adminPage.click('#yonetimGirisFormu button[type=submit]');
  const tiles = await waitFor(adminPage, () => {
    const t = [...document.querySelectorAll('#yonetimOzet .karo')].map((k) => k.textContent);
    return t.length === 6 && document.querySelectorAll('#yonetimUyeler li.uye').length === 3 ? t : false;
  });
  check('the panel shows the summary tiles', tiles && tiles[0] === '3Etkin üye' && tiles[3] === '7Bilgisayar (6 çevrimiçi)', tiles);
  check('"Panel {hh:mm}\'e kadar açık" with the time\'s own suffix', /^Panel \d\d:\d\d'(a|e|ya|ye) kadar açık$/.test(await adminPage.textContent('#yonetimSure')));
  check('the page count reads "3 üye · sayfa 1/1"', await adminPage.textContent('#yonetimSayfa') === '3 üye · sayfa 1/1');
  const memberRow = `#yonetimUyeler li.uye:has-text("${INJ_MAIL.toLowerCase()}")`;
  await adminPage.click(`${memberRow} button:text-is("Askıya al")`);
  const suspendQuestion = await answer(adminPage);
  check('suspending asks with the name and e-mail as text', suspendQuestion === `${INJ} (${INJ_MAIL.toLowerCase()}) askıya alınsın mı? Oturumu ve açık bağlantıları hemen kapanır, giriş yapamaz.`, suspendQuestion);
  const suspended = await waitFor(adminPage, () => document.getElementById('yonetimBilgi').textContent || false);
  check('the suspension is confirmed and the member is signed out', suspended === `✓ ${INJ} (${INJ_MAIL.toLowerCase()}): işlem kaydedildi.` &&
    (await fetch(API + '/ben', { headers: { authorization: `Bearer ${member}` } })).status === 401, suspended);
  await adminPage.click(`${memberRow} button:text-is("Etkinleştir")`);
  await answer(adminPage);
  // The panel reloads after each change; "Geçmiş" is pressed once the member is active again.
  await adminPage.waitForSelector(`${memberRow} button:text-is("Askıya al")`, { timeout: 10000 });
  await adminPage.click(`${memberRow} button:text-is("Geçmiş")`);
  const events = await waitFor(adminPage, () => {
    const e = [...document.querySelectorAll('#yonetimOlayListesi li')].map((li) => li.textContent);
    return document.getElementById('yonetimOlaylar').open && e.length === 2 ? e : false;
  });
  check('"Geçmiş" opens the member\'s events', events && events[0].includes('Etkinleştirildi') && events[1].includes('Askıya alındı') &&
    await adminPage.textContent('#yonetimOlaylarBaslik') === `${INJ} — geçmiş`, events);
  await shot(adminPage, 'yonetim.png');
  await noMarkup(adminPage, 'administration');

  const stored = await adminPage.evaluate(() => JSON.stringify([Object.entries(localStorage), Object.entries(sessionStorage), document.cookie]));
  check('the administration key went out in X-Yonetim and is stored nowhere', keys.length > 0 && keys.every((k) => !stored.includes(k)), keys.length);
  await adminPage.reload();
  await adminPage.waitForFunction(() => document.documentElement.dataset.boyandi === '1');
  await adminPage.click('#yonetimDugme');
  check('after a reload the panel asks for a code again', await adminPage.isVisible('#yonetimKod') && !await adminPage.isVisible('#yonetimPanel'));

  // A 419 from the server drops the key at once: the code step shows again.
  const expiring = await openPage(browser, admin, '', (route, p) => (p === '/yonetim/uyeler'
    ? route.fulfill({ status: 419, contentType: 'application/json', body: JSON.stringify({ hata: 'Yönetim panelinin süresi doldu; yeniden kod isteyin.' }) })
    : route.continue()));
  await waitFor(expiring, () => !document.getElementById('yonetimDugme').hidden);
  await expiring.click('#yonetimDugme');
  await expiring.click('#yonetimKodGonder');
  await expiring.waitForSelector('#yonetimGirisFormu', { state: 'visible' });
  const code2 = (await serverLog()).epostalar.filter((m) => m.amac === 'yonetim' && m.eposta === ADMIN).pop();
  await expiring.fill('#yonetimKodGirdi', code2.kod);
  await expiring.click('#yonetimGirisFormu button[type=submit]');
  const dropped = await waitFor(expiring, () => !document.getElementById('yonetimKod').hidden && document.getElementById('yonetimPanel').hidden &&
    document.getElementById('yonetimHata').textContent);
  check('a 419 drops the key and shows the code step with the server\'s text', dropped === 'Yönetim panelinin süresi doldu; yeniden kod isteyin.', dropped);
  check('no page errors on the administrator\'s pages', adminPage.errors.length === 0 && expiring.errors.length === 0, [adminPage.errors, expiring.errors]);
  for (const p of polls) p.stop();
}

h.run(main, ['support-server']);
