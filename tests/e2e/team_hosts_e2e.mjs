// End to end inside the windowed application with four real hosts: each is the program itself
// running as "--ajan", enrolled into a machine data folder of its own (its own mount namespace,
// HOME and XDG_RUNTIME_DIR), long-polling the local support server; a fifth computer of the same
// account was seen once and is offline. The technician signs in, sees the four online, connects
// to one and gets its picture, exports the list to CSV through `csv_kaydet`, runs a bulk command
// on all four (at most three tabs at a time, every result collected and each one from its own
// host), runs one more after the server's connection limit ("Çok sık") and watches the page
// retry 15 s later, gets the help-request notice only for a request made after the first poll,
// wakes the offline computer (the order reaches a host through its long-poll and its magic packet
// is sent), adds a team member, sees the member's view with the team headings, removes the
// member, and opens the administration panel, whose key is stored nowhere.
// The hosts share a second private X display (1024×640) and PulseAudio; the test LAN's adapter
// gets a private address so the hosts report a LAN to the server, and each host's namespace hides
// /sys/class/net, so the adapter reads as wired hardware (a veth is left out of wake-on-LAN).
// Saves DIR/test-artefacts/e2e/dort-bilgisayarlarim.png, dort-uzak.png, dort-toplu.png,
// dort-yardim-uyandir.png, dort-ekibim.png, dort-uye-gorunumu.png and dort-yonetim.png.
//
//   node team_hosts_e2e.mjs --build DIR      (inside run_e2e.sh --pulse --dbus --lan)
import { execFileSync } from 'node:child_process';
import dgram from 'node:dgram';
import fs from 'node:fs';
import path from 'node:path';

import {
  fill, mailedCode, paintedShot, registerAccount, shown, shownWithText, signIn, startApp,
  startDbusStandins, startScreen,
} from './app_lib.mjs';
import { startScript, artefactDir, startSupportServer, until, xEvents } from './e2e_lib.mjs';
import { API, api } from '../../tools/technician/shared.mjs';

const { build, h, check } = startScript();
const shots = artefactDir(build, 'e2e');

const OWNER = { eposta: 'sahip@ornek.test', ad: 'Deniz Sahip', parola: 'dort-bilgisayar1' };
const MEMBER = { eposta: 'uye@ornek.test', ad: 'Ekip Üyesi', parola: 'dort-bilgisayar2' };
const HOSTS = ['Ofis 1', '=Ofis 2', 'Depo', 'Kasa'];
const SLEEPER = 'Yedek';
const SLEEPER_MAC = '02:42:00:00:00:05';
const LAN_ADDRESS = '192.168.77.1/24';
// Its own status file names each host: the output proves on which computer the command ran.
const COMMAND = `echo "$((6 * 7))"; sed -n 's/.*"kimlik": *"\\([0-9]*\\)".*/kimlik \\1/p' '/var/lib/Brisundal Duzu/vurire-durum.json'`;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const serverLog = () => fetch(API + '/sinama/gunluk').then((r) => r.json());
const getJson = (p, token) => fetch(API + p, { headers: { authorization: `Bearer ${token}` } }).then((r) => r.json());

const shot = (page, name) => paintedShot(h, page, path.join(shots, name), 30000);

