// The windowed-application driver (app_driver.mjs) with this folder's own `ws`, pinned by its
// package-lock, for the demo.
import WebSocket from 'ws';

import { App } from './app_driver.mjs';

export * from './app_driver.mjs';

export function localApp(options) {
  return new App({ ...options, WebSocket });
}
