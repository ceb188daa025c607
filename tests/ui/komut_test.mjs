// The command line's rules: the prompt of each shell, the result line, and the history under ↑ ↓.
import test from 'node:test';
import assert from 'node:assert/strict';
import { istemMetni, KomutGecmisi, sonucMetni } from '../../ui/komut.js';

test('the prompt follows the host\'s shell and says when it runs as administrator', () => {
  for (const [linux, klasor, yonetici, metin] of [
    [false, '', false, 'PS ~>'],
    [false, 'C:\\Users\\ayse', true, 'PS C:\\Users\\ayse [Yönetici]>'],
    [true, '', false, '~ $'],
    [true, '/etc', true, '/etc [Yönetici] #'],
  ]) {
    assert.equal(istemMetni(linux, klasor, yonetici), metin);
  }
});

test('the result line names the outcome and the seconds', () => {
  for (const [y, metin] of [
    [{ kod: 0, sure_ms: 1234 }, '✓ Bitti · 1,2 sn'],
    [{ kod: 3, sure_ms: 50 }, 'Çıkış kodu 3 · 0,1 sn'],
    [{ kod: 0, zaman_asimi: true, sure_ms: 60000 }, 'Durduruldu · 60,0 sn'],
    [{ kod: 0 }, '✓ Bitti · 0,0 sn'],
  ]) {
    assert.equal(sonucMetni(y), metin);
  }
});

test('history: ↑ walks back to the first, ↓ past the last gives an empty line, repeats are kept once', () => {
  const g = new KomutGecmisi();
  assert.equal(g.git(-1), null, 'an empty history leaves the line alone');
  for (const k of ['ipconfig', 'dir', 'dir', 'whoami']) g.ekle(k);
  assert.deepEqual(g.liste, ['ipconfig', 'dir', 'whoami']);
  assert.deepEqual([-1, -1, -1, -1, 1, 1, 1, 1].map((y) => g.git(y)),
    ['whoami', 'dir', 'ipconfig', 'ipconfig', 'dir', 'whoami', '', '']);
  g.git(-1);
  g.ekle('dir');
  assert.equal(g.git(-1), 'dir', 'a new command puts the cursor back at the end');
  assert.deepEqual(g.liste, ['ipconfig', 'dir', 'whoami', 'dir'], 'only a repeat of the last is dropped');
});

test('history keeps the last 100 commands', () => {
  const g = new KomutGecmisi();
  for (let i = 0; i < 130; i++) g.ekle('komut ' + i);
  assert.equal(g.liste.length, 100);
  assert.equal(g.liste[0], 'komut 30');
  let ilk = null;
  for (let i = 0; i < 150; i++) ilk = g.git(-1);
  assert.equal(ilk, 'komut 30');
});
