// End to end inside the windowed application: the host's connected panel with everything it can
// show at once, in the host's real main window at its default size and at its smallest (the X
// window resized to the minimum its size hints give, as a person dragging its corner would). Two
// instances of BrisundalZuza on one machine, the host on a display of its own, the local support
// server between them. In each size the technician connects, writes three and then ten chat
// lines, turns recording and the microphone on, opens the file manager (the host is asked
// "Dosyalarınıza erişmek istiyor"), is granted access and drops a file on the picture (the host
// lists it under "Gelen dosyalar"). After each step every control of the host's connected panel —
// the chat field, "Gönder", "Karşıya dosya gönder", "Bağlantıyı kes", "Bu kişiyi tanımıyorum",
// "İzin ver" and "Reddet" while asked, the permission boxes, "Erişimi kapat", "Klasörü aç" — is
// inside the window and the topmost element at its centre, without the test scrolling anything.
//
// Screenshots of the host's window with the question and with the received file, at both sizes,
// go to BUILD/test-artefacts/e2e/ and are checked to show a drawn page.
//
//   node app_host_panel_e2e.mjs --build DIR      (inside run_e2e.sh --pulse --dbus --lan)
//
// The desktop has no tray, as stock GNOME: the windows carry their own menu bar.
import { execFileSync } from 'node:child_process';
import path from 'node:path';

import {
  CHAT, connectTo, paintedShot, registerAccount, shown, shownText, shownWithText, signIn, startApp,
  startScreen, tabDocument,
} from './app_lib.mjs';
import { startScript, artefactDir, startSupportServer, until } from './e2e_lib.mjs';

const { build, h, check } = startScript();
const shots = artefactDir(build, 'e2e');
const probe = path.join(build, 'tests/e2e/bz-x-probe');

const ACCOUNT = { eposta: 'panel@ornek.test', ad: 'Deniz Teknisyen', parola: 'destek12345' };

// Every shown control of the host's connected panel: inside the window and the topmost element
// at its centre (what a click there finds), else what lies over it; with the page's size and
// scroll position.
const PANEL_CONTROLS = `(() => {
  const shownEl = (e) => e.getClientRects().length > 0 && e.closest('[hidden]') === null;
  const controls = [...document.querySelectorAll('#bagliPanel :is(button, input)')].filter(shownEl);
  const name = (e) => e ? (e.id || e.className || e.tagName) + (e.textContent.trim() ? ' "' + e.textContent.trim().slice(0, 30) + '"' : '') : 'nothing';
  const bad = [];
  for (const e of controls) {
    const r = e.getBoundingClientRect();
    const inside = r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
    const top = inside ? document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) : null;
    if (!inside) bad.push(name(e) + ' outside the window ' + [r.top, r.bottom].map(Math.round));
    else if (top !== e && !e.contains(top)) bad.push(name(e) + ' under ' + name(top));
  }
  const pane = document.querySelector('.icerik');
  return { window: [innerWidth, innerHeight], page: [Math.round(pane.scrollTop), pane.scrollHeight - pane.clientHeight],
    controls: controls.map((e) => e.id || e.textContent.trim()), bad };
})()`;

// The controls that each step must have among the panel's shown ones.
const ALWAYS = ['sohbetGirdi', 'Gönder', 'dosyaGonder', 'baglantiyiKes', 'tanimiyorum'];

async function allInFront(host, size, step, also = []) {
  const seen = await host.evaluate(PANEL_CONTROLS);
  const wanted = [...ALWAYS, ...also];
  const missing = seen ? wanted.filter((c) => !seen.controls.includes(c)) : wanted;
  check(`${size}, ${step}: every control of the connected panel is inside the window and in front, unscrolled`,
    Boolean(seen) && missing.length === 0 && seen.bad.length === 0, { missing, ...seen });
}

