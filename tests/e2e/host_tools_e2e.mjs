// End to end for the host's tools on "gezgin": the product's remote-view page in Debian's
// Chromium, connected through the local support server to the real host (bz-host-peer with the
// program's routes, started as an enrolled computer's unattended connection, so file access is
// granted and the command line is offered). The running programs panel lists a spawned program
// without a window and ends it; the system information panel shows this machine's facts; the
// command line runs "cd /tmp" and then "pwd" in the folder the first command ended in; the
// explorer shows this computer's paths as Linux writes them. Every text the page shows in the
// whole run (texts, titles, labels, notices that came and went) is checked to speak of this
// Linux host: no "Windows", "PowerShell", "C:\" or ".exe". Runs inside a private network
// namespace with a private Xvfb (run_e2e.sh).
//
//   node host_tools_e2e.mjs --build DIR
//
// Prints one PASS/FAIL line per check and "N passed, N failed"; exits 1 on a failure. Saves
// DIR/test-artefacts/surec-paneli.png, sistem-bilgisi.png, komut-satiri.png, komut-buyuk-cikti.png,
// gezgin-3000.png and gezgin-linux.png. Replies larger than one data-channel message (a listing of
// 3,000 entries, 256 KiB of output, 40 KB of NUL bytes) must reach the page whole, each of them 20
// times in a row with busy loops on every core.
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  BROWSER_ORIGIN, startScript, artefactDir, browserContext, browserHandoff, menuItem as menuItemOf, openRemoteView, startHost,
  startSupportServer, until,
} from './e2e_lib.mjs';

const { build, h, check } = startScript();

// How many times each large reply is asked for under load.
const LARGE_ROUNDS = 20;

// Busy loops on every core this test may use (`nproc` counts those) until stop(); they also end
// with this process.
function busyLoops() {
  const count = Number(execFileSync('nproc', { encoding: 'utf8' }).trim()) || 2;
  const loops = Array.from({ length: count }, () => spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }));
  const stop = () => { for (const l of loops) if (l.exitCode === null && l.signalCode === null) l.kill('SIGKILL'); };
  process.once('exit', stop);
  return { count, stop };
}

function osRelease(key) {
  const line = fs.readFileSync('/etc/os-release', 'utf8').split('\n').find((l) => l.startsWith(key + '='));
  return line ? line.slice(key.length + 1).replace(/^"(.*)"$/, '$1') : '';
}

