// End to end: every text the main window's page shows from the server or the host session is
// put in as text. A technician's account whose name, e-mail, device name and connection note are
// `<img src=x onerror=window.__xss=1>` invites the real windowed application (started under a
// "Davet_" file name), connects through the invitation and is refused; the page shows those texts
// literally in the invitation note, the approval card, the account menu, the history and the
// known devices, and an error text from the server the same way. The page's policy would also
// stop the inline handler, so the proof is that no element was made from the text: the logo
// stays the page's only image and the texts read back unchanged.
// Saves screenshots of the main window with its ID and password, with the approval card, and
// idle (signed in, with the history).
//
//   node main_page_injection_e2e.mjs --build DIR      (inside run_e2e.sh --dbus)
import fs from 'node:fs';
import path from 'node:path';
import WebSocket from 'ws';

import { App } from '../../tools/technician/app_driver.mjs';
import { api } from '../../tools/technician/shared.mjs';
import { startDbusStandins } from './app_lib.mjs';
import { startScript, artefactDir, startSupportServer, until } from './e2e_lib.mjs';
import { looksPainted, pngStats } from './png.mjs';

const API = 'https://127.0.0.1/api';
const INJ = '<img src=x onerror=window.__xss=1>';
const MAIL = '<img/src=x/onerror=window.__xss=1>@ornek.test';
const PASSWORD = 'sinama-parola-1';
const DEVICE = 'd'.repeat(64);

const { build, h, check } = startScript();
const shots = artefactDir(build, 'e2e');

async function serverLog() {
  const r = await fetch(API + '/sinama/gunluk');
  return r.json();
}

// A confirmed account with the injected texts, signed in on DEVICE; its token.
async function makeAccount() {
  await api('/kayit', { eposta: MAIL, ad: INJ, parola: PASSWORD });
  const mail = (await serverLog()).epostalar.filter((m) => m.amac === 'kayit').pop();
  await api('/kayit/dogrula', { eposta: MAIL, kod: mail && mail.kod, parola: PASSWORD, cihaz: DEVICE, cihaz_ad: INJ });
  const signedIn = await api('/giris', { eposta: MAIL, parola: PASSWORD, cihaz: DEVICE });
  return signedIn.body.anahtar || null;
}

// The program under a name that carries the invitation code, as a person downloads it. The name
// is read from /proc/self/exe, so a symbolic link would not carry it: a hard link beside the
// build's program (same file system), else a copy.
function invitedProgram(kod) {
  const program = path.join(build, 'src/main/BrisundalZuza');
  const named = path.join(shots, `BrisundalZuza_Davet_${kod}`);
  fs.rmSync(named, { force: true });
  try { fs.linkSync(program, named); } catch { fs.copyFileSync(program, named); fs.chmodSync(named, 0o755); }
  return named;
}

// Nothing was made from the injected texts: no image but the logo, no markup in the document's
// serialisation, and no handler ran.
async function noMarkup(page, when) {
  const seen = await page.evaluate(`({
    images: document.images.length,
    markup: document.documentElement.outerHTML.includes('<img src=x') ||
            document.documentElement.outerHTML.includes('<img/src=x'),
    xss: window.__xss === undefined ? null : window.__xss,
  })`);
  check(`${when}: the texts made no element and ran nothing`,
    seen.images === 1 && !seen.markup && seen.xss === null, seen);
}

async function shot(page, name) {
  const file = path.join(shots, name);
  const saved = await page.screenshot(file, 30000);
  check(`screenshot ${name} is saved once the page has painted`, saved);
  if (saved) check(`${name} shows a drawn page`, looksPainted(pngStats(file)), pngStats(file));
}

const visibleText = (id) => `(() => { const e = document.getElementById(${JSON.stringify(id)});
  return e && !e.hidden && e.closest('[hidden]') === null ? e.textContent : null; })()`;

