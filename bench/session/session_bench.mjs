// Session benchmarks on one machine (see session_bench.sh): the program's host session (bz-host)
// streams this process's $DISPLAY to Debian's Chromium through the local support server.
//
//   node session_bench.mjs --build DIR [--cpu] [--uhd]
//
// Every run: the offer → answer time as the technician sees it (offer sent to the server until the
// answer came back), for freshly started hosts (the offer sent the moment the ID shows, several
// runs) and for the session the latency is measured on, and glass-to-glass latency: bz-frame-counter paints a counter and logs when
// it sent each paint; the technician page reads the counter back from every decoded frame and
// notes when it saw it. Latency = seen − sent, per counter value, as p50 and p95, with where the
// milliseconds go: the host's conversion and encoding (its status record), painted → last packet
// received (Chromium's receive time of the frame), and on the receiving side the jitter buffer,
// assembly and decoding (Chromium's getStats).
// The headline latency paints single changes at random moments, 80 … 120 ms apart (a keystroke):
// each waits for the host's next capture from a random phase. The second figure paints the counter
// every 16 ms, where a capture always finds a value painted 0 … 16 ms before: it reads lower than
// what a single change sees.
// With --cpu, the host process's CPU (utime + stime of all its threads, as cores) and frame rate
// while a still and a moving screen are streamed, against references doing the same job on the
// same screen, all interleaved (rounds of host, GStreamer, FFmpeg, bz-capture, the order rotated
// from round to round) so that a change of the machine's load hits them alike:
// - GStreamer: ximagesrc (no XDamage) → videoconvert to NV12 (4:2:0) → x264enc ultrafast /
//   zerolatency with the host's bitrate, encoder threads and key interval → rtph264pay → udpsink;
// - FFmpeg: x11grab → libx264, the same settings → RTP;
// - bz-capture: the program's own capture thread and encoder, without a session.
// The references' output frames are counted (the RTP marker bits reaching a socket here); a
// reference that delivers fewer than 29 frames/s is reported as invalid, not used as a yardstick.
// The host session runs twice in each round: with the remote-view page's default (no microphone
// on the audio sender: the headline) and with the technician sending a microphone (Chromium's fake
// device, a tone), whose difference is what the microphone costs the host. Each host figure comes
// with the host's busiest threads over the same span (per-thread utime + stime from /proc) and the
// audio packets a second that the page sent (its microphone) and received (the host's sound).
// BZ_BENCH_CPU_ONLY=1 skips the offer and latency figures; BZ_BENCH_CONTENDERS (comma-separated)
// and BZ_BENCH_SCENES (static,moving; also window: a 640×360 window moving on a still screen)
// choose the CPU rounds' scenes; BZ_BENCH_SILENT_MIC=1 makes the
// technician's microphone silent instead of a tone. BZ_BENCH_HOST_BEFORE names the bz-host
// of an earlier build: it then runs in every round beside this build's (contenders "before" and
// "before + microphone"), and in turn with it for the idle host and the reconnections, for a
// change's before and after from one interleaved run.
// With --uhd (a 3840×2160 screen), the host session's frame rate and CPU on a moving screen,
// interleaved with FFmpeg doing the same job there.
// BZ_BENCH_QUICK=1 shortens every span and runs one round, for checking the benchmark itself.
// BZ_BENCH_FRESH_RUNS=N sets the number of freshly started hosts (5); BZ_BENCH_FRESH_ONLY=1 stops
// after them. BZ_BENCH_LATENCY_ONLY=1 stops after the single-change latencies (still and moving,
// and on Wayland the compositor's and the product's shares).
import dgram from 'node:dgram';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  Host, cpuSeconds, Processes, Technician, latencies, measureCores, paintSpans, percentile, readCounterLog,
  sleep, startFrameCounter, startServer, until,
} from '../../tools/technician/session.mjs';
import { threadCores, threadTicks } from './threads.mjs';

const arg = (name) => process.argv[process.argv.indexOf(name) + 1];
const build = path.resolve(arg('--build'));
const withCpu = process.argv.includes('--cpu');
const uhd = process.argv.includes('--uhd');
const QUICK = process.env.BZ_BENCH_QUICK === '1';
const LATENCY_ONLY = process.env.BZ_BENCH_LATENCY_ONLY === '1';
const WARM_MS = 3000;
const LATENCY_MS = Number(process.env.BZ_BENCH_LATENCY_MS || (QUICK ? 6000 : 20000));
const CPU_MS = Number(process.env.BZ_BENCH_CPU_MS || (QUICK ? 5000 : 20000));
const ROUNDS = Number(process.env.BZ_BENCH_ROUNDS || (QUICK ? 1 : 3));
const RANDOM_GAPS = ['--counter-gap-ms', '80-120'];
const MIN_REFERENCE_FPS = 29;
const FRESH_RUNS = Number(process.env.BZ_BENCH_FRESH_RUNS || (QUICK ? 2 : 5));