// One connection at the host's current size, through every step.
async function everyStep(host, technician, credentials, size, tag) {
  await connectTo(technician.main, credentials.kimlik.replaceAll(' ', ''), credentials.parola);
  if (!check(`${size}: the host asks for the connection`, await host.waitFor(shown('#onayKarti') + ' != null', 30000))) return false;
  await host.click(shownWithText('#onayKarti button', 'İzin ver'));
  const view = await technician.app.page('/sekmeler.html', 20000);
  const doc = tabDocument('s1');
  const ready = view && await view.waitFor(`(${doc})?.getElementById('durum')?.textContent === 'Bağlı' &&
    !(${doc}).getElementById('gezginAc').hidden && !(${doc}).getElementById('kayitDugme').hidden &&
    !(${doc}).getElementById('mikrofonDugme').hidden`, 30000);
  if (!check(`${size}: the remote view connects and offers the explorer, recording and the microphone`, ready)) return false;
  const connected = await host.waitFor(`(${shownText('#bagliBaslik')}) === 'Bilgisayarınıza bağlı:'`, 15000);
  check(`${size}: the host shows its connected panel`, connected);
  await allInFront(host, size, 'connected');

  const menuItem = async (menu, item) => {
    await view.click(shown(`[data-menu="${menu}"]`, doc));
    return view.click(shown(`#${item}`, doc));
  };
  // Chat: three lines, then ten.
  await menuItem('menuIletisim', 'sohbetDugme');
  await view.waitFor(shown('#sohbetGirdi', doc) + ' != null', 5000);
  for (const [i, line] of CHAT.entries()) {
    await view.evaluate(`(${doc}).getElementById('sohbetGirdi').value = ${JSON.stringify(line)}`);
    await view.click(shownWithText('#sohbetFormu button', 'Gönder', doc));
    const arrived = await host.waitFor(`(() => { const l = document.querySelectorAll('#sohbetListesi li');
      return l.length === ${i + 1} && l[l.length - 1].textContent === ${JSON.stringify(line)}; })()`, 15000, 50);
    if (!arrived) {
      check(`${size}: chat line ${i + 1} reaches the host`, false);
      return false;
    }
    if (i === 2 || i === 9) await allInFront(host, size, `${i + 1} chat lines`);
  }
  await view.evaluate(`(${doc}).getElementById('sohbetKapat').click()`);

  // Recording and the microphone: both notes stand.
  await menuItem('menuDosyalar', 'kayitDugme');
  await menuItem('menuIletisim', 'mikrofonDugme');
  const notes = await host.waitFor(`(${shownText('#kayitUyari')}) === 'Bu bağlantı kaydediliyor.' &&
    (${shownText('#mikrofonNotu')}) !== null`, 15000);
  check(`${size}: the host shows the recording and the microphone notes`, notes);
  await allInFront(host, size, 'recording and microphone notes');

  // The file-access question.
  await menuItem('menuDosyalar', 'gezginAc');
  const question = await host.waitFor(`(${shownText('#gezginSoru h3')}) === 'Dosyalarınıza erişmek istiyor'`, 15000);
  check(`${size}: the host asks "Dosyalarınıza erişmek istiyor"`, question);
  await allInFront(host, size, 'the notes and the question', ['gezginIzinVer', 'gezginReddet']);
  await paintedShot(h, host, path.join(shots, `ev-panel-soru-${tag}.png`));

  // Access granted at the question's "İzin ver", then a file dropped on the picture.
  await host.click(shownWithText('#gezginSoru button', 'İzin ver'));
  const rows = `[...(${doc}).querySelectorAll('#gezginListe li .ad')].map((e) => e.textContent).join('|')`;
  check(`${size}: "İzin ver" at its centre lets the roots arrive`, await view.waitFor(`${rows}.includes('Dosya sistemi (/)')`, 15000));
  await view.evaluate(`(() => {
    const doc = ${doc};
    const win = doc.defaultView;
    const files = new win.DataTransfer();
    files.items.add(new win.File(['deneme\\n'], 'panel-${tag}.txt'));
    for (const type of ['dragenter', 'dragover', 'drop']) {
      doc.getElementById('sahne').dispatchEvent(new win.DragEvent(type, { dataTransfer: files, bubbles: true, cancelable: true }));
    }
  })()`);
  const received = await host.waitFor(`(${shownText('#gelenDosyaAdlari')}) === 'panel-${tag}.txt' &&
    (${shownText('#gezginIzinli p')}) !== null`, 15000);
  check(`${size}: the host lists the received file and says its files are open`, received);
  await allInFront(host, size, 'the notes, a received file and access open', ['gezginKapat', 'klasoruAc', 'izinGiris', 'izinPano']);
  await paintedShot(h, host, path.join(shots, `ev-panel-dosya-${tag}.png`));

  await view.click(shown('#kes', doc));
  const closed = await until(async () => (await technician.app.targets((u) => u.endsWith('/sekmeler.html'))).length === 0, 20000);
  return check(`${size}: the connection ends and its window closes`, closed);
}

