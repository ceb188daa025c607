// The "gezgin" channel's request layer: numbered requests and their answers, the wait for the host
// user's file permission, answers split over several binary messages, the ways a request ends
// without an answer, and an answer the host gave up part way.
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
  const eksikler = [];
  const oku = parcaliOkuyucu((v) => gelen.push(v), (id) => eksikler.push(id));
  const metin = JSON.stringify({ t: 'liste', id: 'g1', ad: 'Şirket belgeleri ğüşıöç 😀'.repeat(50) });
  const bayt = new TextEncoder().encode(metin);
  oku(JSON.stringify({ boyut: bayt.length, id: 'g1', t: 'parcali' }));
  // Cut inside the four-byte emoji of the first copy.
  const kesik = new TextEncoder().encode('{"t":"liste","id":"g1","ad":"Şirket belgeleri ğüşıöç ').length + 2;
  const parca = (a, b) => bayt.slice(a, b).buffer;
  oku(parca(0, kesik));
  assert.equal(gelen.length, 0, 'nothing before the last piece');
  oku(parca(kesik, 1000));
  oku(parca(1000, bayt.length));
  assert.deepEqual(gelen, [metin]);
  // Plain messages pass through; a bad header is an ordinary message; binary data outside a split
  // answer belongs to no answer and is dropped.
  const duz = JSON.stringify({ t: 'surecler', id: 'g2' });
  const kotu = ['{"boyut":0,"t":"parcali"}', '{"boyut":-1,"t":"parcali"}', '{"boyut":2.5,"t":"parcali"}', '{"boyut":'];
  for (const v of [duz, ...kotu, new ArrayBuffer(2)]) oku(v);
  assert.deepEqual(gelen.slice(1), [duz, ...kotu]);
  // Two split answers one after the other; a header without "id" (an older host) still joins.
  const json = (o) => new TextEncoder().encode(JSON.stringify(o)).buffer;
  oku(JSON.stringify({ boyut: json({ id: 'g3', t: 'ab' }).byteLength, id: 'g3', t: 'parcali' }));
  oku(json({ id: 'g3', t: 'ab' }));
  oku(JSON.stringify({ boyut: json({ id: 'g4', t: 'çd' }).byteLength, t: 'parcali' }));
  oku(json({ id: 'g4', t: 'çd' }).slice(0, 12));
  oku(json({ id: 'g4', t: 'çd' }).slice(12));
  assert.deepEqual(gelen.slice(6).map((v) => JSON.parse(v)), [{ id: 'g3', t: 'ab' }, { id: 'g4', t: 'çd' }]);
  assert.deepEqual(eksikler, [], 'nothing was broken');
});

test('pieces that do not add up end their request with "Yanıt eksik geldi, yeniden isteyin." and are never data', async () => {
  const g = new GezginIstekleri();
  const kanal = { readyState: 'open', send() {} };
  const oku = parcaliOkuyucu((v) => g.ileti(v), (id) => g.eksik(id));
  const bayt = (t) => new TextEncoder().encode(t).buffer;
  const yanit = (id) => JSON.stringify({ cikti: 'a'.repeat(20), id, t: 'komut' });
  const baslik = (id, n) => JSON.stringify({ boyut: n, id, t: 'parcali' });
  const istekler = Array.from({ length: 8 }, () => g.iste(kanal, { t: 'komut' }));
  const n = new TextEncoder().encode(yanit('g1')).length;
  const durumlar = [
    // bytes past the announced size, inside the last piece (as seen: more characters than sent)
    ['g1', () => { oku(baslik('g1', n)); oku(bayt(yanit('g1').slice(0, 10))); oku(bayt(yanit('g1').slice(10) + 'aaa')); }],
    // a whole piece too many is no part of the next answer either
    ['g2', () => { oku(baslik('g2', n)); oku(bayt(yanit('g2').slice(0, 10))); oku(bayt('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa')); oku(bayt(yanit('g2').slice(10))); }],
    // the next header before the last piece
    ['g3', () => { oku(baslik('g3', n)); oku(bayt(yanit('g3').slice(0, 10))); }],
    // the right size, bytes out of order (the tail before the middle)
    ['g4', () => { const y = yanit('g4'); oku(baslik('g4', n)); oku(bayt(y.slice(0, 10))); oku(bayt(y.slice(30))); oku(bayt(y.slice(10, 30))); }],
    // the right size and valid JSON, but another request's bytes
    ['g5', () => { oku(baslik('g5', n)); oku(bayt(yanit('g6'))); }],
    // invalid UTF-8 in the joined bytes
    ['g6', () => { oku(baslik('g6', 3)); oku(new Uint8Array([0x7b, 0xff, 0x7d]).buffer); }],
    // a text between a header and its last piece
    ['g7', () => { oku(baslik('g7', n)); oku(bayt(yanit('g7').slice(0, 10))); oku(JSON.stringify({ id: 'g8', t: 'komut', cikti: 'kısa' })); }],
  ];
  for (const [, adimlar] of durumlar) adimlar();
  const sonuclar = await Promise.all(istekler);
  for (const [i, [id]] of durumlar.entries()) {
    assert.deepEqual(sonuclar[i], { t: 'hata', id, ileti: 'Yanıt eksik geldi, yeniden isteyin.' }, id);
  }
  assert.deepEqual(sonuclar[7], { id: 'g8', t: 'komut', cikti: 'kısa' }, 'the text after a broken answer is still read');
  assert.equal(g.bekleyenler.size, 0);
  // A broken answer without an id (an older host) or of no waiting request touches nothing.
  g.eksik('');
  g.eksik('g99');
});

test('an answer the host gave up part way ends its request with the host\'s text, its pieces dropped', async () => {
  const g = new GezginIstekleri();
  const kanal = { readyState: 'open', send() {} };
  const eksikler = [];
  const oku = parcaliOkuyucu((v) => g.ileti(v), (id) => { eksikler.push(id); g.eksik(id); });
  const komut = g.iste(kanal, { t: 'komut' });
  const kok = g.iste(kanal, { t: 'kok' });
  // What the host sends a peer that stopped reading: the header of a 1 MiB reply, the pieces that
  // went before it gave up, its "hata" for the same request, then the next reply.
  const ileti = 'Yanıt 60 sn içinde gönderilemedi (bağlantı çok yavaş); yeniden isteyin.';
  oku(JSON.stringify({ boyut: 1048600, id: 'g1', t: 'parcali' }));
  for (let i = 0; i < 32; i++) oku(new Uint8Array(16384).fill(0x61).buffer);
  oku(JSON.stringify({ id: 'g1', ileti, t: 'hata' }));
  oku(new Uint8Array(16384).fill(0x61).buffer);  // a piece still on its way is no data
  oku(JSON.stringify({ id: 'g2', t: 'kok', ogeler: [] }));
  assert.deepEqual(await komut, { id: 'g1', ileti, t: 'hata' });
  assert.deepEqual(await kok, { id: 'g2', t: 'kok', ogeler: [] });
  assert.deepEqual(eksikler, [], 'the host\'s own end is no broken answer');
  assert.equal(g.bekleyenler.size, 0);
});