// The host's encoder settings, read from the source so that the references follow them.
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const encoderHeader = fs.readFileSync(path.join(root, 'src/ev/cekirdek/h264_encoder.h'), 'utf8');
const constant = (name) => {
  const m = new RegExp(`constexpr [a-z0-9_:]+ ${name} = (\\d+);`).exec(encoderHeader);
  if (!m) throw new Error(`${name} not found in h264_encoder.h`);
  return Number(m[1]);
};
const KEY_INTERVAL = constant('KEY_FRAME_INTERVAL');
// The host's x264 threads for a frame of w × h (h264_encoder_x264.cpp: more above 1920×1080).
const encoderThreads = (w, h) => (w * h > 1920 * 1080 ? constant('LARGE_FRAME_ENCODER_THREADS') : constant('ENCODER_THREADS'));

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'bz-bench-session-'));
const procs = new Processes(work);
// The technician's Chromium: its microphone is the fake device's tone, or with
// BZ_BENCH_SILENT_MIC=1 a silent recording (a technician with the microphone on who is not
// talking).
function silentWav() {
  const file = path.join(work, 'sessiz.wav');
  const data = Buffer.alloc(48000 * 2);  // 1 s of 48 kHz mono 16-bit zeros, looped by Chromium
  const h = Buffer.alloc(44);
  h.write('RIFF', 0); h.writeUInt32LE(36 + data.length, 4); h.write('WAVE', 8); h.write('fmt ', 12);
  h.writeUInt32LE(16, 16); h.writeUInt16LE(1, 20); h.writeUInt16LE(1, 22); h.writeUInt32LE(48000, 24);
  h.writeUInt32LE(96000, 28); h.writeUInt16LE(2, 32); h.writeUInt16LE(16, 34); h.write('data', 36);
  h.writeUInt32LE(data.length, 40);
  fs.writeFileSync(file, Buffer.concat([h, data]));
  return file;
}
const SILENT_MIC = process.env.BZ_BENCH_SILENT_MIC === '1';
const TECHNICIAN_ARGS = ['--disable-audio-output',
  ...(SILENT_MIC ? [`--use-file-for-fake-audio-capture=${silentWav()}`] : [])];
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

// Glass-to-glass latency of one scene; `gaps` are bz-frame-counter's counter options (none: a
// value every 16 ms).
async function measureLatency(host, tech, label, scene, gaps = []) {
  const name = `sayac-${scene}-${gaps.length ? 'rastgele' : '16ms'}`;
  const log = path.join(work, `${name}.log`);
  const counter = await startFrameCounter(procs, build, name, ['--scene', scene, '--counter', log, ...gaps]);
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
  // At least 3 values a second (random gaps paint about 10, the 16 ms beat about 60).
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
    ` max ${ms(Math.max(...spans))}`);
  const r = receiverFigures(stats0, stats1);
  const p50Received = percentile(received, 50);
  const hostWork = hostFigures.cevirme_ms + hostFigures.kodlama_ms;
  console.log(`  where the p50 goes: painted → last packet received ${ms(p50Received)} = conversion` +
    ` ${ms(hostFigures.cevirme_ms)} + encoding ${ms(hostFigures.kodlama_ms)} + the wait for the capture,` +
    ` packetiser, queues and network ${ms(p50Received - hostWork)} (the rest);`);
  console.log(`    last packet received → seen ${ms(percentile(seenAt, 50) - p50Received)}: jitter buffer` +
    ` ${ms(r.jitterBuffer)} a frame (target ${ms(r.jitterTarget)}), assembly ${ms(r.assembly)},` +
    ` decoding ${ms(r.decode)}, first packet → decoded ${ms(r.processing)}; painted → expected display` +
    ` p50 ${ms(percentile(displayed, 50))}, p95 ${ms(percentile(displayed, 95))}`);
  return { p50: percentile(seenAt, 50), p95: percentile(seenAt, 95), p50Received };
}

function capturing(status) {
  return `encoder ${status.bit_kbps} kbit/s, conversion ${status.cevirme_ms.toFixed(2)} ms, encoding ${status.kodlama_ms.toFixed(2)} ms a frame`;
}

// A frame rate from a count that moves in steps ({kare, at}): taken between the steps seen first
// and last, since a count that moves 30 frames at a time reads 25 for 30 frames/s over 6 s between
// two arbitrary moments.
function stepRate(step0, step1) {
  if (!step0 || !step1 || step1.at <= step0.at) return NaN;
  return ((step1.kare - step0.kare) * 1000) / (step1.at - step0.at);
}

// Counts the RTP packets with the marker bit set (the last packet of each frame) that reach a UDP
// port on loopback, and their payload bytes: the frames and bitrate a reference delivered.
async function frameSink() {
  const socket = dgram.createSocket('udp4');
  const sink = { frames: 0, bytes: 0, socket, port: 0 };
  socket.on('message', (m) => {
    if (m.length < 12) return;
    sink.bytes += m.length - 12;
    if ((m[1] & 0x80) !== 0) sink.frames++;
  });
  await new Promise((resolve) => socket.bind(0, '127.0.0.1', resolve));
  sink.port = socket.address().port;
  return sink;
}

function gstReference(kbps, port, threads) {
  return ['-q', 'ximagesrc', 'show-pointer=false', 'use-damage=false', '!', 'video/x-raw,framerate=30/1',
    '!', 'videoconvert', '!', 'video/x-raw,format=NV12', '!', 'x264enc', 'speed-preset=ultrafast',
    'tune=zerolatency', `bitrate=${kbps}`, 'vbv-buf-capacity=1000', `threads=${threads}`,
    `key-int-max=${KEY_INTERVAL}`, '!', 'video/x-h264,profile=constrained-baseline', '!', 'rtph264pay', '!',
    'udpsink', 'host=127.0.0.1', `port=${port}`];
}

function ffmpegReference(kbps, port, size, threads) {
  return ['-hide_banner', '-loglevel', 'error', '-nostdin', '-f', 'x11grab', '-draw_mouse', '0',
    '-framerate', '30', '-video_size', size, '-i', `${process.env.DISPLAY}+0,0`, '-c:v', 'libx264',
    '-preset', 'ultrafast', '-tune', 'zerolatency', '-pix_fmt', 'nv12', '-profile:v', 'baseline',
    '-b:v', `${kbps}k`, '-maxrate', `${kbps}k`, '-bufsize', `${kbps}k`, '-g', String(KEY_INTERVAL),
    '-threads', String(threads), '-f', 'rtp', `rtp://127.0.0.1:${port}`];
}