async function main() {
  if (!check('D-Bus stand-ins are on the bus', await startDbusStandins(h, build))) return;
  if (!check('support server answers', await startSupportServer(h, build))) return;

  const token = await makeAccount();
  if (!check('the account with the injected name signs in', Boolean(token))) return;
  const invitation = await api('/davet/olustur', {}, token);
  const kod = invitation.body.kod;
  if (!check('an invitation is made', /^[A-Za-z0-9_-]{16}$/.test(kod || ''), invitation)) return;

  const program = invitedProgram(kod);
  const app = new App({ program, dir: path.join(h.work, 'uygulama'), port: 9321, WebSocket }).start();
  app.child.logName = 'uygulama';
  h.children.push(app.child);
  const page = await app.page('/index.html', 60000);
  if (!check('the main window page is a debugging target', page !== null)) return;

  // The automatic session takes the invitation: the note names the inviting technician.
  const note = await page.waitFor(visibleText('davetNotu'), 60000);
  check('the invitation note shows the inviter\'s name and e-mail literally', note ===
    `🤝 ${INJ} ${MAIL} size destek vermek için davet gönderdi ve birazdan bağlanacak. Bağlanınca ekranda çıkan İzin ver'e basın; kimlik ve parola söylemenize gerek yok.`, note);
  const kimlik = (await page.evaluate("document.getElementById('kimlikGoster').textContent") || '').replace(/ /g, '');
  check('the card shows a nine-digit ID', /^[0-9]{9}$/.test(kimlik), kimlik);
  await shot(page, 'ana-pencere-kimlik.png');

  // The technician connects through the invitation: the approval card names them.
  const connected = await api('/oturum/baglan', { kimlik, davet: kod }, token);
  check('the technician connects through the invitation', connected.status === 200, connected);
  // The host asks its user once the technician's offer is there; refused, it is never parsed.
  const offered = await api('/oturum/sinyal', { anahtar: connected.body.baglanti_anahtari,
    ileti: { tur: 'offer', aciklama: { type: 'offer', sdp: 'v=0\r\n' } } });
  check('the technician\'s offer is posted', offered.status === 200, offered);
  const card = await page.waitFor(`(() => { const c = document.getElementById('onayKarti');
    return !c.hidden && c.closest('[hidden]') === null && [document.getElementById('onayAd').textContent,
      document.getElementById('onayEposta').textContent, document.getElementById('durumMetni').textContent]; })()`, 30000);
  check('the approval card shows the name and e-mail literally',
    card && card[0] === INJ && card[1] === `(${MAIL})`, card);
  check('the status bar waits for the answer', card && card[2] === 'Bağlantı isteği: yanıtınız bekleniyor', card);
  await shot(page, 'ana-pencere-onay.png');
  await noMarkup(page, 'invitation note and approval card');

  // The card brings itself into view in the small window; a click on "Reddet" refuses at once
  // (the host's own refusal after 30 s would end with another text).
  // The scroll into view may land a few frames after the card shows on a loaded machine.
  const inView = await page.waitFor(`(() => { const r = document.getElementById('onayReddet').getBoundingClientRect();
    return r.top >= 0 && r.bottom <= innerHeight; })()`, 10000);
  check('the approval card\'s buttons are in view', inView);
  check('"Reddet" can be clicked', await page.click("document.getElementById('onayReddet')"));
  const ended = await page.waitFor(`window.__bz.invoke('destek_durum', {}).then((d) => d &&
    (d.ileti === 'Bağlantı isteğini reddettiniz.' || d.onceki_ileti === 'Bağlantı isteğini reddettiniz.'))`, 30000, 200);
  check('the host refuses as the user asked', ended);
  const refused = await until(async () => {
    const closes = (await serverLog()).istekler.filter((r) => r.yol === '/oturum/kapat');
    return closes.length ? closes : null;
  }, 30000);
  check('the host tells the server once that it refused', refused && refused.length === 1 &&
    refused[0].govde.reddet === true, refused);

  // The note of that connection, written by the technician.
  const history = await fetch(API + '/gecmis', { headers: { authorization: `Bearer ${token}` } }).then((r) => r.json());
  const entry = history.gecmis && history.gecmis[0];
  check('the connection is in the history, refused', entry && entry.durum === 'ev-reddetti', history);
  const noted = await api('/gecmis/not', { no: entry && entry.no, not: INJ }, token);
  check('the note is written', noted.status === 200, noted);

  // The refused invitation leaves the program's slot once the next automatic session has tried
  // it; then the automatic ID goes off, the session ends, and the page signs in on DEVICE.
  const slotEmpty = await page.waitFor("window.__bz.invoke('davet_var', {}).then((v) => v === false)", 40000, 500);
  check('the used invitation leaves the program', slotEmpty);
  await page.evaluate(`(async () => {
    localStorage.setItem('bz-oto-destek', '0');
    localStorage.setItem('bz-cihaz', ${JSON.stringify(DEVICE)});
    localStorage.setItem('bz-anahtar', ${JSON.stringify(token)});
    await window.__bz.invoke('destek_bitir', {});
  })()`);
  await page.waitFor("window.__bz.invoke('destek_durum', {}).then((d) => d && d.asama === 'bitti')", 30000, 200);
  await page.evaluate('window.__eskiBelge = 1; setTimeout(() => location.reload(), 0); 1');
  const reloaded = await page.waitFor("window.__eskiBelge === undefined && document.readyState === 'complete' && " +
    "document.documentElement.dataset.boyandi === '1'", 30000);
  check('the page loads again and paints', reloaded);

  const account = await page.waitFor(visibleText('hesapAd'), 30000);
  check('the account menu shows the name literally', account === INJ, account);
  const mailShown = await page.evaluate("document.getElementById('hesapEposta').textContent");
  check('and the e-mail', mailShown === MAIL, mailShown);
  const rows = await page.waitFor(`(() => { const r = [...document.querySelectorAll('#gecmisListesi .gecmis-satiri')];
    return r.length ? r.map((li) => [li.querySelector('strong').textContent, li.querySelector('.gecmis-durum').textContent,
      li.querySelector('.gecmis-not') && li.querySelector('.gecmis-not').textContent]) : null; })()`, 30000);
  check('the history shows the refusal and the note literally', rows && rows.length === 1 &&
    rows[0][0] === `Kimlik ${kimlik.replace(/(\d{3})(?=\d)/g, '$1 ')}` && rows[0][1] === 'Karşı taraf reddetti' &&
    rows[0][2] === INJ, rows);
  const idle = await page.waitFor(visibleText('destekBaslat'), 10000);
  check('with the automatic ID off the card is idle', idle === 'Destek almak için başlat', idle);
  await shot(page, 'ana-pencere-bosta.png');

  // Known devices: the device's name from the server.
  await page.click("document.getElementById('hesapMenuDugme')");
  await page.click("document.querySelector('[data-menu=cihazlar]')");
  const devices = await page.waitFor(`(() => { const s = [...document.querySelectorAll('#cihazListesi strong')];
    return s.length ? s.map((e) => e.textContent) : null; })()`, 20000);
  check('the known devices show the device name literally', devices && devices.includes(INJ), devices);
  await page.click("document.querySelector('#dlgCihazlar [data-kapat]')");

  // An error text from the server: the connect form shows it as text. (The server's own texts are
  // fixed, so this one reply is made in the page.)
  await page.evaluate(`(() => {
    const real = window.fetch;
    window.fetch = (address, options) => String(address).endsWith('/oturum/baglan')
      ? Promise.resolve(new Response(JSON.stringify({ hata: ${JSON.stringify(INJ)} }),
          { status: 403, headers: { 'Content-Type': 'application/json' } }))
      : real(address, options);
  })()`);
  await page.click("document.getElementById('uzakKimlik')");
  await page.type('123456789');
  await page.click("document.getElementById('uzakParola')");
  await page.type('ABC123');
  const typed = await page.evaluate("[document.getElementById('uzakKimlik').value, document.getElementById('uzakParola').value]");
  check('typed ID and password are kept in their form', typed[0] === '123 456 789' && typed[1] === 'abc123', typed);
  await page.click("document.getElementById('baglanDugme')");
  const error = await page.waitFor(visibleText('baglanHata'), 20000);
  check('a server error is shown literally', error === INJ, error);
  await noMarkup(page, 'account, history, devices and error');

  await app.stop();
  fs.rmSync(program, { force: true });
}

await main().catch((e) => check('scenario ran without an exception', false, String(e.stack || e)));
await h.finish(['uygulama/uygulama', 'support-server']);
