// The main window page's rules for the computer list, the bulk command, the team and the
// administration panel that need no page: search, group headings, the hardware summary, the CSV
// export, the bulk outcome texts, the connection log's labels and durations, paging.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as k from '../../ui/kurallar.js';

const BOM = '\uFEFF';
const cells = (line) => line.split(';');

test('the CSV export guards formulas, doubles quotes and keeps the spreadsheet layout', () => {
  const csv = k.csvMetni([
    { ad: '=HYPERLINK("x")', grup: '+grup', not: '-not', kimlik: '123 456 789', cevrimici: true,
      sistem: '@sys', surum: '0.8.21', guncel: false, kilit_ekrani: true, sahip: true,
      donanim: { islemci: 'Intel(R) Core(TM) i5', bellek_mb: 16384, disk_toplam_mb: 512000, disk_bos_mb: 0 } },
    { ad: 'Tab\tiçinde', kimlik: '987654321', cevrimici: false, kilit_ekrani: false, sahip: false, ekip: 'Ayşe',
      donanim: { disk_toplam_mb: 1024000, disk_bos_mb: 102400 } },
    { ad: '\tbaşta sekme', kimlik: '111222333', sahip: true },
  ]);
  assert.ok(csv.startsWith(BOM), 'byte-order mark first');
  assert.ok(csv.endsWith('\r\n'), 'a final CR LF');
  const lines = csv.slice(1).split('\r\n');
  assert.equal(lines.length, 5);  // header, three rows, the empty text after the final CR LF
  assert.equal(lines[4], '');
  assert.equal(cells(lines[0]).length, 19);
  assert.equal(cells(lines[0])[0], '"Bilgisayar"');
  const first = cells(lines[1]);
  assert.deepEqual(first.slice(0, 5), ['"\'=HYPERLINK(""x"")"', '"\'+grup"', '"\'-not"', '"123456789"', '"Çevrimiçi"']);
  assert.equal(first[6], '"\'@sys"');
  assert.equal(first[8], '"Hayır"', 'guncel false');
  assert.equal(first[9], '"Intel(R) Core(TM) i5"', 'the raw processor name');
  assert.deepEqual(first.slice(10, 14), ['"16"', '"500"', '""', '""'], 'a free disk of 0 leaves free and use empty');
  assert.equal(first[14], '"Evet"');
  assert.equal(first[18], '""', 'no team name for an own computer');
  const second = cells(lines[2]);
  assert.equal(second[0], '"Tab\tiçinde"', 'a tab inside is no formula start');
  assert.deepEqual(second.slice(11, 14), ['"1000"', '"100"', '"90"']);
  assert.equal(second[14], '"Hayır"');
  assert.equal(second[8], '"Evet"', 'guncel missing counts as up to date');
  assert.equal(second[18], '"Ayşe"');
  const third = cells(lines[3]);
  assert.equal(third[0], '"\'\tbaşta sekme"');
  assert.equal(third[14], '""', 'kilit_ekrani missing');
  assert.match(k.csvDosyaAdi(new Date(2026, 0, 5, 23, 59)), /^brisundal-bilgisayarlar_2026-01-05\.csv$/);
});

test('times are local dd.mm.yyyy hh:mm and empty when missing', () => {
  const t = new Date(2026, 11, 14, 7, 5).getTime() / 1000;
  assert.equal(k.yerelZaman(t), '14.12.2026 07:05');
  for (const missing of [undefined, null, 0, -1, 'x', NaN]) assert.equal(k.yerelZaman(missing), '');
});

test('the hardware summary cleans the processor name and words disk and uptime', () => {
  assert.equal(k.islemciAdi('Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz'), 'Intel Core i7-8650U');
  assert.equal(k.islemciAdi('AMD Ryzen 9 5950X 16-Core Processor'), 'AMD Ryzen 9 5950X');
  assert.equal(k.islemciAdi('ARM (c) chip (tm)  x'), 'ARM chip x');
  const now = Date.UTC(2026, 11, 14);
  const row = (d, cevrimici = true) => k.donanimOzeti({ cevrimici, donanim: d }, now);
  assert.deepEqual(row({ islemci: 'Intel(R) Xeon(R) CPU E5', bellek_mb: 8000, disk_toplam_mb: 2097152,
    disk_bos_mb: 1572864, acilis: now / 1000 - 120 }), { metin: 'Intel Xeon E5 · 8 GB bellek · Disk %25 dolu (1,5 TB boş) · az önce açıldı', uyari: '' });
  assert.deepEqual(row({ disk_toplam_mb: 100000, disk_bos_mb: 9000, acilis: now / 1000 - 5 * 3600 }),
    { metin: 'Disk %91 dolu (9 GB boş) · 5 saattir açık', uyari: 'Disk dolmak üzere' });
  assert.equal(row({ acilis: now / 1000 - 3 * 86400 - 10 }).metin, '3 gündür açık');
  assert.equal(row({ acilis: now / 1000 - 3 * 86400 }, false).metin, '', 'an offline computer has no uptime');
  assert.equal(k.donanimOzeti({}, now).metin, '');
});

