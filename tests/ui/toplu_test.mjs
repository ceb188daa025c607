// The batch command's part in a tab: the key its result is stored under and the result it stores.
import test from 'node:test';
import assert from 'node:assert/strict';
import { topluAnahtari, topluIs, topluSonucu } from '../../ui/toplu.js';

test('the result key needs a job id of 8–32 lower-case letters and digits', () => {
  for (const [kayit, anahtar] of [
    [{ kimlik: 123456789, toplu: { is: 'abcd1234' } }, 'bz-toplu-abcd1234-123456789'],
    [{ toplu: { is: 'a'.repeat(32) } }, 'bz-toplu-' + 'a'.repeat(32) + '-'],
    [{ kimlik: 1, toplu: { is: 'abc1234' } }, null],
    [{ kimlik: 1, toplu: { is: 'a'.repeat(33) } }, null],
    [{ kimlik: 1, toplu: { is: 'ABCD1234' } }, null],
    [{ kimlik: 1, toplu: { is: 'abcd123-' } }, null],
    [{ kimlik: 1, toplu: { is: 12345678 } }, null],
    [{ kimlik: 1, toplu: 'abcd1234' }, null],
    [{ kimlik: 1 }, null],
    [null, null],
  ]) {
    assert.equal(topluAnahtari(kayit), anahtar, JSON.stringify(kayit));
  }
  assert.equal(topluIs({ toplu: null }), null);
});

test('the stored result keeps the exit code and flags, cuts long output and says when admin rights were missing', () => {
  const y = { t: 'komut', kod: 0, cikti: 'tamam\n', sure_ms: 812, kesildi: false };
  assert.deepEqual(topluSonucu({ komut: 'x' }, { vurire: true }, y, false),
    { durum: 'tamam', kod: 0, cikti: 'tamam\n', kesildi: false, zaman_asimi: false, sure_ms: 812, yonetici: false });

  const yoneticisiz = topluSonucu({ yonetici: true }, { vurire: false }, y, false);
  assert.match(yoneticisiz.cikti, /^\(Yönetici olarak çalıştırılamadı: .*kullanıcı olarak çalıştı\)\ntamam\n$/);

  const uzun = topluSonucu({}, {}, { kod: 'x', cikti: 'ğ'.repeat(9000), zaman_asimi: true }, true);
  assert.equal(uzun.cikti, 'ğ'.repeat(8000));
  assert.deepEqual([uzun.kod, uzun.kesildi, uzun.zaman_asimi, uzun.sure_ms, uzun.yonetici], [null, true, true, 0, true]);
  assert.equal(topluSonucu({}, {}, { kod: 1, cikti: 'a', kesildi: true }, false).kesildi, true, 'the host\'s own cut counts');
});
