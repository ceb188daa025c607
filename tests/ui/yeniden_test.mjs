// A dropped connection's steps: eight numbered retries, then giving up with the reason (the relay
// server the network cannot reach); the long poll's answers and the session's end; a restarted
// computer recognised when it comes back.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as y from '../../ui/yeniden.js';

const ICE_AKTARMALI = [
  { urls: 'stun:stun.ornek.test:3478' },
  { urls: ['stun:x', 'turn:aktarma.ornek.test:3478?transport=udp', 'turns:b:5349'], username: 'u', credential: 'p' },
];

test('a dropped connection is retried eight times, numbered, before the page gives up', () => {
  const durum = { deneme: 0, kuruldu: true, aktarmaAdayi: 2, ice: ICE_AKTARMALI, yenidenBaslatiliyor: false };
  const perdeler = [];
  for (;;) {
    const adim = y.yenidenAdimi(durum);
    if (adim.tur !== 'dene') {
      assert.deepEqual(adim, { tur: 'vazgec', sonuc: 'koptu', aktarma: true,
        metin: 'Bağlantı kurulamadı. İki tarafın da internet bağlantısını kontrol edin.' });
      break;
    }
    assert.equal(adim.deneme, durum.deneme + 1);
    assert.equal(adim.araMs, y.YENIDEN_ARA_MS);
    perdeler.push(adim.perde);
    durum.deneme = adim.deneme;
  }
  assert.equal(perdeler.length, 8);
  assert.equal(perdeler[0], 'Bağlantı koptu, yeniden bağlanılıyor… (1/8)');
  assert.equal(perdeler[7], 'Bağlantı koptu, yeniden bağlanılıyor… (8/8)');
});

test('giving up names the unreachable relay server, or says never connected', () => {
  const vazgec = (ekler) => y.yenidenAdimi(Object.assign({ deneme: 8, kuruldu: false, aktarmaAdayi: 0, ice: ICE_AKTARMALI, yenidenBaslatiliyor: false }, ekler));
  assert.deepEqual(vazgec({}), { tur: 'vazgec', sonuc: 'kurulamadi', aktarma: false,
    metin: 'Bağlantı kurulamadı. Bu ağ Brisundal aktarma sunucusuna ulaşamıyor (aktarma.ornek.test, kapı 3478 UDP/TCP): şirket güvenlik duvarı engelliyor olabilir.' });
  assert.equal(vazgec({ ice: [{ urls: 'stun:x' }] }).metin, 'Bağlantı kurulamadı. İki tarafın da internet bağlantısını kontrol edin.',
    'no relay server given, nothing to blame');
  assert.equal(vazgec({ ice: [null, { urls: 'turns:tek.ornek.test:443', username: 'u' }] }).metin,
    'Bağlantı kurulamadı. Bu ağ Brisundal aktarma sunucusuna ulaşamıyor (tek.ornek.test, kapı 3478 UDP/TCP): şirket güvenlik duvarı engelliyor olabilir.');
  // A computer being restarted is not repaired: the page ends quietly and waits for it.
  assert.deepEqual(vazgec({ deneme: 0, yenidenBaslatiliyor: true }), { tur: 'yeniden-baslatma' });
  assert.deepEqual(vazgec({ deneme: 8, yenidenBaslatiliyor: true }), { tur: 'yeniden-baslatma' });
  assert.equal(y.aktarmaSunucusu([{ urls: 'turn:yok', username: '' }]), '');
});

test('the long poll yields the newest number, the peer\'s answers and the end text', () => {
  const aciklama = { type: 'answer', sdp: 'v=0' };
  assert.deepEqual(y.sinyalYaniti({ durum: 'bagli', iletiler: [
    { no: 4, ileti: { tur: 'aday' } },
    null, 'x',
    { no: 7, ileti: { tur: 'answer', aciklama } },
    { no: 5, ileti: null },
    { no: '9', ileti: { tur: 'answer', aciklama: { sdp: 'ikinci' } } },
  ] }, 3), { son: 7, cevaplar: [aciklama, { sdp: 'ikinci' }], bitis: null, durum: null });
  assert.deepEqual(y.sinyalYaniti({ durum: 'bagli' }, 12), { son: 12, cevaplar: [], bitis: null, durum: null });
  for (const [durum, metin] of [['ev-reddetti', 'Karşı taraf bağlantı isteğini reddetti.'],
    ['sure-doldu', 'Bağlantı süresi doldu.'], ['yonetici-kesti', 'Bağlantı Brisundal yönetimi tarafından kesildi.'],
    ['bitti', 'Oturum kapandı.'], [undefined, 'Oturum kapandı.'], ['__proto__', 'Oturum kapandı.']]) {
    assert.equal(y.sinyalYaniti({ durum, iletiler: [] }, 0).bitis, metin, String(durum));
  }
  assert.equal(y.sinyalYaniti({}, 0).bitis, 'Oturum kapandı.', 'an empty answer ends the session');
});

