// The drawing tool's rules: where a pointer falls on the picture, and how a stroke's points travel.
import test from 'node:test';
import assert from 'node:assert/strict';
import { cizIletileri, cizimNoktasi, ILETI_SAYI_EN_COK } from '../../ui/cizim.js';

test('a point on the picture becomes 0–1 coordinates rounded to 4 places; off the picture it drops', () => {
  const alan = { sol: 100, ust: 50, w: 300, h: 200 };
  for (const [x, y, beklenen] of [
    [100, 50, [0, 0]],
    [400, 250, [1, 1]],
    [200, 150, [0.3333, 0.5]],
    [99.9, 100, null],
    [250, 250.5, null],
    [NaN, 100, null],
  ]) {
    assert.deepEqual(cizimNoktasi(alan, x, y), beklenen, x + ',' + y);
  }
  // No picture yet (the video has no size): nothing is drawn.
  assert.equal(cizimNoktasi({ sol: 0, ust: 0, w: 0, h: 0 }, 0, 0), null);
});

test('pending numbers go in "ciz" messages of at most 400, each with the stroke\'s id and colour', () => {
  const sayilar = Array.from({ length: 2 * ILETI_SAYI_EN_COK + 2 }, (_, i) => i / 1000);
  const iletiler = cizIletileri({ id: 7, r: 2, p: [] }, sayilar);
  assert.deepEqual(iletiler.map((m) => m.p.length), [400, 400, 2]);
  for (const m of iletiler) assert.deepEqual(Object.keys(m), ['t', 'id', 'r', 'p']);
  assert.ok(iletiler.every((m) => m.t === 'ciz' && m.id === 7 && m.r === 2));
  assert.deepEqual(iletiler.flatMap((m) => m.p), sayilar, 'every number once, in order');
  assert.deepEqual(cizIletileri({ id: 1, r: 0 }, []), []);
});
