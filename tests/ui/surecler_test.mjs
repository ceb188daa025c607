// The processes panel: reading the "surecler" answer, and the search with its grouping.
import test from 'node:test';
import assert from 'node:assert/strict';
import { bellekMetni, surecSatirlari, surecYaniti } from '../../ui/surecler.js';

test('an answer gives the list without non-objects and a summary; anything else gives its message', () => {
  const y = surecYaniti({ t: 'surecler', toplam_mb: 3584, surecler: [{ ad: 'a', pid: 1 }, null, 'x', 5, { ad: 'b', pid: 2 }] });
  assert.deepEqual(y.liste.map((s) => s.pid), [1, 2]);
  assert.equal(y.bilgi, '2 program · 3,5 GB bellek');
  assert.equal(surecYaniti({ t: 'surecler', surecler: [] }).bilgi, '0 program · 0,0 GB bellek');
  for (const [yanit, ileti] of [
    [{ t: 'hata', ileti: 'Karşıdaki kişi izin vermedi.' }, 'Karşıdaki kişi izin vermedi.'],
    [{ t: 'hata', ileti: '' }, 'Liste alınamadı.'],
    [{ t: 'surecler', surecler: 'yok' }, 'Liste alınamadı.'],
    [{ t: 'liste', surecler: [] }, 'Liste alınamadı.'],
  ]) {
    assert.deepEqual(surecYaniti(yanit), { ileti });
  }
});

test('the search matches name or window title in Turkish lower case; each change of kind gets a heading', () => {
  const liste = [
    { ad: 'WINWORD.EXE', pencere: 'Rapor — Word', pid: 1 },
    { ad: 'İşlem.exe', pencere: '', pid: 2 },
    { ad: 'chrome', pencere: 'Gelen kutusu', pid: 3 },
    { ad: 'svchost', pid: 4 },
  ];
  const ozet = (satirlar) => satirlar.map((s) => s.baslik || s.surec.pid);
  assert.deepEqual(ozet(surecSatirlari(liste, '')), ['Uygulamalar', 1, 'Arka plan', 2, 'Uygulamalar', 3, 'Arka plan', 4]);
  assert.deepEqual(ozet(surecSatirlari(liste, '  işlem ')), ['Arka plan', 2], 'İ lowers to i in Turkish');
  assert.deepEqual(ozet(surecSatirlari(liste, 'GELEN')), ['Uygulamalar', 3], 'a window title matches');
  assert.deepEqual(ozet(surecSatirlari(liste, 'word')), ['Uygulamalar', 1]);
  assert.deepEqual(surecSatirlari(liste, 'yok-böyle'), []);
  assert.equal(surecSatirlari(liste, '')[1].pencereli, true);
});

test('memory reads in MB below a GB and in GB with one decimal above', () => {
  for (const [mb, metin] of [[0, '0 MB'], [-5, '0 MB'], ['12', '0 MB'], [12.4, '12 MB'], [1023.6, '1024 MB'], [1024, '1,0 GB'], [2560, '2,5 GB']]) {
    assert.equal(bellekMetni(mb), metin, String(mb));
  }
});
