// The file manager panel's rules: joining a host path, the size column, and which items of an
// answer are listed.
import test from 'node:test';
import assert from 'node:assert/strict';
import { boyutMetni, gezginOgeleri, yolBirlestir } from '../../ui/gezginpaneli.js';

test('a name joins a host folder with one backslash', () => {
  assert.equal(yolBirlestir('C:\\', 'Users'), 'C:\\Users');
  assert.equal(yolBirlestir('C:\\Users\\ayse', 'Belgeler'), 'C:\\Users\\ayse\\Belgeler');
});

test('sizes read in bytes below 1024 and with one decimal comma above, up to TB', () => {
  for (const [bayt, metin] of [[0, '0 bayt'], [-1, '0 bayt'], ['5', '0 bayt'], [1023, '1023 bayt'], [1024, '1,0 KB'],
    [1536, '1,5 KB'], [5 * 1024 ** 2, '5,0 MB'], [3.25 * 1024 ** 3, '3,3 GB'], [2048 * 1024 ** 4, '2048,0 TB']]) {
    assert.equal(boyutMetni(bayt), metin, String(bayt));
  }
});

test('listed items need a name; at the start each also needs its path', () => {
  const ogeler = [{ ad: 'a.txt' }, { ad: 'C:', yol: 'C:\\', tur: 'surucu' }, null, 'x', { ad: 5 }, { yol: 'D:\\' }];
  assert.deepEqual(gezginOgeleri({ t: 'liste', ogeler }, false).map((o) => o.ad), ['a.txt', 'C:']);
  assert.deepEqual(gezginOgeleri({ t: 'kok', ogeler }, true).map((o) => o.ad), ['C:']);
  assert.deepEqual(gezginOgeleri({ t: 'liste', ogeler: 'yok' }, false), []);
  assert.deepEqual(gezginOgeleri({ t: 'liste' }, false), []);
});
