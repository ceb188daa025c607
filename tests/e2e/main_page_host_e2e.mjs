// End to end in Debian's Chromium: the main window's page against a recording stand-in of the
// command bridge whose host-session status the test sets, and a routed stand-in of the API. The
// real road through the program is driven by the application tests; this one reaches the states
// that need a connected technician: the connected panel with the technician's chat lines, file names
// and explorer activity set to markup (shown as text), a chat list that shrinks, a chat that
// follows its newest line unless the person reads above, the notifications each shown once, the
// permission boxes, everything the panel can show at once fitting every window size unscrolled,
// the approval card, an unattended session, an invitation with the automatic ID
// off, a command the bridge refuses, and the page without the bridge. On the technician's side:
// the hand-over of two connections, the invitation from address to expiry, and a refused token
// signing the page out.
//
//   node main_page_host_e2e.mjs --build DIR      (inside run_e2e.sh)
import fs from 'node:fs';
import path from 'node:path';

import { startScript, routeMainPage, until as nodeUntil } from './e2e_lib.mjs';
import { looksPainted, pngStats } from './png.mjs';

const INJ = '<img src=x onerror=window.__xss=1>';
const REFUSAL = 'Bu sürümde bu işlev henüz yok.';
const ORIGIN = 'https://127.0.0.1';

const { build, h, check } = startScript();

// The bridge stand-in: destek_durum answers window.__sinama.durum, every call is recorded, the
// commands it has no answer for reject with one fixed text.
function bridgeStandIn(refusal) {
  const answers = {
    'plugin:app|version': '0.8.21', davet_var: false, bildir: null, destek_al: null,
    destek_onay: null, destek_izinler: null, destek_gezgin_izin: null, destek_bitir: null,
    destek_sohbet: true, 'plugin:window|unminimize': null, 'plugin:window|show': null,
    'plugin:window|set_focus': null, uzak_ac: null,
  };
  window.__sinama = { durum: null, cagrilar: [], yanitlar: answers };
  window.__bz = {
    invoke(name, args) {
      window.__sinama.cagrilar.push([name, args]);
      if (name === 'destek_durum') return Promise.resolve(window.__sinama.durum);
      const answer = window.__sinama.yanitlar[name];
      if (answer === undefined) return Promise.reject(refusal);
      return Promise.resolve(answer);
    },
  };
}

async function openPage(browser, { bridge = true, storage = {}, api = null } = {}) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 660 } });
  await routeMainPage(context, build, api);
  await context.addInitScript((items) => {
    for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
  }, storage);
  if (bridge) await context.addInitScript(bridgeStandIn, REFUSAL);
  const page = await context.newPage();
  await page.goto(`${ORIGIN}/index.html`);
  await page.waitForFunction(() => document.documentElement.dataset.boyandi === '1', null, { timeout: 15000 });
  return page;
}

const setStatus = (page, d) => page.evaluate((x) => { window.__sinama.durum = x; }, d);
const calls = (page, name) => page.evaluate((n) => window.__sinama.cagrilar.filter((c) => c[0] === n).map((c) => c[1]), name);
const visible = (page, id) => page.evaluate((i) => {
  const e = document.getElementById(i);
  return Boolean(e) && !e.hidden && e.closest('[hidden]') === null;
}, id);
const text = (page, id) => page.evaluate((i) => document.getElementById(i).textContent, id);
// Waits (bounded) until a page function holds; true or false.
const until = (page, fn, arg, ms = 10000) => page.waitForFunction(fn, arg, { timeout: ms }).then(() => true, () => false);
// Waits until the page has polled the host status `n` more times (what a negative check needs
// to have happened), not for a fixed time.
async function pollsPass(page, n) {
  const now = (await calls(page, 'destek_durum')).length;
  return until(page, (want) => window.__sinama.cagrilar.filter((c) => c[0] === 'destek_durum').length >= want, now + n, 20000);
}
const notified = async (page, title) => (await calls(page, 'bildir')).filter((a) => a.baslik === title);

const CONNECTED = {
  asama: 'bagli', kimlik: '123456789', parola: 'ab12cd', baglanan_ad: INJ, baglanan_eposta: 'ayse@ornek.test',
  katilimsiz: false, sohbet: [{ ben: false, m: INJ }, { ben: true, m: 'Merhaba' }], dosyalar: ['a.txt', 'b.txt', INJ],
  gezgin_soru: false, gezgin_izinli: true, gezgin_son: INJ, kayit: true, mikrofon: true, cizim: false,
  giris_kapali: false, pano_kapali: true, gonderim: '', ileti: '', dosya_klasoru: '/home/ayse/Brisundal Duzu',
};

