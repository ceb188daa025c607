// Fare, tekerlek, klavye, ekran klavyesi ve pano metninin "giris" kanalındaki iletileri. Belgeye
// dokunmaz (Node'da da sınanır): sayfa olayları buradaki kurallarla iletiye çevirir.

// Karşı tarafın fare ve klavyesi kapalıyken (ya da yalnız izlerken) düşen iletiler; pano kapalıyken
// düşenler.
export const GIRIS_TURLERI = new Set(['fare', 'dugme', 'teker', 'tus', 'android']);
export const PANO_TURLERI = new Set(['pano', 'pano_dosya_koy']);
// Pencere odağı kaybedince karşıda bırakılan değiştiriciler.
export const DEGISTIRICILER = ['ShiftLeft', 'ShiftRight', 'ControlLeft', 'ControlRight', 'AltLeft',
  'AltRight', 'MetaLeft'];
// Bir veri kanalı iletisi en çok 65536 bayttır.
export const KANAL_ILETI_EN_COK = 65536;
// Ekran klavyesinin metni bu kadar karakteri geçince kutu boşaltılır.
export const EKRAN_KLAVYESI_EN_COK = 300;

// İleti gidebilir mi: görünüm kipi ve karşı tarafın kısıtları ({ giris, pano }).
export function iletiGider(ileti, yalnizIzle, kisit) {
  if (GIRIS_TURLERI.has(ileti.t) && (yalnizIzle || kisit.giris)) return false;
  if (PANO_TURLERI.has(ileti.t) && kisit.pano) return false;
  return true;
}

// Video öğesinin kutusunda (left, top, width, height), en-boy oranı korunarak ortalanmış resmin
// yeri; resim boyu bilinmiyorsa 16:9 sayılır.
export function resimAlani(kutu, genislik, yukseklik) {
  const gen = genislik || 16;
  const yuk = yukseklik || 9;
  const olcek = Math.min(kutu.width / gen, kutu.height / yuk);
  const w = gen * olcek;
  const h = yuk * olcek;
  return { sol: kutu.left + (kutu.width - w) / 2, ust: kutu.top + (kutu.height - h) / 2, w, h };
}

export const sinirla = (v) => (v < 0 ? 0 : v > 1 ? 1 : v);

// Ekran noktası resmin 0–1 aralığındaki yerine; kenar boşluğundaki noktalar en yakın kenara gider.
export function noktaCevir(alan, istemciX, istemciY) {
  if (!(alan.w > 0 && alan.h > 0)) return { x: 0, y: 0 };
  return { x: sinirla((istemciX - alan.sol) / alan.w), y: sinirla((istemciY - alan.ust) / alan.h) };
}

export function fareIletisi(p) { return { t: 'fare', x: p.x, y: p.y }; }

// Sol, orta ve sağ düğme (0–2); diğerleri gitmez.
export function dugmeIletisi(dugme, basili) {
  if (!(dugme >= 0 && dugme <= 2)) return null;
  return { t: 'dugme', b: dugme, d: basili };
}

// Bir tekerlek adımı: aşağı kaydırma -1, yukarı +1. Yalnız yatay kaydırma (dikey değişim 0)
// karşıda yukarı kaydırma sayılmasın diye gitmez.
export function tekerIletisi(dikey) {
  if (dikey === 0) return null;
  return { t: 'teker', dy: dikey > 0 ? -1 : 1 };
}

export function tusIletisi(kod, basili) { return { t: 'tus', k: kod, d: basili }; }

export function tiklamaIletileri(p, dugme) {
  return [fareIletisi(p), dugmeIletisi(dugme, true), dugmeIletisi(dugme, false)];
}

// Bir tuş birleşimi (["ControlLeft", "AltLeft", "Delete"]): değiştiriciler sırayla basılır, son tuş
// basılıp bırakılır, değiştiriciler ters sırayla bırakılır.
export function birlikteIletileri(tuslar) {
  const degistiriciler = tuslar.slice(0, -1);
  const son = tuslar[tuslar.length - 1];
  return [
    ...degistiriciler.map((k) => tusIletisi(k, true)),
    tusIletisi(son, true), tusIletisi(son, false),
    ...degistiriciler.slice().reverse().map((k) => tusIletisi(k, false)),
  ];
}

// Karşının panosuna giden metin; kanalın bir iletisine sığmayan metin sığacak kadar karakterle
// (UTF-16 yarımları bölünmeden) kesilir.
export function panoIletisi(metin) {
  const boyu = (m) => new TextEncoder().encode(JSON.stringify({ t: 'pano', m })).length;
  if (boyu(metin) <= KANAL_ILETI_EN_COK) return { t: 'pano', m: metin };
  const karakterler = Array.from(metin);
  let sigan = 0;
  let fazla = karakterler.length;
  while (fazla - sigan > 1) {
    const orta = sigan + Math.floor((fazla - sigan) / 2);
    if (boyu(karakterler.slice(0, orta).join('')) <= KANAL_ILETI_EN_COK) sigan = orta; else fazla = orta;
  }
  return { t: 'pano', m: karakterler.slice(0, sigan).join('') };
}

// Ekran klavyesi: önceki gönderilenle yeni metnin ortak başlangıcı kalır, fazlası Backspace ile
// silinir, yeni kuyruk "pano" ve Ctrl+V ile yapıştırılır. { iletiler, gonderilen, bosalt } döner:
// gonderilen sonraki karşılaştırmanın metni; bosalt, kutunun boşaltılacağını söyler.
export function ekranKlavyesiFarki(gonderilen, yeniMetin) {
  const eski = Array.from(gonderilen);
  const yeni = Array.from(yeniMetin);
  let ortak = 0;
  while (ortak < eski.length && ortak < yeni.length && eski[ortak] === yeni[ortak]) ortak++;
  const iletiler = [];
  for (let i = ortak; i < eski.length; i++) iletiler.push(tusIletisi('Backspace', true), tusIletisi('Backspace', false));
  const kuyruk = yeni.slice(ortak).join('');
  if (kuyruk) iletiler.push({ t: 'pano', m: kuyruk }, ...birlikteIletileri(['ControlLeft', 'KeyV']));
  const bosalt = yeni.length > EKRAN_KLAVYESI_EN_COK;
  return { iletiler, gonderilen: bosalt ? '' : yeniMetin, bosalt };
}
