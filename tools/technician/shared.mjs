// What the headless technician (session.mjs) and the end-to-end tests (tests/e2e/e2e_lib.mjs)
// share: waiting on conditions with limits, the local support server's API, Chromium's headless
// flags and stopping a launched Chromium. Imports nothing outside Node.js itself, because each
// side installs its own playwright-core.

export const API = 'https://127.0.0.1/api';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls fn until it returns a truthy value or the limit passes (then null).
export async function until(fn, limitMs, stepMs = 100) {
  const end = Date.now() + limitMs;
  for (;;) {
    let value = null;
    try { value = await fn(); } catch { value = null; }
    if (value) return value;
    if (Date.now() > end) return null;
    await sleep(stepMs);
  }
}

export async function api(p, body, token) {
  const headers = { 'content-type': 'application/json' };
  if (token) headers.authorization = `Bearer ${token}`;
  const r = await fetch(API + p, { method: 'POST', headers, body: JSON.stringify(body) });
  return { status: r.status, body: await r.json() };
}

// The headless flags of the WebRTC sessions; a caller may add its own.
export const CHROMIUM_ARGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--allow-loopback-in-peer-connection', '--use-fake-ui-for-media-stream',
  '--use-fake-device-for-media-stream'];

// Chromium runs as its own process group; killing the group takes its helpers with it.
// `browser.server` is the launchServer() result the browser was connected through.
export function killBrowser(browser) {
  const pid = browser.server.process().pid;
  try { process.kill(-pid, 'SIGKILL'); } catch { try { process.kill(pid, 'SIGKILL'); } catch {} }
}
