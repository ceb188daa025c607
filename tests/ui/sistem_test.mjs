// The system information panel's texts: uptime, the system's name, and the summary copied to the
// clipboard.
import test from 'node:test';
import assert from 'node:assert/strict';
import { sbSure, sbWindows, sistemOzeti } from '../../ui/sistem.js';

const SIMDI = Date.UTC(2026, 0, 10, 12, 0);
const once = (dk) => new Date(SIMDI - dk * 60000).toISOString();

test('uptime reads in minutes, hours with minutes, or days with hours; a bad date gives nothing', () => {
  for (const [acilis, metin] of [
    [once(0), '0 dk'], [once(59), '59 dk'], [once(60), '1 saat 0 dk'], [once(60 * 23 + 1), '23 saat 1 dk'],
    [once(1440), '1 gün 0 saat'], [once(3 * 1440 + 130), '3 gün 2 saat'],
    [new Date(SIMDI + 600000).toISOString(), '0 dk'],
    ['dün', ''], [undefined, ''], [12345, ''],
  ]) {
    assert.equal(sbSure(acilis, SIMDI), metin, String(acilis));
  }
});

test('the system\'s name says kernel on Linux and build on Windows, leaving out what is missing', () => {
  const w = { windows: 'Windows 11 Pro', surum: '23H2', derleme: '22631', mimari: '64 bit' };
  assert.equal(sbWindows(w, true, false), 'Windows 11 Pro 23H2 (derleme 22631) 64 bit');
  assert.equal(sbWindows(w, false, false), 'Windows 11 Pro 23H2 (derleme 22631)');
  assert.equal(sbWindows({ windows: 'Debian GNU/Linux 12', derleme: '6.1.0-18', surum: 5 }, true, true),
    'Debian GNU/Linux 12 (çekirdek 6.1.0-18)');
  assert.equal(sbWindows({}, true, false), '');
});

test('the summary lists the machine, its disks and its errors, with "?" and blanks where data is missing', () => {
  const olayZamani = new Date(2026, 0, 9, 8, 5);
  const b = {
    windows: 'Windows 10 Pro', surum: '22H2', ad: 'MUHASEBE', kullanici: 'ayse', uretici: 'Dell', model: 'OptiPlex',
    islemci: 'i5', bellek_gb: 16, bos_bellek_gb: 3.25, acilis: once(125),
    diskler: [{ ad: 'C:', bos_gb: 12.5, toplam_gb: 237 }, { bos_gb: 'çok' }],
    olaylar: [
      { zaman: olayZamani.toISOString(), kritik: true, kaynak: 'Kernel-Power', no: 41, ileti: 'Beklenmedik kapanma' },
      { kaynak: 5 },
    ],
  };
  assert.equal(sistemOzeti(b, false, SIMDI), [
    'Windows: Windows 10 Pro 22H2',
    'Bilgisayar: MUHASEBE · ayse',
    'Model: Dell OptiPlex',
    'İşlemci: i5',
    'Bellek: 16,0 GB (boş 3,3 GB)',
    'Açık: 2 saat 5 dk',
    'Disk C:: 12,5 GB boş / 237,0 GB',
    'Disk ?: ? boş / ?',
    '',
    'Son 7 günün Windows hataları:',
    '09.01.2026 08:05 KRİTİK Kernel-Power (41): Beklenmedik kapanma',
    ' Hata ? (): ',
  ].join('\n'));
  const linux = sistemOzeti({ windows: 'Debian', acilis: 'bozuk' }, true, SIMDI).split('\n');
  assert.deepEqual(linux, ['Sistem: Debian', 'Bilgisayar: ', 'Model: ', 'İşlemci: ', 'Bellek: ? (boş ?)', 'Açık: ', '',
    'Son 7 günün sistem hataları:']);
});