async function main() {
  if (!check('support server answers', await startSupportServer(h, build))) return;

  // The host's user: a home of its own whose desktop holds a folder of 3,000 files.
  const home = path.join(h.work, 'ev');
  const many = path.join(home, 'Desktop', 'cok');
  fs.mkdirSync(many, { recursive: true });
  for (let i = 0; i < 3000; i++) fs.writeFileSync(path.join(many, `kayit-dosyasi-${100000 + i}.txt`), String(i));
  const env = Object.assign({}, process.env, { HOME: home });
  delete env.XDG_DATA_HOME;
  delete env.XDG_CONFIG_HOME;
  const { waiting } = await startHost(h, build,
    { args: ['--device-request'], stage: 'baglaniyor', also: (s) => s.durum.katilimsiz, env });
  if (!check('the unattended host session is open with an ID', waiting, waiting && waiting.durum)) return;
  const handoff = await browserHandoff(waiting, { cihaz: true, ad: 'Ofis' });
  if (!check('the server hands out a connection key', handoff)) return;

  const context = await browserContext(h, build, { viewport: { width: 1400, height: 860 } });
  const errors = [];
  const { page, linked } = await openRemoteView(context, handoff, { errors });
  const text = (id) => page.evaluate((i) => document.getElementById(i).textContent, id);
  const textIs = (id, test, ms = 15000) => until(async () => { const t = await text(id); return test(t) ? t : null; }, ms, 50);
  if (!check('the remote view connects', linked)) return;
  // Every text that reaches the page from here on, also the ones that go again (notices).
  await page.evaluate(() => {
    window.__metinler = [];
    const kaydet = (n) => {
      if (n.nodeType === Node.TEXT_NODE) {
        if (n.parentElement && !['SCRIPT', 'STYLE'].includes(n.parentElement.tagName)) window.__metinler.push(n.textContent);
      } else if (n.nodeType === Node.ELEMENT_NODE && !['SCRIPT', 'STYLE'].includes(n.tagName)) {
        for (const a of ['title', 'aria-label', 'placeholder']) if (n.hasAttribute(a)) window.__metinler.push(n.getAttribute(a));
        for (const c of n.childNodes) kaydet(c);
      }
    };
    new MutationObserver((changes) => {
      for (const c of changes) {
        if (c.type === 'attributes' || c.type === 'characterData') kaydet(c.target);
        for (const n of c.addedNodes || []) kaydet(n);
      }
    }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['title', 'aria-label', 'placeholder'] });
  });
  const shown = await until(() => page.evaluate(() =>
    ['surecAc', 'sistemAc', 'komutAc'].every((i) => !document.getElementById(i).hidden)), 10000, 50);
  if (!check('the host offers the running programs, the system information and the command line', shown)) return;
  const shots = artefactDir(build);

  // ---- running programs: a spawned program without a window is listed and ended
  const name = 'bz-uyku-' + crypto.randomBytes(4).toString('hex');
  const program = path.join(h.work, name);
  fs.copyFileSync('/bin/sleep', program);
  fs.chmodSync(program, 0o755);
  const sleeper = spawn(program, ['300'], { stdio: 'ignore' });
  let ended = null;
  sleeper.on('exit', (code, sig) => { ended = { code, sig }; });

  await page.click('#surecAc');
  const summary = await textIs('surecBilgi', (t) => /^\d+ program · \d+,\d GB bellek$/.test(t));
  check('the panel reads the list: "{n} program · {x,y} GB bellek"', summary, await text('surecBilgi'));
  await page.fill('#surecAra', name);
  const row = `#surecListe li.surec:has-text("${name}")`;
  const listed = await until(() => page.$(row), 10000, 100);
  const seen = listed && await page.evaluate((sel) => {
    const li = document.querySelector('#surecListe li.surec');
    const heading = document.querySelector('#surecListe li.grupBaslik');
    return { heading: heading && heading.textContent, title: li.title, name: li.querySelector('.baslikMetni').textContent,
      under: li.querySelector('.altAd') !== null, button: li.querySelector('button') && li.querySelector('button').textContent,
      memory: li.querySelector('.ek').textContent };
  }, row);
  check('the spawned program is listed under "Arka plan" without a window title, with its PID and "Kapat"',
    seen && seen.heading === 'Arka plan' && seen.name === name && !seen.under &&
    seen.title === `${name} (PID ${sleeper.pid})` && seen.button === 'Kapat' && /^\d+ MB/.test(seen.memory), seen);
  await page.screenshot({ path: path.join(shots, 'surec-paneli.png') });
  await page.click(`${row} button`);
  const question = await text('bzSorMetni');
  await page.click('#bzSorTamam');
  // The list's next reading replaces the notice (every few seconds): look for it among the texts
  // the page has shown, not only the one it shows now.
  const closed = await until(() => page.evaluate((t) => window.__metinler.includes(t), `✓ ${name} kapatıldı.`),
    15000, 50);
  const gone = await until(() => ended, 5000, 50);
  const rowsLeft = await page.evaluate(() => document.querySelectorAll('#surecListe li.surec').length);
  check('"Kapat" asks, the host ends the program and the row goes',
    question === `${name} kapatılsın mı? Bu programdaki kaydedilmemiş işler kaybolur.` && closed &&
    gone && gone.sig === 'SIGKILL' && rowsLeft === 0, { question, info: await text('surecBilgi'), gone, rowsLeft });

  // ---- system information: this machine's facts
  await page.click('#sistemAc');
  const read = await textIs('sistemBilgi', (t) => /^\d+ hata kaydı · \d\d:\d\d$/.test(t), 45000);
  const facts = await page.evaluate(() => {
    const out = {};
    for (const s of document.querySelectorAll('#sistemIcerik .bilgiSatiri')) {
      out[s.querySelector('.etiket').textContent] = s.querySelector('.deger').textContent;
    }
    return { rows: out, headings: Array.from(document.querySelectorAll('#sistemIcerik h3')).map((e) => e.textContent) };
  });
  const machine = execFileSync('uname', ['-m']).toString().trim();
  const systemLine = `${osRelease('NAME')} ${osRelease('VERSION')} (çekirdek ${os.release()}) ${machine}`;
  const cpu = (fs.readFileSync('/proc/cpuinfo', 'utf8').split('\n').find((l) => l.startsWith('model name')) || '')
    .replace(/^[^:]*:\s*/, '').replace(/\s+/g, ' ').trim();
  const totalGb = (Math.round(os.totalmem() / 2 ** 30 * 10) / 10).toFixed(1).replace('.', ',') + ' GB';
  check('the panel shows this machine: system line, computer name, processor, memory, the root disk',
    read && facts.rows.Sistem === systemLine && facts.rows.Bilgisayar === os.hostname() &&
    facts.rows['İşlemci'] === cpu && facts.rows.Bellek.startsWith(totalGb + ' · %') &&
    Object.keys(facts.rows).some((k) => k === '/' || k.startsWith('/ ')) &&
    facts.headings.slice(0, 3).join('|') === 'Genel|Diskler|Ağ', { info: await text('sistemBilgi'), facts, systemLine, cpu, totalGb });
  await page.screenshot({ path: path.join(shots, 'sistem-bilgisi.png') });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: BROWSER_ORIGIN });
  await page.click('#sistemKopyala');
  const copiedInfo = await textIs('sistemBilgi', (t) => t === '✓ Panoya kopyalandı.');
  const copied = copiedInfo ? (await page.evaluate(() => navigator.clipboard.readText())).split('\n') : [];
  check('"Kopyala" puts the plain-text summary on this computer\'s clipboard',
    copiedInfo && copied[0] === `Sistem: ${osRelease('NAME')} ${osRelease('VERSION')} (çekirdek ${os.release()})` &&
    copied[1] === `Bilgisayar: ${os.hostname()} · ${facts.rows.Oturum}` && copied[3] === `İşlemci: ${cpu}` &&
    copied[4].startsWith(`Bellek: ${totalGb} (boş `) && copied.some((l) => /^Disk \/: \d+,\d GB boş \/ \d+,\d GB$/.test(l)) &&
    copied[copied.length - 1] === 'Son 7 günün sistem hataları:' && copied[copied.length - 2] === '', copied);

  // ---- the command line: the folder of one command is where the next one starts
  await page.click('#komutAc');
  const prompt0 = await text('komutIstem');
  const footer0 = await text('komutAlt');
  const shell = await page.evaluate(() => ({ baslik: document.getElementById('komutBaslik')?.textContent,
    ipucu: document.getElementById('komutCikti').textContent }));
  check('the command line is named for the host\'s shell, with examples for it',
    shell.baslik === 'Komut satırı (sh)' && shell.ipucu.startsWith('Karşı bilgisayarda kabuk (sh) komutları çalıştırın. Örnek: ip addr'), shell);
  await page.fill('#komutGirdi', 'cd /tmp');
  await page.press('#komutGirdi', 'Enter');
  const done1 = await textIs('komutAlt', (t) => /^✓ Bitti · \d+,\d sn$/.test(t));
  const prompt1 = await text('komutIstem');
  await page.fill('#komutGirdi', 'pwd');
  await page.press('#komutGirdi', 'Enter');
  const done2 = await until(async () => {
    const t = await text('komutAlt');
    return /^✓ Bitti/.test(t) && (await text('komutCikti')).includes('/tmp $ pwd\n') ? t : null;
  }, 15000, 50);
  const output = await text('komutCikti');
  check('"cd /tmp" then "pwd": the second command runs in /tmp and prints it',
    prompt0 === '~ $' && footer0 === 'Her komut ayrı çalışır, en çok 60 sn. ↑ ↓ önceki komutlar.' &&
    done1 && prompt1 === '/tmp $' && done2 && output.endsWith('~ $ cd /tmp\n/tmp $ pwd\n/tmp\n'),
    { prompt0, footer0, done1, prompt1, done2, output });
  await page.fill('#komutGirdi', 'echo hata >&2; exit 3');
  await page.press('#komutGirdi', 'Enter');
  const exit3 = await textIs('komutAlt', (t) => /^Çıkış kodu 3 · \d+,\d sn$/.test(t));
  check('a failing command shows its error output and "Çıkış kodu 3"', exit3 && (await text('komutCikti')).endsWith('exit 3\nhata\n'),
    { footer: await text('komutAlt'), output: await text('komutCikti') });
  await page.press('#komutGirdi', 'ArrowUp');
  const recalled = await page.inputValue('#komutGirdi');
  check('↑ brings back the last command', recalled === 'echo hata >&2; exit 3', recalled);
  await page.screenshot({ path: path.join(shots, 'komut-satiri.png') });

  // ---- replies larger than one data-channel message reach the page whole, each of them
  // LARGE_ROUNDS times with busy loops on every core (a busy host loses and resends packets)
  const busy = busyLoops();
  try {
    const outputOf = () => page.evaluate(() => Array.from(document.querySelectorAll('#komutCikti span'))
      .map((s) => ({ cls: s.className, text: s.textContent })));
    // Runs one command on an emptied output and gives back what the page then shows.
    const run = async (command) => {
      await page.click('#komutTemizle');
      await page.fill('#komutGirdi', command);
      await page.press('#komutGirdi', 'Enter');
      // A failure empties the footer: the wait ends on any footer but the running one.
      const ended = await until(async () => {
        const busyNow = await page.evaluate(() => document.getElementById('komutGirdi').disabled);
        const t = await text('komutAlt');
        return !busyNow && t !== 'Çalışıyor…' ? { t } : null;
      }, 120000, 50);
      return { footer: ended ? ended.t : null, spans: await outputOf() };
    };
    const longCommand = "head -c 300000 /dev/zero | tr '\\000' a";
    const nulCommand = 'head -c 40960 /dev/zero';
    const wrong = [];
    for (let round = 1; round <= LARGE_ROUNDS && wrong.length === 0; round++) {
      const long = await run(longCommand);
      // The host stops reading at 262,144 bytes: tr then finds its output closed (SIGPIPE's exit
      // code 141), unless its last 37,856 bytes fitted into the pipe before the host closed it.
      const longShown = long.spans.map((x) => x.text);
      if (!(/^(Çıkış kodu 141|✓ Bitti) · \d+,\d sn$/.test(long.footer || '') && long.spans.length === 3 &&
          longShown[1] === 'a'.repeat(262144) + '\n' && longShown[2] === '(çıktı 256 KB’ta kesildi)\n')) {
        wrong.push({ round, command: longCommand, footer: long.footer, spans: long.spans.map((x) => ({ cls: x.cls, length: x.text.length,
          notA: x.text.search(/[^a\n]/), head: x.text.slice(0, 60) })) });
        break;
      }
      const nul = await run(nulCommand);
      if (!(/^✓ Bitti/.test(nul.footer || '') && nul.spans.length === 2 && nul.spans[1].text === '\0'.repeat(40960) + '\n')) {
        wrong.push({ round, command: nulCommand, footer: nul.footer, spans: nul.spans.map((x) => ({ cls: x.cls, length: x.text.length,
          head: x.text.slice(0, 60) })) });
      }
    }
    check(`a command writing 300,000 bytes shows its first 262,144 and says the output was cut, and 40,960 NUL bytes (six bytes each on the wire) show as 40,960 characters, ${LARGE_ROUNDS} times each with ${busy.count} busy loops`,
      wrong.length === 0, wrong);
    await page.screenshot({ path: path.join(shots, 'komut-buyuk-cikti.png') });

    await page.click('#komutKapat');
    await page.click('[data-menu="menuDosyalar"]');
    await page.click('#gezginAc');
    const rows = () => page.evaluate(() => Array.from(document.querySelectorAll('#gezginListe li .ad')).map((e) => e.textContent));
    const desk = await until(async () => ((await rows()).includes('Masaüstü') ? true : null), 15000, 50);
    if (desk) await page.click('#gezginListe li:has-text("Masaüstü")');
    const folder = desk && await until(async () => ((await rows()).includes('cok') ? true : null), 15000, 50);
    if (folder) await page.click('#gezginListe li:has-text("cok")');
    const listedAll = folder && await textIs('gezginBilgi', (t) => t === '0 klasör, 3000 dosya', 60000);
    const names = Array.from({ length: 3000 }, (_, i) => `kayit-dosyasi-${100000 + i}.txt`);
    const sameNames = (shownNames) => shownNames.length === 3000 && [...shownNames].sort().every((n, i) => n === names[i]);
    const listings = [];
    for (let round = 1; listedAll && round <= LARGE_ROUNDS; round++) {
      // The info line is emptied first, so that only this reading's outcome can fill it again.
      await page.evaluate(() => { document.getElementById('gezginBilgi').textContent = ''; });
      await page.click('#gezginYenile');
      const info = await textIs('gezginBilgi', (t) => t !== '' && t !== 'Açılıyor…', 60000);
      const shownNames = await rows();
      if (info !== '0 klasör, 3000 dosya' || !sameNames(shownNames)) {
        listings.push({ round, info, rows: shownNames.length });
        break;
      }
    }
    check(`a folder of 3,000 files lists whole ("0 klasör, 3000 dosya", every name), ${LARGE_ROUNDS} times with ${busy.count} busy loops`,
      listedAll && listings.length === 0, { info: await text('gezginBilgi'), listings });
    await page.screenshot({ path: path.join(shots, 'gezgin-3000.png') });
  } finally {
    busy.stop();
  }

  // ---- the explorer: the file system's root and its paths as this host writes them
  await page.click('#gezginBaslangic');
  const rootsExpr = () => page.evaluate(() => Array.from(document.querySelectorAll('#gezginListe li .ad')).map((e) => e.textContent));
  const roots = await until(async () => { const r = await rootsExpr(); return r.includes('Dosya sistemi (/)') ? r : null; }, 15000, 50);
  check('the explorer offers the file system\'s root by its Linux name', roots, await rootsExpr());
  if (roots) {
    await page.click('#gezginListe li:has-text("Dosya sistemi (/)")');
    const atRoot = await textIs('gezginYol', (t) => t === '/');
    await page.click('#gezginListe li.klasor:has(.ad:text-is("tmp"))');
    const inTmp = await textIs('gezginYol', (t) => t === '/tmp');
    const trash = await page.evaluate(() => {
      const b = document.querySelector('#gezginListe li button.tehlike');
      return b && b.title;
    });
    check('the explorer shows "/" and "/tmp" as the path, and "Sil" moves to the trash ("Çöpe taşı")',
      atRoot && inTmp && trash === 'Çöpe taşı', { yol: await text('gezginYol'), trash });
    await page.screenshot({ path: path.join(shots, 'gezgin-linux.png') });
  }

  // ---- the lock's question and Ctrl+Alt+Del speak of this host
  await menuItemOf(page, 'menuEylemler', '#kilitleDugme');
  const lockQuestion = await text('bzSorMetni');
  await page.click('#bzSorVazgec');
  const sas = await page.evaluate(() => ({ disabled: document.getElementById('sasDugme').disabled, title: document.getElementById('sasDugme').title }));
  check('the lock asks for the session\'s password; Ctrl+Alt+Del is disabled with its reason',
    lockQuestion === 'Karşı bilgisayar kilitlensin mi? Açık programlar kapanmaz; yeniden açmak için oturumun parolası gerekir.' &&
    sas.disabled && sas.title === "Karşı bilgisayarda (Linux) Ctrl+Alt+Del'in karşılığı yok.", { lockQuestion, sas });

  // ---- no text of another system reached the page
  const pageTexts = await page.evaluate(() => {
    const metinler = window.__metinler.slice();
    const walker = document.createTreeWalker(document, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (n.parentElement && !['SCRIPT', 'STYLE'].includes(n.parentElement.tagName)) metinler.push(n.textContent);
    }
    for (const e of document.querySelectorAll('[title], [aria-label], [placeholder]')) {
      for (const a of ['title', 'aria-label', 'placeholder']) if (e.hasAttribute(a)) metinler.push(e.getAttribute(a));
    }
    metinler.push(document.title);
    return metinler;
  });
  const foreign = pageTexts.filter((t) => /Windows|PowerShell|C:\\|\.exe\b/i.test(t));
  check(`no "Windows", "PowerShell", "C:\\" or ".exe" in the ${pageTexts.length} texts the page showed`, pageTexts.length > 100 && foreign.length === 0, foreign);

  check('the page raised no script error', errors.length === 0, errors);
  if (!ended) sleeper.kill('SIGKILL');
}

await h.run(main, ['host', 'support-server']);
