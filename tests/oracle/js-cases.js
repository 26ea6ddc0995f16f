#!/usr/bin/env node
// Writes seeded texts with the host runtime's answers, one JSON object a line:
//   {"s": text, "lower", "trim", "collapse", "json", "cps"}  toLowerCase, trim,
//       replace(/\s+/g, " "), JSON.stringify and [...s] of the text
// (the exhaustive lines carry only "lower" and "json"). Numbers are in num-cases.js.
'use strict';
const fs = require('fs');

const { rand, int, pick } = require('./seeded').seeded(0x5157a);

// ---- texts -------------------------------------------------------------------------------
const cp = (n) => String.fromCodePoint(n);
const whiteSpace = ['\t', '\n', '\v', '\f', '\r', ' ', '\u00a0', '\u1680', '\u2000', '\u2001',
  '\u2002', '\u2003', '\u2004', '\u2005', '\u2006', '\u2007', '\u2008', '\u2009', '\u200a',
  '\u2028', '\u2029', '\u202f', '\u205f', '\u3000', '\ufeff'];
const notWhiteSpace = ['\u0085', '\u200b', '\u180e', '\u200c', '\u2060', '\u00ad'];
const greek = ['\u03a3', '\u03a3', '\u03a3', '\u03c3', '\u03c2', '\u0391', '\u0394', '\u039f',
  '\u03b1', '\u0386', '\u03ac', '\u0390', '\u1f88', '\u1fbc', '\u03f4', '\u03d8'];
// Case_Ignorable (some also Cased): apostrophe, full stop, colon, caret, grave, soft hyphen,
// middle dot, combining marks, modifier letters, U+0345, U+2019, an astral tag and mark.
const ignorable = ["'", '.', ':', '^', '`', '\u00ad', '\u00b7', '\u0301', '\u0308', '\u0345',
  '\u02b0', '\u02c6', '\u2019', '\u200d', '\u0483', cp(0xe0001), cp(0x1e944), cp(0x1f3fb)];
const letters = ['A', 'B', 'Z', 'a', 'z', 'I', 'i', '\u0130', '\u0131', '\u0307', '\u00c0',
  '\u00de', '\u00df', '\u00d7', '\u00b5', '\u00ff', '\u0178', '\u023a', '\u1e9e', '\u212a',
  '\u2126', '\u212b', '\u0414', '\u0434', '\u0531', '\u10a0', '\u1c90', '\u13a0', '\uab70',
  '\u2c2f', '\u24b6', '\u2160', '\u01c5', '\uff21', '\ua7dc', '\u1e00', '\u05d0', '\u65e5',
  '\u30c6', '\uac00'];
const astral = [cp(0x10400), cp(0x10428), cp(0x1e900), cp(0x1e921), cp(0x1e922), cp(0x1f600),
  cp(0x1d400), cp(0x104b0), cp(0x10c80), cp(0x118a0), cp(0x16e40), cp(0x10d50), cp(0x20000)];
const lone = ['\ud800', '\udbff', '\udc00', '\udfff', '\ud83d', '\ude00'];
const ascii = 'The quick brown fox JUMPS over 12 lazy dogs; "x"\\/<>{}[]-_=+!?@#$%&*(),'.split('');
const controls = Array.from({ length: 32 }, (_, i) => String.fromCharCode(i)).concat(['\u007f',
  '\u0080', '\u009f', '\u2028', '\u2029', '\u00e9', '\u07ff', '\u0800', '\uffff', '\ufffd']);

function randomUnit() {
  return String.fromCharCode(int(0x10000));
}
function randomCodePoint() {
  // Mostly the planes where scripts live; now and then anything at all.
  const n = rand() < 0.8 ? int(0x20000) : int(0x110000);
  return n >= 0xd800 && n <= 0xdfff ? String.fromCharCode(n) : cp(n);
}