// ---------------------------------------------------------------- the hosts
// One host: enrolled into DIR/varlib (bound on /var/lib in its own mount namespace) by the
// installation's enrolment, then the program as the agent, as the service starts it.
function startHost(n, jeton, ad, display) {
  const dir = path.join(h.work, `ev${n}`);
  const varLib = path.join(dir, 'varlib');
  for (const [folder, mode] of [[varLib, 0o755], [path.join(dir, 'home'), 0o755], [path.join(dir, 'run'), 0o700]]) {
    fs.mkdirSync(folder, { recursive: true, mode });
    fs.chmodSync(folder, mode);
  }
  const script = path.join(dir, 'hizmet.sh');
  fs.writeFileSync(script, [
    'set -eu',
    `mount --bind '${varLib}' /var/lib`,
    'mount -t tmpfs bz-ag /sys/class/net',
    `'${path.join(build, 'tests/e2e/bz-machine-enrol')}' "$1" "$2" >'${path.join(dir, 'kimlik')}'`,
    `exec '${path.join(build, 'src/main/BrisundalZuza')}' --ajan`,
  ].join('\n') + '\n');
  const env = {
    ...process.env, DISPLAY: display, HOME: path.join(dir, 'home'), XDG_RUNTIME_DIR: path.join(dir, 'run'),
    XDG_CONFIG_HOME: path.join(dir, 'home/.config'), XDG_CACHE_HOME: path.join(dir, 'home/.cache'),
  };
  const child = h.start(`ev${n}`, 'unshare', ['-m', '--propagation', 'private', 'sh', script, jeton, ad], { group: true, env });
  const statusFile = path.join(varLib, 'Brisundal Duzu', 'vurire-durum.json');
  const status = () => { try { return JSON.parse(fs.readFileSync(statusFile, 'utf8')); } catch { return null; } };
  return { n, ad, child, status };
}

// The magic packets sent to UDP port 9 in this namespace (broadcasts come back to local sockets).
async function wakeListener() {
  const socket = dgram.createSocket({ type: 'udp4', reuseAddr: true });
  const packets = [];
  socket.on('message', (m) => packets.push(m));
  const bound = await new Promise((resolve) => {
    socket.once('error', () => resolve(false));
    socket.bind(9, '0.0.0.0', () => resolve(true));
  });
  return { socket, packets, bound };
}

function isMagicFor(packet, mac) {
  const bytes = Buffer.from(mac.split(':').map((x) => parseInt(x, 16)));
  if (packet.length !== 102 || !packet.subarray(0, 6).every((b) => b === 0xff)) return false;
  for (let i = 0; i < 16; i++) if (!packet.subarray(6 + 6 * i, 12 + 6 * i).equals(bytes)) return false;
  return true;
}

// ---------------------------------------------------------------- the main window
const ROWS = `[...document.querySelectorAll('#bilgisayarListesi > li.bilgisayar')].map((li) =>
  [li.querySelector('strong').textContent, li.querySelector('.nokta') ? li.querySelector('.nokta').title : '', li.dataset.kimlik,
   [...li.querySelectorAll('.dugmeler button')].map((b) => b.textContent)])`;
const HEADINGS = `[...document.querySelectorAll('#bilgisayarListesi > li.grup-baslik')].map((li) => li.textContent)`;
const rowButton = (kimlik, text) => shownWithText(`#bilgisayarListesi li[data-kimlik="${kimlik}"] button`, text);
const BULK_ROWS = `[...document.querySelectorAll('#topluSonuclar > li')].map((li) =>
  [li.querySelector('strong').textContent, li.querySelector('span').textContent, li.querySelector('pre').textContent])`;

// A real click on an element of the page, scrolled into view first (the list is longer than the
// window); false when it is not shown.
async function press(page, expression) {
  await page.evaluate(`(${expression})?.scrollIntoView({ block: 'center' })`);
  return page.click(expression);
}

// Answers the in-page dialog with its confirm button; its question, or null when none showed.
async function confirmDialog(page) {
  const question = await page.waitFor(`(${shown('#bzSor')}) && document.getElementById('bzSorMetin').textContent`, 10000);
  await press(page, shown('#bzSorTamam'));
  return question;
}

// The notifications the application showed, from the D-Bus stand-in's log: [title, body].
function notices(log) {
  return fs.readFileSync(log, 'utf8').split('\n').filter((l) => l.startsWith('notify\t'))
    .map((l) => l.split('\t').slice(2));
}