// A connected session: the host and a technician page that decodes its video.
async function connectSession(browser, width, height, withMic = true, exe = null) {
  const host = new Host(procs, build, ['--onaysiz'], undefined, exe);
  if (!await host.waitIdentity()) throw new Error('bz-host gave no session ID');
  const tech = new Technician(browser);
  await tech.open();
  await tech.connectServer(host.kimlik, host.parola);
  await tech.offerAndConnect(undefined, withMic);
  if (!await tech.waitVideo(width, height, 10, 60000)) {
    throw new Error(`no video at ${width}x${height}: ` + JSON.stringify(await tech.stats()));
  }
  return { host, tech };
}

// Offer → answer for the first offer to a freshly started host, the offer following the ID at
// once (a technician who already has the page open): the technician's page is opened first, then
// bz-host starts, and as soon as it shows its ID the technician connects and sends the offer.
async function freshHostOffer(browser, width, height) {
  const tech = new Technician(browser);
  await tech.open();
  const host = new Host(procs, build, ['--onaysiz']);
  if (!await host.waitIdentity(20000, 5)) throw new Error('bz-host gave no session ID');
  const idAt = Date.now();
  await tech.connectServer(host.kimlik, host.parola);
  await tech.offerAndConnect();
  const run = { answerMs: tech.answerMs, afterId: tech.offerSentAt - idAt, load: os.loadavg()[0] };
  if (!await tech.waitVideo(width, height, 3, 60000)) {
    throw new Error(`fresh host: no video at ${width}x${height}: ` + JSON.stringify(await tech.stats()));
  }
  await endSession({ host, tech });
  return run;
}

async function measureFreshOffers(browser, width, height) {
  // The browser's first peer connection takes seconds to set up (its media stack starts): one
  // made beforehand keeps that out of the runs, so every offer follows its ID at once.
  const warm = new Technician(browser);
  await warm.open();
  await warm.page.evaluate(() => startPc());
  await warm.close();
  await warm.context.close();
  const runs = [];
  for (let i = 0; i < FRESH_RUNS; i++) runs.push(await freshHostOffer(browser, width, height));
  const answers = runs.map((r) => r.answerMs).sort((a, b) => a - b);
  console.log(`offer → answer, first offer to a freshly started host, the offer sent as soon as its ID` +
    ` showed (${runs.length} runs; goal ≤ 200 ms): p50 ${ms(percentile(answers, 50))}, max` +
    ` ${ms(answers[answers.length - 1])}; each: ${runs.map((r) => `${ms(r.answerMs)} (offer` +
    ` ${r.afterId} ms after the ID, load ${r.load.toFixed(1)})`).join(', ')}; ${load()}`);
}

async function endSession({ host, tech }) {
  await tech.close();
  await tech.context.close();
  await procs.stop(host.child, 70000);
}

// One measurement of one contender with the scene on the screen: cores and frames/s over CPU_MS
// after WARM_MS, with the load average at its end. `withMic`: the technician sends a microphone.
async function measureHost(browser, screen, withMic = false, exe = null) {
  const session = await connectSession(browser, screen.width, screen.height, withMic, exe);
  await sleep(WARM_MS);
  const step0 = session.host.frameStep;
  const t0 = threadTicks(session.host.pid), at0 = process.hrtime.bigint();
  const stats0 = await session.tech.stats(), sent0 = Date.now();
  const cores = await measureCores(session.host.pid, CPU_MS);
  const stats1 = await session.tech.stats(), span = (Date.now() - sent0) / 1000;
  const [video0, video1] = [stats0.video, stats1.video];
  const delivered = video0 && video1 ? ((video1.bytes - video0.bytes) * 8) / (span * 1000) : NaN;
  // Audio packets a second: the microphone's as the page sent them, the host's sound as the page
  // received it (the packet size the page's encoder took is read from these).
  const rate = (a, b) => (a && b ? (b.packets - a.packets) / span : NaN);
  const micRate = rate(stats0.audioOut, stats1.audioOut);
  const soundRate = rate(stats0.audio, stats1.audio);
  const threads = threadCores(t0, threadTicks(session.host.pid), Number(process.hrtime.bigint() - at0) / 1e9);
  const fps = stepRate(step0, session.host.frameStep);
  const figures = capturing(session.host.status);
  const kbps = session.host.status.bit_kbps;
  const mic = session.host.status.mikrofon_paket;
  await endSession(session);
  return { cores, fps, load: os.loadavg()[0], figures, kbps, threads, mic, delivered, micRate, soundRate };
}

async function measureReference(name, exe, args, countFrames) {
  const child = procs.start(name, exe, args, countFrames.onLine);
  await sleep(WARM_MS);
  countFrames.begin();
  const cores = await measureCores(child.pid, CPU_MS);
  const fps = countFrames.end();
  const delivered = countFrames.kbps ? countFrames.kbps() : NaN;
  const loadNow = os.loadavg()[0];
  if (child.exitCode !== null) {
    throw new Error(`${name} ended early: ${fs.readFileSync(child.logPath, 'utf8')}`);
  }
  const end = await procs.stop(child);
  // FFmpeg ends with 255 when a signal stopped it.
  const stopped = end.signal === 'SIGTERM' || (name === 'ffmpeg' && end.code === 255);
  if (end.code !== null && end.code !== 0 && !stopped) {
    throw new Error(`${name} ended with ${JSON.stringify(end)}: ${fs.readFileSync(child.logPath, 'utf8')}`);
  }
  return { cores, fps, load: loadNow, delivered };
}

// Frames counted from the RTP marker bits reaching `sink`.
function rtpCount(sink) {
  let frames0 = 0, bytes0 = 0, t0 = 0;
  return {
    begin() { frames0 = sink.frames; bytes0 = sink.bytes; t0 = Date.now(); },
    end() { return ((sink.frames - frames0) * 1000) / (Date.now() - t0); },
    kbps() { return ((sink.bytes - bytes0) * 8) / (Date.now() - t0); },
  };
}

