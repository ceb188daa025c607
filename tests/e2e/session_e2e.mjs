// End to end: a connected session with the program's own routes (bz-host-peer --routes program)
// against Debian's Chromium, with the local support server relaying the signalling. Runs inside a
// private network namespace with a private Xvfb and a private PulseAudio whose default sink is the
// null sink "bz_test" (see run_e2e.sh --pulse); every process it starts it stops by PID.
//
// On the host's display a test window (bz-x-test-window) shows red on its left half and blue on
// its right half and records the input it receives. Chromium's fake microphone plays a 600 Hz
// tone from a file; the test plays a 1 kHz tone into the host's sink when it checks the sound.
//
//   node session_e2e.mjs --build DIR
//
// Prints one PASS/FAIL line per check and "N passed, N failed" at the end; exits 1 on a failure.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  startScript, Technician, amplitude, expectEvents, hostCommand, hostReaches, hostState, logHas, sine, startHost,
  startSupportServer, startTestWindow, until, wavFile, xEvents,
} from './e2e_lib.mjs';

const { build, h, check } = startScript();

const WIDTH = 1280;
const HEIGHT = 720;
const RATE = 48000;
const MIC_HZ = 600;
const TONE_HZ = 1000;
const OTHER_HZ = 1300;  // a frequency neither tone has: the floor the tones must stand out of
const SINK = 'bz_test';

// ---------------------------------------------------------------- sound helpers
// Plays a sine into the host's sink until stopped.
function startTone(f, level) {
  const child = spawn('pacat', ['--playback', `--device=${SINK}`, '--raw', '--format=s16le',
    `--rate=${RATE}`, '--channels=1', '--latency-msec=50'], { stdio: ['pipe', 'ignore', 'ignore'] });
  h.children.push(child);
  child.stdin.on('error', () => {});  // the pipe breaks when the player is stopped
  child.stdin.write(sine(f, 60, level));
  return child;
}

// ---------------------------------------------------------------- host helpers
// Sends "ping:<tag>" on "giris" and waits for its echo among the host's other messages. The
// control channel handles its messages in order, so once the echo is back every message sent
// before it has been dealt with.
async function ping(tech, tag) {
  const text = `ping:${tag}`;
  const n = (await tech.received('giris')).length;
  await tech.send('giris', text);
  return until(async () => (await tech.received('giris')).slice(n).includes(text), 5000, 20);
}

const near = (rgb, want, tolerance) => rgb && rgb.every((v, i) => Math.abs(v - want[i]) <= tolerance);

