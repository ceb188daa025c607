// End to end: the technician's account on the main window's page of the real windowed
// application, with real clicks and keys against the local support server: registration with
// the mailed code, sign-out, sign-in (a code once per new device, dropped when the e-mail
// changes), a refused password, the reset, deleting the account; the connect form's checks and
// pasting the host's copy text. The server's request log tells which calls were made.
//
//   node main_page_account_e2e.mjs --build DIR      (inside run_e2e.sh --dbus)
import path from 'node:path';

import { startApp, startDbusStandins } from './app_lib.mjs';
import { startScript, startSupportServer, until } from './e2e_lib.mjs';

const API = 'https://127.0.0.1/api';
const MAIL = 'zeynep@ornek.test';
const NAME = 'Zeynep Teknisyen';
const PASSWORD = 'parola-1234';
const NEW_PASSWORD = 'yeni-parola-5678';

const { build, h, check } = startScript();

async function serverLog() {
  return (await fetch(API + '/sinama/gunluk')).json();
}

async function calls(yol) {
  return (await serverLog()).istekler.filter((r) => r.yol === yol).length;
}

// The newest code mailed for `amac`, once there are `count` of them.
async function mailedCode(amac, count) {
  return until(async () => {
    const mails = (await serverLog()).epostalar.filter((m) => m.eposta === MAIL && m.amac === amac);
    return mails.length >= count ? mails[mails.length - 1].kod : null;
  }, 15000);
}

const shown = (id) => `(() => { const e = document.getElementById(${JSON.stringify(id)});
  return Boolean(e) && !e.hidden && e.closest('[hidden]') === null; })()`;
const textOf = (id) => `document.getElementById(${JSON.stringify(id)}).textContent`;