async function connectedPanel(browser) {
  const page = await openPage(browser, { storage: { 'bz-oto-destek': '0' } });
  await setStatus(page, CONNECTED);
  check('the connected panel shows', await until(page, () => document.getElementById('bagliBaslik').textContent === 'Bilgisayarınıza bağlı:'));
  const seen = await page.evaluate(() => ({
    ad: document.getElementById('bagliAd').textContent,
    chat: [...document.querySelectorAll('#sohbetListesi li')].map((li) => [li.className, li.textContent]),
    files: document.getElementById('gelenDosyaAdlari').textContent,
    explorer: document.getElementById('gezginSon').textContent,
    images: document.images.length,
    xss: window.__xss === undefined ? null : window.__xss,
  }));
  check('the person, chat lines, file names and explorer activity are text', seen.ad === INJ &&
    JSON.stringify(seen.chat) === JSON.stringify([['karsi', INJ], ['ben', 'Merhaba']]) &&
    seen.files === `a.txt, b.txt, ${INJ}` && seen.explorer === `Son işlem: ${INJ}.` &&
    seen.images === 1 && seen.xss === null, seen);
  check('recording and microphone notes show, drawing does not', await visible(page, 'kayitUyari') &&
    await visible(page, 'mikrofonNotu') && !await visible(page, 'cizimNotu'));
  check('the permission boxes show the flags',
    await page.evaluate(() => [document.getElementById('izinGiris').checked, document.getElementById('izinPano').checked].join()) === 'true,false');

  // Polls go on: each notification once.
  await pollsPass(page, 3);
  check('"connected", "recording" and "file" are each notified once; the file\'s message names the folder it went to',
    (await notified(page, 'Bilgisayarınıza bağlanıldı')).length === 1 &&
    (await notified(page, 'Bağlantı kaydediliyor')).length === 1 &&
    JSON.stringify((await notified(page, 'Dosya alındı')).map((n) => n.metin)) === JSON.stringify([`${INJ} — /home/ayse/Brisundal Duzu klasöründe.`]),
    await calls(page, 'bildir'));

  // The system's dark preference changes only the theme's variables.
  await page.emulateMedia({ colorScheme: 'dark' });
  const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  check('the dark preference changes the page background', background === 'rgb(13, 22, 21)', background);
  const shot = path.join(build, 'test-artefacts/e2e/ana-pencere-bagli-koyu.png');
  fs.mkdirSync(path.dirname(shot), { recursive: true });
  await page.screenshot({ path: shot });
  check('a screenshot of the connected panel in the dark theme shows a drawn page', looksPainted(pngStats(shot)), pngStats(shot));
  await page.emulateMedia({ colorScheme: 'light' });

  // A shorter chat list (a new session) is drawn again, not appended to.
  await setStatus(page, { ...CONNECTED, sohbet: [{ ben: false, m: 'yeni oturum' }] });
  check('a chat list that shrinks is redrawn', await until(page, () =>
    [...document.querySelectorAll('#sohbetListesi li')].map((li) => li.textContent).join('|') === 'yeni oturum'));

  // The chat follows its newest line, as chats do, but keeps the place of a person who has scrolled
  // up to read; a line of their own brings them to the end.
  const quiet = { ...CONNECTED, gezgin_izinli: false, gezgin_son: '', kayit: false, mikrofon: false, dosyalar: [] };
  const reading = Array.from({ length: 20 }, (_, i) => ({ ben: false, m: `okunan satır ${i}` }));
  const chatPlace = () => page.evaluate(() => {
    const l = document.getElementById('sohbetListesi');
    return { lines: l.children.length, top: Math.round(l.scrollTop), end: l.scrollHeight - l.clientHeight };
  });
  await setStatus(page, { ...quiet, sohbet: reading });
  await until(page, () => document.getElementById('sohbetListesi').children.length === 20);
  const places = [await chatPlace()];
  await page.evaluate(() => { document.getElementById('sohbetListesi').scrollTop = 0; });
  await setStatus(page, { ...quiet, sohbet: [...reading, { ben: false, m: 'yeni satır' }] });
  await until(page, () => document.getElementById('sohbetListesi').children.length === 21);
  places.push(await chatPlace());
  const withOwn = [...reading, { ben: false, m: 'yeni satır' }, { ben: true, m: 'benim satırım' }];
  await setStatus(page, { ...quiet, sohbet: withOwn });
  await until(page, () => document.getElementById('sohbetListesi').children.length === 22);
  places.push(await chatPlace());
  // The file-access question takes room from the chat: its end stays in view.
  await setStatus(page, { ...quiet, sohbet: withOwn, gezgin_soru: true });
  await until(page, () => !document.getElementById('gezginSoru').hidden);
  await until(page, () => { const l = document.getElementById('sohbetListesi'); return l.scrollTop === l.scrollHeight - l.clientHeight; }, null, 3000);
  places.push(await chatPlace());
  await setStatus(page, { ...quiet, sohbet: withOwn });
  await until(page, () => document.getElementById('gezginSoru').hidden);
  check('the chat shows its newest line, keeps the place of a person reading above, follows their own line and stays at its end when a question takes room',
    places[0].end > 0 && places[0].top === places[0].end && places[1].top === 0 && places[2].top === places[2].end &&
    places[3].end > places[2].end && places[3].top === places[3].end, places);

  // The permission box sends its one key.
  await page.click('#izinGiris');
  check('unticking mouse and keyboard sends {giris: false}', await until(page, () =>
    window.__sinama.cagrilar.some((c) => c[0] === 'destek_izinler' && JSON.stringify(c[1]) === '{"giris":false}')));

  // Chat: sent and cleared; a refused line says so.
  await page.fill('#sohbetGirdi', '  selam  ');
  await page.click('#sohbetFormu button');
  check('a chat line is sent trimmed and the input cleared', await until(page, () =>
    window.__sinama.cagrilar.some((c) => c[0] === 'destek_sohbet' && c[1].m === 'selam') &&
    document.getElementById('sohbetGirdi').value === ''));
  await page.evaluate(() => { window.__sinama.yanitlar.destek_sohbet = false; });
  await page.fill('#sohbetGirdi', 'ikinci');
  await page.click('#sohbetFormu button');
  check('a line that was not taken is reported', await until(page, () =>
    document.getElementById('sohbetHata').textContent === 'İleti gönderilemedi (bağlantı yok).'));

  // A full panel in the default 1000×660 window: the chat button stays one line, and the way to
  // end the session stays in view at the top and at the bottom of the scrolled page.
  const lines = Array.from({ length: 40 }, (_, i) => ({ ben: i % 2 === 0, m: `satır ${i} ` + 'uzun bir sohbet satırı '.repeat(3) }));
  const files = Array.from({ length: 30 }, (_, i) => `gelen-dosya-${i}-adi-oldukca-uzun-bir-belge.pdf`);
  await setStatus(page, { ...CONNECTED, sohbet: lines, dosyalar: files });
  await until(page, () => document.querySelectorAll('#sohbetListesi li').length === 40);
  const layout = [];
  for (const where of ['top', 'bottom']) {
    layout.push(await page.evaluate((w) => {
      const pane = document.querySelector('.icerik');
      pane.scrollTop = w === 'top' ? 0 : pane.scrollHeight;
      const box = (id) => { const r = document.getElementById(id).getBoundingClientRect(); return { top: r.top, bottom: r.bottom, height: r.height }; };
      const inView = (b) => b.top >= 0 && b.bottom <= window.innerHeight;
      const send = document.querySelector('#sohbetFormu button').getBoundingClientRect();
      const end = box('baglantiyiKes');
      const unknown = box('tanimiyorum');
      return { where: w, scrolls: pane.scrollHeight > pane.clientHeight, endInView: inView(end), unknownInView: inView(unknown),
        sendHeight: send.height, endHeight: end.height, hit: document.elementFromPoint(10 + document.getElementById('baglantiyiKes').getBoundingClientRect().left, end.top + end.height / 2)?.id };
    }, where));
  }
  await page.evaluate(() => { document.querySelector('.icerik').scrollTop = 0; });
  await page.screenshot({ path: path.join(build, 'test-artefacts/e2e/ana-pencere-dolu-panel.png') });
  check('a full connected panel in 1000×660: "Gönder" on one line, "Bağlantıyı kes" and "Bu kişiyi tanımıyorum" in view and clickable',
    layout.every((l) => l.scrolls && l.endInView && l.unknownInView && Math.abs(l.sendHeight - l.endHeight) < 2 && l.hit === 'baglantiyiKes'),
    layout);

  // A draft typed in one session is gone when the next one connects.
  await page.fill('#sohbetGirdi', 'yarım kalan taslak');
  await setStatus(page, { asama: 'bitti', ileti: 'Bağlantı kesildi.' });
  await until(page, () => document.getElementById('bagliPanel').hidden);
  await setStatus(page, { ...CONNECTED, sohbet: [] });
  await until(page, () => !document.getElementById('bagliPanel').hidden);
  const draft = await page.evaluate(() => [document.getElementById('sohbetGirdi').value, document.getElementById('sohbetHata').hidden]);
  check('a chat draft and its error do not outlive their session', draft[0] === '' && draft[1] === true, draft);

  // A command the bridge refuses: its text beside the button, and the button usable again.
  await page.click('#dosyaGonder');
  check('"Karşıya dosya gönder" shows the command\'s text and does not hang', await until(page, (t) =>
    document.getElementById('gonderimDurumu').textContent === t && !document.getElementById('dosyaGonder').disabled, REFUSAL));

  await page.click('#tanimiyorum');
  check('"Bu kişiyi tanımıyorum" ends with tanimiyorum true', await until(page, () =>
    window.__sinama.cagrilar.some((c) => c[0] === 'destek_bitir' && c[1].tanimiyorum === true)));
  await page.context().close();
}