// Frames counted from bz-capture's status lines ("kare" once a second), and the bitrate from the
// encoded bytes it wrote ("bayt").
function statusCount() {
  let latest = null, step0 = null;
  return {
    onLine(line) {
      try {
        const s = JSON.parse(line);
        if (s.kare !== undefined && s.kare !== latest?.kare) latest = { kare: s.kare, bayt: s.bayt, at: Date.now() };
      } catch {}
    },
    begin() { step0 = latest; },
    end() { return stepRate(step0, latest); },
    kbps() {
      if (!step0 || !latest || latest.at <= step0.at || !Number.isFinite(latest.bayt - step0.bayt)) return NaN;
      return ((latest.bayt - step0.bayt) * 8) / (latest.at - step0.at);
    },
  };
}

const MIC = 'host + microphone';
const BEFORE = process.env.BZ_BENCH_HOST_BEFORE || null;
const CONTENDERS = (process.env.BZ_BENCH_CONTENDERS ||
  `host,${MIC},${BEFORE ? 'before,before + microphone,' : ''}GStreamer,FFmpeg,bz-capture`).split(',');

// Rounds of every contender on one scene, the order rotated each round.
async function interleaved(scene, browser, screen, sink, kbps, contenders = CONTENDERS) {
  const threads = encoderThreads(screen.width, screen.height);
  const picture = await startFrameCounter(procs, build, `cpu-${scene}`, ['--scene', scene]);
  const runs = Object.fromEntries(contenders.map((c) => [c, []]));
  const order = [];
  const captureSeconds = Math.ceil((WARM_MS + CPU_MS) / 1000) + 10;
  for (let round = 0; round < ROUNDS; round++) {
    const turn = contenders.map((_, i) => contenders[(i + round) % contenders.length]);
    order.push(turn.join(' → '));
    for (const c of turn) {
      let run;
      if (c === 'host' || c === MIC) {
        run = await measureHost(browser, screen, c === MIC);
      } else if (c.startsWith('before')) {
        run = await measureHost(browser, screen, c.endsWith('microphone'), BEFORE);
      } else if (c === 'GStreamer') {
        run = await measureReference('gst', 'gst-launch-1.0', gstReference(kbps, sink.port, threads), rtpCount(sink));
      } else if (c === 'FFmpeg') {
        run = await measureReference('ffmpeg', 'ffmpeg', ffmpegReference(kbps, sink.port, `${screen.width}x${screen.height}`, threads),
          rtpCount(sink));
      } else {
        run = await measureReference('bz-capture', path.join(build, 'tools/bz-capture/bz-capture'),
          ['--seconds', String(captureSeconds), '--output', '/dev/null'], statusCount());
      }
      run.round = round;
      runs[c].push(run);
    }
  }
  await procs.stop(picture);
  return { runs, order };
}

const median = (values) => percentile(values, 50);
const valid = (run) => Number.isFinite(run.fps) && run.fps >= MIN_REFERENCE_FPS;
// With the video bitrate that reached the receiver (RTP payload, kbit/s), where it was measured.
const runText = (r) => `${r.cores.toFixed(3)} (${Number.isFinite(r.fps) ? r.fps.toFixed(1) : '?'} fps` +
  `${Number.isFinite(r.delivered) ? `, ${Math.round(r.delivered)} kbit/s` : ''}` +
  `${r.micRate > 0 ? `, microphone ${r.micRate.toFixed(1)} packets/s` : ''}` +
  `${r.soundRate > 0 ? `, host sound ${r.soundRate.toFixed(1)} packets/s` : ''}, load ${r.load.toFixed(1)})`;

// The busiest threads of a host run, as cores (thread names are the kernel's, 15 characters).
const threadText = (r, n = 8) => r.threads.slice(0, n).map(([name, cores, count]) =>
  `${name}${count > 1 ? ` ×${count}` : ''} ${cores.toFixed(3)}`).join(', ');

function reportCpu(scene, { runs, order }, goals) {
  const h = runs.host;
  const words = { static: 'still screen', moving: 'moving screen', window: 'still screen with a 640×360 window moving' };
  console.log(`  ${words[scene]}, rounds ${order.map((o) => `[${o}]`).join(' ')}:`);
  console.log(`    host session (the page's default, no microphone): ${h.map(runText).join(', ')} cores; median` +
    ` ${median(h.map((r) => r.cores)).toFixed(3)}` +
    `${goals.cores ? ` (goal ≤ ${goals.cores})` : ''}; frames/s ${spread(h.map((r) => r.fps), 1)}` +
    `${goals.fps ? ` (goal ≥ ${goals.fps})` : ''}; ${h[h.length - 1].figures}`);
  console.log(`      busiest threads, last round: ${threadText(h[h.length - 1])}`);
  if (runs[MIC]) {
    const m = runs[MIC];
    const added = m.map((r) => r.cores - h[r.round].cores);
    console.log(`    ${MIC} (the technician's microphone, ${SILENT_MIC ? 'silent' : 'a tone'}): ${m.map(runText).join(', ')} cores; median` +
      ` ${median(m.map((r) => r.cores)).toFixed(3)}; microphone packets at the end ${m.map((r) => r.mic).join(', ')}`);
    console.log(`      what the microphone adds: ${(median(m.map((r) => r.cores)) - median(h.map((r) => r.cores))).toFixed(3)}` +
      ` cores by medians${goals.mic ? ` (goal ≤ ${goals.mic})` : ''}; per round ${added.map((v) => v.toFixed(3)).join(', ')}`);
    console.log(`      busiest threads, last round: ${threadText(m[m.length - 1])}`);
  }
  for (const c of Object.keys(runs).filter((k) => k.startsWith('before'))) {
    const b = runs[c];
    const mine = c.endsWith('microphone') ? runs[MIC] : h;
    console.log(`    ${c} (BZ_BENCH_HOST_BEFORE${c.endsWith('microphone') ? ', the technician\'s microphone' : ''}):` +
      ` ${b.map(runText).join(', ')} cores; median ${median(b.map((r) => r.cores)).toFixed(3)}` +
      (mine ? `; after ÷ before ${(median(mine.map((r) => r.cores)) / median(b.map((r) => r.cores))).toFixed(2)} by medians` : ''));
    console.log(`      busiest threads, last round: ${threadText(b[b.length - 1])}`);
  }
  for (const c of Object.keys(runs).filter((k) => k !== 'host' && k !== MIC && !k.startsWith('before'))) {
    const ref = runs[c];
    const good = ref.filter(valid);
    const bad = ref.length - good.length;
    const perRound = good.map((r) => h[r.round].cores / r.cores);
    const ratio = good.length ? (median(h.map((r) => r.cores)) / median(good.map((r) => r.cores))) : NaN;
    console.log(`    ${c}: ${ref.map(runText).join(', ')} cores` +
      (bad ? `; ${bad} of ${ref.length} runs INVALID (under ${MIN_REFERENCE_FPS} frames/s), not used` : ''));
    if (good.length) {
      // A goal per reference (an object by name) or one for all.
      const wanted = typeof goals.ratio === 'object' ? goals.ratio[c] : goals.ratio;
      const goal = c === 'bz-capture' || !wanted ? '' : ` (goal ≤ ${wanted})`;
      console.log(`      host / ${c} ${ratio.toFixed(2)} by medians${goal}; per round ${perRound.map((v) => v.toFixed(2)).join(', ')}`);
    } else {
      console.log(`      host / ${c}: no valid run to compare with`);
    }
  }
}

