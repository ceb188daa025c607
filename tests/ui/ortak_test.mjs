// The helpers both pages share: the rule that keeps the password from any server but the compiled
// one, error texts, numbers and times as the pages write them.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as o from '../../ui/ortak.js';

test('a stored API base counts only in a development build, as plain HTTP on 127.0.0.1 with a 2 to 5 digit port', () => {
  const fallback = 'https://127.0.0.1/api';
  for (const [stored, want] of [
    ['http://127.0.0.1:8080', 'http://127.0.0.1:8080/api'],
    ['http://127.0.0.1:80', 'http://127.0.0.1:80/api'],
    ['http://127.0.0.1:65535', 'http://127.0.0.1:65535/api'],
    ['http://127.0.0.1:1', fallback], ['http://127.0.0.1:123456', fallback],
    ['https://127.0.0.1:8080', fallback], ['http://evil.example:8080', fallback],
    ['http://127.0.0.1:8080/', fallback], ['http://127.0.0.1.evil.example:8080', fallback],
    ['http://user@127.0.0.1:8080', fallback], ['http://127.0.0.1:8080\n', fallback],
    ['http://127.0.0.1:٨٠٨٠', fallback], [null, fallback], ['', fallback], [8080, fallback],
  ]) {
    assert.equal(o.apiTabani(stored, fallback, true), want, String(stored));
    // A release build never takes it, nor a flag that is merely truthy.
    assert.equal(o.apiTabani(stored, fallback, false), fallback, String(stored));
    assert.equal(o.apiTabani(stored, fallback, 'true'), fallback, String(stored));
    assert.equal(o.apiTabani(stored, fallback), fallback, String(stored));
  }
});

test('error texts, one-decimal numbers, cut texts and local times read as the pages show them', () => {
  for (const [error, text] of [['düz metin', 'düz metin'], [new Error('Sunucu hatası.'), 'Sunucu hatası.'],
    [new Error(''), 'Error'], [{ message: 'ileti' }, 'ileti'], [null, ''], [undefined, ''], [42, '42']]) {
    assert.equal(o.hataMetni(error), text, String(error));
  }
  for (const [n, text] of [[0, '0,0'], [1.25, '1,3'], [1.234, '1,2'], [60, '60,0'], [0.04, '0,0'], [1048.55, '1048,6']]) {
    assert.equal(o.ondalik(n), text, String(n));
  }
  assert.equal(o.kisalt('a😀b', 2), 'a😀', 'a surrogate pair is never split');
  assert.equal(o.kisalt('kısa', 10), 'kısa');
  assert.equal(o.gunSaat(new Date(2026, 0, 5, 7, 3)), '05.01.2026 07:03');
  assert.equal(o.gunSaat(new Date('geçersiz')), '');
  assert.equal(o.gunSaat('2026-01-05'), '');
  assert.equal(o.ikiBasamak(7), '07');
  assert.equal(o.metinMi(''), false);
  assert.equal(o.metinMi('a'), true);
  assert.equal(o.metinMi(1), false);
});

test("a proper name takes its case ending after an apostrophe by its last vowel and last letter", () => {
  const hal = ['belirtme', 'yonelme', 'bulunma', 'ayrilma', 'tamlayan'];
  for (const [ad, ekler] of [
    ['Brisundal Duzu', ['yu', 'ya', 'da', 'dan', 'nun']],
    ['Ankara', ['yı', 'ya', 'da', 'dan', 'nın']],
    ['Mehmet', ['i', 'e', 'te', 'ten', 'in']],
    ['İstanbul', ['u', 'a', 'da', 'dan', 'un']],
    ['Köln', ['ü', 'e', 'de', 'den', 'ün']],
    ['Ayşe', ['yi', 'ye', 'de', 'den', 'nin']],
    ['Hatay', ['ı', 'a', 'da', 'dan', 'ın']],
    ['Irak', ['ı', 'a', 'ta', 'tan', 'ın']],
  ]) {
    hal.forEach((h, i) => assert.equal(o.adEkli(ad, h), ad + "'" + ekler[i], ad + ' ' + h));
  }
  assert.equal(o.URUN_ADI, 'Brisundal Duzu');
  assert.throws(() => o.adEkli('Duzu', 'vasita'));
});
