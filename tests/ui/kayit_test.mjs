// The recording's button time and file name.
import test from 'node:test';
import assert from 'node:assert/strict';
import { kayitAdi, kayitSuresi } from '../../ui/kayit.js';

test('the button shows m:ss below an hour and hours with minutes above', () => {
  for (const [ms, metin] of [[0, '0:00'], [59999, '0:59'], [61000, '1:01'], [3599000, '59:59'],
    [3600000, '1 sa 0 dk'], [3 * 3600000 + 25 * 60000 + 59000, '3 sa 25 dk']]) {
    assert.equal(kayitSuresi(ms), metin, String(ms));
  }
});

test('the file name carries the connection\'s name, cut to 60 characters, and the local minute', () => {
  const zaman = new Date(2026, 0, 5, 9, 7, 30);
  assert.equal(kayitAdi('Muhasebe PC', zaman), 'Brisundal kayıt Muhasebe PC 2026-01-05 09.07.webm');
  const ad = kayitAdi('ş'.repeat(80), zaman);
  assert.equal(ad, 'Brisundal kayıt ' + 'ş'.repeat(60) + ' 2026-01-05 09.07.webm');
});