async function main() {
  const screen = await screenSize();
  const { width, height } = screen;
  const size = `${width}x${height}`;
  if (QUICK) console.log('QUICK mode (BZ_BENCH_QUICK=1): short spans and one round; the figures are for checking the benchmark, not for the record');
  await startServer(procs, build);
  // The technician's computer is another one: its Chromium must not play the host's sound into
  // the host's own sink (on one machine it would, and the host would capture its own sound back).
  const browser = await procs.launchBrowser(TECHNICIAN_ARGS);
  if (process.env.BZ_BENCH_RECONNECT_ONLY === '1') {
    await idleAndReconnectionRounds(browser, screen);
    return;
  }
  if (process.env.BZ_BENCH_CPU_ONLY === '1') {
    await cpuRounds(browser, screen, size, null);
    return;
  }
  await measureFreshOffers(browser, width, height);
  if (process.env.BZ_BENCH_FRESH_ONLY === '1') return;
  const first = await connectSession(browser, width, height);
  const { host, tech } = first;
  console.log(`session ${size}: connected, Chromium decodes H.264 at ${size}; offer → answer` +
    ` ${ms(tech.answerMs)} (the host's first offer); ${load()}`);

  if (uhd) {
    await measureLatency(host, tech, `${size} still scene, single changes at random moments`, 'static', RANDOM_GAPS);
    const kbps = host.status.bit_kbps;
    await endSession(first);
    const sink = await frameSink();
    const moving = await interleaved('moving', browser, screen, sink, kbps, ['host', 'FFmpeg']);
    sink.socket.close();
    const threads = encoderThreads(width, height);
    console.log(`${size} moving screen, host session against FFmpeg on the same screen, interleaved (${ROUNDS}` +
      ` round${ROUNDS === 1 ? '' : 's'} × ${CPU_MS / 1000} s each; cores (frames/s, load at its end); ${load()}):`);
    console.log(`  FFmpeg: ffmpeg ${ffmpegReference(kbps, 'PORT', size, threads).join(' ')}`);
    reportCpu('moving', moving, { fps: 29.5, ratio: 0.95 });
    return;
  }

  // A moving screen has a goal of its own: its frames take longer to encode, send and assemble.
  const goals = { static: 'p50 ≤ 25 ms, p95 ≤ 40 ms', moving: 'p50 ≤ 28 ms, p95 ≤ 50 ms' };
  const headline = [['static', 'still']].concat(withCpu ? [['moving', 'moving']] : []);
  for (const [scene, words] of headline) {
    await measureLatency(host, tech, `${size} ${words} scene, single changes at random moments (headline;` +
      ` goal ${goals[scene]})`, scene, RANDOM_GAPS);
  }
  if (LATENCY_ONLY) return;
  for (const [scene, words] of headline) {
    await measureLatency(host, tech, `${size} ${words} scene, a counter value every 16 ms (second figure)`, scene);
  }
  if (!withCpu) return;
  const video = await tech.stats();
  await cpuRounds(browser, screen, size, first, video);
}

