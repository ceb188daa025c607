// The main window page's rules that need no page: inputs, pasted credentials, the status bar, the
// history labels and the automatic ID's timing.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as k from '../../ui/kurallar.js';

test('the ID keeps nine digits in groups of three; the password six of [a-z0-9]', () => {
  for (const [given, shown] of [['123456789', '123 456 789'], ['12a34', '123 4'],
    ['1234567890', '123 456 789'], ['123 456 78', '123 456 78'], ['', ''], [null, '']]) {
    assert.equal(k.kimlikGrupla(given), shown, String(given));
  }
  assert.equal(k.parolaSuz('AB-c1 2x9'), 'abc12x');
  assert.equal(k.parolaSuz('ğüş'), '');
});

test('a pasted copy of the host text fills both fields; other texts fill none', () => {
  const cases = [
    ['Brisundal Duzu kimliği: 123 456 789  Parola: ab12cd', { kimlik: '123456789', parola: 'ab12cd' }],
    ['123456789\nPAROLA AB12CD', { kimlik: '123456789', parola: 'ab12cd' }],
    ['kimlik 987 654 321 ve parola:x9y8z7 tamam', { kimlik: '987654321', parola: 'x9y8z7' }],
    ['Kimlik 123 456 789 ab12cd', null],           // no "parola"
    ['12345678 parola ab12cd', null],              // eight digits
    ['1234567890 parola ab12cd', null],            // ten digits
    ['123 456 789 parola ab12c', null],            // five characters
    ['123 456 789 parola ab12cde', null],          // seven characters
  ];
  for (const [text, want] of cases) assert.deepEqual(k.yapistirmaCoz(text), want, text);
});

test('an e-mail address is checked on the page before it is sent', () => {
  for (const [text, ok] of [['ali@ornek.test', true], ['  ali@ornek.test ', true], ['a@b.c', true],
    ['', false], ['   ', false], [null, false], ['ali', false], ['@ornek.test', false], ['ali@', false],
    ['a@b', false], ['a@.b', false], ['ali@ornek.', false], ['a@@b.c', false], ['a@b@c.d', false],
    ['al i@ornek.test', false], ['ali@ornek.test\n', true], ['ali\t@ornek.test', false],
    ['a'.repeat(250) + '@b.cd', false]]) {
    assert.equal(k.epostaGecerli(text), ok, JSON.stringify(text));
  }
});

test('history states get their labels; unknown ones are shown unchanged', () => {
  for (const [state, label] of [['bagli', 'Bağlı'], ['sure-doldu', 'Süre doldu'],
    ['baglanan-kapatti', 'Bitti'], ['ev-kapatti', 'Karşı taraf kapattı'],
    ['ev-tanimiyorum', 'Karşı taraf tanımadığını bildirdi'], ['ev-reddetti', 'Karşı taraf reddetti'],
    ['ev-kurulamadi', 'Bağlantı kurulamadı'],
    ['ev-yanitsiz', 'Yanıt verilmedi'], ['ev-mesgul', 'Karşı taraf meşguldü'],
    ['yeni-baglanti', 'Bitti'], ['iptal-yanlis-parola', 'İptal'],
    ['cihaz-kaldirildi', 'Bilgisayar kaldırıldı'], ['askiya-alindi', 'Bitti'],
    ['yonetici-kesti', 'Yönetim kesti'], ['baska-bir-sey', 'baska-bir-sey'],
    ['__proto__', '__proto__'], ['constructor', 'constructor'], [undefined, '']]) {
    assert.equal(k.gecmisDurumu(state), label, String(state));
  }
});