async function approvalAndUnattended(browser) {
  const page = await openPage(browser, { storage: { 'bz-oto-destek': '0' } });
  await setStatus(page, { ...CONNECTED, asama: 'onay', sohbet: [], dosyalar: [], kayit: false });
  check('the approval card shows with its countdown', await until(page, () =>
    !document.getElementById('onayKarti').hidden &&
    document.getElementById('onaySayac').textContent === '30 sn içinde yanıt verilmezse reddedilir'));
  check('the name and e-mail are text', await text(page, 'onayAd') === INJ && await text(page, 'onayEposta') === '(ayse@ornek.test)');
  await pollsPass(page, 2);
  const windowCalls = (await page.evaluate(() => window.__sinama.cagrilar.filter((c) => c[0].startsWith('plugin:window|'))))
    .map((c) => c[0] + ' ' + c[1].label);
  check('the main window is brought forward once', JSON.stringify(windowCalls) === JSON.stringify(
    ['plugin:window|unminimize main', 'plugin:window|show main', 'plugin:window|set_focus main']), windowCalls);
  check('the request is notified once', (await notified(page, 'Bağlantı isteği')).length === 1);
  await page.click('#onayVer');
  check('"İzin ver" answers true and hides the card', await until(page, () =>
    document.getElementById('onayKarti').hidden &&
    window.__sinama.cagrilar.some((c) => c[0] === 'destek_onay' && c[1].izin === true)));

  // An unattended session: no ID, password or end button, and "Uzak destek" comes forward.
  await setStatus(page, { asama: 'bitti', ileti: '' });
  check('the session ends', await until(page, () => !document.getElementById('destekBosta').hidden));
  await page.click('.bolum-dugme[data-bolum=ekibim]');
  await setStatus(page, { ...CONNECTED, katilimsiz: true, sohbet: [] });
  check('an unattended session brings "Uzak destek" forward', await until(page, () => !document.getElementById('bolum-destek').hidden));
  check('without ID, password, end button or permission boxes', !await visible(page, 'kimlikParola') &&
    !await visible(page, 'destekBitir') && !await visible(page, 'izinler') && !await visible(page, 'gezginIzinli'));
  check('the heading names the computer list', await text(page, 'bagliBaslik') === 'Bilgisayarınıza bağlı (Bilgisayarlarım):');
  await page.context().close();
}

