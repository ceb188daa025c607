// Session benchmarks on one machine (see session_bench.sh): the program's host session (bz-host)
// streams this process's $DISPLAY to Debian's Chromium through the local support server.
//
//   node session_bench.mjs --build DIR [--cpu] [--uhd]
//
// Every run: the offer → answer time as the technician sees it (offer sent to the server until the
// answer came back), and glass-to-glass latency: bz-frame-counter paints a counter every 16 ms and
// logs when it sent each paint; the technician page reads the counter back from every decoded
// frame and notes when it saw it. Latency = seen − sent, per counter value, as p50 and p95, with
// where the milliseconds go: the host's conversion and encoding (its status record), the capture
// pacing (half a pass on average), painted → last packet received (Chromium's receive time of the
// frame), and on the receiving side the jitter buffer, assembly and decoding (Chromium's getStats).
// The pacing: a pass grabs the newest counter value, painted 0 … 16 ms before (8 ms on average),
// and the first frame that shows a value is the one the latency counts.
// With --cpu, the host process's CPU (utime + stime of all its threads, as cores) while it streams
// a still and a moving screen, repeated, against two references measured in the same run on the
// same screen: a plain GStreamer pipeline doing the capture, conversion, H.264 encoding and RTP
// packetising (ximagesrc ! videoconvert ! x264enc ultrafast/zerolatency at the host's bitrate !
// rtph264pay ! udpsink to loopback) and bz-capture (the program's own capture thread and encoder,
// without a session). With --uhd (a 3840×2160 screen), the capture loop's frame rate and the
// host's CPU there.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  Host, Processes, Technician, latencies, measureCores, paintSpans, percentile, readCounterLog,
  sleep, startFrameCounter, startServer,
} from '../../tools/technician/session.mjs';

const arg = (name) => process.argv[process.argv.indexOf(name) + 1];
const build = path.resolve(arg('--build'));
const withCpu = process.argv.includes('--cpu');
const uhd = process.argv.includes('--uhd');
const WARM_MS = 3000;
const LATENCY_MS = Number(process.env.BZ_BENCH_LATENCY_MS || 20000);
const CPU_MS = Number(process.env.BZ_BENCH_CPU_MS || 6000);
const REPEATS = Number(process.env.BZ_BENCH_REPEATS || 3);
const COUNTER_PERIOD_MS = 16;  // bz-frame-counter's default

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'bz-bench-session-'));
const procs = new Processes(work);
const ms = (v) => `${v.toFixed(1)} ms`;
const load = () => `load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')} on ${os.cpus().length} cores`;
const spread = (values, digits = 3) => {
  const sorted = [...values].sort((a, b) => a - b);
  const f = (v) => v.toFixed(digits);
  return `min ${f(sorted[0])} / median ${f(percentile(sorted, 50))} / max ${f(sorted[sorted.length - 1])}`;
};

async function screenSize() {
  // bz-frame-counter's ready line names the screen's size (startFrameCounter waits for it).
  const child = await startFrameCounter(procs, build, 'boyut', ['--scene', 'static']);
  await procs.stop(child);
  return child.screen;
}

// Differences of Chromium's cumulative video figures over a span, per frame, in ms.
function receiverFigures(before, after) {
  const d = (k) => after[k] - before[k];
  const per = (sum, count) => (count > 0 ? (sum * 1000) / count : NaN);
  return {
    jitterBuffer: per(d('jitterBufferDelay'), d('jitterBufferEmitted')),
    jitterTarget: per(d('jitterBufferTarget'), d('jitterBufferEmitted')),
    decode: per(d('decodeTime'), d('framesDecoded')),
    processing: per(d('processingDelay'), d('framesDecoded')),
    assembly: per(d('assemblyTime'), d('assembled')),
  };
}