test('the status bar takes the first matching row', () => {
  const rows = [
    [{ asama: 'bagli', baglanan_ad: 'Ayşe' }, false, true, 'yesil', 'Bağlı: Ayşe bu bilgisayarı görüyor'],
    [{ asama: 'baglaniyor', baglanan_ad: 'Ayşe' }, null, true, 'yesil', 'Bağlanıyor: Ayşe bu bilgisayarı görüyor'],
    [{ asama: 'onay' }, true, true, 'turuncu', 'Bağlantı isteği: yanıtınız bekleniyor'],
    [{ asama: 'bekliyor' }, false, true, 'yesil', 'Bağlantıya hazır (uçtan uca şifreli bağlantı)'],
    [{ asama: 'hazirlaniyor' }, true, true, 'turuncu', 'Hazırlanıyor…'],
    [{ asama: 'bitti', ileti: 'Sunucuya ulaşılamadı.' }, true, true, 'kirmizi', 'Sunucuya ulaşılamıyor: internet bağlantınızı kontrol edin'],
    [{ asama: 'bitti', ileti: 'İNTERNET yok' }, true, true, 'kirmizi', 'Sunucuya ulaşılamıyor: internet bağlantınızı kontrol edin'],
    // A connection to the technician that never formed is no sign of an unreachable server.
    [{ asama: 'bitti', ileti: 'Bağlantı kurulamadı. İki tarafın da internet bağlantısını kontrol edin.' }, true, true, 'yesil', 'Bağlantıya hazır'],
    [null, false, true, 'kirmizi', 'Sunucuya ulaşılamıyor: internet bağlantınızı kontrol edin'],
    [{ asama: 'bitti', ileti: '' }, true, false, 'yesil', 'Hazır: destek almak için "Başlat"a basın'],
    [null, true, true, 'yesil', 'Bağlantıya hazır'],
    [null, null, true, 'gri', 'Sunucuya bağlanılıyor…'],
  ];
  for (const [d, server, auto, colour, text] of rows) {
    assert.deepEqual(k.durumCubugu(d, server, auto), { renk: colour, metin: text }, JSON.stringify(d));
  }
});

test('a received file\'s message names the folder the host wrote it to', () => {
  assert.equal(k.gelenKlasor('/home/ayse/Brisundal Duzu'), '/home/ayse/Brisundal Duzu');
  // An older host that does not say: the usual place.
  for (const none of [undefined, '', null, 5]) assert.equal(k.gelenKlasor(none), 'İndirilenler/Brisundal Duzu', String(none));
});

test('the waiting text of the automatic ID follows the end text', () => {
  assert.deepEqual(k.otoBekleyisMetni('Çok fazla oturum açıldı.'),
    { metin: 'Sunucu şu an yoğun; kimliğiniz birkaç dakika içinde kendiliğinden hazırlanacak.', hataSil: true });
  assert.deepEqual(k.otoBekleyisMetni('Sunucuya ulaşılamadı. İnternet bağlantınızı kontrol edin.'),
    { metin: 'İnternet bağlantısı bekleniyor; bağlanınca kimliğiniz kendiliğinden hazırlanacak.', hataSil: true });
  assert.deepEqual(k.otoBekleyisMetni('Bağlantı kesildi.'), { metin: 'Kimliğiniz hazırlanıyor…', hataSil: false });
  // The host's own text for a connection that never formed keeps its error line.
  assert.deepEqual(k.otoBekleyisMetni('Bağlantı kurulamadı. İki tarafın da internet bağlantısını kontrol edin.'),
    { metin: 'Kimliğiniz hazırlanıyor…', hataSil: false });
});

test('small texts: countdown never negative, help age, avatar letter, invitation minutes', () => {
  assert.equal(k.onaySayaci(1000, 1000), '30 sn içinde yanıt verilmezse reddedilir');
  assert.equal(k.onaySayaci(0, 29999), '1 sn içinde yanıt verilmezse reddedilir');
  assert.equal(k.onaySayaci(0, 45000), '0 sn içinde yanıt verilmezse reddedilir');
  assert.equal(k.yardimYasi(1000, 1000 * 1000 + 59000), 'az önce');
  assert.equal(k.yardimYasi(1000, 1000 * 1000 + 180000), '3 dakika önce');
  assert.equal(k.avatarHarfi({ ad: 'ismail' }), 'İ');
  assert.equal(k.avatarHarfi({ ad: '', eposta: 'zeynep@ornek.test' }), 'Z');
  assert.equal(k.avatarHarfi(null), '?');
  assert.equal(k.davetBeklemeMetni(10), 'Karşı tarafın bağlantıyı açıp programı çalıştırması bekleniyor… (1 dk geçerli)');
  assert.equal(k.davetBeklemeMetni(1770), 'Karşı tarafın bağlantıyı açıp programı çalıştırması bekleniyor… (30 dk geçerli)');
});

