// The remote view's own small rules that moved into its modules with the split: how a path of the
// other computer is written and how an ID is grouped in the title.
import test from 'node:test';
import assert from 'node:assert/strict';
import { yolYazimi } from '../../ui/iletiler.js';
import { kimlikYaz } from '../../ui/cerceve.js';

test('a path of a Linux computer is shown with slashes from its root; a Windows path as it came', () => {
  const durumlar = [
    // [yol, linux, gösterilen]
    ['C:\\home\\ayse', true, '/home/ayse'],
    ['c:\\home\\ayse\\', true, '/home/ayse'],
    ['C:\\', true, '/'],
    ['C:\\home\\\\ayse', true, '/home/ayse'],
    ['C:\\Users\\ayse', false, 'C:\\Users\\ayse'],
    ['D:\\veri', true, 'D:\\veri'],
    ['/zaten/boyle', true, '/zaten/boyle'],
    [null, true, null],
  ];
  for (const [yol, linux, beklenen] of durumlar) assert.equal(yolYazimi(yol, linux), beklenen, String(yol));
});

test('an ID is grouped in threes from the left', () => {
  assert.equal(kimlikYaz('123456789'), '123 456 789');
  assert.equal(kimlikYaz(1234567), '123 456 7');
  assert.equal(kimlikYaz(''), '');
});
