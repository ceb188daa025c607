// End to end: a long day of reconnections. The technician's page offers again and again (it closes
// its connection and makes a new offer, as a reloaded page does) against bz-host-peer with the
// program's own routes; after every reconnection the host's resident size is printed, and the test
// fails when it grows by more than a few MB once the first rounds have warmed the process up.
// The growth is the trend of all rounds after the warm-up (the median of the slopes between every
// two of them), so a round measured while a picture buffer was briefly freed or not yet made does
// not decide it.
//
//   node soak_e2e.mjs --build DIR        (BZ_SOAK_RECONNECTIONS overrides the 60 rounds)
//
// Prints one PASS/FAIL line per check and "N passed, N failed" at the end; exits 1 on a failure.
import fs from 'node:fs';
import path from 'node:path';
import { startScript, Technician, hostReaches, hostState, startHost, startSupportServer, until } from './e2e_lib.mjs';

const { build, h, check } = startScript();
const ROUNDS = Number(process.env.BZ_SOAK_RECONNECTIONS || 60);
const WARM_UP = 10;
// Allowed growth over the rounds after the warm-up. Before the allocator settings a round cost
// 4–6 MB; with them 110–150 KB a round stayed in GLib's slice caches and in the per-thread caches
// of freed blocks of the long-lived threads, 5.3–7.5 MB over 50 rounds. Without those the trend
// measured −8 to 45 KB a round (six runs), at most 2.2 MB over 50 rounds.
// A fresh clone's full run (other e2e tests beside it) measured 67.8 KB a round once: 5 MB keeps
// that apart from the old code (5.3–7.5 MB).
const LIMIT_KIB = 5 * 1024;

// The host's resident size in KiB, from the kernel.
function residentKib(pid) {
  const m = /VmRSS:\s+(\d+)\s+kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) : NaN;
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

// KiB per round: the median of the slopes between every two rounds (Theil and Sen's estimator),
// which a few outlying rounds cannot move.
function trendPerRound(values) {
  const slopes = [];
  for (let i = 0; i < values.length; i++) {
    for (let j = i + 1; j < values.length; j++) slopes.push((values[j] - values[i]) / (j - i));
  }
  return median(slopes);
}

async function main() {
  if (!check('support server answers', await startSupportServer(h, build))) return;

  const { dir: hostDir, child: host, waiting } = await startHost(h, build);
  if (!check('host session waits with an ID', waiting)) return;

  const tech = new Technician(await h.launchBrowser());
  await tech.open();
  if (!check('technician connects on the server', await tech.connectServer(waiting.durum.kimlik, waiting.durum.parola))) return;
  await tech.offerAndConnect();
  if (!check('host reports "bagli"', await hostReaches(hostDir, 'bagli', 10000))) return;
  // The threads of a connected host, counted once its picture reaches the technician (the
  // workers start after "bagli").
  if (!check('video flows on the first connection', await until(async () => {
    const v = await tech.video();
    return v && v.framesDecoded > 10;
  }, 15000))) return;
  const connectedThreads = hostState(hostDir).is_parcacigi;

  const rss = [];
  const started = Date.now();
  for (let i = 1; i <= ROUNDS; i++) {
    try {
      await tech.offerAndConnect();
    } catch (e) {
      check(`reconnection ${i} connects`, false, String(e));
      return;
    }
    // The round is over once the host is connected again, the old attempt's threads are gone and
    // the new connection's picture reaches the page. Measured before the picture flowed, a round
    // often caught the host between the old capture's buffers and the new ones (16–22 MB lower);
    // how many rounds did depended on the machine's load and moved the trend between runs.
    const settled = await until(async () => {
      const s = hostState(hostDir);
      if (s.durum.asama !== 'bagli' || s.is_parcacigi > connectedThreads + 8) return null;
      const v = await tech.video();
      return v && v.framesDecoded >= 5 ? s : null;
    }, 15000, 100);
    const s = settled || hostState(hostDir);
    rss.push(residentKib(host.pid));
    console.log(`round ${i}: rss ${rss[i - 1]} KiB, threads ${s.is_parcacigi}, fd ${s.fd}`);
  }
  const measured = rss.slice(WARM_UP);
  const perRound = trendPerRound(measured);
  const growthKib = Math.round(perRound * (measured.length - 1));
  console.log(`NOTE ${ROUNDS} reconnections in ${((Date.now() - started) / 1000).toFixed(0)} s; ` +
    `rss after warm-up ${median(rss.slice(WARM_UP - 5, WARM_UP))} KiB, at the end ` +
    `${median(rss.slice(-5))} KiB (medians of five rounds); trend ${perRound.toFixed(1)} KiB a ` +
    `round, ${(growthKib / 1024).toFixed(1)} MB over ${measured.length} rounds`);
  check(`the host's resident size grows by at most ${LIMIT_KIB / 1024} MB over ${ROUNDS - WARM_UP} reconnections after warm-up`,
    growthKib <= LIMIT_KIB, { perRoundKib: Number(perRound.toFixed(1)), growthKib });
  check('the session is still connected with video flowing', await until(async () => {
    const v = await tech.video();
    return v && v.framesDecoded > 10;
  }, 15000));
}

await h.run(main, ['host']);