// The host's ID and password once it shows a new pair (not `previous`'s password).
function newCredentials(host, previous = null) {
  return until(async () => {
    const c = await host.evaluate(`(() => {
      const kimlik = (${shownText('#kimlikGoster')}), parola = (${shownText('#parolaGoster')});
      return kimlik && /^\\d{3} \\d{3} \\d{3}$/.test(kimlik) && parola ? { kimlik, parola } : null;
    })()`);
    return c && (!previous || c.parola !== previous.parola) ? c : null;
  }, 30000);
}

async function main() {
  // No tray on this desktop (nothing answers for StatusNotifier on the session bus), as on stock
  // GNOME: the main window then carries its own menu bar, and its page is that much shorter.
  if (!check('support server answers', await startSupportServer(h, build))) return;
  if (!check('the technician has an account', await registerAccount(ACCOUNT))) return;

  const hostScreen = await startScreen(h, '1280x800');
  if (!check('the host\'s own X display starts', hostScreen)) return;
  const hostApp = startApp(h, build, 'ev', 9312, { DISPLAY: hostScreen });
  const technicianApp = startApp(h, build, 'teknisyen', 9311);
  const host = await hostApp.page('/index.html', 60000);
  const main = await technicianApp.page('/index.html', 60000);
  if (!check('both main windows show their page', host && main)) return;
  check('the technician signs in', (await signIn(main, ACCOUNT)) === ACCOUNT.ad);
  const technician = { app: technicianApp, main };

  const first = await newCredentials(host);
  if (!check('the host shows its ID and password', first, first)) return;
  const size = await host.evaluate('[innerWidth, innerHeight]');
  check('the host\'s page has the main window\'s default size, 1000×660 less its menu bar', size && size[0] === 1000 && size[1] === 641, size);
  if (!await everyStep(host, technician, first, `default size ${size}`, 'varsayilan')) return;

  // The window at its smallest.
  const next = await newCredentials(host, first);
  if (!check('after the disconnection the host shows a new password', next, next)) return;
  let smallest = null;
  try {
    smallest = execFileSync(probe, ['smallest', 'Brisundal Duzu'], { env: { ...process.env, DISPLAY: hostScreen } }).toString().trim();
  } catch (e) {
    smallest = String(e.stderr || e);
  }
  const page = await host.waitFor('innerWidth === 760 && innerHeight === 541 && [innerWidth, innerHeight]', 10000);
  if (!check('the host\'s window goes to its smallest size, 760×560 (its page 760×541 below its menu bar)', smallest === '760 560' && page,
    { smallest, page: await host.evaluate('[innerWidth, innerHeight]') })) return;
  await everyStep(host, technician, next, `smallest size ${page}`, 'en-kucuk');
}

await h.run(main, ['ev/uygulama', 'teknisyen/uygulama', 'support-server']);
