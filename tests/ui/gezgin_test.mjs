// The "gezgin" channel's request layer: numbered requests and their answers, the wait for the host
// user's file permission, answers split over several binary messages, and the ways a request ends
// without an answer.
import test from 'node:test';
import assert from 'node:assert/strict';
import { GezginIstekleri, parcaliOkuyucu } from '../../ui/gezgin.js';

class Kanal {
  constructor() { this.readyState = 'open'; this.giden = []; this.hata = false; }
  send(m) {
    if (this.hata) throw new Error('kapalı');
    this.giden.push(JSON.parse(m));
  }
}

test('requests carry "t" first and their own id; each answer ends only its own request', async () => {
  const g = new GezginIstekleri();
  const kanal = new Kanal();
  const liste = g.iste(kanal, { yol: 'C:\\', t: 'liste' });
  const surecler = g.iste(kanal, { t: 'surecler' });
  assert.deepEqual(kanal.giden, [{ t: 'liste', yol: 'C:\\', id: 'g1' }, { t: 'surecler', id: 'g2' }]);
  assert.deepEqual(Object.keys(kanal.giden[0]), ['t', 'yol', 'id']);
  let izin = 0;
  g.izinBekleniyor.push(() => { izin++; }, () => { throw new Error('bir panel bozuk'); }, () => { izin++; });
  g.ileti(JSON.stringify({ t: 'izin_bekleniyor', id: 'g1' }));
  assert.equal(izin, 2, 'every panel hears of the wait, past one that throws');
  for (const bozuk of ['{', 'null', '[]', JSON.stringify({ t: 'liste' }), JSON.stringify({ id: 5 }),
    JSON.stringify({ id: 'g9', t: 'liste' }), new ArrayBuffer(3)]) {
    g.ileti(bozuk);
  }
  g.ileti(JSON.stringify({ t: 'surecler', id: 'g2', liste: [1] }));
  g.ileti(JSON.stringify({ t: 'liste', id: 'g1', ogeler: [] }));
  assert.deepEqual(await surecler, { t: 'surecler', id: 'g2', liste: [1] });
  assert.deepEqual(await liste, { t: 'liste', id: 'g1', ogeler: [] });
  assert.equal(g.bekleyenler.size, 0);
  g.ileti(JSON.stringify({ t: 'liste', id: 'g1', ogeler: ['geç'] }));  // a late copy is dropped
});

test('no channel, a failing send, a silent peer and the end of the connection each answer "hata"', async () => {
  const g = new GezginIstekleri(20);
  assert.deepEqual(await g.iste(null, { t: 'liste' }), { t: 'hata', ileti: 'Bağlantı yok.' });
  const kapali = new Kanal();
  kapali.readyState = 'closing';
  assert.deepEqual(await g.iste(kapali, { t: 'liste' }), { t: 'hata', ileti: 'Bağlantı yok.' });
  const bozuk = new Kanal();
  bozuk.hata = true;
  assert.deepEqual(await g.iste(bozuk, { t: 'liste' }), { t: 'hata', ileti: 'Bağlantı yok.' });
  assert.deepEqual(await g.iste(new Kanal(), { t: 'liste' }), { t: 'hata', ileti: 'Karşı taraf yanıt vermedi.' });
  assert.equal(g.bekleyenler.size, 0, 'nothing left waiting');
  const uzun = new GezginIstekleri();
  const bekleyenler = [uzun.iste(new Kanal(), { t: 'a' }), uzun.iste(new Kanal(), { t: 'b' })];
  uzun.kes();
  assert.deepEqual(await Promise.all(bekleyenler), [{ t: 'hata', ileti: 'Bağlantı yok.' }, { t: 'hata', ileti: 'Bağlantı yok.' }]);
});

test('a split answer is joined from its binary pieces and decoded as UTF-8, even across a character', () => {
  const gelen = [];
  const oku = parcaliOkuyucu((v) => gelen.push(v));
  const metin = JSON.stringify({ t: 'liste', id: 'g1', ad: 'Şirket belgeleri ğüşıöç 😀'.repeat(50) });
  const bayt = new TextEncoder().encode(metin);
  oku(JSON.stringify({ boyut: bayt.length, t: 'parcali' }));
  // Cut inside the four-byte emoji of the first copy.
  const kesik = new TextEncoder().encode('{"t":"liste","id":"g1","ad":"Şirket belgeleri ğüşıöç ').length + 2;
  const parca = (a, b) => bayt.slice(a, b).buffer;
  oku(parca(0, kesik));
  assert.equal(gelen.length, 0, 'nothing before the last piece');
  oku(parca(kesik, 1000));
  oku(parca(1000, bayt.length));
  assert.deepEqual(gelen, [metin]);
  // Plain messages pass through; a bad header is an ordinary message; binary data outside a split
  // answer is handed on as it is.
  const duz = JSON.stringify({ t: 'surecler', id: 'g2' });
  const ikili = new ArrayBuffer(2);
  for (const v of [duz, '{"boyut":0,"t":"parcali"}', '{"boyut":-1,"t":"parcali"}', '{"boyut":2.5,"t":"parcali"}', '{"boyut":', ikili]) oku(v);
  assert.deepEqual(gelen.slice(1), [duz, '{"boyut":0,"t":"parcali"}', '{"boyut":-1,"t":"parcali"}', '{"boyut":2.5,"t":"parcali"}', '{"boyut":', ikili]);
  // Two split answers one after the other.
  oku('{"boyut":2,"t":"parcali"}');
  oku(new TextEncoder().encode('ab').buffer);
  oku('{"boyut":3,"t":"parcali"}');
  oku(new TextEncoder().encode('ç').buffer);
  oku(new TextEncoder().encode('d').buffer);
  assert.deepEqual(gelen.slice(7), ['ab', 'çd']);
});

test('a split answer ends at its announced size, and a new header drops an unfinished one unmixed', () => {
  const gelen = [];
  const oku = parcaliOkuyucu((v) => gelen.push(v));
  const bayt = (t) => new TextEncoder().encode(t).buffer;
  // Bytes past the announced size (inside the last piece, or a whole piece) belong to no answer.
  oku('{"boyut":4,"t":"parcali"}');
  oku(bayt('ab'));
  oku(bayt('cdXYZ'));
  oku('{"boyut":2,"t":"parcali"}');
  oku(bayt('çX'));
  assert.deepEqual(gelen, ['abcd', 'ç']);
  // A header while an answer still misses pieces: the new answer is made of its own pieces only.
  oku('{"boyut":6,"t":"parcali"}');
  oku(bayt('abc'));
  oku('{"boyut":3,"t":"parcali"}');
  oku(bayt('xy'));
  assert.equal(gelen.length, 2, 'the new answer is not complete yet');
  oku(bayt('zdef'));
  assert.deepEqual(gelen.slice(2), ['xyz']);
  // After that, binary data outside a split answer is handed on as it is, and texts pass.
  const ikili = bayt('q');
  oku(ikili);
  oku('{"t":"surecler","id":"g2"}');
  assert.deepEqual(gelen.slice(3), [ikili, '{"t":"surecler","id":"g2"}']);
});
