// Keeps the pages' scripts small: no ui/*.js over 600 lines and no function in them over 100 lines.
// Run as `node scripts/check-ui-size.mjs [ui folder]`; exits 1 and names each file or function over.
//
// Functions are found by the code's own layout (two-space indentation, one statement a line): a
// line that opens a function — `function`, an arrow or a method, ending in "{" — runs to the next
// line at the same indentation that starts with "}". A function whose header spans lines counts
// from the line that opens its body.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const EN_COK_SATIR = 600;
export const EN_COK_ISLEV = 100;

const ACILIS = /(\bfunction\b.*\)|=>|^\s*(async\s+)?(?!(if|for|while|switch|catch|with)\b)[A-Za-z_$][\w$]*\s*\(.*\))\s*\{\s*$/;

// The functions of `metin` longer than `enCok` lines: [{ satir (1-based), uzunluk, bas }].
export function uzunIslevler(metin, enCok = EN_COK_ISLEV) {
  const satirlar = metin.split('\n');
  const girinti = (s) => s.length - s.trimStart().length;
  const bulunan = [];
  satirlar.forEach((s, i) => {
    if (!ACILIS.test(s) || s.trimStart().startsWith('//')) return;
    const g = girinti(s);
    let son = i + 1;
    while (son < satirlar.length && !(girinti(satirlar[son]) === g && satirlar[son].trimStart().startsWith('}'))) son++;
    const uzunluk = son - i + 1;
    if (uzunluk > enCok) bulunan.push({ satir: i + 1, uzunluk, bas: s.trim() });
  });
  return bulunan;
}

// Every breach in the folder's *.js files, as readable lines.
export function asimlar(klasor) {
  const sonuc = [];
  for (const ad of fs.readdirSync(klasor).filter((a) => a.endsWith('.js')).sort()) {
    const metin = fs.readFileSync(path.join(klasor, ad), 'utf8');
    const satir = metin.endsWith('\n') ? metin.split('\n').length - 1 : metin.split('\n').length;
    if (satir > EN_COK_SATIR) sonuc.push(`${ad}: ${satir} lines (at most ${EN_COK_SATIR})`);
    for (const f of uzunIslevler(metin)) {
      sonuc.push(`${ad}:${f.satir}: a function of ${f.uzunluk} lines (at most ${EN_COK_ISLEV}): ${f.bas}`);
    }
  }
  return sonuc;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const klasor = process.argv[2] || path.join(path.dirname(fileURLToPath(import.meta.url)), '../ui');
  const bulunan = asimlar(klasor);
  for (const s of bulunan) console.error(s);
  process.exit(bulunan.length ? 1 : 0);
}