// The invitation note sits above the approval card. A poll that sees "baglaniyor" hides it, and the
// next one, in "onay", shows the note and the card again: the card's buttons must end in the small
// window's view, whatever order the two are drawn in.
async function approvalCardBelowTheNote(browser) {
  const page = await openPage(browser, { storage: { 'bz-oto-destek': '0' } });
  const invited = { ...CONNECTED, sohbet: [], dosyalar: [], kayit: false, davet_ad: INJ,
    davet_eposta: 'ayse@ornek.test' };
  await setStatus(page, { ...invited, asama: 'bekliyor' });
  check('the invitation note shows while the session waits', await until(page, () =>
    !document.getElementById('davetNotu').hidden));
  await setStatus(page, { ...invited, asama: 'baglaniyor' });
  check('the note hides while the technician connects', await until(page, () =>
    document.getElementById('davetNotu').hidden));
  await setStatus(page, { ...invited, asama: 'onay' });
  check('the note and the card show again', await until(page, () =>
    !document.getElementById('davetNotu').hidden && !document.getElementById('onayKarti').hidden));
  const inView = await until(page, () => {
    const give = document.getElementById('onayVer').getBoundingClientRect();
    const refuse = document.getElementById('onayReddet').getBoundingClientRect();
    return give.top >= 0 && refuse.bottom <= innerHeight;
  }, null, 5000);
  check('the card\'s buttons are in the small window\'s view', inView, await page.evaluate(() =>
    [document.getElementById('onayReddet').getBoundingClientRect().bottom, innerHeight]));
  await page.context().close();
}

async function invitationWithAutomaticIdOff(browser) {
  const page = await openPage(browser, { storage: { 'bz-oto-destek': '0' } });
  await page.evaluate(() => { window.__sinama.yanitlar.davet_var = true; });
  check('a waiting invitation starts a session asking for approval', await until(page, () =>
    window.__sinama.cagrilar.some((c) => c[0] === 'destek_al')));
  check('six more polls pass while the invitation still waits', await pollsPass(page, 6));
  const starts = await calls(page, 'destek_al');
  check('only once within 15 s, with onay and uzun true',
    JSON.stringify(starts) === JSON.stringify([{ onay: true, uzun: true }]), starts);
  check('the idle card offers the start button', await visible(page, 'destekBaslat'));
  await page.context().close();
}

