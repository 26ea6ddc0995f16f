// Reads the typed table of refusal codes (rules/include/morvid/rules/codes.hpp): each code's
// text and the kinds its declared type admits. The type is what the compiler holds a refusal to
// (`Refusal::error` takes an ErrorCode, `Refusal::skip` a SkipCode, an EitherCode passes as
// both), so the kinds read here are the kinds the engine can return the code as.
'use strict';
const fs = require('fs');
const path = require('path');

const header = path.join(__dirname, '..', '..', 'rules', 'include', 'morvid', 'rules', 'codes.hpp');

const KINDS = { ErrorCode: ['error'], SkipCode: ['skip'], EitherCode: ['error', 'skip'] };

// [{ name, code, kinds }] in table order. Every line inside `struct code { ... };` is a code,
// a comment or blank; any other line is refused, so no code escapes the reading.
function readCodes(text = fs.readFileSync(header, 'utf8')) {
  const lines = text.split('\n');
  const open = lines.indexOf('struct code {');
  const close = lines.indexOf('};', open);
  if (open < 0 || close < 0) throw new Error('codes.hpp: no `struct code { ... };` table');
  const decl = /^ {2}static constexpr (ErrorCode|SkipCode|EitherCode) (\w+)\{"([a-z0-9-]+)"\};(?: {2}\/\/ .+)?$/;
  const codes = [];
  for (const l of lines.slice(open + 1, close)) {
    if (l.trim() === '' || /^ {2}\/\//.test(l)) continue;
    const m = decl.exec(l);
    if (!m) throw new Error(`codes.hpp: a line the table does not allow: ${l}`);
    codes.push({ name: m[2], code: m[3], kinds: KINDS[m[1]] });
  }
  for (const key of ['name', 'code']) {
    const seen = new Set();
    for (const c of codes) {
      if (seen.has(c[key])) throw new Error(`codes.hpp: ${c[key]} listed twice`);
      seen.add(c[key]);
    }
  }
  return codes;
}

module.exports = { readCodes, header };
