// End to end inside the windowed application: the technician's tabbed remote-view window with
// one tab per connection to real hosts (bz-host-peer, the program's host session with its real
// capture and WebRTC answerer; they ask no approval). Three connections make three tabs in one
// window; a hidden tab keeps receiving frames; closing the middle tab ends that connection and
// the next connection is numbered on (s1, s3, s4); closing the last tab closes the window.
//
//   node app_tabs_e2e.mjs --build DIR      (inside run_e2e.sh --dbus --lan)
import fs from 'node:fs';
import path from 'node:path';

import {
  connectTo, framesRise, registerAccount, shown, signIn, startApp, startDbusStandins, tabDocument,
  tabNumbers,
} from './app_lib.mjs';
import { startScript, hostReaches, hostState, startSupportServer, until } from './e2e_lib.mjs';
import { API } from '../../tools/technician/shared.mjs';

const { build, h, check } = startScript();

let hosts = [];

const ACCOUNT = { eposta: 'mert@ornek.test', ad: 'Mert Teknisyen', parola: 'sekmeler123' };

// A host waiting for a technician: its folder, process and ID/password.
async function startHost(n) {
  const dir = path.join(h.work, `ev${n}`);
  fs.mkdirSync(dir);
  const child = h.start(`ev${n}`, path.join(build, 'tools/bz-host-peer/bz-host-peer'), ['--state-dir', dir]);
  const state = await hostReaches(dir, 'bekliyor', 30000);
  return state && { dir, child, kimlik: state.durum.kimlik, parola: state.durum.parola };
}

const grouped = (kimlik) => kimlik.replace(/^(\d{3})(\d{3})(\d{3})$/, '$1 $2 $3');

// What a host that has not ended shows (its stage, end text and newest connection log lines),
// and how many disconnects the server heard from the technician's pages.
async function hostsNotEnded(ended) {
  const log = await fetch(API + '/sinama/gunluk').then((r) => r.json()).catch(() => ({ istekler: [] }));
  const closes = log.istekler.filter((r) => r.yol === '/oturum/kapat' && !('tanimiyorum' in r.govde) &&
    !('reddet' in r.govde)).length;
  return {
    technicianCloses: closes,
    hosts: hosts.flatMap((x, i) => {
      if (ended[i]) return [];
      const { asama, ileti, baglanti_gunlugu: lines } = hostState(x.dir).durum;
      return [{ ev: i + 1, asama, ileti, log: (lines || []).slice(-4) }];
    }),
  };
}

async function connectedTab(view, sekme) {
  return view.waitFor(`(${tabDocument(sekme)})?.getElementById('durum')?.textContent === 'Bağlı'`, 30000);
}

async function main() {
  if (!check('D-Bus stand-ins are on the bus', await startDbusStandins(h, build))) return;
  if (!check('support server answers', await startSupportServer(h, build))) return;
  if (!check('the technician has an account', await registerAccount(ACCOUNT))) return;

  const app = startApp(h, build, 'teknisyen', 9301);
  hosts = await Promise.all([1, 2, 3, 4].map(startHost));
  if (!check('four hosts wait for a technician', hosts.every(Boolean))) return;
  const main = await app.page('/index.html', 60000);
  if (!check('the main window shows its page', main)) return;
  check('the technician signs in', (await signIn(main, ACCOUNT)) === ACCOUNT.ad);

  // Three connections, three tabs in one window.
  let view = null;
  for (const [i, sekme] of ['s1', 's2', 's3'].entries()) {
    await connectTo(main, hosts[i].kimlik, hosts[i].parola);
    view = view || await app.page('/sekmeler.html', 20000);
    if (!check(`connection ${i + 1} is tab ${sekme} and connects`, view && await connectedTab(view, sekme))) return;
  }
  check('the window holds the tabs s1, s2, s3', JSON.stringify(await tabNumbers(view)) === '["s1","s2","s3"]',
    await tabNumbers(view));
  check('one remote-view window holds them all',
    (await app.targets((u) => u.endsWith('/sekmeler.html'))).length === 1);
  const strip = await view.evaluate(`[...document.querySelectorAll('#serit .sekme')].filter((e) => e.getClientRects().length).length`);
  check('the strip shows three tabs', strip === 3, strip);
  const title = await view.evaluate('document.title');
  check('the title is the active tab\'s followed by " (+2)"', title === `Kimlik ${grouped(hosts[2].kimlik)} (+2)`, title);

  // The first tab is hidden behind the third and keeps streaming.
  const hidden = await view.evaluate(`getComputedStyle(document.querySelectorAll('iframe')[0]).visibility === 'hidden'`);
  const [before, after] = await framesRise(view, 's1', 10, 15000);
  check('a hidden tab keeps receiving frames', hidden && after !== null, { hidden, before, after });

  // Closing the middle tab ends its connection; the next tab is s4.
  await view.click(`document.querySelectorAll('#serit .sekme')[1].querySelector('.kapat')`);
  check('closing the middle tab leaves s1 and s3',
    await until(async () => JSON.stringify(await tabNumbers(view)) === '["s1","s3"]', 10000));
  const middleEnded = Boolean(await hostReaches(hosts[1].dir, 'bitti', 20000));
  check('the middle tab\'s host sees its session end', middleEnded,
    middleEnded ? undefined : await hostsNotEnded([true, false, true, true]));
  check('the other hosts stay connected',
    (await hostReaches(hosts[0].dir, 'bagli', 1000)) && (await hostReaches(hosts[2].dir, 'bagli', 1000)));
  await connectTo(main, hosts[3].kimlik, hosts[3].parola);
  check('another connection becomes tab s4 and connects', await connectedTab(view, 's4'));
  check('the window holds s1, s3, s4', JSON.stringify(await tabNumbers(view)) === '["s1","s3","s4"]',
    await tabNumbers(view));

  // Closing every tab: the last one closes the window.
  for (const left of ['["s3","s4"]', '["s4"]']) {
    await view.click(`document.querySelector('#serit .sekme .kapat')`);
    check(`closing the first tab leaves ${left}`,
      await until(async () => JSON.stringify(await tabNumbers(view)) === left, 10000));
  }
  check('with one tab left the strip is hidden', await view.evaluate("document.getElementById('serit').hidden"));
  await view.click(shown('#kes', tabDocument('s4')));
  check('closing the last tab closes the window', await until(async () =>
    (await app.targets((u) => u.endsWith('/sekmeler.html'))).length === 0, 15000));
  const ended = (await Promise.all(hosts.map((x) => hostReaches(x.dir, 'bitti', 20000)))).map(Boolean);
  check('every host saw its session end', ended.every(Boolean),
    ended.every(Boolean) ? undefined : await hostsNotEnded(ended));
  check('the application goes on with its main window', app.running() &&
    (await app.targets((u) => u.endsWith('/index.html'))).length === 1);
}

await main().catch((e) => check('scenario ran without an exception', false, String(e.stack || e)));
await h.finish(['teknisyen/uygulama', 'support-server', 'ev1', 'ev2', 'ev3', 'ev4']);