// The host's CPU on a still and a moving screen against the references, interleaved; `first`
// (when given) is the connected session whose encoder bitrate the references take, ended here.
async function cpuRounds(browser, screen, size, first, video = null) {
  const { width, height } = screen;
  let kbps;
  if (first) {
    kbps = first.host.status.bit_kbps;
    await endSession(first);
  } else {
    const s = await connectSession(browser, width, height, false);
    await sleep(2000);
    kbps = s.host.status.bit_kbps;
    await endSession(s);
  }
  const sink = await frameSink();
  const results = {};
  const scenes = (process.env.BZ_BENCH_SCENES || 'static,moving').split(',');
  for (const scene of scenes) results[scene] = await interleaved(scene, browser, screen, sink, kbps);
  sink.socket.close();
  console.log(`host CPU at ${size}, 30 frames/s, technician connected, against references on the same screen,` +
    ` interleaved (${ROUNDS} round${ROUNDS === 1 ? "" : "s"} × ${CPU_MS / 1000} s each; each figure: cores (frames/s delivered, load average` +
    ` at its end); ${load()}):`);
  console.log(`  absolute cores move 30–50 % with the machine's load (higher at low load): compare the ratios`);
  const threads = encoderThreads(width, height);
  console.log(`  GStreamer: gst-launch-1.0 ${gstReference(kbps, 'PORT', threads).slice(1).join(' ')}`);
  console.log(`  FFmpeg: ffmpeg ${ffmpegReference(kbps, 'PORT', size, threads).join(' ')}`);
  if (results.static) reportCpu('static', results.static, { cores: 0.05, ratio: 0.8, mic: 0.02 });
  if (results.moving) {
    reportCpu('moving', results.moving, { cores: 0.45, ratio: { FFmpeg: 0.55, GStreamer: 0.7 }, mic: 0.02 });
  }
  if (results.window) reportCpu('window', results.window, {});
  if (video) {
    console.log(`  video received by Chromium in the first session: ${video.video.framesDecoded} frames,` +
      ` ${video.video.packetsLost} packets lost`);
  }
  await idleAndReconnectionRounds(browser, screen);
}

// The host waiting with nobody connected, and what reconnections cost it: the technician's page
// closes its peer connection and sends a new offer in the same session until its video plays (as
// the page does when its link is lost), on a still
// screen. Each reconnection's CPU-seconds are given whole and beyond what the still session's
// streaming takes over the same span (measured on the connected session just before).
const RECONNECTIONS = QUICK ? 2 : 5;
const SETTLE_MS = 2000;
// With BZ_BENCH_HOST_BEFORE, this build's host and the earlier one take turns, twice each.
async function idleAndReconnectionRounds(browser, screen) {
  if (!BEFORE) {
    await idleAndReconnections(browser, screen);
    return;
  }
  for (let round = 1; round <= 2; round++) {
    await idleAndReconnections(browser, screen, null, `this build, round ${round}`);
    await idleAndReconnections(browser, screen, BEFORE, `before (BZ_BENCH_HOST_BEFORE), round ${round}`);
  }
}

async function idleAndReconnections(browser, screen, exe = null, label = '') {
  const picture = await startFrameCounter(procs, build, 'bos', ['--scene', 'static']);
  const host = new Host(procs, build, ['--onaysiz'], undefined, exe);
  try {
    if (!await host.waitIdentity()) throw new Error('bz-host gave no session ID');
    await sleep(WARM_MS);
    const ticks0 = threadTicks(host.pid), at0 = process.hrtime.bigint();
    const idle = await measureCores(host.pid, CPU_MS);
    const idleThreads = threadCores(ticks0, threadTicks(host.pid), Number(process.hrtime.bigint() - at0) / 1e9);
    const idleLoad = os.loadavg()[0];
    const tech = new Technician(browser);
    await tech.open();
    await tech.connectServer(host.kimlik, host.parola);
    const connect = async () => {
      await tech.offerAndConnect(undefined, false);
      if (!await tech.waitVideo(screen.width, screen.height, 10, 60000)) {
        throw new Error('reconnection: no video: ' + JSON.stringify(await tech.stats()));
      }
    };
    await connect();
    const cycles = [];
    for (let i = 0; i < RECONNECTIONS; i++) {
      await sleep(WARM_MS);
      const streaming = await measureCores(host.pid, 5000);
      const c0 = cpuSeconds(host.pid), t0 = process.hrtime.bigint();
      await tech.close();
      await connect();
      const used = cpuSeconds(host.pid) - c0, span = Number(process.hrtime.bigint() - t0) / 1e9;
      // The encoder goes on sharpening the new peer's first picture after it plays: counted too
      // when the span is taken on to SETTLE_MS after the video plays.
      await sleep(SETTLE_MS);
      const usedSettled = cpuSeconds(host.pid) - c0, spanSettled = Number(process.hrtime.bigint() - t0) / 1e9;
      cycles.push({
        used, span, beyond: used - streaming * span, beyondSettled: usedSettled - streaming * spanSettled,
        load: os.loadavg()[0],
      });
    }
    await tech.close();
    await tech.context.close();
    console.log(`${label ? label + ': ' : ''}host at ${screen.width}x${screen.height}, still screen: nobody connected ${idle.toFixed(4)} cores` +
      ` over ${CPU_MS / 1000} s (goal ≤ 0.005; load ${idleLoad.toFixed(1)}); busiest threads:` +
      ` ${threadText({ threads: idleThreads }, 6)}`);
    const f = (k) => cycles.map((c) => c[k].toFixed(3)).join(', ');
    console.log(`  one reconnection (the page closes its peer connection and offers again until its video plays), ${cycles.length} times:` +
      ` CPU-seconds ${f('used')} (median ${median(cycles.map((c) => c.used)).toFixed(3)}), of them beyond the still` +
      ` session's streaming over the same span ${f('beyond')} (median ${median(cycles.map((c) => c.beyond)).toFixed(3)};` +
      ` goal ≤ 0.12); spans ${cycles.map((c) => c.span.toFixed(2)).join(', ')} s; loads ${cycles.map((c) => c.load.toFixed(1)).join(', ')}`);
    console.log(`  the same span taken on to ${SETTLE_MS / 1000} s after the video plays (the first picture's sharpening` +
      ` included): beyond the still session's streaming ${f('beyondSettled')} CPU-seconds (median` +
      ` ${median(cycles.map((c) => c.beyondSettled)).toFixed(3)})`);
  } finally {
    await procs.stop(host.child, 70000);
    await procs.stop(picture);
  }
}

