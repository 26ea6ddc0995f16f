// Replaces or checks one generated block of index.d.ts between its BEGIN and END lines.
'use strict';
const fs = require('fs');
const path = require('path');

const dts = path.join(__dirname, '..', '..', 'index.d.ts');

// `lines` are the block's inner lines. Returns true when index.d.ts already holds them.
function writeOrCheckBlock(begin, end, lines, check) {
  const current = fs.readFileSync(dts, 'utf8');
  const start = current.indexOf(begin);
  const stop = current.indexOf(end);
  if (start < 0 || stop < start) throw new Error(`index.d.ts: the markers "${begin}" are missing`);
  const next = current.slice(0, start) + [begin, ...lines, end].join('\n') +
    current.slice(stop + end.length);
  if (check) return next === current;
  fs.writeFileSync(dts, next);
  return true;
}

// A TypeScript union of string literals, one per line, sorted, after the named types of `also`.
function union(name, list, ...also) {
  const members = [...also, ...[...list].sort().map((c) => `'${c}'`)];
  return `export type ${name} =\n${members.map((m) => `  | ${m}`).join('\n')};`;
}

module.exports = { writeOrCheckBlock, union };
