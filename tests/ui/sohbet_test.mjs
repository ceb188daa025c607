// The chat panel's message shaping: what is sent, what is shown of what arrives, and the badge.
import test from 'node:test';
import assert from 'node:assert/strict';
import { gelenSohbet, gidenSohbet, rozetMetni, SOHBET_EN_COK } from '../../ui/sohbet.js';

test('outgoing text is trimmed and cut by characters, never inside a surrogate pair', () => {
  const uzun = '😀'.repeat(SOHBET_EN_COK + 5);
  for (const [girdi, beklenen] of [
    ['  merhaba \n', 'merhaba'],
    ['   ', ''],
    ['', ''],
    [uzun, '😀'.repeat(SOHBET_EN_COK)],
  ]) {
    assert.equal(gidenSohbet(girdi), beklenen, JSON.stringify(girdi).slice(0, 30));
  }
  assert.equal(Array.from(gidenSohbet(uzun)).length, SOHBET_EN_COK);
});

test('an arriving message is shown only when it carries text, cut to the same length', () => {
  assert.equal(gelenSohbet({ t: 'sohbet', m: 'selam' }), 'selam');
  assert.equal(gelenSohbet({ t: 'sohbet', m: '' }), '');
  assert.equal(gelenSohbet({ t: 'sohbet', m: 'a'.repeat(SOHBET_EN_COK + 1) }).length, SOHBET_EN_COK);
  for (const m of [undefined, null, 5, ['x'], { m: 'x' }]) assert.equal(gelenSohbet({ t: 'sohbet', m }), null);
});

test('the unread badge counts to 99, then says 99+', () => {
  for (const [n, metin] of [[1, '1'], [99, '99'], [100, '99+'], [5000, '99+']]) assert.equal(rozetMetni(n), metin);
});
