// Session benchmarks on one machine (see session_bench.sh): the program's host session (bz-host)
// streams this process's $DISPLAY to Debian's Chromium through the local support server.
//
//   node session_bench.mjs --build DIR [--cpu]
//
// Glass-to-glass latency: bz-frame-counter paints a counter every 16 ms and logs each paint's
// time; the technician page reads the counter back from every decoded frame and notes when it saw
// it. Latency = seen − painted, per counter value, as p50 and p95.
// With --cpu, also the host process's CPU (utime + stime of all its threads, as cores) while it
// streams a static and a moving screen, against a reference measured right after on the same
// screen: bz-capture, the same capture thread and encoder writing to /dev/null without a session.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  Host, Processes, Technician, latencies, measureCores, percentile, readCounterLog, sleep,
  startFrameCounter, startServer, until,
} from '../../tools/technician/session.mjs';

const arg = (name) => process.argv[process.argv.indexOf(name) + 1];
const build = path.resolve(arg('--build'));
const withCpu = process.argv.includes('--cpu');
const WARM_MS = 3000;
const LATENCY_MS = Number(process.env.BZ_BENCH_LATENCY_MS || 20000);
const CPU_MS = Number(process.env.BZ_BENCH_CPU_MS || 10000);

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'bz-bench-session-'));
const procs = new Processes(work);
const ms = (v) => `${v.toFixed(1)} ms`;

async function screenSize() {
  // The first bz-frame-counter line names the screen's size.
  const child = await startFrameCounter(procs, build, 'boyut', ['--scene', 'static']);
  await procs.stop(child);
  const m = /hazır: (\d+)x(\d+)/.exec(fs.readFileSync(child.logPath, 'utf8'));
  return { width: Number(m[1]), height: Number(m[2]) };
}

async function measureLatency(host, tech, label, scene) {
  const log = path.join(work, `sayac-${scene}.log`);
  const counter = await startFrameCounter(procs, build, `sayac-${scene}`, ['--scene', scene, '--counter', log]);
  await sleep(WARM_MS);
  const kare0 = host.status.kare, t0 = Date.now();
  await tech.startCounter();
  await sleep(LATENCY_MS);
  const seen = await tech.stopCounter();
  const captureRate = ((host.status.kare - kare0) * 1000) / (Date.now() - t0);
  await procs.stop(counter);
  const painted = readCounterLog(log);
  const seenAt = latencies(seen.samples, painted, 'seenAt');
  const received = latencies(seen.samples, painted, 'receivedAt');
  const displayed = latencies(seen.samples, painted, 'displayAt');
  if (seenAt.length < LATENCY_MS / 1000 * 3) {
    throw new Error(`${label}: only ${seenAt.length} counter values read (${seen.unreadable} unreadable frames, ` +
      `errors ${JSON.stringify(seen.errors)})`);
  }
  console.log(`latency ${label}: p50 ${ms(percentile(seenAt, 50))}, p95 ${ms(percentile(seenAt, 95))}` +
    ` (min ${ms(Math.min(...seenAt))}, max ${ms(Math.max(...seenAt))}; ${seenAt.length} counter values` +
    ` of ${painted.size} painted; the host captured ${captureRate.toFixed(1)} frames/s, the page` +
    ` presented ${(seen.frames * 1000 / LATENCY_MS).toFixed(1)} frames/s, ${seen.unreadable} unreadable)`);
  console.log(`  painted → packet received p50 ${ms(percentile(received, 50))}, p95 ${ms(percentile(received, 95))};` +
    ` painted → expected display p50 ${ms(percentile(displayed, 50))}, p95 ${ms(percentile(displayed, 95))}`);
  return { p50: percentile(seenAt, 50), p95: percentile(seenAt, 95) };
}

function capturing(status) {
  return `encoder ${status.bit_kbps} kbit/s, conversion ${status.cevirme_ms.toFixed(2)} ms, encoding ${status.kodlama_ms.toFixed(2)} ms a frame`;
}

async function hostCores(host, scene) {
  const picture = await startFrameCounter(procs, build, `sahne-${scene}`, ['--scene', scene]);
  await sleep(WARM_MS);
  const cores = await measureCores(host.pid, CPU_MS);
  const figures = capturing(host.status);
  await procs.stop(picture);
  return { cores, figures };
}

async function referenceCores(scene) {
  const picture = await startFrameCounter(procs, build, `ref-sahne-${scene}`, ['--scene', scene]);
  let last = null;
  const seconds = Math.ceil((WARM_MS + CPU_MS) / 1000) + 3;
  const capture = procs.start(`ref-${scene}`, path.join(build, 'tools/bz-capture/bz-capture'),
    ['--seconds', String(seconds), '--output', '/dev/null'],
    (line) => { try { last = JSON.parse(line); } catch {} });
  await sleep(WARM_MS);
  const cores = await measureCores(capture.pid, CPU_MS);
  const figures = last ? capturing(last) : '';
  const end = await capture.exited;
  await procs.stop(picture);
  if (end.code !== 0) throw new Error(`bz-capture ended with ${JSON.stringify(end)}`);
  return { cores, figures };
}

async function main() {
  const { width, height } = await screenSize();
  const size = `${width}x${height}`;
  await startServer(procs, build);
  const host = new Host(procs, build, ['--onaysiz']);
  if (!await host.waitIdentity()) throw new Error('bz-host gave no session ID');
  const browser = await procs.launchBrowser();
  const tech = new Technician(browser);
  await tech.open();
  await tech.connectServer(host.kimlik, host.parola);
  await tech.offerAndConnect();
  if (!await tech.waitVideo(width, height)) {
    throw new Error('no video at ' + size + ': ' + JSON.stringify(await tech.stats()));
  }
  console.log(`session ${size}: connected, Chromium decodes H.264 at ${size}; load average` +
    ` ${os.loadavg().map((l) => l.toFixed(1)).join(' ')} on ${os.cpus().length} cores`);

  await measureLatency(host, tech, `${size} static scene`, 'static');
  if (withCpu) {
    await measureLatency(host, tech, `${size} moving scene`, 'moving');
    const hostStatic = await hostCores(host, 'static');
    const hostMoving = await hostCores(host, 'moving');
    const video = await tech.stats();
    await tech.close();
    await procs.stop(host.child, 70000);
    procs.closeBrowser(browser);
    const refStatic = await referenceCores('static');
    const refMoving = await referenceCores('moving');
    console.log(`host CPU at ${size} (${CPU_MS / 1000} s each; load average now` +
      ` ${os.loadavg().map((l) => l.toFixed(1)).join(' ')} on ${os.cpus().length} cores):`);
    for (const [label, h, r] of [['static', hostStatic, refStatic], ['moving', hostMoving, refMoving]]) {
      console.log(`  ${label} screen: host session ${h.cores.toFixed(3)} cores (${h.figures});` +
        ` reference bz-capture ${r.cores.toFixed(3)} cores (${r.figures}); ratio ${(h.cores / r.cores).toFixed(2)}`);
    }
    console.log(`  video received by Chromium: ${video.video.framesDecoded} frames, ${video.video.packetsLost} packets lost`);
  }
}

let failed = false;
try {
  await main();
} catch (e) {
  failed = true;
  console.log('FAILED: ' + String(e && e.stack || e));
  for (const name of ['host', 'sunucu']) {
    const file = path.join(work, `${name}.log`);
    if (fs.existsSync(file)) console.log(`---- ${name}.log (last lines)\n` + fs.readFileSync(file, 'utf8').split('\n').slice(-20).join('\n'));
  }
} finally {
  await procs.stopAll();
  fs.rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