async function measureLatency(host, tech, label, scene) {
  const log = path.join(work, `sayac-${scene}.log`);
  const counter = await startFrameCounter(procs, build, `sayac-${scene}`, ['--scene', scene, '--counter', log]);
  await sleep(WARM_MS);
  const step0 = host.frameStep;
  const stats0 = (await tech.stats()).video;
  await tech.startCounter();
  await sleep(LATENCY_MS);
  const seen = await tech.stopCounter();
  const stats1 = (await tech.stats()).video;
  const step1 = host.frameStep;
  const captureRate = step0 && step1 && step1.at > step0.at ? ((step1.kare - step0.kare) * 1000) / (step1.at - step0.at) : NaN;
  const hostFigures = { ...host.status };
  await procs.stop(counter);
  const painted = readCounterLog(log);
  const seenAt = latencies(seen.samples, painted, 'seenAt');
  const received = latencies(seen.samples, painted, 'receivedAt');
  const displayed = latencies(seen.samples, painted, 'displayAt');
  const spans = paintSpans(log);
  if (seenAt.length < LATENCY_MS / 1000 * 3) {
    throw new Error(`${label}: only ${seenAt.length} counter values read (${seen.unreadable} unreadable frames, ` +
      `errors ${JSON.stringify(seen.errors)})`);
  }
  // A value seen before its paint was even sent cannot be: it would be a misread counter.
  const impossible = seenAt.filter((v) => v < 0).length;
  console.log(`latency ${label}: p50 ${ms(percentile(seenAt, 50))}, p95 ${ms(percentile(seenAt, 95))}` +
    ` (min ${ms(Math.min(...seenAt))}, max ${ms(Math.max(...seenAt))}; ${seenAt.length} counter values` +
    ` of ${painted.size} painted, ${impossible} seen before their paint was sent; the host captured` +
    ` ${captureRate.toFixed(1)} frames/s, the page presented ${(seen.frames * 1000 / LATENCY_MS).toFixed(1)}` +
    ` frames/s, ${seen.unreadable} unreadable, ${stats1.keyFrames - stats0.keyFrames} key frames; ${load()})`);
  console.log(`  paint sent → X server done: p50 ${ms(percentile(spans, 50))}, p95 ${ms(percentile(spans, 95))},` +
    ` max ${ms(Math.max(...spans))} (the old log took its time after this span)`);
  const r = receiverFigures(stats0, stats1);
  const p50Received = percentile(received, 50);
  const pacing = COUNTER_PERIOD_MS / 2;
  const hostWork = hostFigures.cevirme_ms + hostFigures.kodlama_ms;
  console.log(`  where the p50 goes: painted → last packet received ${ms(p50Received)} = capture pacing` +
    ` ~${ms(pacing)} (half the counter's period on average) + conversion ${ms(hostFigures.cevirme_ms)}` +
    ` + encoding ${ms(hostFigures.kodlama_ms)} + packetiser, queues and network` +
    ` ~${ms(p50Received - pacing - hostWork)} (the rest);`);
  console.log(`    last packet received → seen ${ms(percentile(seenAt, 50) - p50Received)}: jitter buffer` +
    ` ${ms(r.jitterBuffer)} a frame (target ${ms(r.jitterTarget)}), assembly ${ms(r.assembly)},` +
    ` decoding ${ms(r.decode)}, first packet → decoded ${ms(r.processing)}; painted → expected display` +
    ` p50 ${ms(percentile(displayed, 50))}, p95 ${ms(percentile(displayed, 95))}`);
  return { p50: percentile(seenAt, 50), p95: percentile(seenAt, 95) };
}

function capturing(status) {
  return `encoder ${status.bit_kbps} kbit/s, conversion ${status.cevirme_ms.toFixed(2)} ms, encoding ${status.kodlama_ms.toFixed(2)} ms a frame`;
}

// Cores the process of `pid` uses over CPU_MS, REPEATS times, with the scene on the screen.
// `pid` is called once the scene is shown (a reference process starts then), before warming up.
async function coresWhile(scene, name, pid, figures) {
  const picture = await startFrameCounter(procs, build, `${name}-${scene}`, ['--scene', scene]);
  const id = pid();
  await sleep(WARM_MS);
  const runs = [];
  for (let i = 0; i < REPEATS; i++) runs.push(await measureCores(id, CPU_MS));
  const text = figures ? figures() : '';
  await procs.stop(picture);
  return { runs, figures: text, load: os.loadavg()[0] };
}

// The host's capture rate (frames/s by its own count) and cores over CPU_MS, REPEATS times.
async function hostRates(host, scene) {
  const picture = await startFrameCounter(procs, build, `uhd-${scene}`, ['--scene', scene]);
  await sleep(WARM_MS);
  const rates = [], cores = [];
  for (let i = 0; i < REPEATS; i++) {
    // The rate is taken between the count's changes seen first and last: between two arbitrary
    // moments a count that moves 30 frames at a time reads 25 for 30 frames/s over 6 s.
    const step0 = host.frameStep;
    cores.push(await measureCores(host.pid, CPU_MS));
    const step1 = host.frameStep;
    if (!step0 || !step1 || step1.at <= step0.at) throw new Error(`${scene}: the host's frame count did not move`);
    rates.push(((step1.kare - step0.kare) * 1000) / (step1.at - step0.at));
  }
  const figures = capturing(host.status);
  await procs.stop(picture);
  return { rates, cores, figures };
}

