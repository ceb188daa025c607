// The recording's button time, file name and the row of a finished recording.
import test from 'node:test';
import assert from 'node:assert/strict';
import { kayitAdi, kayitSonucMetni, kayitSuresi } from '../../ui/kayit.js';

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

test('the row of a finished recording names the folder the program wrote it to', () => {
  const sonuc = { ad: 'Brisundal kayıt Muhasebe PC 2026-01-05 09.07.webm', boyut: 3 * 1048576 };
  const satir = '✓ Kayıt kaydedildi. Brisundal kayıt Muhasebe PC 2026-01-05 09.07.webm (3,0 MB) — ';
  for (const [ne, not, verilen, kopru, ayirici, beklenen] of [
    ['a computer without a Videos folder', '', { ...sonuc, klasor: '/home/ayse/Brisundal Duzu' }, true, '/',
      satir + '/home/ayse/Brisundal Duzu'],
    ['a Windows Videos folder, stopped by the end of the connection', 'Bağlantı bitti; kayıt kaydedildi.',
      { ...sonuc, klasor: 'C:\\Users\\ayse\\Videos\\Brisundal Duzu' }, true, '\\',
      satir.replace('Kayıt kaydedildi.', 'Bağlantı bitti; kayıt kaydedildi.') + 'C:\\Users\\ayse\\Videos\\Brisundal Duzu'],
    ['a program that does not name the folder', '', sonuc, true, '\\', satir + 'Videolar\\Brisundal Duzu'],
    ['an empty folder is not named', '', { ...sonuc, klasor: '' }, true, '/', satir + 'Videolar/Brisundal Duzu'],
    ['a folder that is not a text is not named', '', { ...sonuc, klasor: 7 }, true, '/', satir + 'Videolar/Brisundal Duzu'],
    ['the browser saves it where it downloads', '', { ...sonuc, klasor: '/x' }, false, '/', satir + 'tarayıcının indirme yeri'],
  ]) {
    assert.equal(kayitSonucMetni(not, verilen, kopru, ayirici), beklenen, ne);
  }
});
