// Sending a file over the "dosya" channel: the start and ready answer, 64 KiB slices read in 1 MiB
// blocks under flow control, the transfer row's progress, cancelling, unreadable files, a channel
// that closes and a peer that refuses or never answers.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as g from '../../ui/gonderim.js';

// A data channel stand-in with the peer's side scripted: `cevap(m)` answers each JSON message.
class Kanal {
  constructor(cevap) {
    this.readyState = 'open';
    this.bufferedAmount = 0;
    this.bufferedAmountLowThreshold = 1024 * 1024;
    this.iletiler = [];
    this.parcalar = [];
    this.dinleyiciler = new Map();
    this.cevap = cevap;
    this.yanitlar = null;
    this.parcadaSonra = null;   // each slice sent calls this (the test may close or fill here)
  }
  send(veri) {
    if (this.readyState !== 'open') throw new Error('kapalı');
    if (typeof veri === 'string') {
      const m = JSON.parse(veri);
      this.iletiler.push(m);
      const yanit = this.cevap(m, this);
      if (yanit) setImmediate(() => this.yanitlar.teslim(yanit));
      return;
    }
    this.parcalar.push(Uint8Array.from(veri));
    if (this.parcadaSonra) this.parcadaSonra(this);
  }
  addEventListener(ad, f) { this.dinleyiciler.set(ad, [...(this.dinleyiciler.get(ad) || []), f]); }
  removeEventListener(ad, f) { this.dinleyiciler.set(ad, (this.dinleyiciler.get(ad) || []).filter((x) => x !== f)); }
  yay(ad) { for (const f of this.dinleyiciler.get(ad) || []) f(); }
}

const iyiKarsi = (m) => (m.t === 'bas' ? { t: 'hazir', id: m.id } : m.t === 'son' ? { t: 'tamam', id: m.id, ad: 'rapor (1).pdf' } : null);

function kaynak(boyut, okumalar = []) {
  const veri = new Uint8Array(boyut);
  for (let i = 0; i < boyut; i++) veri[i] = (i * 7 + (i >> 16)) & 0xff;
  return {
    veri,
    ad: 'rapor.pdf',
    boyut,
    parca: async (konum, uzunluk) => { okumalar.push([konum, uzunluk]); return veri.slice(konum, konum + uzunluk); },
  };
}

// A clock that moves 100 ms for every reading.
function saat() { let t = 0; return () => (t += 100); }

async function gonder(kanal, k, ekler = {}) {
  const yanitlar = new g.YanitBekleyici();
  kanal.yanitlar = yanitlar;
  const satirlar = [];
  const sonuc = await g.dosyaGonder(Object.assign({
    kaynak: k, kanal, yanitlar, satir: (v) => satirlar.push(v), yer: () => 'İndirilenler\\Brisundal Duzu', saat: saat(),
  }, ekler));
  return { sonuc, satirlar };
}

const birlestir = (parcalar) => Buffer.concat(parcalar.map((p) => Buffer.from(p)));

test('a file goes as start, 64 KiB slices read in 1 MiB blocks and end; the row counts up to the peer\'s saved name', async () => {
  const okumalar = [];
  const boyut = 2 * 1024 * 1024 + 5000;
  const k = kaynak(boyut, okumalar);
  const kanal = new Kanal(iyiKarsi);
  const { sonuc, satirlar } = await gonder(kanal, k, { klasor: 'C:\\Users\\ayse' });
  assert.deepEqual(sonuc, { t: 'tamam', ad: 'rapor (1).pdf' });
  const [bas, son] = kanal.iletiler;
  assert.deepEqual(Object.keys(bas), ['t', 'id', 'ad', 'boyut', 'klasor']);
  assert.equal(bas.t, 'bas');
  assert.match(bas.id, /^[a-z0-9]{10}$/);
  assert.equal(bas.boyut, boyut);
  assert.equal(bas.klasor, 'C:\\Users\\ayse');
  assert.deepEqual(son, { t: 'son', id: bas.id });
  assert.equal(kanal.parcalar.length, Math.ceil(boyut / g.DILIM));
  assert.ok(kanal.parcalar.every((p, i) => p.byteLength === (i < kanal.parcalar.length - 1 ? g.DILIM : boyut % g.DILIM)));
  assert.ok(birlestir(kanal.parcalar).equals(Buffer.from(k.veri)), 'the bytes arrive whole and in order');
  assert.deepEqual(okumalar, [[0, 1048576], [1048576, 1048576], [2097152, 5000]]);

  assert.equal(satirlar[0].metin, 'rapor.pdf hazırlanıyor…');
  assert.equal(satirlar[0].ilerleme, 0);
  assert.equal(typeof satirlar[0].iptal, 'function');
  const ilerleyen = satirlar.filter((s) => /gönderiliyor/.test(s.metin));
  assert.ok(ilerleyen.length >= 3, 'a 100 ms clock draws about every third slice');
  assert.ok(ilerleyen.length < kanal.parcalar.length, 'rows are not redrawn for every slice');
  const yuzdeler = ilerleyen.map((s) => s.ilerleme);
  assert.deepEqual(yuzdeler, [...yuzdeler].sort((a, b) => a - b), 'the percentage never goes back');
  assert.match(ilerleyen[0].metin, /^rapor\.pdf gönderiliyor… %3 · 64 KB \/ 2,0 MB$/);
  assert.match(ilerleyen.at(-1).metin, /^rapor\.pdf gönderiliyor… %96 · 1,9 MB \/ 2,0 MB · 640 KB\/sn · 1 sn kaldı$/);
  assert.deepEqual(satirlar.at(-2), { suruyor: true, hata: false, metin: 'rapor.pdf: karşıda doğrulanıyor…', ilerleme: 100 });
  assert.equal(satirlar.at(-1).suruyor, false);
  assert.equal(satirlar.at(-1).hata, false);
  assert.match(satirlar.at(-1).metin, /^✓ rapor \(1\)\.pdf gönderildi \(2,0 MB, \d+,\d sn\) — karşıda İndirilenler\\Brisundal Duzu$/);
});