async function main() {
  if (!check('D-Bus stand-ins are on the bus', await startDbusStandins(h, build))) return;
  if (!check('support server answers', await startSupportServer(h, build))) return;
  const app = startApp(h, build, 'uygulama', 9322);
  const page = await app.page('/index.html', 60000);
  if (!check('the main window page is a debugging target', page !== null)) return;
  await page.waitPainted(30000);

  // Fills an input as a person does: a click into it, then keys.
  const fill = async (id, text) => {
    await page.evaluate(`document.getElementById(${JSON.stringify(id)}).value = ''`);
    await page.click(`document.getElementById(${JSON.stringify(id)})`);
    await page.type(text);
  };
  const click = (expression) => page.click(expression);
  const signedIn = () => page.waitFor(`${shown('hesapVar')} && ${textOf('hesapAd')}`, 20000);
  const signOut = async () => {
    await click("document.getElementById('hesapMenuDugme')");
    await click("document.querySelector('[data-menu=cikis]')");
    return page.waitFor(shown('hesapYok'), 20000);
  };

  // Registration: the dialog, the mailed code (digits only, at most six), then signed in.
  await click("document.querySelector('#hesapYok [data-ac=kayit]')");
  await fill('kayitAd', NAME);
  await fill('kayitEposta', ' Zeynep@Ornek.test');
  await fill('kayitParola', PASSWORD);
  await click("document.getElementById('kayitOnay')");
  await click("document.getElementById('kayitDugme')");
  const verifying = await page.waitFor(`${shown('dlgDogrula')} && ${textOf('dogrulaEposta')}`, 20000);
  check('the code dialog names the trimmed, lower-case address', verifying === MAIL, verifying);
  const registrationCode = await mailedCode('kayit', 1);
  await fill('dogrulaKod', '9a8b7c6d5e4');
  const filtered = await page.evaluate("document.getElementById('dogrulaKod').value");
  check('the code input keeps digits only, at most six', filtered === '987654', filtered);
  await fill('dogrulaKod', registrationCode);
  await click("document.getElementById('dogrulaDugme')");
  const name = await signedIn();
  check('registration signs in', name === NAME, name);
  check('the avatar shows the first letter', await page.evaluate(textOf('avatar')) === 'Z');
  check('the code dialog closed', !await page.evaluate(shown('dlgDogrula')));
  check('the history of a new account is empty',
    await page.waitFor("document.getElementById('gecmisListesi').textContent === 'Henüz bağlantı yok.'", 10000));
  check('the registration device needed no second code', (await serverLog()).epostalar.length === 1);

  check('"Çıkış yap" signs out', await signOut());
  check('and tells the server once', await calls('/cikis') === 1);

  // Sign-in: a refused password, then the same device without a code.
  await click("document.querySelector('#hesapYok [data-ac=giris]')");
  await fill('girisEposta', MAIL);
  await fill('girisParola', 'yanlis-parola-9');
  await click("document.getElementById('girisDugme')");
  const refused = await page.waitFor(`${shown('dlgGiris')} && document.querySelector('#dlgGiris .hata').hidden === false &&
    document.querySelector('#dlgGiris .hata').textContent`, 20000);
  check('a wrong password is refused with the server\'s text', refused === 'E-posta veya parola yanlış.', refused);
  await fill('girisParola', PASSWORD);
  await click("document.getElementById('girisDugme')");
  check('the known device signs in without a code', await signedIn() === NAME);
  check('the password field is emptied', await page.evaluate("document.getElementById('girisParola').value") === '');
  check('no sign-in code was mailed', (await serverLog()).epostalar.filter((m) => m.amac === 'giris').length === 0);

  // A new device (a malformed stored key is made again): the code step, dropped when the e-mail
  // changes, and then the code.
  await signOut();
  await page.evaluate("localStorage.setItem('bz-cihaz', 'bozuk')");
  await click("document.querySelector('#hesapYok [data-ac=giris]')");
  await fill('girisEposta', MAIL);
  await fill('girisParola', PASSWORD);
  await click("document.getElementById('girisDugme')");
  check('a new device is asked for the mailed code', await page.waitFor(shown('girisKodAdimi'), 20000));
  check('the button says so', await page.evaluate(textOf('girisDugme')) === 'Kodu doğrula ve giriş yap');
  await click("document.getElementById('girisEposta')");
  await page.type('x');
  check('changing the e-mail drops the code step', !await page.evaluate(shown('girisKodAdimi')) &&
    await page.evaluate(textOf('girisDugme')) === 'Giriş yap');
  await fill('girisEposta', MAIL);
  await click("document.getElementById('girisDugme')");
  await page.waitFor(shown('girisKodAdimi'), 20000);
  await fill('girisKod', await mailedCode('giris', 2));
  await click("document.getElementById('girisDugme')");
  check('the code signs the new device in', await signedIn() === NAME);
  const key = await page.evaluate("localStorage.getItem('bz-cihaz')");
  check('the device key was made again: 64 lower-case hex digits', /^[0-9a-f]{64}$/.test(key || ''), key);

  // The connect form: an eight-digit ID is refused before any server call; the host's copy text
  // pasted into the ID field fills both fields.
  await fill('uzakKimlik', '12345678');
  await fill('uzakParola', 'ABC-123');
  check('the password field keeps [a-z0-9] in lower case', await page.evaluate("document.getElementById('uzakParola').value") === 'abc123');
  await click("document.getElementById('baglanDugme')");
  const idError = await page.waitFor(`${shown('baglanHata')} && ${textOf('baglanHata')}`, 10000);
  check('an eight-digit ID is refused', idError === 'Karşı tarafın 9 haneli kimliğini ve 6 karakterlik parolasını girin.', idError);
  check('without a server call', await calls('/oturum/baglan') === 0);
  const pasted = await page.evaluate(`(() => {
    const paste = (text) => {
      const data = new DataTransfer();
      data.setData('text/plain', text);
      document.getElementById('uzakKimlik').value = '';
      document.getElementById('uzakParola').value = '';
      document.getElementById('uzakKimlik').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      return [document.getElementById('uzakKimlik').value, document.getElementById('uzakParola').value, document.activeElement.id];
    };
    return [paste('Brisundal Duzu kimliği: 123 456 789  Parola: Ab12cd'), paste('Kimlik 123 456 789')];
  })()`);
  check('the host\'s copy text fills both fields and focuses "Bağlan"',
    JSON.stringify(pasted[0]) === JSON.stringify(['123 456 789', 'ab12cd', 'baglanDugme']), pasted);
  check('a text without "parola" fills neither', pasted[1][0] === '' && pasted[1][1] === '', pasted);

  // Adding this computer enrols it with a one-time token from the account.
  await click("document.querySelector('.bolum-dugme[data-bolum=bilgisayarlarim]')");
  const box = await page.waitFor(`${shown('buBilgisayarYok')} && document.getElementById('buBilgisayarYok').textContent`, 20000);
  check('this computer is not in the list', (box || '').includes('Bu bilgisayar listenizde değil.'), box);
  await click("document.getElementById('buBilgisayariEkle')");
  const enrol = await page.waitFor(`(${shown('listeHata')} && ${textOf('listeHata')}) || (${shown('buBilgisayarBilgi')} && ${textOf('buBilgisayarBilgi')})`, 20000);
  check('adding it enrols this computer and says so', typeof enrol === 'string' && enrol.startsWith('✓ "') && enrol.includes('listenize eklendi.'), enrol);
  await click("document.querySelector('.bolum-dugme[data-bolum=destek]')");

  // Password reset: the code, the new password, signed in again.
  await signOut();
  await click("document.querySelector('#hesapYok [data-ac=giris]')");
  await fill('girisEposta', MAIL);
  await click("document.getElementById('parolamiUnuttum')");
  const resetMail = await page.waitFor(`${shown('dlgYenile')} && document.getElementById('yenileEposta').value`, 10000);
  check('the reset dialog takes the e-mail from the sign-in dialog', resetMail === MAIL, resetMail);
  await click("document.getElementById('yenileKodGonder')");
  check('"Kod gönder" shows the second step', await page.waitFor(shown('yenileIkinciAdim'), 20000));
  check('and becomes "Yeniden gönder"', await page.evaluate(textOf('yenileKodGonder')) === 'Yeniden gönder');
  await fill('yenileKod', await mailedCode('parola', 1));
  await fill('yenileParola', NEW_PASSWORD);
  await click("document.getElementById('yenileDugme')");
  check('the reset signs in', await signedIn() === NAME);

  // Deleting the account: the password, the in-page question, then signed out with the thanks.
  await click("document.getElementById('hesapMenuDugme')");
  await click("document.querySelector('[data-menu=sil]')");
  await fill('silParola', NEW_PASSWORD);
  await click("document.getElementById('silDugme')");
  const question = await page.waitFor(`${shown('bzSor')} && ${textOf('bzSorMetin')}`, 10000);
  check('deleting asks first', question === 'Hesabınız kalıcı olarak silinecek. Emin misiniz?', question);
  check('nothing is deleted before the answer', await calls('/hesap/sil') === 0);
  await click("document.getElementById('bzSorTamam')");
  check('the account is deleted and the page signed out', await page.waitFor(shown('hesapYok'), 20000));
  const thanks = await page.evaluate(textOf('destekHata'));
  check('the support card thanks', thanks === 'Hesabınız silindi. Brisundal Duzu\'yu kullandığınız için teşekkürler.', thanks);
  const gone = await fetch(API + '/giris', {
    method: 'POST', headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ eposta: MAIL, parola: NEW_PASSWORD, cihaz: key }),
  });
  check('the server no longer knows the account', gone.status === 403, gone.status);

  await app.stop();
}

await main().catch((e) => check('scenario ran without an exception', false, String(e.stack || e)));
await h.finish(['uygulama/uygulama', 'support-server']);
