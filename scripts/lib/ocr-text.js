// Random interface text for the OCR corpora: words, numbers and the punctuation interface texts
// put around words, drawn from a small seeded generator so that a corpus is the same on every
// machine.
'use strict';

// Regular and bold faces from Debian's font packages, in pairs.
const FONTS = [
  '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf',
  '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf',
  '/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf',
  '/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf',
  '/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf',
  '/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf',
];

const WORDS = (
  'account access action active add address after all allow apply approve archive ask ' +
  'attach author back backup before bold build button cancel card change channel check ' +
  'choose clear click close code colour comment company confirm connect contact continue ' +
  'copy cost create current customer cut daily data date default delete delivery desk ' +
  'details device disable display document done download draft edit editor email enable ' +
  'enter error export failed field file filter find finish folder font form format forward ' +
  'general group guide help hidden history home image import inbox insert install invoice ' +
  'item join keep label language last layout learn library link list load local lock login ' +
  'logout manage manager member menu merge message minutes model monthly more move name ' +
  'network new next note notes notify number office offline online open option order ' +
  'others owner page paste password pause pending people permission photo policy portal ' +
  'preview print private profile project publish quick reader recent record redo refresh ' +
  'remove rename reply report request reset restore review role rules run save saved ' +
  'search security select send server session settings share show sign size skip sort ' +
  'source start status step steps stop storage submit support sync system table tag task ' +
  'team template text theme time title today tools total trash undo unread update upload ' +
  'user version view warning week window word work year zoom'
).split(' ');

const DOMAINS = ['example.com', 'corp.net', 'mail.org'];
const EXTS = ['pdf', 'docx', 'png', 'txt', 'sop', 'csv'];

// A small, seeded generator (mulberry32), so that the corpus is the same on every machine.
function generator(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (lo, hi) => lo + Math.floor(next() * (hi - lo + 1));
  const pick = (list) => list[int(0, list.length - 1)];
  return { next, int, pick };
}

function cased(r, word) {
  const u = r.next();
  if (u < 0.3) return word[0].toUpperCase() + word.slice(1);
  if (u < 0.35) return word.toUpperCase();
  return word;
}

function number(r) {
  const pad = (n) => String(n).padStart(2, '0');
  switch (r.int(0, 9)) {
    case 0: return String(r.int(0, 99999));
    case 1: return `${r.int(0, 999)}.${pad(r.int(0, 99))}`;
    case 2: return `${pad(r.int(0, 23))}:${pad(r.int(0, 59))}`;
    case 3: return `${pad(r.int(1, 28))}/${pad(r.int(1, 12))}/${r.int(2019, 2027)}`;
    case 4: return `${r.int(2019, 2027)}-${pad(r.int(1, 12))}-${pad(r.int(1, 28))}`;
    case 5: return `${r.int(0, 100)}%`;
    case 6: return `v${r.int(0, 9)}.${r.int(0, 20)}.${r.int(0, 99)}`;
    case 7: return `${r.int(1, 9)},${String(r.int(0, 999)).padStart(3, '0')}`;
    case 8: return `#${r.int(1, 9999)}`;
    default: return `(${r.int(1, 999)})`;
  }
}

// A word with the punctuation that interface texts put around words.
function punctuated(r) {
  const w = cased(r, r.pick(WORDS));
  switch (r.int(0, 11)) {
    case 0: return `${w},`;
    case 1: return `${w}.`;
    case 2: return `${w}:`;
    case 3: return `${w}?`;
    case 4: return `${w}!`;
    case 5: return `(${w})`;
    case 6: return `"${w}"`;
    case 7: return `'${w}'`;
    case 8: return `${w}@${r.pick(DOMAINS)}`;
    case 9: return `${w}/${r.pick(WORDS)}.${r.pick(EXTS)}`;
    case 10: return `${w}-${r.pick(WORDS)}`;
    default: return `${w};`;
  }
}

function token(r) {
  const u = r.next();
  if (u < 0.62) return cased(r, r.pick(WORDS));
  if (u < 0.8) return number(r);
  if (u < 0.95) return punctuated(r);
  return r.pick(['&', '-', '+', '>', '/', '=', '|']);
}

function line(r) {
  const n = r.int(2, 6);
  const tokens = [];
  for (let i = 0; i < n; ++i) tokens.push(token(r));
  return tokens.join(' ');
}

module.exports = { FONTS, WORDS, generator, cased, number, punctuated, token, line };
