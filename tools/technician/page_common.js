// What the technician pages share (tools/technician/technician.html and
// tests/e2e/technician.html, each loading this file by a relative <script src>): waiting on a
// condition in the page, making the offer, applying the host's answer, and reading a tone's
// amplitude from the host's sound. Both pages keep their peer connection in T.pc.
'use strict';

// Resolves once pred() is true; rejects with 'timeout: ' + what after ms.
function waitFor(pred, ms, what) {
  return new Promise((resolve, reject) => {
    const t0 = Date.now();
    const iv = setInterval(() => {
      let ok = false;
      try { ok = pred(); } catch (e) {}
      if (ok) { clearInterval(iv); resolve(true); }
      else if (Date.now() - t0 > ms) { clearInterval(iv); reject(new Error('timeout: ' + what)); }
    }, 20);
  });
}

// Makes the offer on `pc` as the product's remote-view page does: video receive-only, sound both
// ways with the microphone stream `mic`, "giris" and "dosya" opened before the offer, and the
// offer only after gathering (no trickle). Returns the offer and the two channels by label; they
// open only once the answer is applied, so the page may set their handlers afterwards.
// `mic` null: the audio transceiver sends nothing until a track is put on it, as the remote-view
// page offers before the technician switches the microphone on.
async function makeOffer(pc, mic) {
  pc.addTransceiver('video', { direction: 'recvonly' });
  const audio = pc.addTransceiver('audio', { direction: 'sendrecv' });
  if (mic) await audio.sender.replaceTrack(mic.getAudioTracks()[0]);
  const channels = {};
  for (const label of ['giris', 'dosya']) channels[label] = pc.createDataChannel(label, { ordered: true });
  await pc.setLocalDescription(await pc.createOffer());
  await waitFor(() => pc.iceGatheringState === 'complete', 15000, 'gathering');
  return { offer: { type: pc.localDescription.type, sdp: pc.localDescription.sdp }, channels };
}

window.applyAnswer = async function (answer) { await T.pc.setRemoteDescription(answer); };

window.waitConnected = async function (ms) {
  await waitFor(() => T.pc.connectionState === 'connected', ms, 'connected');
};

// An analyser of `stream` with a 16384-sample window: { ctx, analyser }.
async function silentAnalyser(stream) {
  const ctx = new AudioContext();
  await ctx.resume();
  const analyser = ctx.createAnalyser();
  analyser.fftSize = 16384;
  ctx.createMediaStreamSource(stream).connect(analyser);
  // Keeps the analyser in the rendered graph without making a sound.
  const silence = ctx.createGain();
  silence.gain.value = 0;
  analyser.connect(silence);
  silence.connect(ctx.destination);
  return { ctx, analyser };
}

// Amplitude of `freq` in the samples `x` taken at `rate` (a full-scale sine gives 1): Goertzel
// over a Hann window.
function toneAmplitude(x, rate, freq) {
  const n = x.length, k = 2 * Math.cos((2 * Math.PI * freq) / rate);
  let s1 = 0, s2 = 0;
  for (let i = 0; i < n; i++) {
    const s0 = x[i] * (0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (n - 1))) + k * s1 - s2;
    s2 = s1; s1 = s0;
  }
  return (4 * Math.sqrt(Math.max(s1 * s1 + s2 * s2 - k * s1 * s2, 0))) / n;
}