test('search is a Turkish case-insensitive part of name, ID, group and note; headings name groups and teams', () => {
  const c = { ad: 'İSTANBUL Ofis', kimlik: '123456789', grup: 'Muhasebe', not: 'Işık bey' };
  for (const [ara, want] of [['istanbul', true], ['ışık', true], ['3456', true], ['muhasebe ıŞ', true], ['muhasebe ofis', false],
    ['ofis 123', true], ['  ', true], ['yok', false]]) {
    assert.equal(k.aramayaUyar(c, ara), want, ara);
  }
  assert.equal(k.grupBasligi({ grup: '' }), 'Grupsuz');
  assert.equal(k.grupBasligi({ grup: 'Ev', sahip: true }), 'Ev');
  assert.equal(k.grupBasligi({ grup: '', sahip: false, ekip: 'Ayşe' }), 'Ekip: Ayşe › Grupsuz');
  assert.equal(k.basliklarGerekli([{ grup: '' }, { grup: '' }]), false);
  assert.equal(k.basliklarGerekli([{ grup: '' }, { grup: '', sahip: false }]), true);
});

test('a bulk row reads its outcome, opening the output of failures', () => {
  const cases = [
    [null, { ozet: '✗ Yanıt gelmedi', basarili: false, cikti: 'Bilgisayar 3 dakika içinde sonuç göndermedi.', acik: true }],
    [{ durum: 'hata', ileti: 'Bağlantı bitti.' }, { ozet: '✗ Bağlantı bitti.', basarili: false, cikti: '', acik: true }],
    [{ durum: 'tamam', kod: 0, cikti: '  merhaba\n', sure_ms: 1234 },
      { ozet: '✓ Bitti · 1,2 sn', basarili: true, cikti: 'merhaba', acik: false }],
    [{ durum: 'tamam', kod: 3, cikti: '', sure_ms: 40, yonetici: true },
      { ozet: '✗ Çıkış kodu 3 · 0,0 sn · Yönetici', basarili: false, cikti: '(çıktı yok)', acik: true }],
    [{ durum: 'tamam', kod: null, zaman_asimi: true, cikti: 'yarım', kesildi: true, sure_ms: 60000 },
      { ozet: '✗ 60 sn içinde bitmedi · 60,0 sn', basarili: false, cikti: 'yarım\n(çıktının devamı kesildi)', acik: true }],
  ];
  for (const [result, want] of cases) assert.deepEqual(k.topluSonucu(result), want, JSON.stringify(result));
  assert.equal(k.topluSorusu('x'.repeat(130), 4, true), '"' + 'x'.repeat(120) + '" komutu 4 bilgisayarda yönetici olarak çalıştırılsın mı?');
  assert.equal(k.topluSorusu('hostname', 1, false), '"hostname" komutu 1 bilgisayarda çalıştırılsın mı?');
});

test('the connection log labels states and durations; groups and pages read as the panel shows them', () => {
  for (const [state, label] of [['sure-doldu', 'Süre doldu'], ['ev-kapatti', 'Karşı taraf kesti'],
    ['baglanan-kapatti', 'Bitti'], ['ev-tanimiyorum', 'Tanımadığını bildirdi'], ['ev-reddetti', 'Reddedildi'], ['ev-kurulamadi', 'Kurulamadı'],
    ['bagli', 'Sürüyor'], ['bekliyor', 'Bekliyor'], ['bitti', 'Bitti'], ['yonetici-kesti', 'Ekip sahibi kesti'],
    ['askiya-alindi', 'Bitti'], ['cihaz-kaldirildi', 'Bilgisayar kaldırıldı'], ['yeni-baglanti', 'Bitti'],
    ['baska', 'baska'], ['__proto__', '__proto__']]) {
    assert.equal(k.kayitDurumu(state), label, state);
  }
  for (const [s, text] of [[undefined, '—'], [0, '0 sn'], [59, '59 sn'], [90, '2 dk'], [3599, '60 dk'],
    [3600, '1 sa 0 dk'], [3725, '1 sa 2 dk']]) {
    assert.equal(k.sureMetni(s), text, String(s));
  }
  assert.equal(k.gruplarMetni('*'), 'Tüm bilgisayarlar');
  assert.equal(k.gruplarMetni(['Muhasebe', '']), 'Muhasebe, Grupsuz bilgisayarlar');
  assert.deepEqual(k.sayfaBilgisi(0, 0, 20), { metin: '0 üye · sayfa 1/1', onceki: false, sonraki: false });
  assert.deepEqual(k.sayfaBilgisi(41, 1, 20), { metin: '41 üye · sayfa 2/3', onceki: true, sonraki: true });
  assert.deepEqual(k.sayfaBilgisi(40, 1, 20), { metin: '40 üye · sayfa 2/2', onceki: true, sonraki: false });
});