async function withoutBridge(browser) {
  const page = await openPage(browser, { bridge: false });
  check('without the bridge the settings are hidden', !await visible(page, 'ayarlar'));
  await page.click('#destekBaslat');
  check('and every action says to use the application', await until(page, () =>
    document.getElementById('destekHata').textContent === 'Bu işlem için Brisundal Duzu uygulamasını kullanın.'));
  await page.context().close();
}

// A routed stand-in of the API for the technician's side: one account, connections, an
// invitation whose state the test moves on, and a record of every call.
function technicianApi() {
  const log = [];
  const state = { invitation: { durum: 'bekliyor', kalan_sn: 1790 }, connections: 0 };
  const handler = (route, yol) => {
    const request = route.request();
    const body = request.postData() ? JSON.parse(request.postData()) : null;
    const auth = request.headers().authorization || '';
    log.push({ yol, yontem: request.method(), govde: body, auth });
    const reply = (status, json) => route.fulfill({ status, contentType: 'application/json', body: JSON.stringify(json) });
    if (auth !== 'Bearer jeton-1' || state.tokenEnded) return reply(401, { hata: 'Oturumunuz kapandı.' });
    if (yol === '/ben') return reply(200, { ad: 'Ayşe', eposta: 'ayse@ornek.test' });
    if (yol === '/gecmis') return reply(200, { gecmis: state.history || [] });
    if (yol === '/oturum/baglan') {
      state.connections += 1;
      return reply(200, { baglanti_anahtari: `anahtar-${state.connections}`, ice: [{ urls: 'stun:127.0.0.1' }], kimlik: body.kimlik });
    }
    if (yol === '/davet/olustur') return reply(200, { kod: 'DAVETKODU1234567', adres: 'https://127.0.0.1/indir/BrisundalZuza_Davet_DAVETKODU1234567' });
    if (yol === '/davet/durum') return reply(200, state.invitation);
    if (yol === '/davet/iptal') return reply(200, {});
    return reply(404, { hata: 'Bilinmeyen adres.' });
  };
  return { handler, log, state };
}

