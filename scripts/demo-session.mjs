// The demo's support session on one machine (run by demo-session.sh under a private Xvfb and
// PulseAudio, in the demo's network namespace with the local support server already serving):
// bz-frame-counter paints a desktop-like picture with a running counter on the host's screen, a
// 1 kHz tone plays into the host's sound output, bz-host runs the program's host session and says
// yes to the approval question, and Debian's Chromium connects as the technician through the
// server. Prints what each side saw and saves the technician's view as PNG files.
//
//   node demo-session.mjs --build DIR --out DIR
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  Host, Processes, Technician, latencies, percentile, readCounterLog, serverAnswers, sleep,
  startFrameCounter, until, wavFile,
} from '../tools/technician/session.mjs';

const arg = (name) => process.argv[process.argv.indexOf(name) + 1];
const build = path.resolve(arg('--build'));
const out = path.resolve(arg('--out'));
const WIDTH = 1280, HEIGHT = 720;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'bz-demo-session-'));
const procs = new Processes(work);
const say = (text) => console.log(text);

// Two channels of a 1 kHz sine at 48 kHz as a WAV file of `seconds`.
function toneWav(file, seconds) {
  const rate = 48000, frames = rate * seconds;
  const data = Buffer.alloc(frames * 4);
  for (let i = 0; i < frames; i++) {
    const v = Math.round(8000 * Math.sin((2 * Math.PI * 1000 * i) / rate));
    data.writeInt16LE(v, i * 4);
    data.writeInt16LE(v, i * 4 + 2);
  }
  fs.writeFileSync(file, wavFile(data, rate, 2));
}

function savePng(name, shot) {
  const file = path.join(out, name);
  fs.writeFileSync(file, Buffer.from(shot.png, 'base64'));
  return file;
}

// "giris" messages by their "t", in order of first arrival.
function messageSummary(messages) {
  const counts = new Map();
  for (const m of messages) counts.set(typeOf(m.text), (counts.get(typeOf(m.text)) || 0) + 1);
  return [...counts].map(([t, n]) => `${t}×${n}`).join(', ');
}

function typeOf(text) {
  try { return JSON.parse(text).t ?? '(t yok)'; } catch { return '(JSON değil)'; }
}

function firstOfEachType(messages) {
  const seen = new Set(), out = [];
  for (const m of messages) {
    const t = typeOf(m.text);
    if (!seen.has(t)) { seen.add(t); out.push(m.text); }
  }
  return out;
}