test('a session the host closed because no connection formed is named so, with the reason', () => {
  const yanit = { durum: 'ev-kurulamadi', iletiler: [] };
  assert.deepEqual(y.sinyalYaniti(yanit, 0, [{ urls: 'stun:x' }], 0), { son: 0, cevaplar: [], durum: 'ev-kurulamadi',
    bitis: 'Bağlantı kurulamadı: iki bilgisayar arasında ağ yolu bulunamadı. İki tarafın da internet bağlantısını kontrol edin.' });
  assert.equal(y.sinyalYaniti(yanit, 0, ICE_AKTARMALI, 0).bitis,
    'Bağlantı kurulamadı: iki bilgisayar arasında ağ yolu bulunamadı. Bu ağ Brisundal aktarma sunucusuna ulaşamıyor (aktarma.ornek.test, kapı 3478 UDP/TCP): şirket güvenlik duvarı engelliyor olabilir.',
    'a relay server was given and none of its candidates came');
  assert.equal(y.sinyalYaniti(yanit, 0, ICE_AKTARMALI, 1).bitis,
    'Bağlantı kurulamadı: iki bilgisayar arasında ağ yolu bulunamadı. İki tarafın da internet bağlantısını kontrol edin.');
  assert.equal(y.durumMetni('ev-kapatti', [], 0), 'Karşı taraf bağlantıyı kesti.');
});

test('a restarted computer counts as back when its start time changed, or when seen 20 s after the request', () => {
  const istek = 1000;
  for (const [kayit, onceki, dondu] of [
    [{ cevrimici: true, baslangic: 'b2' }, 'b1', true],
    [{ cevrimici: true, baslangic: 'b1' }, 'b1', false],
    [{ cevrimici: false, baslangic: 'b2' }, 'b1', false],
    [{ cevrimici: true, son_gorulme: 1021 }, null, true],
    [{ cevrimici: true, son_gorulme: 1020 }, null, false],
    [{ cevrimici: true }, null, false],
    [null, 'b1', false],
  ]) {
    assert.equal(y.bilgisayarDondu(kayit, onceki, istek), dondu, JSON.stringify([kayit, onceki]));
  }
});

test('a measurement says the stream stopped only after a real interval without one packet', () => {
  const at = (tum, zaman) => ({ tum, zaman });
  for (const [once, simdi, want, why] of [
    [null, at(0, 0), 'yok', 'nothing to compare with'],
    [at(120, 10_000), at(120, 12_000), 'durdu', 'a whole interval, not one packet'],
    [at(120, 10_000), at(120, 10_000 + y.OLCUM_EN_AZ_MS), 'durdu', 'just long enough'],
    [at(120, 10_000), at(121, 12_000), 'akiyor', 'one packet is a stream'],
    [at(0, 10_000), at(0, 12_000), 'akiyor', 'the stream has not begun yet: not a stop'],
    // A loaded machine runs the page's late timers back to back: 70 ms apart, nothing new.
    [at(120, 10_000), at(120, 10_070), 'erken', 'timers that ran late, back to back'],
    [at(120, 10_000), at(300, 10_070), 'erken', 'too soon to say anything either way'],
  ]) {
    assert.equal(y.akisDurumu(once, simdi), want, why);
  }
});

test('a weak link is given up only when no packet came in the whole wait', () => {
  assert.equal(y.zayiflikSonu(500, 500), 'yeniden', 'silent all along');
  assert.equal(y.zayiflikSonu(500, 501), 'surdur', 'slow, not lost');
  assert.equal(y.zayiflikSonu(500, null), 'yeniden', 'the statistics could not be read');
  assert.equal(y.zayiflikSonu(0, 0), 'yeniden', 'never anything');
});