// The plain GStreamer pipeline, started afresh for each scene.
function gstReference(kbps) {
  return ['-q', 'ximagesrc', 'show-pointer=false', '!', 'video/x-raw,framerate=30/1', '!',
    'videoconvert', '!', 'x264enc', 'speed-preset=ultrafast', 'tune=zerolatency', `bitrate=${kbps}`, '!',
    'rtph264pay', '!', 'udpsink', 'host=127.0.0.1', 'port=5004'];
}

async function referenceCores(scene, name, exe, args) {
  let child = null;
  const result = await coresWhile(scene, name, () => {
    child = procs.start(`${name}-${scene}-run`, exe, args);
    return child.pid;
  });
  if (child.exitCode !== null) {
    throw new Error(`${name} ended early: ${fs.readFileSync(child.logPath, 'utf8')}`);
  }
  const end = await procs.stop(child);
  if (end.code !== null && end.code !== 0 && end.signal !== 'SIGTERM') {
    throw new Error(`${name} ended with ${JSON.stringify(end)}: ${fs.readFileSync(child.logPath, 'utf8')}`);
  }
  return result;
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
  if (!await tech.waitVideo(width, height, 10, 60000)) {
    throw new Error('no video at ' + size + ': ' + JSON.stringify(await tech.stats()));
  }
  console.log(`session ${size}: connected, Chromium decodes H.264 at ${size}; offer → answer` +
    ` ${ms(tech.answerMs)} (the host's first offer); ${load()}`);

  if (uhd) {
    await measureLatency(host, tech, `${size} still scene`, 'static');
    for (const scene of ['static', 'moving']) {
      const h = await hostRates(host, scene);
      console.log(`${size} ${scene} screen (${REPEATS} × ${CPU_MS / 1000} s): the capture loop reports` +
        ` ${spread(h.rates, 1)} frames/s; host CPU ${spread(h.cores)} cores (${h.figures}); ${load()}`);
    }
    return;
  }

  await measureLatency(host, tech, `${size} still scene`, 'static');
  if (!withCpu) return;
  await measureLatency(host, tech, `${size} moving scene`, 'moving');
  const hostCores = {};
  for (const scene of ['static', 'moving']) {
    hostCores[scene] = await coresWhile(scene, 'host', () => host.pid, () => capturing(host.status));
  }
  const kbps = host.status.bit_kbps;
  const video = await tech.stats();
  await tech.close();
  await procs.stop(host.child, 70000);
  procs.closeBrowser(browser);

  const pipeline = gstReference(kbps);
  const gst = {}, capture = {};
  for (const scene of ['static', 'moving']) {
    gst[scene] = await referenceCores(scene, 'gst', 'gst-launch-1.0', pipeline);
    const seconds = Math.ceil((WARM_MS + REPEATS * CPU_MS) / 1000) + 5;
    capture[scene] = await referenceCores(scene, 'bz-capture', path.join(build, 'tools/bz-capture/bz-capture'),
      ['--seconds', String(seconds), '--output', '/dev/null']);
  }
  console.log(`host CPU at ${size}, 30 frames/s, technician connected (${REPEATS} × ${CPU_MS / 1000} s each,` +
    ` cores as min / median / max; ${load()}):`);
  console.log(`  reference: gst-launch-1.0 ${pipeline.slice(1).join(' ')}`);
  const goals = { static: [0.30, 0.8], moving: [0.40, 1.0] };
  for (const scene of ['static', 'moving']) {
    const h = hostCores[scene], g = gst[scene], c = capture[scene];
    const median = (r) => percentile(r.runs, 50);
    console.log(`  ${scene === 'static' ? 'still' : 'moving'} screen: host session ${spread(h.runs)} cores` +
      ` (goal ≤ ${goals[scene][0]}; ${h.figures}; load ${h.load.toFixed(1)})`);
    console.log(`    GStreamer reference ${spread(g.runs)} cores (load ${g.load.toFixed(1)});` +
      ` host / reference ${(median(h) / median(g)).toFixed(2)} by medians (goal ≤ ${goals[scene][1]})`);
    console.log(`    bz-capture ${spread(c.runs)} cores (load ${c.load.toFixed(1)}); host / bz-capture` +
      ` ${(median(h) / median(c)).toFixed(2)} by medians`);
  }
  console.log(`  video received by Chromium: ${video.video.framesDecoded} frames, ${video.video.packetsLost} packets lost`);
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
