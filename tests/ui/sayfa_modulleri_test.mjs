// Every module a page loads, directly or through another module, is a file in ui/ under a name the
// test servers take (lower-case letters) and is compressed into the program: a module missing from
// the embedded assets loads in the browser tests and fails only in the program.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const kok = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const ui = path.join(kok, 'ui');

// The keys of the product's embedded assets ("/uzak.js"), from whichever CMakeLists under src/main
// builds the table.
function gomululer() {
  const anahtarlar = new Set();
  const ara = (klasor) => {
    for (const oge of fs.readdirSync(klasor, { withFileTypes: true })) {
      const yol = path.join(klasor, oge.name);
      if (oge.isDirectory()) ara(yol);
      else if (oge.name === 'CMakeLists.txt') {
        const metin = fs.readFileSync(yol, 'utf8');
        const tablo = /bz_embed_asset_table\(bz_product_assets FUNCTION product_assets FILES([^)]*)\)/.exec(metin);
        if (tablo) for (const m of tablo[1].matchAll(/(\/[^\s=]+)=/g)) anahtarlar.add(m[1]);
      }
    }
  };
  ara(path.join(kok, 'src/main'));
  return anahtarlar;
}

test('the pages\' module graphs are flat ui/ files, served as modules and all embedded', () => {
  const gomulu = gomululer();
  assert.ok(gomulu.has('/index.html') && gomulu.has('/uzak.html'), 'the asset table was found');
  for (const sayfa of ['index.html', 'uzak.html']) {
    const html = fs.readFileSync(path.join(ui, sayfa), 'utf8');
    const giris = [...html.matchAll(/<script type="module" src="\/([^"]+)"><\/script>/g)].map((m) => m[1]);
    assert.equal(giris.length, 1, sayfa + ' loads one module');
    const gorulen = new Set();
    const sira = [...giris];
    while (sira.length) {
      const ad = sira.pop();
      if (gorulen.has(ad)) continue;
      gorulen.add(ad);
      assert.match(ad, /^[a-z]+\.js$/, ad);
      assert.ok(fs.existsSync(path.join(ui, ad)), ad + ' exists');
      assert.ok(gomulu.has('/' + ad), ad + ' is embedded');
      const kaynak = fs.readFileSync(path.join(ui, ad), 'utf8');
      for (const m of kaynak.matchAll(/^import [^;]*? from '([^']+)';$/gms)) {
        assert.match(m[1], /^\.\/[a-z]+\.js$/, ad + ' imports ' + m[1] + ' relative to itself');
        sira.push(m[1].slice(2));
      }
    }
    assert.ok(gorulen.has('ortak.js'), sayfa + ' uses the shared helpers');
  }
});

// The shell window test serves the real main page from a table of its own: every module that page
// loads must be in that table too, or the page never runs there.
test('the shell window test\'s table carries every module of the main page it serves', () => {
  const metin = fs.readFileSync(path.join(kok, 'tests/main/shell/CMakeLists.txt'), 'utf8');
  const tablo = /bz_embed_asset_table\(shell_window_test FUNCTION shell_test_assets FILES([^)]*)\)/.exec(metin);
  assert.ok(tablo, 'the shell test\'s asset table was found');
  const anahtarlar = new Set([...tablo[1].matchAll(/(\/[^\s=]+)=/g)].map((m) => m[1]));
  assert.ok(anahtarlar.has('/index.html'), 'the table serves the main page');
  const sira = ['uygulama.js'];
  const gorulen = new Set();
  while (sira.length) {
    const ad = sira.pop();
    if (gorulen.has(ad)) continue;
    gorulen.add(ad);
    assert.ok(anahtarlar.has('/' + ad), ad + ' is in the shell test\'s table');
    const kaynak = fs.readFileSync(path.join(ui, ad), 'utf8');
    for (const m of kaynak.matchAll(/^import [^;]*? from '\.\/([a-z]+\.js)';$/gms)) sira.push(m[1]);
  }
  assert.ok(gorulen.size > 1, 'the main page loads modules');
});
