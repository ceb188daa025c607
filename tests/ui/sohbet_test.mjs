// The chat panel's message shaping: what is sent, what is shown of what arrives, and the badge.
import test from 'node:test';
import assert from 'node:assert/strict';
import { gelenSohbet, gidenSohbet, rozetMetni, SOHBET_EN_COK, sohbetYeri } from '../../ui/sohbet.js';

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

test('with a side panel open the chat goes beside it, or below its tool rows, never over them', () => {
  assert.equal(sohbetYeri({ genislik: 1200, yukseklik: 760 }, null, 340), null, 'no side panel: its own place');
  // Room on the left of a 560 px panel.
  assert.deepEqual(sohbetYeri({ genislik: 1200, yukseklik: 760 }, { sol: 640, araclarAlti: 180 }, 340),
    { sag: 572, ust: null, alt: null });
  // Exactly room for it with its margins on both sides.
  assert.deepEqual(sohbetYeri({ genislik: 924, yukseklik: 760 }, { sol: 364, araclarAlti: 180 }, 340),
    { sag: 572, ust: null, alt: null });
  // No room: below the tool rows, keeping at least its least height.
  for (const [pencere, panel, yer] of [
    [{ genislik: 923, yukseklik: 760 }, { sol: 363, araclarAlti: 180.4 }, { sag: 12, ust: 189, alt: 80 }],
    [{ genislik: 500, yukseklik: 400 }, { sol: 0, araclarAlti: 250 }, { sag: 12, ust: 258, alt: 8 }],
    [{ genislik: 500, yukseklik: 500 }, { sol: 0, araclarAlti: 250 }, { sag: 12, ust: 258, alt: 80 }],
    [{ genislik: 700, yukseklik: 700 }, { sol: 140, araclarAlti: 40 }, { sag: 12, ust: 90, alt: 80 }],
  ]) {
    const y = sohbetYeri(pencere, panel, 340);
    assert.deepEqual(y, yer, JSON.stringify([pencere, panel]));
    assert.ok(y.ust >= panel.araclarAlti, 'the chat starts below the tool rows');
  }
});