async function main() {
  fs.mkdirSync(out, { recursive: true });
  if (!await serverAnswers()) throw new Error('destek sunucusu yanıt vermiyor');

  const counterLog = path.join(work, 'sayac.log');
  await startFrameCounter(procs, build, 'sayac', ['--scene', 'static', '--counter', counterLog]);
  say(`Ev ekranı (${process.env.DISPLAY}, ${WIDTH}x${HEIGHT}): bz-frame-counter masaüstü benzeri bir resim ve sayaç çiziyor.`);
  const tone = path.join(work, 'ton.wav');
  toneWav(tone, 120);
  procs.start('ton', 'paplay', [tone]);
  say('Evin ses çıkışında 1 kHz ton çalıyor (özel PulseAudio, boş çıkış "bz_test").');

  say('$ bz-host --onay evet');
  const host = new Host(procs, build, ['--onay', 'evet'], (line) => say('  ev │ ' + line));
  if (!await host.waitIdentity()) throw new Error('bz-host oturum kimliği göstermedi');

  const browser = await procs.launchBrowser();
  const tech = new Technician(browser);
  await tech.open();
  say(`Teknisyen (başsız Chromium ${browser.version()}) kimlik ${host.kimlik} ve parolayla bağlanıyor: /oturum/baglan`);
  await tech.connectServer(host.kimlik, host.parola);
  say('Teknisyen teklifini gönderiyor (/oturum/sinyal) ve yanıtı bekliyor (/oturum/bekle)');
  await tech.offerAndConnect();
  say('Teknisyen: WebRTC bağlantısı kuruldu.');
  const first = await tech.waitVideo(WIDTH, HEIGHT);
  if (!first) throw new Error('görüntü gelmedi: ' + JSON.stringify(await tech.stats()));

  // A few seconds of the session, with the counter read back from every decoded frame.
  await tech.startCounter();
  await sleep(3000);
  const shot1 = await tech.snapshot();
  await sleep(2000);
  const shot2 = await tech.snapshot();
  const seen = await tech.stopCounter();
  await tech.page.screenshot({ path: path.join(out, 'teknisyen-sayfa.png') });
  const pings = [];
  for (let i = 0; i < 5; i++) pings.push(await tech.ping());
  const CHAT = 'Merhaba, ekranınızı görüyorum.';
  await tech.sendControl(JSON.stringify({ t: 'sohbet', m: CHAT }));
  const chatArrived = await until(() => (host.status.sohbet || []).some((l) => !l.ben && l.m === CHAT), 5000);
  const level = await tech.toneLevel(1000);
  const stats = await tech.stats();
  // The host's own messages; the echoes of the pings are counted above.
  const messages = (await tech.messages()).filter((m) => !m.text.startsWith('ping:'));
  const status = host.status;

  say('== Teknisyenin gördükleri');
  const v = stats.video;
  say(`Görüntü: ${v.mime}, ${v.width}x${v.height}, ${v.framesDecoded} kare çözüldü (${v.keyFrames} anahtar kare),` +
    ` ${v.fps} kare/sn, ${Math.round(v.bytes / 1024)} KiB, ${v.packetsLost} paket kayıp`);
  const painted = readCounterLog(counterLog);
  const lat = latencies(seen.samples, painted);
  say(`Sayaç: ${seen.samples.length} değer okundu; ekrana çizimden teknisyende görünmeye gecikme` +
    (lat.length ? ` p50 ${percentile(lat, 50).toFixed(0)} ms, p95 ${percentile(lat, 95).toFixed(0)} ms` : ' ölçülemedi'));
  const a = stats.audio;
  say(a && a.packets > 0
    ? `Ses: ${a.mime}, ${a.packets} paket, ${Math.round(a.bytes / 1024)} KiB; 1 kHz ton seviyesi` +
      ` ${level === null ? '?' : level.toFixed(3)} (çalınan 0.244; evin çıkışında teknisyenin mikrofonu da çalar, yankı giderici onu gönderilen sesten çıkarır)`
    : 'Ses: paket gelmedi');
  if (stats.audioOut) say(`Mikrofon (Chromium'un sahte mikrofonu): ${stats.audioOut.packets} paket gönderildi`);
  say(messages.length
    ? `"giris" iletileri: ${messages.length} (${messageSummary(messages)}), her türün ilki:`
    : '"giris" iletileri: gelmedi');
  for (const text of firstOfEachType(messages)) say('  ' + (text.length > 400 ? text.slice(0, 400) + '…' : text));
  say(`"giris" gidiş-dönüş ("ping:" yankısı, 5 kez): ${pings.map((p) => p.toFixed(1)).join(', ')} ms`);
  say(`Teknisyenin sohbet satırı ${JSON.stringify(CHAT)}: ` +
    (chatArrived ? 'evin durum kaydında "sohbet" içinde' : 'evin durum kaydına ulaşmadı'));
  const file1 = savePng('teknisyen-1.png', shot1);
  const file2 = savePng('teknisyen-2.png', shot2);
  say(`Ekran görüntüleri (çözülmüş görüntü, ${shot1.width}x${shot1.height}): ${file1} (sayaç ${shot1.counter}),` +
    ` ${file2} (sayaç ${shot2.counter})`);
  say(`Teknisyen sayfası: ${path.join(out, 'teknisyen-sayfa.png')}`);

  say('== Evin durum kaydı (destek_durum)');
  const fields = ['asama', 'kare', 'bit_kbps', 'cevirme_ms', 'kodlama_ms', 'masaustu', 'ses', 'ses_paket',
    'ses_tepe', 'ses_surec_disi', 'mikrofon', 'mikrofon_paket', 'mikrofon_hata', 'giden_imlec'];
  say(fields.map((f) => `${f}=${JSON.stringify(status[f])}`).join(' '));
  say('baglanti_gunlugu: ' + status.baglanti_gunlugu.join(' | '));

  say('== Oturum ev tarafında sonlandırılıyor (bz-host SIGINT alıyor: kullanıcının "bitir" düğmesi)');
  process.kill(host.pid, 'SIGINT');
  const ended = await Promise.race([host.child.exited, sleep(70000).then(() => null)]);
  if (!ended) throw new Error('bz-host 70 sn içinde bitmedi');
  say(`(bz-host çıkış kodu ${ended.code}; son ileti: ${JSON.stringify(host.status.ileti)})`);

  const problems = [];
  if (!(v.framesDecoded > 30)) problems.push('çözülen kare az');
  if (shot1.counter === null || shot2.counter === null || shot2.counter === shot1.counter) {
    problems.push('ekran görüntülerinde canlı sayaç okunamadı');
  }
  // A changed cursor goes out before "bilgi" within the same pass, so one "imlec" may lead.
  const bilgiAt = messages.findIndex((m) => typeOf(m.text) === 'bilgi');
  if (bilgiAt < 0 || bilgiAt > 1 || (bilgiAt === 1 && typeOf(messages[0].text) !== 'imlec')) {
    problems.push('"giris" üzerinde ilk ileti "bilgi" değil');
  }
  if (!(a && a.packets > 0)) problems.push('ses paketi gelmedi');
  if (!chatArrived) problems.push('sohbet satırı eve ulaşmadı');
  if (ended.code !== 0 || host.status.asama !== 'bitti') problems.push('oturum düzgün bitmedi');
  if (problems.length) throw new Error(problems.join('; '));
}

let failed = false;
try {
  await main();
} catch (e) {
  failed = true;
  console.log('HATA: ' + String(e && e.stack || e));
  const file = path.join(work, 'host.log');
  if (fs.existsSync(file)) console.log('---- host.log (son satırlar)\n' + fs.readFileSync(file, 'utf8').split('\n').slice(-15).join('\n'));
} finally {
  await procs.stopAll();
  fs.rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