// ---- GNOME's Wayland session (--wayland) -------------------------------------------------------
// Inside a private headless compositor (scripts/with-mutter.sh): bz-frame-counter paints in a
// full-screen native Wayland window, the host shares the session through the compositor's
// remote-desktop and screen-cast interfaces. Glass-to-glass latency as on X11 (single changes at
// random moments), split where a plain PipeWire consumer of the same monitor, reading at the same
// time, is handed each value (the compositor's share, which its software drawing in the tests makes
// larger than a real desktop's, and the product's), and the host's CPU on a still and a moving screen interleaved with GStreamer
// reading a screen cast of the same monitor from PipeWire (pipewiresrc; the compositor sends a
// picture only when the screen changed, so the newest is sent again every 100 ms and videorate
// makes 30 frames/s of them, as ximagesrc grabs 30 a second on X11) → NV12 (videoconvert with as
// many threads as the encoder: with one it fell to 13–16 frames/s at load 20) → x264enc with the
// host's settings → RTP. With
// --x11-log FILE (the same run's 1920×1080 X11 output), the Wayland figures are set beside X11's.

const WAYLAND_CONTENDERS = ['host', 'GStreamer pipewiresrc'];

function pipewireReference(node, kbps, port, threads) {
  return ['-q', 'pipewiresrc', `path=${node}`, 'always-copy=false', 'keepalive-time=100', 'do-timestamp=true',
    '!', 'videorate', '!', 'video/x-raw,framerate=30/1', '!', 'videoconvert', `n-threads=${threads}`, '!', 'video/x-raw,format=NV12',
    '!', 'x264enc', 'speed-preset=ultrafast', 'tune=zerolatency', `bitrate=${kbps}`, 'vbv-buf-capacity=1000',
    `threads=${threads}`, `key-int-max=${KEY_INTERVAL}`, '!', 'video/x-h264,profile=constrained-baseline', '!',
    'rtph264pay', '!', 'udpsink', 'host=127.0.0.1', `port=${port}`];
}

// The reference with a screen cast of its own (wayland_cast.py holds it while GStreamer reads it).
async function measurePipewireReference(kbps, port, threads, sink) {
  let node = null;
  const cast = procs.start('yayin', path.join(root, 'bench/session/wayland_cast.py'), [],
    (line) => { const m = /^dugum (\d+)$/.exec(line); if (m) node = m[1]; });
  try {
    if (!await until(() => node !== null || cast.exitCode !== null, 15000) || node === null) {
      throw new Error(`no screen cast for the reference: ${fs.readFileSync(cast.logPath, 'utf8')}`);
    }
    return await measureReference('gst', 'gst-launch-1.0', pipewireReference(node, kbps, port, threads), rtpCount(sink));
  } finally {
    await procs.stop(cast);
  }
}

// A plain PipeWire consumer of the same monitor, alone: a screen cast of its own held by
// wayland_cast.py, read by bz-cast-reader, while bz-frame-counter paints; value → the moment
// PipeWire handed it a frame showing the value. Alone, because the compositor serves its screen
// casts one after the other: a consumer beside the session is handed each frame after the
// session's cast when it began second and before it when it began first (measured: the product's
// share per value −55 / −12 ms still / moving one way, +80 / +71 ms the other), so beside it it is
// no floor. Alone, the compositor draws one cast, as it does for the session alone.
async function measureCastReader(label, scene, gaps) {
  let node = null;
  const cast = procs.start('okuyucu-yayin', path.join(root, 'bench/session/wayland_cast.py'), [],
    (line) => { const m = /^dugum (\d+)$/.exec(line); if (m) node = m[1]; });
  const seen = new Map();
  let reader = null;
  let painted = new Map();
  try {
    if (!await until(() => node !== null || cast.exitCode !== null, 15000) || node === null) {
      throw new Error(`no screen cast for the plain consumer: ${fs.readFileSync(cast.logPath, 'utf8')}`);
    }
    reader = procs.start('okuyucu', path.join(build, 'tools/bz-cast-reader/bz-cast-reader'), [node],
      (line) => { const m = /^deger (\d+) ([\d.]+)$/.exec(line); if (m) seen.set(Number(m[1]), Number(m[2])); });
    const name = `sayac-okuyucu-${scene}`;
    const log = path.join(work, `${name}.log`);
    const counter = await startFrameCounter(procs, build, name, ['--scene', scene, '--counter', log, ...gaps]);
    await sleep(WARM_MS + LATENCY_MS);
    await procs.stop(counter);
    painted = readCounterLog(log);
  } finally {
    if (reader) await procs.stop(reader);
    await procs.stop(cast);
  }
  const latency = [];
  for (const [value, at] of seen) {
    const paintedAt = painted.get(value);
    if (paintedAt !== undefined) latency.push(at - paintedAt);
  }
  if (latency.length < LATENCY_MS / 1000 * 3) {
    throw new Error(`${label}: the plain PipeWire consumer read only ${latency.length} of ${painted.size} painted values`);
  }
  console.log(`latency ${label}: p50 ${ms(percentile(latency, 50))}, p95 ${ms(percentile(latency, 95))}` +
    ` (${latency.length} counter values of ${painted.size} painted; ${load()})`);
  return { p50: percentile(latency, 50), p95: percentile(latency, 95) };
}

async function waylandRounds(scene, browser, screen, sink, kbps) {
  const threads = encoderThreads(screen.width, screen.height);
  const picture = await startFrameCounter(procs, build, `cpu-${scene}`, ['--scene', scene]);
  const runs = Object.fromEntries(WAYLAND_CONTENDERS.map((c) => [c, []]));
  const order = [];
  for (let round = 0; round < ROUNDS; round++) {
    const turn = WAYLAND_CONTENDERS.map((_, i) => WAYLAND_CONTENDERS[(i + round) % WAYLAND_CONTENDERS.length]);
    order.push(turn.join(' → '));
    for (const c of turn) {
      const run = c === 'host' ? await measureHost(browser, screen) : await measurePipewireReference(kbps, sink.port, threads, sink);
      run.round = round;
      runs[c].push(run);
    }
  }
  await procs.stop(picture);
  return { runs, order };
}

