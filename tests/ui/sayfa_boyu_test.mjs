// The size check of the pages' scripts (scripts/check-ui-size.mjs): its function finder on small
// fixtures, then the real ui/ folder.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { asimlar, uzunIslevler } from '../../scripts/check-ui-size.mjs';

const kok = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const govde = (n, girinti = '  ') => Array.from({ length: n }, (_, i) => `${girinti}x(${i});`).join('\n');

test('functions are measured from the line that opens them to the brace that closes them', () => {
  const durumlar = [
    // [ad, metin, bulunan uzunluklar]
    ['a 100-line function is allowed', `function f() {\n${govde(98)}\n}\n`, []],
    ['a 101-line function is not', `function f() {\n${govde(99)}\n}\n`, [101]],
    ['an async function', `async function f(a, b) {\n${govde(99)}\n}\n`, [101]],
    ['an arrow handed to a call', `el.addEventListener('x', (e) => {\n${govde(99)}\n});\n`, [101]],
    ['a method (the class itself is no function)', `class A {\n  ac(x) {\n${govde(99, '    ')}\n  }\n}\n`, [101]],
    ['a long block is no function', `if (a) {\n${govde(150)}\n}\nfor (;;) {\n${govde(150)}\n}\n`, []],
    ['an inner function counts for its outer one too', `function d() {\n  function i() {\n${govde(99, '    ')}\n  }\n}\n`, [103, 101]],
    ['a commented-out opening is no function', `// function f() {\n${govde(150, '')}\n}\n`, []],
  ];
  for (const [ad, metin, beklenen] of durumlar) {
    assert.deepEqual(uzunIslevler(metin).map((f) => f.uzunluk), beklenen, ad);
  }
});

test('a file over 600 lines and a long function are both named', () => {
  const klasor = fs.mkdtempSync(path.join(os.tmpdir(), 'ui-boyu-'));
  try {
    fs.writeFileSync(path.join(klasor, 'uzun.js'), govde(601, '') + '\n');
    fs.writeFileSync(path.join(klasor, 'islev.js'), `export function kur() {\n${govde(120)}\n}\n`);
    fs.writeFileSync(path.join(klasor, 'tam.js'), govde(600, '') + '\n');
    fs.writeFileSync(path.join(klasor, 'not.txt'), govde(900, '') + '\n');
    const bulunan = asimlar(klasor);
    assert.equal(bulunan.length, 2, bulunan.join('\n'));
    assert.match(bulunan[0], /^islev\.js:1: a function of 122 lines/);
    assert.match(bulunan[1], /^uzun\.js: 601 lines/);
  } finally {
    fs.rmSync(klasor, { recursive: true, force: true });
  }
});

test('no page script is over 600 lines and no function in one over 100', () => {
  assert.deepEqual(asimlar(path.join(kok, 'ui')), []);
});
