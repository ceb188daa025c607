// End to end for the explorer: the product's remote-view page in Debian's Chromium, connected
// through the local support server to the real host (bz-host-peer with the program's routes),
// browses a prepared tree in the host's home folder after the host's user has answered the
// file-access question (refused first, then granted, through the same command the main window's
// bridge calls), creates a folder, renames a file, moves one to the trash, where it is found with
// its .trashinfo, and downloads one whose SHA-256 matches. A second host, started as a device
// request (an enrolled computer's unattended connection), serves the explorer without asking.
// Runs inside a private network namespace with a private Xvfb (run_e2e.sh).
//
//   node explorer_e2e.mjs --build DIR
//
// Prints one PASS/FAIL line per check and "N passed, N failed"; exits 1 on a failure. Saves
// DIR/test-artefacts/gezgin-paneli.png, the explorer panel over the remote view.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import {
  startScript, artefactDir, browserContext, browserHandoff, hostCommand, hostReaches, hostState, openRemoteView, startHost,
  startSupportServer, until,
} from './e2e_lib.mjs';

const { build, h, check } = startScript();
const REFUSED = 'Karşıdaki kişi dosyalarına erişime izin vermedi.';

async function main() {
  if (!check('support server answers', await startSupportServer(h, build))) return;

  // The host's user: a home of its own with a desktop holding the prepared tree.
  const home = path.join(h.work, 'ev');
  const tree = path.join(home, 'Desktop', 'agac');
  fs.mkdirSync(path.join(tree, 'alt'), { recursive: true });
  fs.writeFileSync(path.join(tree, 'a.txt'), 'birinci dosya\n');
  fs.writeFileSync(path.join(tree, 'alt', 'ic.txt'), 'iç\n');
  const payload = crypto.randomBytes(3 * 1024 * 1024 + 12345);
  fs.writeFileSync(path.join(tree, 'veri.bin'), payload);
  const sha = (b) => crypto.createHash('sha256').update(b).digest('hex');
  const env = Object.assign({}, process.env, { HOME: home });
  delete env.XDG_DATA_HOME;
  delete env.XDG_CONFIG_HOME;

  const { dir: hostDir, waiting } = await startHost(h, build, { env });
  if (!check('host session waits with an ID', waiting)) return;
  const handoff = await browserHandoff(waiting);
  if (!check('the server hands out a connection key', handoff)) return;

  const context = await browserContext(h, build, { viewport: { width: 1400, height: 800 } });
  const errors = [];
  const { page, linked } = await openRemoteView(context, handoff, { errors });
  const text = (id) => page.evaluate((i) => document.getElementById(i).textContent, id);
  const info = () => text('gezginBilgi');
  const infoIs = (wanted, ms = 10000) => until(async () => ((await info()) === wanted ? wanted : null), ms, 50);
  const rows = () => page.evaluate(() => Array.from(document.querySelectorAll('#gezginListe li .ad')).map((e) => e.textContent));
  if (!check('the remote view connects', linked)) return;
  const button = await until(() => page.evaluate(() => !document.getElementById('gezginAc').hidden), 10000, 50);
  if (!check('the host offers the explorer: "Dosya yöneticisi" is shown', button)) return;

  // ---- the file-access question: refused, then asked again and refused at once, then granted
  await page.click('[data-menu="menuDosyalar"]');
  await page.click('#gezginAc');
  const asking = await infoIs('Karşıdaki kişiden dosyalarına erişim izni bekleniyor…');
  const question = await until(() => hostState(hostDir).durum.gezgin_soru === true, 5000, 50);
  check('the first request waits for the host\'s user: the page says so and the host asks', asking && question);
  check('the host\'s user refuses through the bridge\'s command', await hostCommand(hostDir, { gezgin_izin: false }) === true);
  const refused = await infoIs(REFUSED);
  const s1 = hostState(hostDir).durum;
  check('the page shows the refusal; the question is gone', refused && s1.gezgin_soru === false && s1.gezgin_izinli === false, s1);
  await page.evaluate(() => { document.getElementById('gezginBilgi').textContent = ''; });
  await page.click('#gezginBaslangic');
  const again = await infoIs(REFUSED);
  // The host's state is written every 100 ms: a question raised again would show within that.
  const raised = await until(() => hostState(hostDir).durum.gezgin_soru === true, 500, 50);
  check('after a refusal the next request is refused without a new question', again && !raised);
  await hostCommand(hostDir, { gezgin_izin: true });
  await page.click('#gezginBaslangic');
  const roots = await until(async () => { const r = await rows(); return r.some((x) => x.includes('Dosya sistemi (/)')) ? r : null; }, 10000, 50);
  check('granted: the roots show the desktop and the file system\'s root',
    roots && roots.join('|') === 'Masaüstü|Dosya sistemi (/)' && hostState(hostDir).durum.gezgin_izinli === true, roots);

  // ---- browse the prepared tree
  await page.click('#gezginListe li:has-text("Masaüstü")');
  await until(async () => (await rows()).some((x) => x.includes('agac')), 10000, 50);
  await page.click('#gezginListe li:has-text("agac")');
  const listed = await infoIs('1 klasör, 2 dosya');
  const names = await rows();
  check('the prepared tree lists: the folder first, then the file, under its path as the host writes it',
    listed && names.join('|') === 'alt|a.txt|veri.bin' &&
    (await text('gezginYol')) === tree, { names, yol: await text('gezginYol') });
  const looking = await until(() => hostState(hostDir).durum.gezgin_son === tree + ' klasörüne bakıyor', 5000, 50);
  check('the host shows what the technician looks at', looking, hostState(hostDir).durum.gezgin_son);

  // ---- create, rename, delete
  await page.click('#gezginYeni');
  await page.fill('#bzSorGirdi', 'Raporlar');
  await page.click('#bzSorTamam');
  const made = await infoIs('✓ "Raporlar" oluşturuldu');
  check('a new folder is made on the host', made && fs.statSync(path.join(tree, 'Raporlar')).isDirectory());

  await page.click('#gezginListe li:has-text("a.txt") button:has-text("Ad")');
  await page.fill('#bzSorGirdi', 'yeni ad.txt');
  await page.click('#bzSorTamam');
  const renamed = await infoIs('✓ "a.txt" → "yeni ad.txt"');
  check('a file is renamed on the host', renamed && fs.existsSync(path.join(tree, 'yeni ad.txt')) && !fs.existsSync(path.join(tree, 'a.txt')));

  await page.click('#gezginListe li:has-text("yeni ad.txt") button:has-text("Sil")');
  const asked = await text('bzSorMetni');
  await page.click('#bzSorTamam');
  const deleted = await infoIs('✓ "yeni ad.txt" çöpe taşındı');
  const trash = path.join(home, '.local/share/Trash');
  const trashed = path.join(trash, 'files', 'yeni ad.txt');
  const infoFile = path.join(trash, 'info', 'yeni ad.txt.trashinfo');
  const record = fs.existsSync(infoFile) ? fs.readFileSync(infoFile, 'utf8') : '';
  check('the delete asks first and moves the file into the user\'s Trash with its .trashinfo',
    asked === 'Dosya "yeni ad.txt" karşı bilgisayarda çöpe taşınsın mı?' && deleted &&
    !fs.existsSync(path.join(tree, 'yeni ad.txt')) && fs.readFileSync(trashed, 'utf8') === 'birinci dosya\n' &&
    record.startsWith('[Trash Info]\nPath=' + encodeURI(path.join(tree, 'yeni ad.txt')) + '\nDeletionDate='),
    { asked, record });
  const after = await rows();
  check('the listing is read again after each change', after.join('|') === 'alt|Raporlar|veri.bin', after);

  // ---- download: the file arrives through "dosya" and the page saves it
  const [download] = await Promise.all([
    page.waitForEvent('download', { timeout: 30000 }),
    page.click('#gezginListe li:has-text("veri.bin") button:has-text("İndir")'),
  ]);
  const saved = path.join(h.work, 'indirilen.bin');
  await download.saveAs(saved);
  const got = fs.readFileSync(saved);
  const sent = await until(() => (hostState(hostDir).durum.gonderim_bitti ? hostState(hostDir).durum : null), 10000, 50);
  check('a download arrives whole: same size and SHA-256, saved under its name; the host says it was sent',
    got.length === payload.length && sha(got) === sha(payload) && download.suggestedFilename() === 'veri.bin' &&
    sent && sent.gonderim.startsWith('✓') && sent.gezgin_son === tree + '/veri.bin dosyasını indiriyor',
    { size: got.length, name: download.suggestedFilename(), gonderim: sent && sent.gonderim, son: sent && sent.gezgin_son });

  // ---- the search filters the rows here, by Turkish letter case; Escape closes the panel
  await page.fill('#gezginAra', 'VERİ');
  const found = await rows();
  await page.fill('#gezginAra', '');
  check('"Bu klasörde ara" keeps the rows whose name holds the text in any letter case', found.join('|') === 'veri.bin', found);

  // ---- upload into the open folder ("Buraya yükle"), as the file chain sends it with "klasor"
  const upload = path.join(h.work, 'yuklenen.txt');
  fs.writeFileSync(upload, 'karşıya yüklendi\n');
  await page.setInputFiles('#gezginDosyaSec', upload);
  const uploaded = await until(() => {
    try { return fs.readFileSync(path.join(tree, 'yuklenen.txt'), 'utf8') === 'karşıya yüklendi\n'; } catch (e) { return false; }
  }, 15000, 50);
  const relisted = uploaded && await until(async () => ((await rows()).includes('yuklenen.txt') ? await rows() : null), 10000, 50);
  check('a file uploaded with "Buraya yükle" lands in the open folder and the folder is read again', uploaded && relisted, relisted);

  await page.focus('#gezginAra');
  await page.keyboard.press('Escape');
  const closed = await page.evaluate(() => document.getElementById('gezginPanel').hidden);
  await page.click('[data-menu="menuDosyalar"]');
  await page.click('#gezginAc');
  const reopened = await page.evaluate(() => !document.getElementById('gezginPanel').hidden && document.getElementById('gezginYol').textContent);
  check('Escape closes the panel; opening it again keeps the open folder', closed && reopened === tree, { closed, reopened });

  const shot = path.join(artefactDir(build), 'gezgin-paneli.png');
  await page.screenshot({ path: shot });
  check('a screenshot of the explorer panel is saved', fs.statSync(shot).size > 10000, shot);
  check('the page raised no script error', errors.length === 0, errors);

  // ---- an enrolled computer's unattended connection: file access is granted from the start
  await page.click('#kes');
  check('the first session ends', await hostReaches(hostDir, 'bitti', 15000));
  // An ended view disables the tools that speak to the host, the explorer's included.
  const refreshOff = await until(() => page.evaluate(() => document.getElementById('gezginYenile').disabled), 5000, 100);
  check('after the end the explorer can send no request: "Yenile" is disabled', refreshOff === true, refreshOff);
  const { dir: deviceDir, waiting: opened } = await startHost(h, build,
    { name: 'device-host', args: ['--device-request'], env, stage: 'baglaniyor' });
  if (!check('the device-request host opens its session, unattended and pre-granted',
    opened && opened.durum.katilimsiz === true && opened.durum.gezgin_izinli === true, opened && opened.durum)) return;
  const second = await browserHandoff(opened, { cihaz: true, ad: 'Test bilgisayarı' });
  const { page: page2, linked: linked2 } = second ? await openRemoteView(context, second, { errors }) : {};
  const offered = linked2 && await until(() => page2.evaluate(() => !document.getElementById('gezginAc').hidden), 10000, 50);
  if (!check('the unattended connection offers the explorer', offered)) return;
  const infos = [];
  await page2.exposeFunction('bilgiSatiri', (t) => infos.push(t));
  await page2.evaluate(() => new MutationObserver(() => window.bilgiSatiri(document.getElementById('gezginBilgi').textContent))
    .observe(document.getElementById('gezginBilgi'), { childList: true, characterData: true, subtree: true }));
  await page2.click('[data-menu="menuDosyalar"]');
  await page2.click('#gezginAc');
  const roots2 = await until(async () => {
    const r = await page2.evaluate(() => Array.from(document.querySelectorAll('#gezginListe li .ad')).map((e) => e.textContent));
    return r.length ? r : null;
  }, 10000, 50);
  const st2 = hostState(deviceDir).durum;
  check('the unattended explorer is served at once: no question on either side',
    roots2 && roots2.join('|') === 'Masaüstü|Dosya sistemi (/)' && st2.gezgin_soru === false &&
    !infos.some((t) => t.includes('izin')), { roots2, infos, soru: st2.gezgin_soru });
  check('the pages raised no script error', errors.length === 0, errors);
}

await h.run(main, ['host', 'device-host', 'support-server']);
