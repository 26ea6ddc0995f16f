#!/usr/bin/env node
// Writes seeded names with the runtime's answers for the two name rules whose outcome rests on
// its Unicode data, one JSON object a line:
//   {"op":"label","in","out"}           a computer label: the runtime's \p{L}\p{M}\p{N} with the u
//                                       flag (lone surrogates are dropped), \s and trim;
//   {"op":"sanitize","in","max","out"}  a file name: the runtime's toLowerCase, then the ASCII
//                                       clean-up and slice(0, max).
'use strict';
const fs = require('fs');

function computerLabel(name) {
  let t = name;
  if (t.length >= 6 && t.slice(-6).replace(/[A-Z]/g, (c) => c.toLowerCase()) === '.local') {
    t = t.slice(0, -6);
  }
  t = t.replace(/[^\p{L}\p{M}\p{N} ._-]/gu, '').replace(/\s+/g, ' ').trim();
  if (t.length > 40) t = t.slice(0, 40).trim();
  return t || null;
}

function sanitizeFilename(text, max) {
  return text.toLowerCase()
      .replace(/["*/:<>?\\|\x00-\x1f]/g, '')
      .replace(/ /g, '_')
      .replace(/[^a-z0-9._]/g, '_')
      .replace(/_+/g, '_')
      .replace(/^_+|_+$/g, '')
      .slice(0, max);
}

const { rand, int, pick } = require('./seeded').seeded(0x11a3e);

const pieces = ['Lab', "Lab's", ' ', '  ', '\t', '\u00a0', '\u3000', '-', '_', '.', '.local',
  '.LOCAL', '.Local', 'MacBook', 'Pro', 'É', 'ß', 'İ', 'Σ', 'ΟΔΟΣ', '\u0301', '\u0903', '٣', '²',
  '½', 'Ⅻ', '日本', '\u{1d400}', '\u{1f600}', '\u{e0100}', '\ud800', '\udc00', '\u200b', '\u00ad',
  '"', '*', '/', ':', '<', '>', '?', '\\', '|', '\u0000', '\u001f', '\u007f', '\u0085', '(1)'];

function randomUnitText() {
  let s = '';
  const n = 1 + int(6);
  for (let k = 0; k < n; k++) {
    const r = rand();
    if (r < 0.5) s += pick(pieces);
    else if (r < 0.75) s += String.fromCharCode(int(0x10000));
    else s += String.fromCodePoint(int(0x110000));
  }
  return s;
}

const lines = [];
for (let i = 0; i < 4000; i++) {
  const name = i % 50 === 0 ? 'x'.repeat(30 + int(30)) + randomUnitText() : randomUnitText();
  lines.push(JSON.stringify({ op: 'label', in: name, out: computerLabel(name) }));
}
const maxes = [50, 50, 50, 10, 3, 0, -3, 2.7, -2.7, 1e9, -1e9];
for (let i = 0; i < 4000; i++) {
  const text = randomUnitText();
  const max = pick(maxes);
  lines.push(JSON.stringify({ op: 'sanitize', in: text, max, out: sanitizeFilename(text, max) }));
}

const out = process.argv[2];
if (!out) throw new Error('usage: name-cases.js OUT.jsonl');
fs.writeFileSync(out, lines.join('\n') + '\n');