async function technicianSide(browser) {
  const api = technicianApi();
  const page = await openPage(browser, {
    api: api.handler,
    storage: { 'bz-oto-destek': '0', 'bz-anahtar': 'jeton-1', 'bz-api': 'http://evil.sinama:8080' },
  });
  // "/ben" is answered only on the build's base: a stored "bz-api" elsewhere is ignored.
  check('the stored token signs in through "/ben" on the build\'s API base', await until(page, () =>
    document.getElementById('hesapAd').textContent === 'Ayşe'));

  // Two connections in a row: two handles, two hand-overs, two uzak_ac calls.
  for (const id of ['123456789', '987654321']) {
    await page.fill('#uzakKimlik', id);
    await page.fill('#uzakParola', 'ab12cd');
    await page.click('#baglanDugme');
    await until(page, (n) => window.__sinama.cagrilar.filter((c) => c[0] === 'uzak_ac').length === n, id === '123456789' ? 1 : 2);
  }
  const opened = await page.evaluate(() => window.__sinama.cagrilar.filter((c) => c[0] === 'uzak_ac').map((c) => ({
    ...c[1], kayit: JSON.parse(localStorage.getItem('bz-uzak-' + c[1].o)),
  })));
  check('two connections make two different 32-digit handles and two tabs', opened.length === 2 &&
    opened.every((o) => /^[0-9a-f]{32}$/.test(o.o)) && opened[0].o !== opened[1].o, opened);
  check('each hand-over holds the ID, the connection key, the ICE servers and the time', opened.length === 2 &&
    opened[0].baslik === 'Kimlik 123 456 789' && opened[1].baslik === 'Kimlik 987 654 321' &&
    opened[0].kayit?.kimlik === '123456789' && opened[0].kayit?.anahtar === 'anahtar-1' &&
    opened[1].kayit?.anahtar === 'anahtar-2' && JSON.stringify(opened[0].kayit?.ice) === '[{"urls":"stun:127.0.0.1"}]' &&
    Math.abs(opened[0].kayit?.zaman - Date.now()) < 60000, opened);
  check('the password is cleared after connecting', await page.evaluate(() => document.getElementById('uzakParola').value) === '');
  const signed = api.log.filter((c) => c.yol === '/oturum/baglan');
  check('the connections are signed posts with the ID and password', signed.length === 2 &&
    signed.every((c) => c.yontem === 'POST' && c.auth === 'Bearer jeton-1') &&
    JSON.stringify(signed[0].govde) === '{"kimlik":"123456789","parola":"ab12cd"}', signed);
  const historyBefore = api.log.filter((c) => c.yol === '/gecmis').length;
  check('the history is read again after a connection', Boolean(await nodeUntil(() =>
    api.log.filter((c) => c.yol === '/gecmis').length > historyBefore, 10000)));

  // A live row follows its connection to the end without anyone touching the page.
  const row = (durum) => [{ no: 7, kimlik: '123456789', durum, zaman: Date.now() / 1000 }];
  const rowState = () => page.evaluate(() => {
    const e = document.querySelector('#gecmisListesi .gecmis-durum');
    return e ? e.textContent : null;
  });
  const ends = [['ev-kapatti', 'Karşı taraf kapattı'], ['sure-doldu', 'Süre doldu']];
  const followed = [];
  for (const [durum, label] of ends) {
    api.state.history = row('bagli');
    await page.fill('#uzakKimlik', '123456789');
    await page.fill('#uzakParola', 'ab12cd');
    await page.click('#baglanDugme');
    const live = await nodeUntil(async () => (await rowState()) === 'Bağlı', 10000);
    api.state.history = row(durum);
    followed.push(live && await nodeUntil(async () => (await rowState()) === label, 15000) ? label : await rowState());
  }
  const settled = api.log.filter((c) => c.yol === '/gecmis').length;
  await page.waitForTimeout(7000);
  check('"Son bağlantılar" does not keep "Bağlı" on a row that ended or timed out; an ended list is not read again',
    followed.join() === ends.map((e) => e[1]).join() &&
    api.log.filter((c) => c.yol === '/gecmis').length === settled, followed);
  api.state.history = [];

  // The invitation: its address, the share link, the wait, the ready state, connecting with it,
  // and its expiry, which stops the polls.
  await page.click('#davetOlustur');
  check('the invitation shows its address', await until(page, () =>
    document.getElementById('davetAdres').value === 'https://127.0.0.1/indir/BrisundalZuza_Davet_DAVETKODU1234567'));
  const share = await page.evaluate(() => document.getElementById('davetPaylas').href);
  check('the share link carries the text and the address', share === 'https://wa.me/?text=' + encodeURIComponent(
    'Size uzaktan destek verebilmem için bu bağlantıyı bilgisayarınızda açın: https://127.0.0.1/indir/BrisundalZuza_Davet_DAVETKODU1234567'), share);
  check('the wait shows the minutes left', await until(page, () =>
    document.getElementById('davetDurum').textContent === 'Karşı tarafın bağlantıyı açıp programı çalıştırması bekleniyor… (30 dk geçerli)', null, 15000));
  api.state.invitation = { durum: 'bekliyor', kalan_sn: 1700, kimlik: '555666777' };
  check('a ready computer shows its ID and "Bağlan"', await until(page, () =>
    document.getElementById('davetDurum').textContent === '✓ Karşı taraf hazır (kimlik 555 666 777). "Bağlan"a basın.' &&
    !document.getElementById('davetBaglan').hidden, null, 15000));
  await page.click('#davetBaglan');
  check('"Bağlan" connects with the invitation and opens a tab', await until(page, () =>
    window.__sinama.cagrilar.some((c) => c[0] === 'uzak_ac' && c[1].baslik === 'Kimlik 555 666 777')) &&
    JSON.stringify(api.log.filter((c) => c.yol === '/oturum/baglan').pop().govde) === '{"kimlik":"555666777","davet":"DAVETKODU1234567"}');
  api.state.invitation = { durum: 'gecersiz' };
  check('an expired invitation ends with its text', await until(page, () =>
    document.getElementById('davetHataMetni').textContent === 'Davetin süresi doldu. Yeni bir davet oluşturun.' &&
    !document.getElementById('davetOlustur').hidden, null, 15000));
  const polls = api.log.filter((c) => c.yol === '/davet/durum').length;
  await pollsPass(page, 6);
  check('and stops polling', api.log.filter((c) => c.yol === '/davet/durum').length === polls);

  // A 401 on a signed call signs the page out.
  api.state.tokenEnded = true;
  await page.reload();
  check('a refused token signs the page out', await until(page, () =>
    !document.getElementById('hesapYok').hidden && localStorage.getItem('bz-anahtar') === null));
  await page.context().close();
}

