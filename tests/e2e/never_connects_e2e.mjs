// End to end in browser mode: a technician whose network offers no path to the host. The
// remote-view page, served by the local support server at "/uzak", gathers no candidate at all
// (its peer connections may use only a relay, and no relay is handed out), so the real host
// (bz-host-peer with the program's routes) answers and then waits in vain. What both sides must
// say: while the connection is being made the page shows the host's real limit, not the approval
// question's; the wait ends within that limit; the host closes the session as one that never
// formed, and the page, the outcome report and the host's own end text name it so.
//
//   node never_connects_e2e.mjs --build DIR
//
// Prints one PASS/FAIL line per check and "N passed, N failed"; exits 1 on a failure. Saves
// DIR/test-artefacts/uzak-kurulamadi.png, the page at the end.
import path from 'node:path';
import {
  startScript, artefactDir, browserContext, browserHandoff, hostReaches, startHost, startSupportServer,
  startTestWindow, until, BROWSER_ORIGIN,
} from './e2e_lib.mjs';
import { API } from '../../tools/technician/shared.mjs';

const { build, h, check } = startScript();

// Mirrors the host's limit for one connection attempt after its answer.
const HOST_CONNECT_LIMIT_S = 45;
const CONNECTING = `Karşı bilgisayarla bağlantı kuruluyor (en çok ${HOST_CONNECT_LIMIT_S} sn)…`;
const NEVER = 'Bağlantı kurulamadı: iki bilgisayar arasında ağ yolu bulunamadı. İki tarafın da internet bağlantısını kontrol edin.';
const HOST_NEVER = 'Bağlantı kurulamadı. İki tarafın da internet bağlantısını kontrol edin.';

// Every peer connection of the page may use only a relay; none is handed out, so the page has
// no candidate and no path to the host.
function noRoute() {
  const Native = window.RTCPeerConnection;
  window.RTCPeerConnection = class extends Native {
    constructor(config) { super({ ...(config || {}), iceTransportPolicy: 'relay' }); }
  };
}

async function main() {
  if (!check('support server answers', await startSupportServer(h, build))) return;
  const xFile = path.join(h.work, 'x-olaylar.jsonl');
  const ready = await startTestWindow(h, build, xFile);
  if (!check('the test window is up on the host\'s display', Boolean(ready), ready)) return;
  const { dir: hostDir, waiting } = await startHost(h, build);
  if (!check('host session waits with an ID', waiting)) return;
  const handoff = await browserHandoff(waiting);
  if (!check('the server hands out a connection key', handoff)) return;

  const context = await browserContext(h, build, { viewport: { width: 1200, height: 700 } });
  await context.addInitScript(noRoute);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  // The page's own record of what it showed, with the moment, from its first load on.
  await context.addInitScript(() => {
    window.__gorulen = [];
    const kaydet = () => {
      const durum = document.getElementById('durum');
      const perde = document.getElementById('perde');
      const metin = document.getElementById('perdeMetni');
      if (!durum || !perde || !metin) return;
      const son = window.__gorulen[window.__gorulen.length - 1];
      const simdi = { t: performance.now(), durum: durum.textContent, perde: perde.hidden ? '' : metin.textContent };
      if (!son || son.durum !== simdi.durum || son.perde !== simdi.perde) window.__gorulen.push(simdi);
    };
    new MutationObserver(kaydet).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  });
  await page.goto(BROWSER_ORIGIN + '/uzak');
  await page.evaluate(([k, v]) => localStorage.setItem(k, v), ['bz-uzak-' + handoff.handle, JSON.stringify(handoff.handoff)]);
  await page.goto(BROWSER_ORIGIN + '/uzak?o=' + handoff.handle);

  const seen = () => page.evaluate(() => window.__gorulen);
  // The status reads "Bağlanıyor…" twice: before the offer goes out, and once the host's answer
  // has been applied (after the wait for the person's approval).
  const afterOffer = (list) => list.slice(list.findIndex((s) => s.durum === 'Karşı tarafın onayı bekleniyor…') + 1);
  const answered = await until(async () => {
    const list = await seen();
    if (!list.some((s) => s.durum === 'Karşı tarafın onayı bekleniyor…')) return null;
    return afterOffer(list).find((s) => s.durum === 'Bağlanıyor…') || null;
  }, 40000, 200);
  check('once the host has answered, the curtain shows the host\'s own limit, not the approval\'s 30 s',
    answered && answered.perde === CONNECTING, answered);

  const ended = await until(async () => (await seen()).find((s) => s.durum === 'Bağlantı bitti') || null, 120000, 250);
  check('the page ends naming a connection that never formed', ended && ended.perde === NEVER, ended);
  const waited = ended && answered ? (ended.t - answered.t) / 1000 : null;
  // The host counts its limit from before the page saw the answer; a few seconds of signalling
  // (the close, the long-poll's answer) come on top.
  check(`the wait ended within the limit shown (${HOST_CONNECT_LIMIT_S} s) and its signalling`,
    waited !== null && waited <= HOST_CONNECT_LIMIT_S + 10, { waited_s: waited && Number(waited.toFixed(1)) });
  const shown = (await seen()).filter((s) => s.perde.includes('(en çok 30 sn)'));
  const lastApprovalText = shown.length ? shown[shown.length - 1].t : null;
  check('"(en çok 30 sn)" left the screen when the host answered',
    answered && (lastApprovalText === null || lastApprovalText < answered.t), { lastApprovalText, answered: answered && answered.t });
  await page.screenshot({ path: path.join(artefactDir(build), 'uzak-kurulamadi.png') });

  const host = await hostReaches(hostDir, 'bitti', 20000);
  check('the host ends with its own text for a connection that never formed',
    host && host.durum.ileti === HOST_NEVER, host && host.durum.ileti);

  const log = (await fetch(API + '/sinama/gunluk').then((r) => r.json())).istekler;
  const closes = log.filter((r) => r.yol === '/oturum/kapat');
  check('the host closes the session on the server as one that never formed',
    closes.length >= 1 && closes[0].govde.kurulamadi === true && closes[0].govde.tanimiyorum === false, closes.map((r) => r.govde));
  const results = log.filter((r) => r.yol.endsWith('/oturum/sonuc')).map((r) => r.govde.sonuc);
  check('the page reports the outcome "kurulamadi" once', results.length === 1 && results[0] === 'kurulamadi', results);
  check('no script errors on the page', errors.length === 0, errors);
}

await h.run(main, []);
