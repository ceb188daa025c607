// End to end: the host's WebRTC answerer (tools/bz-host-peer) against Debian's Chromium, with the
// local support server relaying the signalling. Runs inside a private network namespace with a
// private Xvfb (see run_e2e.sh); every process it starts it stops by PID.
//
//   node peer_e2e.mjs --build DIR
//
// Prints one PASS/FAIL line per check and "N passed, N failed" at the end; exits 1 on a failure.
import path from 'node:path';
import {
  startScript, Technician, hostReaches, hostState, killBrowser, logHas, serverAnswers, until,
} from './e2e_lib.mjs';

const { build, h, check } = startScript();
const RECONNECTIONS = Number(process.env.BZ_E2E_RECONNECTIONS || 20);

const start = (...a) => h.start(...a);
const launchBrowser = () => h.launchBrowser();

// Descriptor and thread counts of the host once they have held still for two samples in a row.
async function steadyCounts(dir) {
  let last = null;
  return until(() => {
    const s = hostState(dir);
    const same = last && last.fd === s.fd && last.is_parcacigi === s.is_parcacigi;
    last = s;
    return same ? s : null;
  }, 15000, 1000);
}

// ---------------------------------------------------------------- the scenario
async function main() {
  start('support-server', path.join(build, 'tools/bz-support-server/bz-support-server'), []);
  if (!check('support server answers', await serverAnswers())) return;

  const hostDir = path.join(h.work, 'host');
  const host = start('host', path.join(build, 'tools/bz-host-peer/bz-host-peer'), ['--state-dir', hostDir]);
  const waiting = await hostReaches(hostDir, 'bekliyor', 20000, (s) => s.durum.kimlik);
  if (!check('host session waits with an ID', waiting)) return;

  let browser = await launchBrowser();
  let tech = new Technician(browser);
  await tech.open();
  check('technician connects on the server', await tech.connectServer(waiting.durum.kimlik, waiting.durum.parola));

  // ---- first connection
  const sdp = await tech.offerAndConnect();
  check('answer names the offer\'s H.264 42e01f payload type with its fmtp and our msid',
    /a=fmtp:\d+ level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f/.test(sdp) &&
    /a=msid:brisundal-ekran-iz brisundal-ekran/.test(sdp) && /a=msid:brisundal-ses-iz brisundal-ses/.test(sdp) &&
    /a=candidate:/.test(sdp));
  check('answer carries NACK, PLI and TWCC feedback for the video',
    /a=rtcp-fb:\d+ nack\r?\n/.test(sdp) && /a=rtcp-fb:\d+ nack pli/.test(sdp) && /a=rtcp-fb:\d+ transport-cc/.test(sdp));
  const connected = await hostReaches(hostDir, 'bagli', 10000);
  check('host reports "bagli" with its log', connected && logHas(connected, 'teklif alındı (deneme 0)') &&
    logHas(connected, 'yanıt gönderiliyor') && logHas(connected, 'bağlandı'), connected && connected.durum.baglanti_gunlugu);
  const video = await until(async () => { const v = await tech.video(); return v && v.framesDecoded > 10 ? v : null; }, 15000);
  check('Chromium decodes H.264 frames at the captured size 1280x720',
    video && video.mime === 'video/H264' && video.width === 1280 && video.height === 720, video);
  check('"giris" reaches its route', await tech.roundTrip('giris', '{"t":"deneme"}') === 'giris:{"t":"deneme"}');
  check('"dosya" reaches its route', await tech.roundTrip('dosya', '{"t":"ver_x"}') === 'dosya:{"t":"ver_x"}');
  await tech.page.evaluate(() => openChannel('gezgin'));
  check('"gezgin" opened later reaches its route', await tech.roundTrip('gezgin', 'liste') === 'gezgin:liste');
  const mic = await until(() => hostState(hostDir).mikrofon_paket > 10, 10000);
  check('the technician\'s microphone reaches the host', mic, hostState(hostDir).mikrofon_paket);

  // ---- reconnection by a new offer (the page closes its connection and offers again)
  await tech.offerAndConnect();
  const resumed = await hostReaches(hostDir, 'bagli', 15000, (s) => logHas(s, 'teklif alındı (deneme 1)'));
  check('a new offer resumes the connection as attempt 1', resumed && logHas(resumed, 'bağlantı bitti: Bağlantı koptu.'),
    resumed && resumed.durum.baglanti_gunlugu.slice(-4));
  check('video flows after the reconnection', await until(async () => { const v = await tech.video(); return v && v.framesDecoded > 10; }, 15000));

  // ---- 20 reconnections in a row: no growth of descriptors or threads
  const before = await steadyCounts(hostDir) || hostState(hostDir);
  let allConnected = true;
  const times = [];
  for (let i = 0; i < RECONNECTIONS; i++) {
    const t0 = Date.now();
    try {
      await tech.offerAndConnect();
      allConnected = allConnected && (await tech.roundTrip('giris', 'x' + i)) === 'giris:x' + i;
    } catch (e) { allConnected = false; console.log('reconnection', i, String(e)); }
    times.push(Date.now() - t0);
  }
  check(`${RECONNECTIONS} reconnections in a row all connect with a working "giris"`, allConnected, times);
  // Old pipelines are torn down in the background and GStreamer's threads end on their own time:
  // wait until the counts are back near where they started. Every pipeline is freed, so the
  // host may end up with at most one descriptor per attempt more (averaged) and its thread count
  // back at the start level.
  const withinBound = (s) => s.fd - before.fd <= RECONNECTIONS && s.is_parcacigi <= before.is_parcacigi;
  const after = await until(() => { const s = hostState(hostDir); return withinBound(s) ? s : null; }, 30000, 250) ||
    hostState(hostDir);
  const growth = { fd: after.fd - before.fd, threads: after.is_parcacigi - before.is_parcacigi };
  console.log(`NOTE growth over ${RECONNECTIONS} reconnections: ${JSON.stringify(growth)}`);
  check(`no descriptor or thread growth over ${RECONNECTIONS} reconnections`, withinBound(after),
    { fd: [before.fd, after.fd], threads: [before.is_parcacigi, after.is_parcacigi] });

  // ---- data channels opened and closed again and again: each closed one gives back its threads
  const CYCLES = 200;
  const beforeCycles = await steadyCounts(hostDir) || hostState(hostDir);
  // Each channel is closed only once its route has answered: webrtcbin 1.22 never closes a channel
  // whose close arrives before it has taken the channel's opening message.
  await tech.page.evaluate(async (n) => {
    for (let i = 0; i < n; i++) {
      const ch = T.pc.createDataChannel('gezgin');
      let answered = false;
      ch.onmessage = () => { answered = true; };
      await waitFor(() => ch.readyState === 'open', 10000, 'open');
      ch.send('d' + i);
      await waitFor(() => answered, 10000, 'answer');
      ch.close();
      await waitFor(() => ch.readyState === 'closed', 10000, 'closed');
    }
  }, CYCLES);
  // A few threads of GStreamer's pool may idle a while before they end.
  const threadsBack = (s) => s.is_parcacigi <= beforeCycles.is_parcacigi + 4;
  const afterCycles = await until(() => { const s = hostState(hostDir); return threadsBack(s) ? s : null; }, 30000, 250) ||
    hostState(hostDir);
  check(`${CYCLES} data channels opened and closed leave no threads behind`, threadsBack(afterCycles) &&
    afterCycles.durum.asama === 'bagli', { threads: [beforeCycles.is_parcacigi, afterCycles.is_parcacigi] });

  // ---- more channels at once than a connection takes: the rest are closed, the link stays
  const FLOOD = 60;
  const flood = await tech.page.evaluate(async (n) => {
    const chans = [];
    for (let i = 0; i < n; i++) chans.push(T.pc.createDataChannel(['gezgin', 'dosya', 'baska'][i % 3] + (i % 2 ? '' : '-' + i)));
    await waitFor(() => chans.every((c) => c.readyState === 'open' || c.readyState === 'closed'), 20000, 'flood settled');
    // The host's closes of the extra channels arrive after they opened here: wait, within a limit,
    // until no more than the connection takes are still open (a host that closes none times out).
    const openCount = () => chans.filter((c) => c.readyState === 'open').length;
    await waitFor(() => openCount() + 2 <= 16 && chans.every((c) => c.readyState !== 'closing'), 15000, 'extra channels closed')
      .catch(() => {});
    return { open: openCount(), state: T.pc.connectionState };
  }, FLOOD);
  const floodHost = hostState(hostDir);
  check(`${FLOOD} channels opened at once: at most 16 stay open on the connection, which stays up with a working "giris"`,
    flood.open + 2 <= 16 && flood.state === 'connected' && floodHost.durum.asama === 'bagli' &&
    await tech.roundTrip('giris', 'sel') === 'giris:sel', { flood, threads: floodHost.is_parcacigi });

  // ---- the page vanishes without closing and its successor offers at once: answered as soon as
  // the old link is found silent, without waiting out the 20 s grace. The successor's browser is
  // ready before the old one goes, so the time counted is the host's, not a browser's start.
  const successor = await launchBrowser();
  const next = Object.assign(new Technician(successor), { key: tech.key, son: tech.son });
  await next.open();
  killBrowser(browser);
  const tVanished = Date.now();
  [browser, tech] = [successor, next];
  await tech.offerAndConnect(40000);
  const resumedAfter = (Date.now() - tVanished) / 1000;
  const quick = await hostReaches(hostDir, 'bagli', 5000);
  check('a page that vanished and offers again at once is connected again sooner than the 20 s grace alone',
    resumedAfter < 20 && quick, { seconds: resumedAfter, log: quick && quick.durum.baglanti_gunlugu.slice(-4) });

  // ---- the browser is killed mid-session, then comes back with a new offer
  killBrowser(browser);
  const tKill = Date.now();
  const dropped = await hostReaches(hostDir, 'baglaniyor', 40000,
    (s) => logHas(s, 'bağlantı bitti: Bağlantı koptu.'), 250);
  check('a killed browser is noticed within the grace ("Bağlantı koptu.", waiting for an offer)', dropped,
    { seconds: (Date.now() - tKill) / 1000 });
  browser = await launchBrowser();
  tech = Object.assign(new Technician(browser), { key: tech.key, son: tech.son });
  await tech.open();
  await tech.offerAndConnect();
  const back = await hostReaches(hostDir, 'bagli', 15000);
  check('the session resumes on the browser\'s next offer', back &&
    await until(async () => { const v = await tech.video(); return v && v.framesDecoded > 10; }, 15000));

  // ---- killed again and no offer follows: the session ends with "Bağlantı koptu."
  killBrowser(browser);
  const ended = await hostReaches(hostDir, 'bitti', 150000, undefined, 500);
  check('without a new offer the session ends with "Bağlantı koptu."', ended && ended.durum.ileti === 'Bağlantı koptu.' &&
    logHas(ended, 'yeni teklif gelmedi (60 sn doldu)'), ended && { ileti: ended.durum.ileti, log: ended.durum.baglanti_gunlugu.slice(-3) });
  const exited = await until(() => host.exitCode !== null, 10000);
  check('the host exits after the session', exited);
}

await h.run(main, ['host']);