// The same run's X11 figures at this size from its output: headline p50/p95 and the host's median
// cores, still and moving.
function x11Figures(file, size) {
  const figures = {};
  let text = '';
  try { text = fs.readFileSync(file, 'utf8'); } catch { return figures; }
  let cpuScene = null;
  for (const line of text.split('\n')) {
    const lat = new RegExp(`^latency ${size} (still|moving) scene, single changes at random moments[^:]*: ` +
      'p50 ([\\d.]+) ms, p95 ([\\d.]+) ms').exec(line);
    if (lat) figures[lat[1]] = { ...figures[lat[1]], p50: Number(lat[2]), p95: Number(lat[3]) };
    const head = /^\s+(still|moving) screen, rounds /.exec(line);
    if (head) cpuScene = head[1];
    const cores = /^\s+host session( \(the page.s default, no microphone\))?: .* cores; median ([\d.]+)/.exec(line);
    if (cores && cpuScene) figures[cpuScene] = { ...figures[cpuScene], cores: Number(cores[2]) };
  }
  return figures;
}

async function waylandMain() {
  if (!process.env.WAYLAND_DISPLAY || process.env.DISPLAY) throw new Error('--wayland needs a Wayland session without DISPLAY');
  const screen = await screenSize();
  const size = `${screen.width}x${screen.height}`;
  if (QUICK) console.log('QUICK mode (BZ_BENCH_QUICK=1): short spans and one round; the figures are for checking the benchmark, not for the record');
  await startServer(procs, build);
  const browser = await procs.launchBrowser(TECHNICIAN_ARGS);
  const first = await connectSession(browser, screen.width, screen.height);
  console.log(`Wayland session ${size} (headless GNOME compositor, the picture a native Wayland window): connected,` +
    ` offer → answer ${ms(first.tech.answerMs)}; ${load()}`);
  const latency = {};
  for (const [scene, words] of [['static', 'still'], ['moving', 'moving']]) {
    latency[words] = await measureLatency(first.host, first.tech, `Wayland ${size} ${words} scene, single changes at` +
      ' random moments (headline)', scene, RANDOM_GAPS);
  }
  const kbps = first.host.status.bit_kbps;
  await endSession(first);
  // The compositor's share: the same measure at a plain PipeWire consumer alone; the product's
  // share is what the session adds to it.
  for (const [scene, words] of [['static', 'still'], ['moving', 'moving']]) {
    const plain = await measureCastReader(`Wayland ${size} ${words} scene at a plain PipeWire consumer alone` +
      ' (bz-cast-reader: paint → frame out of PipeWire, the compositor\'s share)', scene, RANDOM_GAPS);
    // Both ends of the session's share: to the last packet of the frame at the page (on this
    // machine the packet leaving plus loopback: PipeWire → packet out, the goal's measure), and to
    // the value seen on the page (adds the page's jitter buffer, decoding and display).
    console.log(`  Wayland ${words}: the compositor's share p50 ${ms(plain.p50)}, p95 ${ms(plain.p95)}; the product's` +
      ` share at p50, PipeWire → last packet received (painted → last packet received less the plain` +
      ` consumer's p50) ${ms(latency[words].p50Received - plain.p50)} (goal: ≤ 10 ms); to the value seen on the` +
      ` page ${ms(latency[words].p50 - plain.p50)}`);
  }

  if (LATENCY_ONLY) return;
  const sink = await frameSink();
  const results = {};
  for (const scene of ['static', 'moving']) results[scene] = await waylandRounds(scene, browser, screen, sink, kbps);
  sink.socket.close();
  console.log(`Wayland host CPU at ${size}, 30 frames/s, technician connected, against GStreamer reading the same` +
    ` monitor's screen cast, interleaved (${ROUNDS} round${ROUNDS === 1 ? '' : 's'} × ${CPU_MS / 1000} s each; each` +
    ` figure: cores (frames/s delivered, load average at its end); ${load()}):`);
  console.log(`  GStreamer: gst-launch-1.0 ${pipewireReference('NODE', kbps, 'PORT', encoderThreads(screen.width, screen.height)).slice(1).join(' ')}`);
  reportCpu('static', results.static, { ratio: 1.0 });
  reportCpu('moving', results.moving, { ratio: 1.0 });

  const logArg = process.argv.indexOf('--x11-log');
  const x11 = logArg > 0 ? x11Figures(process.argv[logArg + 1], size) : {};
  console.log(`Wayland against X11 at ${size} in this run (Wayland ÷ X11; goals: CPU ≤ 1, p50 ≤ 1):`);
  for (const [scene, words] of [['static', 'still'], ['moving', 'moving']]) {
    const w = results[scene].runs.host.map((r) => r.cores);
    const wCores = median(w);
    const x = x11[words] || {};
    const cpu = Number.isFinite(x.cores) ? `CPU ${wCores.toFixed(3)} ÷ ${x.cores.toFixed(3)} = ${(wCores / x.cores).toFixed(2)}`
      : `CPU ${wCores.toFixed(3)} (no X11 figure in this run)`;
    const lat = Number.isFinite(x.p50) ? `p50 ${ms(latency[words].p50)} ÷ ${ms(x.p50)} = ${(latency[words].p50 / x.p50).toFixed(2)},` +
      ` p95 ${ms(latency[words].p95)} against ${ms(x.p95)}` : `p50 ${ms(latency[words].p50)}, p95 ${ms(latency[words].p95)} (no X11 figure in this run)`;
    console.log(`  ${words}: ${cpu}; ${lat}`);
  }
}
// ---- end of GNOME's Wayland session -------------------------------------------------------------

let failed = false;
try {
  await (process.argv.includes('--wayland') ? waylandMain() : main());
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