test('a chat list that shrinks is redrawn; one that grows gets only its new lines', () => {
  assert.deepEqual(k.sohbetFarki(2, [{ m: 'a' }, { m: 'b' }, { m: 'c' }]), { bastan: false, yeni: [{ m: 'c' }] });
  assert.deepEqual(k.sohbetFarki(3, [{ m: 'x' }]), { bastan: true, yeni: [{ m: 'x' }] });
  assert.deepEqual(k.sohbetFarki(0, undefined), { bastan: false, yeni: [] });
});

// Drives the automatic ID as the page does: a poll every 700 ms, a start when due, the command
// answering 50 ms later, and every session ending at once with `endText`. The start times.
function runAutomaticId(endText, durationMs) {
  const plan = k.otoKimlikPlani();
  const starts = [];
  let status = null;
  for (let now = 0; now <= durationMs; now += 700) {
    plan.durumGordu(status, now);
    if ((!status || status.asama === 'bitti') && plan.zamaniGeldi(now)) {
      starts.push(now);
      plan.basliyor(now);
      plan.basardi(now + 50);
      status = { asama: 'bitti', ileti: endText };
    }
  }
  return starts;
}

test('"Çok fazla" postpones the next start by ten minutes once per ended session', () => {
  const starts = runAutomaticId('Çok fazla kimlik istendi.', 25 * 60 * 1000);
  // The first start at once; each refused session waits ten minutes, and then the ID does resume.
  assert.equal(starts.length, 3, JSON.stringify(starts));
  for (let i = 1; i < starts.length; ++i) {
    const gap = starts[i] - starts[i - 1];
    assert.ok(gap >= 600000 && gap <= 602000, `gap ${gap}`);
  }
});

test('the old session\'s status read just before a start does not use up the new one\'s postponement', () => {
  const plan = k.otoKimlikPlani();
  const refused = { asama: 'bitti', ileti: 'Çok fazla kimlik istendi.' };
  plan.durumGordu(refused, 0);              // the page starts on a refused session
  assert.equal(plan.zamaniGeldi(599000), false);
  plan.basliyor(600000);
  plan.durumGordu(refused, 600010);         // still the old record: the command has not answered
  plan.basardi(600050);
  plan.durumGordu(refused, 600700);         // the new session was refused as well
  assert.equal(plan.zamaniGeldi(700000), false);
  assert.equal(plan.zamaniGeldi(1200700), true);
});

test('without the internet the automatic ID tries at most every 30 s', () => {
  const starts = runAutomaticId('Sunucuya ulaşılamadı. İnternet bağlantınızı kontrol edin.', 5 * 60 * 1000);
  assert.ok(starts.length >= 9 && starts.length <= 11, JSON.stringify(starts));
  for (let i = 1; i < starts.length; ++i) assert.ok(starts[i] - starts[i - 1] >= 30000);
});

test('a session ending for another reason is followed by a new one 3 s after the start', () => {
  const starts = runAutomaticId('Bağlantı kesildi.', 20000);
  assert.ok(starts.length >= 5, JSON.stringify(starts));
  for (let i = 1; i < starts.length; ++i) assert.ok(starts[i] - starts[i - 1] <= 3500);
  const plan = k.otoKimlikPlani();
  plan.basliyor(0);
  assert.equal(plan.zamaniGeldi(1000), false);
  plan.hemen();
  assert.equal(plan.zamaniGeldi(1000), true);
});

test('a time takes the dative suffix its spoken form asks for', () => {
  for (const [saat, dakika, shown] of [[14, 30, "14:30'a"], [14, 5, "14:05'e"], [9, 2, "09:02'ye"],
    [8, 6, "08:06'ya"], [10, 0, "10:00'a"], [17, 0, "17:00'ye"], [12, 0, "12:00'ye"], [0, 0, "00:00'a"],
    [23, 20, "23:20'ye"], [23, 50, "23:50'ye"], [23, 40, "23:40'a"], [6, 9, "06:09'a"], [13, 0, "13:00'e"]]) {
    assert.equal(k.saatYonelme(saat, dakika), shown, shown);
  }
});
