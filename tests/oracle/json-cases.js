#!/usr/bin/env node
// Writes seeded JSON documents with what the host's JSON.parse and JSON.stringify(v, null, 2)
// make of them, one case per line: {"text": input, "pretty": output or null when parse throws}.
'use strict';
const fs = require('fs');

const { rand, int, pick } = require('./seeded').seeded(20261213);

const keys = ['0', '1', '01', '10', '2', '4294967294', '4294967295', '-1', '1.5', 'a', 'b', 'B',
  '__proto__', 'constructor', '', 'é', '\u{1F600}', 'x\u0000y', 'aa', '9007199254740993'];
const strings = ['', 'plain', 'tab\there', 'quote"q', 'back\\slash', 'ΟΔΟΣ', '\u2028\u2029',
  '\u007f', 'emoji \u{1F600}', 'nul\u0000', 'slash/'];
const numbers = ['0', '-0', '1', '-1', '0.1', '1e21', '1E+21', '1e-7', '123456789012345678901234567890',
  '5e-324', '2e-324', '1e-400', '-1e-400', '1e400', '-1e400', '1.7976931348623157e308',
  '9007199254740993', '0.30000000000000004', '123.0', '100', '1e+0', '4.35', '0.000001',
  '2.2250738585072011e-308', '9.999999999999999e22'];
const escapes = ['\\"', '\\\\', '\\/', '\\b', '\\f', '\\n', '\\r', '\\t', '\\u0041', '\\ud800',
  '\\udc00', '\\ud83d\\ude00', '\\uD83D', '\\u00e9', '\\u2028'];

function genString() {
  let s = '"';
  const n = int(4);
  for (let i = 0; i < n; i++) s += rand() < 0.5 ? pick(escapes) : pick(strings).replace(/[\\"\u0000-\u001f]/g, '');
  return s + '"';
}
function genValue(depth) {
  const r = rand();
  if (depth > 4 || r < 0.35) {
    const p = int(5);
    if (p === 0) return pick(numbers);
    if (p === 1) return genString();
    return pick(['true', 'false', 'null', genString()]);
  }
  if (r < 0.6) {
    const n = int(5);
    const items = [];
    for (let i = 0; i < n; i++) items.push(genValue(depth + 1));
    return '[' + items.join(pick([',', ' , ', ',\n'])) + ']';
  }
  const n = int(7);
  const items = [];
  for (let i = 0; i < n; i++) items.push(JSON.stringify(pick(keys)) + pick([':', ' : ']) + genValue(depth + 1));
  return '{' + items.join(',') + '}';
}
// Small syntax damage: the reader must fail exactly where JSON.parse throws.
function mutate(text) {
  const i = int(text.length + 1);
  const bits = ['', ',', ']', '}', '"', '\\', '01', '.', 'e', '+', '-', '\t', '\u0001', '\u00a0', 'x', ' '];
  return text.slice(0, i) + pick(bits) + text.slice(i + int(2));
}

const out = [];
const fixed = ['{"b":1,"a":2,"1":3,"0":4}', '{"a":1,"a":2}', '{"a":1,"b":2,"a":3}', '[1,]', '01',
  '.5', '5.', '-', '"\\x41"', '"\t"', '"\\ud800"', ' [ ] ', '{}', '{"":{"":[]}}', 'true false',
  '-01', '1e', '1e+', '[1 2]', '{"a" 1}', '{,}', '"\\u12"', '\ufeff1', '1\u00a0', 'nul', 'True'];
for (const t of fixed) out.push(t);
for (let i = 0; i < 2500; i++) {
  const t = genValue(0);
  out.push(t);
  out.push(mutate(t));
}
const lines = out.map((text) => {
  let pretty = null;
  try { pretty = JSON.stringify(JSON.parse(text), null, 2); } catch (e) { pretty = null; }
  return JSON.stringify({ text, pretty });
});
fs.writeFileSync(process.argv[2] || 'json-cases.jsonl', lines.join('\n') + '\n');
