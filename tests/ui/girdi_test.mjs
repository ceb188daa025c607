// The "giris" channel's input messages: where a point on the video lands on the remote screen,
// buttons, wheel, keys and key combinations, the on-screen keyboard's edits, the clipboard text cut
// to one channel message, and what the peer's restrictions drop.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as g from '../../ui/girdi.js';

test('a point on the video maps into the letterboxed picture, margins clamping to the nearest edge', () => {
  // A 1000×500 box showing a 16:10 picture: 800 wide, centred.
  const alan = g.resimAlani({ left: 10, top: 20, width: 1000, height: 500 }, 1600, 1000);
  assert.deepEqual(alan, { sol: 110, ust: 20, w: 800, h: 500 });
  const nokta = (x, y) => g.noktaCevir(alan, x, y);
  assert.deepEqual(nokta(110, 20), { x: 0, y: 0 });
  assert.deepEqual(nokta(910, 520), { x: 1, y: 1 });
  assert.deepEqual(nokta(510, 270), { x: 0.5, y: 0.5 });
  assert.deepEqual(nokta(310, 395), { x: 0.25, y: 0.75 });
  assert.deepEqual(nokta(15, 0), { x: 0, y: 0 }, 'left margin and above');
  assert.deepEqual(nokta(1005, 900), { x: 1, y: 1 }, 'right margin and below');
  // Before the first frame the picture counts as 16:9; an empty box maps everything to the corner.
  assert.deepEqual(g.resimAlani({ left: 0, top: 0, width: 160, height: 190 }, 0, 0), { sol: 0, ust: 50, w: 160, h: 90 });
  assert.deepEqual(g.noktaCevir(g.resimAlani({ left: 0, top: 0, width: 0, height: 0 }, 0, 0), 5, 5), { x: 0, y: 0 });
});

test('buttons, wheel steps and keys read as the host expects; other buttons and sideways scrolls send nothing', () => {
  assert.deepEqual(g.fareIletisi({ x: 0.25, y: 1 }), { t: 'fare', x: 0.25, y: 1 });
  assert.deepEqual(Object.keys(g.fareIletisi({ y: 1, x: 0 })), ['t', 'x', 'y'], '"t" goes first');
  for (const [b, want] of [[0, { t: 'dugme', b: 0, d: true }], [2, { t: 'dugme', b: 2, d: true }], [3, null], [4, null], [-1, null]]) {
    assert.deepEqual(g.dugmeIletisi(b, true), want, String(b));
  }
  for (const [dy, want] of [[120, { t: 'teker', dy: -1 }], [3, { t: 'teker', dy: -1 }], [-0.5, { t: 'teker', dy: 1 }], [0, null], [-0, null]]) {
    assert.deepEqual(g.tekerIletisi(dy), want, String(dy));
  }
  assert.deepEqual(g.tusIletisi('KeyA', false), { t: 'tus', k: 'KeyA', d: false });
  assert.deepEqual(g.tiklamaIletileri({ x: 0.1, y: 0.2 }, 2), [
    { t: 'fare', x: 0.1, y: 0.2 }, { t: 'dugme', b: 2, d: true }, { t: 'dugme', b: 2, d: false }]);
  const tuslar = (iletiler) => iletiler.map((m) => (m.d ? '+' : '-') + m.k);
  assert.deepEqual(tuslar(g.birlikteIletileri(['ControlLeft', 'AltLeft', 'Delete'])),
    ['+ControlLeft', '+AltLeft', '+Delete', '-Delete', '-AltLeft', '-ControlLeft']);
  assert.deepEqual(tuslar(g.birlikteIletileri(['Enter'])), ['+Enter', '-Enter']);
});

test('the peer\'s restrictions and view-only mode drop input; a clipboard ban drops clipboard messages only', () => {
  const serbest = { giris: false, pano: false };
  for (const [ileti, yalnizIzle, kisit, gider] of [
    [{ t: 'fare' }, false, serbest, true],
    [{ t: 'tus' }, true, serbest, false],
    [{ t: 'android' }, false, { giris: true, pano: false }, false],
    [{ t: 'pano' }, true, serbest, true],
    [{ t: 'pano_dosya_koy' }, false, { giris: false, pano: true }, false],
    [{ t: 'teker' }, false, { giris: false, pano: true }, true],
    [{ t: 'ses' }, true, { giris: true, pano: true }, true],
  ]) {
    assert.equal(g.iletiGider(ileti, yalnizIzle, kisit), gider, JSON.stringify([ileti, yalnizIzle, kisit]));
  }
});

test('clipboard text is cut to fit one 64 KiB channel message without splitting characters', () => {
  const bayt = (m) => new TextEncoder().encode(JSON.stringify(m)).length;
  assert.deepEqual(g.panoIletisi('merhaba'), { t: 'pano', m: 'merhaba' });
  for (const metin of ['a'.repeat(70000), 'ş'.repeat(40000), '😀'.repeat(20000), '"\\'.repeat(20000)]) {
    const m = g.panoIletisi(metin);
    assert.ok(bayt(m) <= g.KANAL_ILETI_EN_COK, 'fits');
    assert.ok(metin.startsWith(m.m), 'a prefix of the text');
    const birFazla = Array.from(metin).slice(0, Array.from(m.m).length + 1).join('');
    assert.ok(bayt({ t: 'pano', m: birFazla }) > g.KANAL_ILETI_EN_COK, 'the longest prefix that fits');
    assert.equal(m.m.length % (metin[0] === '😀' ? 2 : 1), 0, 'no half surrogate pair');
  }
});

test('the on-screen keyboard keeps the common start, erases the rest and pastes the new tail', () => {
  const oku = (f) => f.iletiler.map((m) => (m.t === 'pano' ? 'pano:' + m.m : (m.d ? '+' : '-') + m.k));
  const f1 = g.ekranKlavyesiFarki('', 'merhaba');
  assert.deepEqual(oku(f1), ['pano:merhaba', '+ControlLeft', '+KeyV', '-KeyV', '-ControlLeft']);
  assert.equal(f1.gonderilen, 'merhaba');
  assert.equal(f1.bosalt, false);
  assert.deepEqual(oku(g.ekranKlavyesiFarki('merhaba', 'merhaba dünya')), ['pano: dünya', '+ControlLeft', '+KeyV', '-KeyV', '-ControlLeft']);
  assert.deepEqual(oku(g.ekranKlavyesiFarki('merhaba', 'merh')), ['+Backspace', '-Backspace', '+Backspace', '-Backspace', '+Backspace', '-Backspace']);
  assert.deepEqual(oku(g.ekranKlavyesiFarki('ağaç', 'ağır')), ['+Backspace', '-Backspace', '+Backspace', '-Backspace',
    'pano:ır', '+ControlLeft', '+KeyV', '-KeyV', '-ControlLeft']);
  assert.deepEqual(oku(g.ekranKlavyesiFarki('a😀', 'a😀')), [], 'no change sends nothing');
  assert.deepEqual(oku(g.ekranKlavyesiFarki('a😀', 'a')), ['+Backspace', '-Backspace'], 'one character, one Backspace');
  const uzun = g.ekranKlavyesiFarki('', 'x'.repeat(301));
  assert.equal(uzun.bosalt, true);
  assert.equal(uzun.gonderilen, '');
  assert.equal(g.ekranKlavyesiFarki('', 'x'.repeat(300)).bosalt, false);
});