test('the row names the folder the host says it saved into; a host that does not say leaves the usual place', async () => {
  for (const [klasor, beklenen] of [
    ['/home/ayse/Brisundal Duzu', '/home/ayse/Brisundal Duzu'],
    [undefined, 'İndirilenler\\Brisundal Duzu'],
    ['', 'İndirilenler\\Brisundal Duzu'],
    [42, 'İndirilenler\\Brisundal Duzu'],
    ['/' + 'a'.repeat(400), '/' + 'a'.repeat(299)],
  ]) {
    const kanal = new Kanal((m) => (m.t === 'son' ? { t: 'tamam', id: m.id, ad: 'rapor.pdf', klasor } : iyiKarsi(m)));
    const { sonuc, satirlar } = await gonder(kanal, kaynak(10));
    assert.equal(sonuc.t, 'tamam');
    const metin = satirlar.at(-1).metin;
    assert.equal(metin.slice(metin.indexOf(' — karşıda ') + ' — karşıda '.length), beklenen, String(klasor));
  }
});

test('an empty file sends no slice; a long name is cut to 150 characters', async () => {
  const k = kaynak(0);
  k.ad = 'ğ'.repeat(200);
  const kanal = new Kanal(iyiKarsi);
  const { sonuc } = await gonder(kanal, k);
  assert.equal(sonuc.t, 'tamam');
  assert.equal(kanal.parcalar.length, 0);
  assert.equal(kanal.iletiler[0].ad, 'ğ'.repeat(150));
  assert.equal('klasor' in kanal.iletiler[0], false);
  assert.equal(kanal.iletiler[1].t, 'son');
});

test('refusals, a closed channel, a cancel and an unreadable file end the row in error', async (t) => {
  await t.test('no open channel', async () => {
    const kanal = new Kanal(iyiKarsi);
    kanal.readyState = 'closed';
    const { sonuc, satirlar } = await gonder(kanal, kaynak(10));
    assert.deepEqual(sonuc, { t: 'hata' });
    assert.deepEqual(satirlar, [{ suruyor: false, hata: true, metin: 'rapor.pdf: gönderilemedi, bağlantı yok.' }]);
    assert.equal(kanal.iletiler.length, 0);
  });
  await t.test('the peer refuses the start with its own text, or without one', async () => {
    for (const [yanit, metin] of [[{ t: 'hata', ileti: 'Diskte yer yok.' }, 'rapor.pdf: Diskte yer yok.'],
      [{ t: 'hata' }, 'rapor.pdf: gönderilemedi']]) {
      const kanal = new Kanal((m) => Object.assign({ id: m.id }, yanit));
      const { sonuc, satirlar } = await gonder(kanal, kaynak(100));
      assert.deepEqual(sonuc, { t: 'hata' });
      assert.equal(satirlar.at(-1).metin, metin);
      assert.equal(satirlar.at(-1).hata, true);
      assert.equal(kanal.parcalar.length, 0);
    }
  });
  await t.test('the peer fails the check at the end', async () => {
    const kanal = new Kanal((m) => (m.t === 'bas' ? { t: 'hazir', id: m.id } : { t: 'hata', id: m.id, ileti: 'Özet tutmadı.' }));
    const { sonuc, satirlar } = await gonder(kanal, kaynak(70000));
    assert.deepEqual(sonuc, { t: 'hata' });
    assert.equal(satirlar.at(-1).metin, 'rapor.pdf: Özet tutmadı.');
  });
  await t.test('cancelled from the row after the second slice', async () => {
    const kanal = new Kanal(iyiKarsi);
    const satirlar = [];
    kanal.parcadaSonra = (k) => { if (k.parcalar.length === 2) satirlar.at(-1).iptal(); };
    const { sonuc } = await gonder(kanal, kaynak(1000000), { satir: (v) => satirlar.push(v) });
    assert.deepEqual(sonuc, { t: 'iptal' });
    assert.equal(kanal.parcalar.length, 2);
    assert.deepEqual(kanal.iletiler.at(-1), { t: 'iptal', id: kanal.iletiler[0].id });
    assert.deepEqual(satirlar.at(-1), { suruyor: false, hata: true, metin: 'rapor.pdf: gönderim iptal edildi.' });
  });
  await t.test('the file cannot be read at the second block', async () => {
    const kanal = new Kanal(iyiKarsi);
    const k = kaynak(3 * 1024 * 1024);
    const ilk = k.parca;
    k.parca = (konum, uzunluk) => (konum === 0 ? ilk(konum, uzunluk) : Promise.reject(new Error('EIO')));
    const { sonuc, satirlar } = await gonder(kanal, k);
    assert.deepEqual(sonuc, { t: 'hata' });
    assert.equal(kanal.parcalar.length, 16, 'the whole first block went');
    assert.deepEqual(kanal.iletiler.at(-1), { t: 'iptal', id: kanal.iletiler[0].id });
    assert.equal(satirlar.at(-1).metin, 'rapor.pdf: dosya okunamadı.');
  });
  await t.test('the channel closes half way; the connection ends half way', async () => {
    for (const kapat of [(k) => { k.readyState = 'closed'; }, null]) {
      const kanal = new Kanal(iyiKarsi);
      let bitti = false;
      kanal.parcadaSonra = (k) => {
        if (k.parcalar.length !== 3) return;
        if (kapat) kapat(k); else bitti = true;
      };
      const { sonuc, satirlar } = await gonder(kanal, kaynak(1000000), { bitti: () => bitti });
      assert.deepEqual(sonuc, { t: 'hata' });
      assert.equal(kanal.parcalar.length, 3);
      assert.equal(satirlar.at(-1).metin, 'rapor.pdf: bağlantı koptu.');
      assert.equal(kanal.iletiler.some((m) => m.t === 'son'), false);
    }
  });
});