// Nothing of the page lies over the connected panel's own controls: at several panel heights and
// window sizes, each control brought into view (at the top, middle and bottom of what scrolls)
// is the topmost element at its centre, as a click there would find it. The way to end the
// session stays reachable without covering the chat field or the permission boxes.
async function nothingCoversThePanel(browser) {
  const page = await openPage(browser, { storage: { 'bz-oto-destek': '0' } });
  const line = (i) => ({ ben: i % 2 === 1, m: `satır ${i} ` + 'bir sohbet satırı '.repeat(2) });
  const quiet = { gezgin_izinli: false, gezgin_son: '', kayit: false, mikrofon: false, dosyalar: [] };
  const panels = [
    ['no chat yet', { ...CONNECTED, ...quiet, sohbet: [] }],
    ['two chat lines', { ...CONNECTED, ...quiet, sohbet: [line(0), line(1)] }],
    ['the file-access question open', { ...CONNECTED, ...quiet, sohbet: [line(0)], gezgin_soru: true }],
    ['everything at once', { ...CONNECTED, cizim: true, gezgin_soru: true, gonderim: 'rapor.pdf gönderiliyor… %40',
      sohbet: Array.from({ length: 30 }, (_, i) => line(i)),
      dosyalar: Array.from({ length: 12 }, (_, i) => `gelen-dosya-${i}.pdf`) }],
    ['unattended, two chat lines', { ...CONNECTED, ...quiet, katilimsiz: true, sohbet: [line(0), line(1)] }],
  ];
  const sizes = [[1000, 660], [900, 560], [760, 480], [640, 400]];
  const covered = [];
  let measured = 0;
  for (const [width, height] of sizes) {
    await page.setViewportSize({ width, height });
    for (const [name, status] of panels) {
      await setStatus(page, { asama: 'bitti', ileti: 'Bağlantı kesildi.' });
      await until(page, () => document.getElementById('bagliPanel').hidden);
      await setStatus(page, status);
      await until(page, (n) => !document.getElementById('bagliPanel').hidden &&
        document.querySelectorAll('#sohbetListesi li').length === n, status.sohbet.length);
      const found = await page.evaluate(() => {
        const shown = (e) => e.getClientRects().length > 0 && e.closest('[hidden]') === null;
        const controls = [...document.querySelectorAll('#bagliPanel :is(button, input, a[href], select, textarea)')].filter(shown);
        const name = (e) => e ? (e.id || e.className || e.tagName) + ' "' + (e.textContent || e.value || '').trim().slice(0, 30) + '"' : 'nothing';
        const bad = [];
        for (const block of ['start', 'center', 'end']) {
          for (const e of controls) {
            e.scrollIntoView({ block, inline: 'nearest' });
            const r = e.getBoundingClientRect();
            const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
            if (top !== e && !e.contains(top)) bad.push(`${name(e)} under ${name(top)} (${block})`);
          }
        }
        return { count: controls.length, bad };
      });
      measured += found.count;
      if (found.bad.length) covered.push(`${width}×${height}, ${name}: ${found.bad.join('; ')}`);
      if (width === 1000 && name === 'two chat lines') {
        await page.evaluate(() => { document.getElementById('sohbetGirdi').scrollIntoView({ block: 'end' }); });
        const shot = path.join(build, 'test-artefacts/e2e/ana-pencere-sohbet-alani.png');
        fs.mkdirSync(path.dirname(shot), { recursive: true });
        await page.screenshot({ path: shot });
      }
      if (width === 640 && name === 'everything at once') {
        await page.evaluate(() => { document.getElementById('izinGiris').scrollIntoView({ block: 'end' }); });
        await page.screenshot({ path: path.join(build, 'test-artefacts/e2e/ana-pencere-dar-izinler.png') });
      }
    }
  }
  check('every control of the connected panel is the topmost element at its centre, at every panel height and window size',
    measured > 0 && covered.length === 0, covered.length ? covered : measured);
  await page.context().close();
}

// A connection that never formed (the host gave up after its connect limit): the end text stays
// on the card after the automatic ID has made a new password, the person is notified once, the
// status bar does not blame the internet, and the text goes when the next person asks.
async function connectionThatNeverFormed(browser) {
  const page = await openPage(browser);
  const never = 'Bağlantı kurulamadı. İki tarafın da internet bağlantısını kontrol edin.';
  await setStatus(page, { ...CONNECTED, asama: 'baglaniyor', baglanan_ad: 'Ayşe', sohbet: [], dosyalar: [] });
  await until(page, () => document.getElementById('bagliBaslik').textContent === 'Bağlanıyor:');
  await setStatus(page, { asama: 'bitti', ileti: never });
  await until(page, () => !document.getElementById('destekBosta').hidden);
  await pollsPass(page, 2);
  await setStatus(page, { asama: 'hazirlaniyor' });
  await pollsPass(page, 2);
  await setStatus(page, { ...CONNECTED, asama: 'bekliyor', kimlik: '987654321', sohbet: [], dosyalar: [] });
  await until(page, () => document.getElementById('kimlikGoster').textContent === '987 654 321');
  await pollsPass(page, 3);
  const card = await page.evaluate(() => ({
    line: document.getElementById('destekHata').hidden ? null : document.getElementById('destekHata').textContent,
    bar: document.getElementById('durumMetni').textContent,
  }));
  check('a connection that never formed stays named on the card after the new password, and the status bar does not blame the internet',
    card.line === never && card.bar === 'Bağlantıya hazır (uçtan uca şifreli bağlantı)', card);
  const told = (await notified(page, 'Bağlantı kurulamadı')).map((n) => n.metin);
  check('the person is notified once', told.length === 1 && told[0].startsWith('Ayşe ile bağlantı kurulamadı.'), told);
  await page.screenshot({ path: path.join(build, 'test-artefacts/e2e/ana-pencere-kurulamadi.png') });
  await setStatus(page, { ...CONNECTED, asama: 'onay', kimlik: '987654321', sohbet: [], dosyalar: [] });
  check('the text goes when the next person asks', await until(page, () => document.getElementById('destekHata').hidden));
  await page.context().close();
}