const pools = [
  [ascii, 30], [greek, 16], [ignorable, 12], [letters, 12], [whiteSpace, 8], [notWhiteSpace, 3],
  [astral, 5], [lone, 5], [controls, 4],
];
const poolTotal = pools.reduce((a, [, w]) => a + w, 0);
function piece() {
  let r = int(poolTotal + 6);
  if (r >= poolTotal) return r % 2 ? randomUnit() : randomCodePoint();
  for (const [pool, w] of pools) {
    if (r < w) return pick(pool);
    r -= w;
  }
  return 'x';
}
function randomText() {
  const n = int(rand() < 0.1 ? 60 : 14);
  let s = '';
  for (let i = 0; i < n; i++) s += piece();
  return s;
}

// Every context of a capital sigma: before/after cased, uncased, ignorable runs, lone surrogates
// and the ends of the text.
function sigmaTexts() {
  const before = ['', 'A', 'a', '1', ' ', '\u0391', "A'", 'A\u0301', 'A\u0345', '\u0345', "'",
    'A\u00ad\u0301', '\ud800', 'A\ud800', 'A\udc00', '\ud83d\ude00', cp(0x10400), `A${cp(0xe0001)}`,
    '\u02b0', '\u03a3', 'A.', 'A:', 'A ', 'A\u200d'];
  const after = ['', 'A', 'a', '1', ' ', '.', "'", "'A", "'1", '\u0301', '\u0301a', '\u0345',
    '\u0345.', '\ud800', '\udc00', "'\ud800", '\u03a3', cp(0x10400), `${cp(0xe0001)}b`, '\u02b0',
    '\u00ad', '\u00ad!', ':x', '\u200d '];
  const out = [];
  for (const b of before) for (const a of after) out.push(b + '\u03a3' + a);
  return out;
}

const texts = [];  // every answer
const wide = [];  // the exhaustive lines: toLowerCase and JSON.stringify only
texts.push('', ' ', 'ΟΔΟΣ', 'Σ', 'ΑΣ.', 'İ', '\ud800', ' a \t\n b ', 'ABC', 'ΣΑΣ ΣΑΣ',
  'ὈΔΥΣΣΕΎΣ', '\u0130stanbul', whiteSpace.join(''), notWhiteSpace.join(''),
  whiteSpace.join('x'), `${whiteSpace.join('')}mid${whiteSpace.join('')}`, controls.join(''),
  '\ud83d\ude00', '\ude00\ud83d', 'a/b"c\\d', '\u007f\u2028\u2029');
texts.push(...sigmaTexts());
for (let i = 0; i < 2500; i++) texts.push(randomText());
// Every BMP unit outside the surrogates (sigma aside: it is contextual) and every code point of
// plane 1 and of the tags block, each after a space: the lowercase index and the astral table in
// full.
for (let start = 0; start < 0x10000; start += 0x2000) {
  let s = '';
  for (let u = start; u < start + 0x2000; u++) {
    if ((u >= 0xd800 && u <= 0xdfff) || u === 0x3a3) continue;
    s += ' ' + String.fromCharCode(u);
  }
  wide.push(s);
}
for (let start = 0x10000; start < 0x20000; start += 0x2000) {
  let s = '';
  for (let c = start; c < start + 0x2000; c++) s += ' ' + cp(c);
  wide.push(s);
}
wide.push(Array.from({ length: 0x200 }, (_, i) => ' ' + cp(0xe0000 + i)).join(''));

// ---- out -----------------------------------------------------------------------------------
const lines = [];
for (const s of texts) {
  lines.push(JSON.stringify({ s, lower: s.toLowerCase(), trim: s.trim(),
    collapse: s.replace(/\s+/g, ' '), json: JSON.stringify(s), cps: [...s] }));
}
for (const s of wide) lines.push(JSON.stringify({ s, lower: s.toLowerCase(), json: JSON.stringify(s) }));
fs.writeFileSync(process.argv[2] || 'js-cases.jsonl', lines.join('\n') + '\n');