test('a full buffer holds the next slice until the channel reports it low', async () => {
  const kanal = new Kanal(iyiKarsi);
  let ucuncuGitti = null;
  kanal.parcadaSonra = (k) => {
    if (k.parcalar.length !== 2) return;
    k.bufferedAmount = 4 * 1024 * 1024;
    setTimeout(() => {
      ucuncuGitti = k.parcalar.length > 2;
      k.bufferedAmount = 0;
      k.yay('bufferedamountlow');
    }, 50);
  };
  const { sonuc } = await gonder(kanal, kaynak(300000));
  assert.equal(ucuncuGitti, false, 'nothing was sent while the buffer was full');
  assert.equal(sonuc.t, 'tamam');
  assert.equal(kanal.parcalar.length, 5);
  assert.equal(kanal.dinleyiciler.get('bufferedamountlow').length, 0, 'the listener is removed again');
});

test('the answer waiter takes only the awaited id and ends on time or when the connection ends', async () => {
  const y = new g.YanitBekleyici();
  assert.equal(y.teslim({ t: 'hazir', id: 'a' }), false, 'nothing awaited');
  const ilk = y.bekle('a', 1000);
  assert.equal(y.beklenenId, 'a');
  assert.equal(y.teslim({ t: 'hazir', id: 'b' }), false);
  assert.equal(y.teslim({ t: 'hazir', id: 'a' }), true);
  assert.deepEqual(await ilk, { t: 'hazir', id: 'a' });
  assert.equal(y.beklenenId, null);
  assert.deepEqual(await y.bekle('c', 5), { t: 'hata', ileti: 'Karşı taraf yanıt vermedi.' });
  const kesilen = y.bekle('d', 1000);
  y.kes('bağlantı koptu.');
  assert.deepEqual(await kesilen, { t: 'hata', ileti: 'bağlantı koptu.' });
  assert.equal(y.teslim({ id: 'd' }), false);
});

test('progress texts give percent, sizes, speed and time left', () => {
  assert.deepEqual(g.ilerlemeMetni('a.zip', 'alınıyor', 0, 0, 0, 100), { metin: 'a.zip alınıyor… %100 · 0 KB / 0 KB', yuzde: 100 });
  assert.deepEqual(g.ilerlemeMetni('a.zip', 'gönderiliyor', 512 * 1024, 2 * 1048576, 0, 400),
    { metin: 'a.zip gönderiliyor… %25 · 512 KB / 2,0 MB', yuzde: 25 }, 'no speed in the first half second');
  assert.equal(g.ilerlemeMetni('a.zip', 'gönderiliyor', 1048576, 200 * 1048576, 0, 1000).metin,
    'a.zip gönderiliyor… %0 · 1,0 MB / 200,0 MB · 1,0 MB/sn · 3 dk 19 sn kaldı');
  for (const [n, text] of [[1, '1 KB'], [1024, '1 KB'], [1025, '2 KB'], [1048575, '1024 KB'], [1048576, '1,0 MB']]) {
    assert.equal(g.boyutYaz(n), text, String(n));
  }
  for (const [sn, text] of [[0.1, '1 sn'], [59.4, '59 sn'], [61, '1 dk 1 sn']]) assert.equal(g.sureYaz(sn), text);
});