// Everything the connected panel can show at once — the recording, microphone and drawing notes,
// the file-access question or access open, received files, a file being sent, a chat line that
// could not be sent, ten chat lines — at every size the main window can take, from its smallest
// page (760×541 below its menu bar) to its default and beyond, two cards side by side or one
// above the other: every control of the panel is inside the window and the topmost element at its
// centre with the page as the panel left it, nobody scrolling; the chat history is what shrinks,
// and it still shows its newest line.
async function everythingFitsUnscrolled(browser) {
  const page = await openPage(browser, { storage: { 'bz-oto-destek': '0' } });
  const line = (i) => ({ ben: i % 2 === 1, m: `satır ${i} bir sohbet satırı` });
  const all = { ...CONNECTED, baglanan_ad: 'Deniz Teknisyen', gezgin_son: '', kayit: true, mikrofon: true, cizim: true,
    gonderim: 'rapor.pdf gönderiliyor… %40', sohbet: Array.from({ length: 10 }, (_, i) => line(i)),
    dosyalar: ['rapor.pdf', 'fatura-2026.xlsx', 'ekran-goruntusu-uzun-bir-ad.png'] };
  const panels = [
    ['the question', { ...all, gezgin_soru: true, gezgin_izinli: false }],
    ['access open', { ...all, gezgin_soru: false, gezgin_izinli: true, gezgin_son: '/home/ayse/Masaüstü klasörüne bakıyor' }],
  ];
  const sizes = [[760, 541], [840, 541], [900, 560], [1000, 541], [1000, 641], [1280, 800]];
  const covered = [];
  let measured = 0;
  for (const [width, height] of sizes) {
    await page.setViewportSize({ width, height });
    for (const [name, status] of panels) {
      await setStatus(page, { asama: 'bitti', ileti: 'Bağlantı kesildi.' });
      await until(page, () => document.getElementById('bagliPanel').hidden);
      await setStatus(page, status);
      await until(page, () => document.querySelectorAll('#sohbetListesi li').length === 10 &&
        document.getElementById('gonderimDurumu').textContent !== '');
      await page.evaluate(() => { const e = document.getElementById('sohbetHata'); e.textContent = 'İleti gönderilemedi (bağlantı yok).'; e.hidden = false; });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const found = await page.evaluate(() => {
        const shown = (e) => e.getClientRects().length > 0 && e.closest('[hidden]') === null;
        const controls = [...document.querySelectorAll('#bagliPanel :is(button, input)')].filter(shown);
        const name = (e) => e ? (e.id || e.className || e.tagName) : 'nothing';
        const bad = [];
        for (const e of controls) {
          const r = e.getBoundingClientRect();
          const inside = r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
          const top = inside ? document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) : null;
          if (!inside) bad.push(`${name(e)} outside the window`);
          else if (top !== e && !e.contains(top)) bad.push(`${name(e)} under ${name(top)}`);
        }
        // The history follows its newest line whatever appeared below it meanwhile.
        const newest = [...document.querySelectorAll('#sohbetListesi li')].pop().getBoundingClientRect();
        const atNewest = document.elementFromPoint(newest.left + newest.width / 2, newest.top + newest.height / 2);
        if (!atNewest || atNewest.closest('li') !== document.querySelector('#sohbetListesi li:last-child')) {
          bad.push(`the newest chat line under ${name(atNewest)}`);
        }
        return { count: controls.length, bad };
      });
      measured += found.count;
      if (found.bad.length || found.count < 9) covered.push(`${width}×${height}, ${name}: ${found.bad.join('; ')} (${found.count} controls)`);
      if (width === 760 && name === 'the question') await page.screenshot({ path: path.join(build, 'test-artefacts/e2e/ana-pencere-hepsi-760x541.png') });
    }
  }
  check('with everything the connected panel can show, every control is inside the window and in front, unscrolled, at every window size',
    measured > 0 && covered.length === 0, covered.length ? covered : measured);
  await page.context().close();
}

async function main() {
  const browser = await h.launchBrowser();
  await nothingCoversThePanel(browser);
  await everythingFitsUnscrolled(browser);
  await connectedPanel(browser);
  await connectionThatNeverFormed(browser);
  await approvalAndUnattended(browser);
  await approvalCardBelowTheNote(browser);
  await invitationWithAutomaticIdOff(browser);
  await withoutBridge(browser);
  await technicianSide(browser);
}

await main().catch((e) => check('scenario ran without an exception', false, String(e.stack || e)));
await h.finish([]);