// ---------------------------------------------------------------- the scenario
async function main() {
  const micWav = path.join(h.work, 'mikrofon.wav');
  fs.writeFileSync(micWav, wavFile(sine(MIC_HZ, 4, 0.3), RATE, 1));

  if (!check('support server answers', await startSupportServer(h, build))) return;

  const xFile = path.join(h.work, 'x-olaylar.jsonl');
  const ready = await startTestWindow(h, build, xFile);
  if (!check('the test window is up on the host\'s display', ready && ready.width === WIDTH && ready.height === HEIGHT, ready)) return;

  const before = await h.recordSink(500);
  check('the host\'s sink is silent before a technician connects',
    before && amplitude(before, MIC_HZ) < 0.005, before && { [MIC_HZ]: amplitude(before, MIC_HZ) });

  const { dir: hostDir, waiting } = await startHost(h, build);
  if (!check('host session waits with an ID', waiting)) return;

  // Chromium is kept off the host's sound server: its own output is a fake device, so what the
  // host's sink plays can only have come through the peer connection.
  const browser = await h.launchBrowser(
    ['--disable-audio-output', '--autoplay-policy=no-user-gesture-required',
      `--use-file-for-fake-audio-capture=${micWav}`],
    { ...process.env, PULSE_SERVER: 'unix:/nonexistent' });
  const tech = new Technician(browser);
  await tech.open({ echoCancellation: false, autoGainControl: false, noiseSuppression: false });
  check('technician connects on the server', await tech.connectServer(waiting.durum.kimlik, waiting.durum.parola));
  await tech.offerAndConnect();
  const connected = await hostReaches(hostDir, 'bagli', 10000);
  if (!check('host reports "bagli"', connected && logHas(connected, 'bağlandı'), connected && connected.durum.baglanti_gunlugu)) return;

  // ---- the picture: the host's screen at its size, frames still coming
  const first = await until(async () => { const v = await tech.video(); return v && v.framesDecoded > 0 ? v : null; }, 15000);
  const later = first && await until(async () => {
    const v = await tech.video();
    return v && v.framesDecoded >= first.framesDecoded + 30 ? v : null;
  }, 10000);
  check(`decoded frames keep rising at the captured size ${WIDTH}x${HEIGHT}`,
    later && later.width === WIDTH && later.height === HEIGHT && later.mime === 'video/H264', { first, later });
  const RED = [230, 40, 40];
  const BLUE = [40, 40, 230];
  const colours = await until(async () => {
    const left = await tech.videoPixel(0.25, 0.5);
    const right = await tech.videoPixel(0.75, 0.5);
    return near(left, RED, 48) && near(right, BLUE, 48) ? { left, right } : null;
  }, 10000, 200);
  check('the picture shows the test window: red on the left, blue on the right', colours,
    colours || { left: await tech.videoPixel(0.25, 0.5), right: await tech.videoPixel(0.75, 0.5) });

  // ---- the host's messages on "giris"
  const BILGI = '{"bitince_kilit":false,"ciz":true,"gezgin":true,"gezgin_islem":true,"isletim":"linux","karart":false,' +
    '"kayit":true,"kilit":true,"kip":true,"komut":false,"mikrofon":true,"sistem":true,"surec":true,' +
    '"surum":"0.8.21","t":"bilgi","vurire":false,"yazici":false}';
  const giris = await until(async () => {
    const m = await tech.received('giris');
    return m.some((t) => t.includes('"t":"izinler"')) ? m : null;
  }, 10000);
  // The host sends a changed cursor before "bilgi" within one pass, so at most one "imlec" may
  // come ahead of it.
  const bilgiAt = giris ? giris.indexOf(BILGI) : -1;
  check('"bilgi" is the host\'s first message on "giris" (after at most one cursor), exact, with "izinler" after it',
    giris && bilgiAt >= 0 && bilgiAt <= 1 && giris.slice(0, bilgiAt).every((t) => t.includes('"t":"imlec"')) &&
    giris.filter((t) => t.includes('"t":"bilgi"')).length === 1 &&
    giris.indexOf('{"giris":true,"pano":true,"t":"izinler"}') > 0,
    giris ? giris.slice(0, 4) : await tech.received('giris'));

  const typed = await hostCommand(hostDir, { sohbet: '  merhaba, teknisyen ğüş  ' });
  const chat = await until(async () => (await tech.received('giris')).includes('{"m":"merhaba, teknisyen ğüş","t":"sohbet"}'), 10000);
  check('a chat line typed on the host arrives as {"m":…,"t":"sohbet"}', typed === true && chat,
    { typed, giris: (await tech.received('giris')).filter((t) => !t.includes('"t":"imlec"')).slice(-3) });

  // ---- the technician's microphone, played into the host's sink
  const mic1 = await until(() => { const s = hostState(hostDir); return s.durum.mikrofon_paket > 0 ? s.durum.mikrofon_paket : null; }, 10000);
  const mic2 = mic1 && await until(() => { const n = hostState(hostDir).durum.mikrofon_paket; return n >= mic1 + 50 ? n : null; }, 10000);
  check('"mikrofon_paket" rises', mic2, { first: mic1, later: mic2 ?? hostState(hostDir).durum.mikrofon_paket,
    mikrofon_hata: hostState(hostDir).durum.mikrofon_hata });
  const { heard, sink } = await h.hearTone(MIC_HZ);
  check(`the microphone's ${MIC_HZ} Hz reaches the host's sink`, heard,
    sink && { [MIC_HZ]: amplitude(sink, MIC_HZ), [OTHER_HZ]: amplitude(sink, OTHER_HZ) });

  // ---- the host's sound at the technician
  const levels = () => tech.toneLevels([TONE_HZ, OTHER_HZ, MIC_HZ]);
  // While only the technician's own microphone plays on the host (it has been heard there for
  // half a second at least), the host sends no sound: all it would carry is what is left of that
  // voice, which its echo canceller learns meanwhile.
  const alone = { packets: await tech.audioPackets(), ses_paket: hostState(hostDir).durum.ses_paket };
  check('while only the technician\'s microphone plays on the host, no sound comes back',
    heard && alone.packets === 0 && alone.ses_paket === 0, alone);
  const ses1 = hostState(hostDir).durum.ses_paket;
  const tone = startTone(TONE_HZ, 0.3);
  const loud = await until(async () => {
    const l = await levels();
    return l && l[TONE_HZ] > 0.05 && l[TONE_HZ] > 10 * l[OTHER_HZ] ? l : null;
  }, 10000, 200);
  check(`a ${TONE_HZ} Hz tone played into the host's sink arrives as Opus audio with energy at ${TONE_HZ} Hz`,
    loud, loud || await levels());
  // The microphone, played on the host beside the tone, is cancelled out of what the technician
  // hears back (the canceller has learnt it while the microphone played alone).
  const cancelled = await until(async () => {
    const l = await levels();
    return l && l[TONE_HZ] > 0.05 && l[MIC_HZ] < 0.03 ? l : null;
  }, 15000, 200);
  check(`the technician's own ${MIC_HZ} Hz does not come back`, cancelled, cancelled || await levels());
  // The tone (0.3) peaks near 0.3; the cancelled microphone adds little. The peak is read from a
  // report made after the tone started: the one before it may already be high from the microphone.
  const peak = await until(() => {
    const s = hostState(hostDir).durum;
    return s.ses_paket > ses1 && s.ses_tepe > 0.25 ? s : null;
  }, 5000);
  const status = peak || hostState(hostDir).durum;
  check('"ses_paket" rises and "ses_tepe" shows the tone', peak && status.ses_paket > ses1,
    { ses: status.ses, ses_paket: [ses1, status.ses_paket], ses_tepe: status.ses_tepe });
  await h.stop(tone);

  // ---- the technician's control on "giris"
  check('"ping:" is answered with the same text', await ping(tech, 'e2e-ğ-1'));
  // "ping:" and a byte that is no UTF-8, as a binary message: its echo would be an empty text,
  // which cannot be sent; it is dropped and the connection and "giris" stay as they were.
  await tech.page.evaluate(() => T.chans.giris.send(new Uint8Array([0x70, 0x69, 0x6e, 0x67, 0x3a, 0xff]).buffer));
  const afterBadPing = await ping(tech, 'sonra');
  const still = hostState(hostDir).durum;
  check('a "ping:" with invalid UTF-8 does not end the connection; the next ping is answered',
    afterBadPing && still.asama === 'bagli' && !still.baglanti_gunlugu.some((l) => l.includes('bağlantı bitti')) &&
    await tech.page.evaluate(() => T.chans.giris.readyState === 'open' && T.pc.connectionState === 'connected'),
    { asama: still.asama, log: still.baglanti_gunlugu.slice(-2) });

  let mark = xEvents(xFile).length;
  const INPUT = [
    ['{"t":"fare","x":0.25,"y":0.75}', { event: 'motion', x: 320, y: 539 }],
    ['{"t":"dugme","b":0,"d":true}', { event: 'button_press', button: 1, x: 320, y: 539 }],
    ['{"t":"dugme","b":0,"d":false}', { event: 'button_release', button: 1, x: 320, y: 539 }],
    ['{"t":"dugme","b":2,"d":true}', { event: 'button_press', button: 3 }],
    ['{"t":"dugme","b":2,"d":false}', { event: 'button_release', button: 3 }],
    ['{"t":"teker","dy":1}', { event: 'button_press', button: 4 }],
    ['{"t":"teker","dy":-1}', { event: 'button_press', button: 5 }],
    ['{"t":"tus","k":"KeyA","d":true}', { event: 'key_press', keysym: 0x61 }],
    ['{"t":"tus","k":"KeyA","d":false}', { event: 'key_release', keysym: 0x61 }],
    ['{"t":"tus","k":"Digit1","d":true}', { event: 'key_press', keysym: 0x31 }],
    ['{"t":"tus","k":"Digit1"}', { event: 'key_release', keysym: 0x31 }],
    ['{"t":"tus","k":"Enter","d":true}', { event: 'key_press', keysym: 0xff0d }],
    ['{"t":"tus","k":"Enter","d":false}', { event: 'key_release', keysym: 0xff0d }],
    ['{"t":"fare","x":1,"y":1}', { event: 'motion', x: WIDTH - 1, y: HEIGHT - 1 }],
  ];
  for (const [text] of INPUT) await tech.send('giris', text);
  const injected = await expectEvents(xFile, mark, INPUT.map(([, e]) => e));
  check('"fare", "dugme", "teker" and "tus" reach the host\'s test window at the expected pixels and keys',
    injected, injected ? undefined : xEvents(xFile).slice(mark));

  // Input switched off by the user: nothing reaches the window until it is switched on again.
  const off = await hostCommand(hostDir, { izinler: { giris: false } });
  const offNotice = await until(async () => (await tech.received('giris')).includes('{"giris":false,"pano":true,"t":"izinler"}'), 10000);
  mark = xEvents(xFile).length;
  await tech.send('giris', '{"t":"fare","x":0,"y":0}');
  await tech.send('giris', '{"t":"tus","k":"KeyB","d":true}');
  await tech.send('giris', '{"t":"tus","k":"KeyB","d":false}');
  const handled = await ping(tech, 'kapali');
  await hostCommand(hostDir, { izinler: { giris: true } });
  await tech.send('giris', '{"t":"fare","x":0.75,"y":0.25}');
  const afterGate = await expectEvents(xFile, mark, [{ event: 'motion', x: 959, y: 180 }]);
  check('with input switched off on the host nothing is injected, and "izinler" tells the technician',
    off === true && offNotice && handled && afterGate && afterGate.every((e) => e.event === 'motion' && e.x === 959 && e.y === 180),
    { off, offNotice, handled, events: xEvents(xFile).slice(mark) });

  // "kip" and "kalite" move the encoder's bitrate (1280x720: balanced band up to 4,147,200 bit/s,
  // "hiz" band up to 2,073,600).
  const kbps = (want) => until(() => hostState(hostDir).durum.bit_kbps === want, 10000, 100);
  const start4000 = await kbps(4000);
  await tech.send('giris', '{"t":"kip","k":"hiz"}');
  const hiz = await kbps(2073);
  await tech.send('giris', '{"t":"kip","k":"dengeli"}');
  await tech.send('giris', '{"t":"kalite","kayip":0}');
  const raised = await kbps(2384);
  check('"kip" "hiz" narrows the encoder\'s band (4000 → 2073 kbit/s), "kalite" raises it again ×1.15 (2384)',
    start4000 && hiz && raised, { start4000, hiz, raised, bit_kbps: hostState(hostDir).durum.bit_kbps });

  const giris2 = await tech.received('giris');
  check('"bilgi" went out once on this connection', giris2.filter((t) => t.includes('"t":"bilgi"')).length === 1);
  const last = later && await until(async () => {
    const v = await tech.video();
    return v && v.framesDecoded >= later.framesDecoded + 100 ? v : null;
  }, 10000);
  check('the picture is still flowing at the end, at the same size',
    last && last.width === WIDTH && last.height === HEIGHT, { later, last });
}

await h.run(main, ['host', 'x-window']);