// Counts the tabs of the remote-view window while `state.running`: each window's page keeps the
// largest number of tab frames it ever held (a mutation observer sees every change).
const TAB_COUNTER = `(() => {
  if (window.__enCok === undefined) {
    window.__enCok = 0;
    const say = () => { window.__enCok = Math.max(window.__enCok, document.querySelectorAll('iframe').length); };
    say();
    new MutationObserver(say).observe(document.documentElement, { childList: true, subtree: true });
  }
  return window.__enCok;
})()`;
async function countTabs(app, state) {
  while (state.running) {
    const open = await app.targets((u) => u.endsWith('/sekmeler.html')) || [];
    state.windows = Math.max(state.windows, open.length);
    if (open.length) {
      const view = await app.page('/sekmeler.html', 2000).catch(() => null);
      const n = view && await view.evaluate(TAB_COUNTER).catch(() => null);
      if (typeof n === 'number') state.most = Math.max(state.most, n);
    }
    await sleep(100);
  }
}

async function main() {
  const dbusLog = await startDbusStandins(h, build);
  if (!check('D-Bus stand-ins are on the bus', dbusLog)) return;
  if (!check('support server answers', await startSupportServer(h, build,
    ['--yonetici', OWNER.eposta, '--baglanti-dakika', '4']))) return;
  if (!check('the owner and the future member have accounts', await registerAccount(OWNER) && await registerAccount(MEMBER))) return;
  const token = (await api('/giris', { eposta: OWNER.eposta, parola: OWNER.parola, cihaz: 'e'.repeat(64) })).body.anahtar;

  execFileSync('ip', ['addr', 'add', LAN_ADDRESS, 'dev', 'bzlan0']);
  const wake = await wakeListener();
  if (!check('a socket listens for magic packets on port 9', wake.bound)) return;
  const display = await startScreen(h, '1024x640');
  if (!check('the hosts have a screen of their own', display)) return;
  const xFile = path.join(h.work, 'x-olaylar.jsonl');
  h.start('x-window', path.join(build, 'tests/e2e/bz-x-test-window'), [xFile], { env: { ...process.env, DISPLAY: display } });
  if (!check('the test window (red left, blue right) is up on the hosts\' screen',
    await until(() => xEvents(xFile).find((e) => e.event === 'ready'), 10000, 50))) return;

  // ---- four hosts enrolled and long-polling; a fifth computer seen once, asking for help
  const hosts = [];
  for (const [i, ad] of HOSTS.entries()) {
    const jeton = (await api('/bilgisayarlarim/jeton', {}, token)).body.jeton;
    hosts.push(startHost(i + 1, jeton, ad, display));
  }
  const tech = startApp(h, build, 'teknisyen', 9360);
  const online = await until(() => hosts.every((x) => { const s = x.status(); return s && s.cevrimici && s.kimlik; }), 60000, 200);
  if (!check('the four hosts are enrolled and online through their long-polls', online, hosts.map((x) => x.status()))) return;
  for (const x of hosts) x.kimlik = x.status().kimlik;
  const byName = Object.fromEntries(hosts.map((x) => [x.ad, x.kimlik]));

  const survey = await until(async () => (await serverLog()).istekler.find((r) => r.yol === '/cihaz/bekle' &&
    Array.isArray(r.govde.ag) && r.govde.ag.length > 0), 10000, 200);
  if (!check('the hosts report their LAN with each poll', survey, survey)) return;
  const jeton5 = (await api('/bilgisayarlarim/jeton', {}, token)).body.jeton;
  const sleeper = (await api('/cihaz/kaydol', { ad: SLEEPER, jeton: jeton5 })).body;
  const firstPoll = await api('/cihaz/bekle', {
    ag: [{ ...survey.govde.ag[0], mac: SLEEPER_MAC }], anahtar: sleeper.cihaz_anahtari, donanim: {},
    sistem: 'Debian GNU/Linux 12', surum: '0.8.21', vurire: false, yardim_yeni: true,
  });
  const helpKey = firstPoll.body.yardim_anahtari;
  const asked = await api('/cihaz/yardim', { ad: 'Selin', anahtar: helpKey, metin: 'Yazıcı çalışmıyor' });
  if (!check('the fifth computer was seen once and asks for help', asked.status === 200 && asked.body.acik === true, asked)) return;

  // ---- the technician signs in and sees the four online
  const main = await tech.page('/index.html', 90000);
  if (!check('the technician\'s main window shows its page', main)) return;
  check('the technician signs in', (await signIn(main, OWNER)) === OWNER.ad);
  await press(main, shown('[data-bolum="bilgisayarlarim"]'));
  const listed = await main.waitFor(`(() => { const r = ${ROWS}; return r.length === 5 &&
    ${JSON.stringify(hosts.map((x) => x.kimlik))}.every((k) => r.some((x) => x[2] === k && x[1] === 'Çevrimiçi')) ? r : null; })()`, 60000, 300);
  check('the list shows the five computers, the four hosts online', listed, await main.evaluate(ROWS));
  if (!listed) return;
  const helpShown = await main.waitFor(`document.getElementById('yardimBaslik').textContent === '🙋 Yardım istekleri (1)' &&
    document.getElementById('yardimListesi').textContent`, 10000);
  check('the open help request is listed first', helpShown && helpShown.includes(SLEEPER) && helpShown.includes('Selin: Yazıcı çalışmıyor'), helpShown);
  await shot(main, 'dort-bilgisayarlarim.png');

  // ---- the team: a member added, the member's view, the member removed
  await press(main, shown('[data-bolum="ekibim"]'));
  await main.waitFor(`document.getElementById('ekipSayi').textContent === '0 / 10 kişi'`, 10000);
  await fill(main, shown('#uyeEposta'), MEMBER.eposta);
  await press(main, shown('#uyeKaydet'));
  check('a member is added with all computers', await main.waitFor(`document.getElementById('ekipSayi').textContent === '1 / 10 kişi' &&
    document.getElementById('uyeListesi').textContent.includes('Tüm bilgisayarlar')`, 10000));
  await shot(main, 'dort-ekibim.png');

  // The member signs in on this window: their list shows the owner's computers under the team.
  const memberToken = (await api('/giris', { eposta: MEMBER.eposta, parola: MEMBER.parola, cihaz: 'e'.repeat(64) })).body.anahtar;
  const ownerToken = await main.evaluate(`localStorage.getItem('bz-anahtar')`);
  const memberList = await getJson('/bilgisayarlarim', memberToken);
  const team = memberList.bilgisayarlar && memberList.bilgisayarlar[0] && memberList.bilgisayarlar[0].ekip;
  await main.evaluate(`localStorage.setItem('bz-anahtar', ${JSON.stringify(memberToken)}); location.reload()`);
  await main.waitFor(`document.readyState === 'complete' && document.documentElement.dataset.boyandi === '1'`, 20000);
  await press(main, shown('[data-bolum="bilgisayarlarim"]'));
  const memberView = await main.waitFor(`(() => { const r = ${ROWS}; const b = ${HEADINGS};
    return r.length === 5 && b.length ? { r, b } : null; })()`, 20000, 300);
  check('the member sees the five computers under "Ekip: {team} › Grupsuz", without the owner\'s buttons',
    memberView && typeof team === 'string' && JSON.stringify(memberView.b) === JSON.stringify([`Ekip: ${team} › Grupsuz`]) &&
    memberView.r.every((x) => !x[3].includes('Kaldır') && !x[3].includes('Ad')), { memberView, team });
  await shot(main, 'dort-uye-gorunumu.png');
  await main.evaluate(`localStorage.setItem('bz-anahtar', ${JSON.stringify(ownerToken)}); location.reload()`);
  await main.waitFor(`document.readyState === 'complete' && document.documentElement.dataset.boyandi === '1'`, 20000);
  await press(main, shown('[data-bolum="ekibim"]'));
  await main.waitFor(`document.getElementById('ekipSayi').textContent === '1 / 10 kişi'`, 10000);
  await press(main, shownWithText('#uyeListesi button', 'Çıkar'));
  await confirmDialog(main);
  check('the member is removed', await main.waitFor(`document.getElementById('ekipSayi').textContent === '0 / 10 kişi'`, 10000) &&
    (await getJson('/bilgisayarlarim', memberToken)).bilgisayarlar.length === 0);

  // ---- administration: the key lives in memory only
  await main.evaluate(`(() => { const f = window.fetch; window.__anahtarlar = [];
    window.fetch = (u, o) => { const k = o && o.headers && o.headers['X-Yonetim']; if (k) window.__anahtarlar.push(k); return f(u, o); }; })()`);
  await main.waitFor(shown('#yonetimDugme'), 10000);
  await press(main, shown('[data-bolum="yonetim"]'));
  await press(main, shown('#yonetimKodGonder'));
  await main.waitFor(shown('#yonetimKodGirdi'), 10000);
  const kod = await until(() => mailedCode(OWNER.eposta, 'yonetim'), 5000);
  await fill(main, shown('#yonetimKodGirdi'), kod || '');
  await press(main, shownWithText('#yonetimGirisFormu button', 'Panele gir'));
  const tiles = await main.waitFor(`(() => { const t = [...document.querySelectorAll('#yonetimOzet .karo')].map((k) => k.textContent);
    return t.length === 6 && document.querySelectorAll('#yonetimUyeler li.uye').length === 2 ? t : null; })()`, 15000);
  check('the administration panel opens with the mailed code and counts the five computers', tiles && /^5Bilgisayar \([45] çevrimiçi\)$/.test(tiles[3]), tiles);
  await shot(main, 'dort-yonetim.png');
  const keys = await main.evaluate('window.__anahtarlar');
  const stored = await main.evaluate('JSON.stringify([Object.entries(localStorage), Object.entries(sessionStorage), document.cookie])');
  check('the administration key went out and is stored nowhere', keys.length > 0 && keys.every((k) => !stored.includes(k)), keys.length);
  // A reload drops the key; the page starts again signed in, so its first help poll comes 5 s later.
  await main.evaluate('location.reload()');
  await main.waitFor(`document.readyState === 'complete' && document.documentElement.dataset.boyandi === '1'`, 20000);
  await main.waitFor(shown('#yonetimDugme'), 10000);
  await press(main, shown('[data-bolum="yonetim"]'));
  check('after a reload the panel asks for a code again', await main.waitFor(`(${shown('#yonetimKodGonder')}) && !(${shown('#yonetimPanel')})`, 10000));

  // ---- help requests: the one open at the first poll is not notified; a new one will be, once
  const badge = await main.waitFor(`(${shown('#yardimRozet')})?.textContent === '1'`, 70000, 300);
  check('the first help poll counts the open request in the badge', badge);
  const helpNotices = () => notices(dbusLog).filter((n) => n[0].startsWith('Yardım isteği'));
  check('a request open at the first poll is not notified', helpNotices().length === 0, helpNotices());
  await press(main, shown('[data-bolum="bilgisayarlarim"]'));
  await main.waitFor(shownWithText('#yardimListesi button', 'Kapat'), 10000);
  await press(main, shownWithText('#yardimListesi button', 'Kapat'));
  check('"Kapat" closes the request on the server', await until(async () =>
    !(await getJson('/bilgisayarlarim', token)).bilgisayarlar.find((c) => c.kimlik === sleeper.kimlik).yardim, 10000, 200));
  const askedAgain = await api('/cihaz/yardim', { ad: 'Selin', anahtar: helpKey, metin: 'Ekran dondu' });
  check('the computer asks for help again', askedAgain.status === 200, askedAgain);

  // ---- CSV of the list, once the fifth computer shows offline with "Aç"
  const asleep = await main.waitFor(`(() => { const r = ${ROWS}.find((x) => x[2] === ${JSON.stringify(sleeper.kimlik)});
    return r && r[1] === 'Çevrimdışı' && r[3].includes('Aç') ? r : null; })()`, 90000, 500);
  check('the fifth computer shows offline, with "Aç" (a host on its LAN can wake it)', asleep, await main.evaluate(ROWS));
  await main.evaluate(`document.getElementById('listeBilgi').textContent = ''`);
  await press(main, shown('#csvAktar'));
  const saved = await main.waitFor(`document.getElementById('listeBilgi').textContent || null`, 10000);
  const csvName = saved && /› ([^›]+\.csv) olarak kaydedildi/.exec(saved);
  const csvFile = csvName && [path.join(h.work, 'teknisyen/home/Downloads/Brisundal Duzu', csvName[1]),
    path.join(h.work, 'teknisyen/home/Brisundal Duzu', csvName[1])].find((f) => fs.existsSync(f));
  check('the CSV is saved through csv_kaydet', Boolean(csvFile), saved);
  if (csvFile) {
    const text = fs.readFileSync(csvFile, 'utf8');
    const lines = text.replace(/^\uFEFF/, '').split('\r\n').filter(Boolean)
      .map((l) => l.split(';').map((c) => c.replace(/^"|"$/g, '').replace(/""/g, '"')));
    const shownRows = await main.evaluate(ROWS);
    check('the CSV matches the list: names (a formula quoted), IDs and states, in order', text.startsWith('\uFEFF"Bilgisayar";') &&
      lines.length === 6 && lines.slice(1).every((r, i) => r.length === 19 &&
        r[0] === (shownRows[i][0].startsWith('=') ? "'" + shownRows[i][0] : shownRows[i][0]) &&
        r[3] === shownRows[i][2] && r[4] === shownRows[i][1]), { lines, shownRows });
  }

  // ---- wake the offline computer: the order goes out with a host's poll, which sends the packet
  await main.evaluate(`document.getElementById('listeBilgi').textContent = ''`);
  await press(main, rowButton(sleeper.kimlik, 'Aç'));
  const woke = await main.waitFor(`document.getElementById('listeBilgi').textContent || null`, 10000);
  check('"Aç" names the hosts that send the wake packet', woke && woke.startsWith('✓ Açma komutu ') &&
    HOSTS.every((n) => woke.includes(n)) && woke.includes(' üzerinden gönderildi.'), woke);
  const magic = await until(() => wake.packets.find((p) => isMagicFor(p, SLEEPER_MAC)), 15000, 100);
  check('a host got the order through its long-poll and broadcast the magic packet for the computer\'s MAC', magic, wake.packets.length);

  const helpNotice = await until(() => (helpNotices().length ? helpNotices() : null), 75000, 500);
  check('the new help request is notified once, with its name and text', helpNotice && helpNotice.length === 1 &&
    helpNotice[0][0] === `Yardım isteği: ${SLEEPER}` && helpNotice[0][1] === 'Selin: Ekran dondu', helpNotice);
  const relisted = await main.waitFor(`document.getElementById('yardimListesi').textContent.includes('Ekran dondu')`, 20000, 300);
  check('the list reloads with the new request', relisted);
  await shot(main, 'dort-yardim-uyandir.png');

  // ---- bulk command on the four: three at a time, each result from its own host
  await press(main, shown('#topluAc'));
  await fill(main, shown('#topluKomut'), COMMAND);
  await press(main, shown('#topluYonetici'));
  await press(main, shown('#topluHepsi'));
  const selection = await main.evaluate(`document.getElementById('topluSecim').textContent`);
  check('"Çevrimiçilerin tümünü seç" takes the four online hosts only', selection === '· 4 bilgisayar seçili', selection);
  const tabs = { running: true, most: 0, windows: 0 };
  const counting = countTabs(tech, tabs);
  await press(main, shown('#topluCalistir'));
  const question = await confirmDialog(main);
  check('"Çalıştır" asks first, naming the command, the four computers and the administrator rights',
    question === `"${COMMAND.slice(0, 120)}" komutu 4 bilgisayarda yönetici olarak çalıştırılsın mı?`, question);
  const bulkDone = await main.waitFor(`(() => { const r = ${BULK_ROWS}; return r.length === 4 && r.every((x) => /^[✓✗]/.test(x[1])) ? r : null; })()`, 150000, 300);
  tabs.running = false;
  await counting;
  check('every host ran the command as administrator and its own output came back', bulkDone && bulkDone.every(([ad, summary, output]) =>
    /^✓ Bitti · \d+,\d sn · Yönetici$/.test(summary) && output === `42\nkimlik ${byName[ad]}`), bulkDone || await main.evaluate(BULK_ROWS));
  check('at most three tabs were open at a time (three at once)', tabs.most === 3, tabs);
  const bulkNotice = await until(() => notices(dbusLog).find((n) => n[0] === 'Toplu komut bitti'), 10000);
  check('the end of the run is notified', bulkNotice && bulkNotice[1] === '4 / 4 bilgisayarda başarılı.', bulkNotice);
  // Each connection leaves its note as it closes, which may come after the last row's result (on
  // a loaded machine, 15 s after it was not always enough).
  let notes = [];
  await until(async () => {
    notes = (await serverLog()).istekler.filter((r) => r.yol === '/oturum/not').map((r) => r.govde.not);
    return notes.length >= 4;
  }, 60000);
  check('each connection leaves its note on the server', notes.length === 4 && notes.every((n) => n === `Toplu komut: ${COMMAND}`), notes);
  await shot(main, 'dort-toplu.png');

  // ---- the server's limit (4 a minute here): one more run waits for it and retries 15 s later.
  // The bulk run used the minute's four, but on a busy machine its minute may be over by now: the
  // server is told they were made 50 s ago, so the limit allows the first retry.
  const limitHost = hosts[1];
  // A tab that went without closing its connection is ended by the host after its 20 s grace.
  const idle = await until(() => hosts.every((x) => { const s = x.status(); return s && !s.bagli; }), 60000, 200);
  check('the bulk run\'s sessions end on every host', idle, hosts.map((x) => x.status()?.bagli));
  const postsBefore = (await serverLog()).istekler.filter((r) => r.yol === '/bilgisayarlarim/baglan').length;
  await press(main, shown('#topluKapat'));
  await press(main, shown('#topluAc'));
  // The list is drawn anew with each reading of the server: a click that lands on a row being
  // replaced is lost, so the box is clicked until the selection shows it.
  const box = `document.querySelector('#bilgisayarListesi li[data-kimlik="${limitHost.kimlik}"] .toplu-kutu')`;
  for (let i = 0; i < 5; i++) {
    if (await main.evaluate(`(${box})?.checked === true`)) break;
    await press(main, box);
    if (await main.waitFor(`document.getElementById('topluSecim').textContent === '· 1 bilgisayar seçili'`, 3000, 100)) break;
  }
  await main.evaluate(`(() => { const k = document.getElementById('topluKomut'); k.value = 'echo ikinci'; k.dispatchEvent(new Event('input')); })()`);
  const filled = await fetch(API + '/sinama/baglanti-siniri', { method: 'POST',
    headers: { 'content-type': 'application/json' }, body: JSON.stringify({ eposta: OWNER.eposta, once_sn: 50 }) });
  check('the test server counts the minute\'s four connections, made 50 s ago', filled.ok, filled.status);
  await press(main, shown('#topluCalistir'));
  const secondQuestion = await confirmDialog(main);
  const waiting = await main.waitFor(`(() => { const r = ${BULK_ROWS}; return r.length === 1 && r[0][1] === 'Sırada (sunucu sınırı, bekleniyor)…'; })()`, 10000, 100);
  const waitStart = Date.now();
  check('a "Çok sık" refusal keeps the row waiting', waiting, { rows: await main.evaluate(BULK_ROWS), secondQuestion });
  const second = await main.waitFor(`(() => { const r = ${BULK_ROWS}; return r.length === 1 && /^[✓✗]/.test(r[0][1]) ? r[0] : null; })()`, 150000, 300);
  const posts = (await serverLog()).istekler.filter((r) => r.yol === '/bilgisayarlarim/baglan').slice(postsBefore);
  check('the page retries every 15 s and the command runs once the limit allows', second && second[1].startsWith('✓ Bitti') &&
    second[2] === 'ikinci' && posts.length >= 2 && posts.every((p) => p.govde.kimlik === limitHost.kimlik) && Date.now() - waitStart >= 14000,
  { second, posts: posts.length, waitedMs: Date.now() - waitStart });
  await press(main, shown('#topluKapat'));

  // ---- connect to one: its picture in a tab of the remote-view window
  const first = hosts[0];
  await until(() => { const s = limitHost.status(); return s && !s.bagli; }, 60000, 200);
  await press(main, rowButton(first.kimlik, 'Bağlan'));
  const view = await tech.page('/sekmeler.html', 30000);
  const tab = `document.querySelector('iframe')?.contentDocument`;
  const linked = view && await view.waitFor(`(${tab})?.getElementById('durum')?.textContent === 'Bağlı'`, 40000, 200);
  const frames = () => view.evaluate(`(${tab})?.getElementById('video')?.getVideoPlaybackQuality().totalVideoFrames ?? -1`);
  const before = linked ? await frames() : -1;
  const rising = linked && await until(async () => (await frames()) >= before + 10 ? await frames() : null, 20000, 200);
  const pixel = (fx, fy) => view.evaluate(`(() => { const v = (${tab}).getElementById('video');
    const c = document.createElement('canvas'); c.width = v.videoWidth; c.height = v.videoHeight;
    const g = c.getContext('2d'); g.drawImage(v, 0, 0);
    return Array.from(g.getImageData(Math.floor(${fx} * c.width), Math.floor(${fy} * c.height), 1, 1).data.slice(0, 3)); })()`);
  const halves = rising && [await pixel(0.25, 0.75), await pixel(0.75, 0.75)];
  check('"Bağlan" opens a tab that connects to the host and shows its screen (red and blue halves)', linked && rising &&
    halves[0][0] > 180 && halves[0][2] < 80 && halves[1][2] > 180 && halves[1][0] < 80,
  { before, rising, halves, error: await main.evaluate(`document.getElementById('listeHata').textContent`) });
  const carried = await until(() => { const s = first.status(); return s && s.bagli ? s : null; }, 10000, 200);
  check('the host carries the unattended session for the technician', carried && carried.baglanan === OWNER.ad, carried);
  if (!linked) return;
  await shot(view, 'dort-uzak.png');
  await press(view, shown('#kes', tab));
  check('"Bağlantıyı kes" closes the window', await until(async () => (await tech.targets((u) => u.endsWith('/sekmeler.html'))).length === 0, 15000));
  check('the host\'s session ends', await until(() => { const s = first.status(); return s && !s.bagli; }, 20000, 200));

  check('the four hosts ran to the end', hosts.every((x) => x.child.exitCode === null && x.child.signalCode === null),
    hosts.map((x) => [x.child.exitCode, x.child.signalCode]));
  wake.socket.close();
}

await main().catch((e) => check('scenario ran without an exception', false, String(e.stack || e)));
await h.finish(['teknisyen/uygulama', 'support-server', 'ev1', 'ev2', 'ev3', 'ev4', 'x-window']);
