// Files copied through the clipboard: which of the host's clipboard items can be fetched, and a
// local clipboard file read for the sender in 1 MiB blocks fetched once each, across block edges.
import test from 'node:test';
import assert from 'node:assert/strict';
import { alinacaklar, base64Baytlar, PANO_PARCA, panoKaynagi } from '../../ui/panodosya.js';

test('files with a path are fetched, folders only counted, anything else dropped', () => {
  const a = { yol: 'C:\\a.txt', ad: 'a.txt' };
  const b = { yol: '/home/ayse/b', klasor: false };
  assert.deepEqual(alinacaklar([a, null, 'x', { klasor: true, yol: 'C:\\k' }, { ad: 'yolsuz' }, b, { klasor: true }]),
    { dosyalar: [a, b], klasor: 2 });
  assert.deepEqual(alinacaklar(undefined), { dosyalar: [], klasor: 0 });
});

test('a clipboard file is read in 1 MiB blocks, each asked once, a read may cross a block edge', async () => {
  const boyut = 2 * PANO_PARCA + 10;
  const veri = Buffer.alloc(boyut);
  for (let i = 0; i < boyut; i++) veri[i] = (i * 31) & 0xff;
  const istenen = [];
  const k = panoKaynagi({ no: 3, ad: 'rapor.xlsx', boyut: String(boyut) }, async (no, konum, uzunluk) => {
    istenen.push([no, konum, uzunluk]);
    return veri.subarray(konum, Math.min(boyut, konum + uzunluk)).toString('base64');
  });
  assert.equal(k.ad, 'rapor.xlsx');
  assert.equal(k.boyut, boyut);
  const oku = async (konum, uzunluk) => Buffer.from(await k.parca(konum, uzunluk));
  assert.ok((await oku(0, 65536)).equals(veri.subarray(0, 65536)));
  assert.ok((await oku(65536, 65536)).equals(veri.subarray(65536, 131072)));
  assert.ok((await oku(PANO_PARCA - 5, 20)).equals(veri.subarray(PANO_PARCA - 5, PANO_PARCA + 15)), 'across the edge');
  assert.ok((await oku(2 * PANO_PARCA, 65536)).equals(veri.subarray(2 * PANO_PARCA)), 'the short last block');
  assert.equal((await oku(boyut, 10)).length, 0, 'nothing past the end');
  assert.deepEqual(istenen, [[3, 0, PANO_PARCA], [3, PANO_PARCA, PANO_PARCA], [3, 2 * PANO_PARCA, PANO_PARCA]]);
});

test('a block shorter than promised ends the read there; a nameless file is "dosya"; base64 decodes bytes', async () => {
  const k = panoKaynagi({ no: 1, boyut: 100 }, async () => Buffer.from('abc').toString('base64'));
  assert.equal(k.ad, 'dosya');
  assert.deepEqual([...await k.parca(0, 100)], [97, 98, 99]);
  assert.equal(panoKaynagi({ boyut: 'çok' }, null).boyut, 0);
  assert.deepEqual([...base64Baytlar('AP+A')], [0, 255, 128]);
  await assert.rejects(panoKaynagi({ no: 1, boyut: 5 }, async () => { throw new Error('Köprü yok.'); }).parca(0, 5), /Köprü yok/);
});
