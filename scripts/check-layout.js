#!/usr/bin/env node
// Checks the rules engine's layout from its #include lines: a folder includes only itself and
// the folders before it (value, then dispatch, then the format readers, then the rule families in
// subsystem order, then the catalogue that joins them), so dispatch knows no family, no family
// reaches a later one, and only the catalogue names every family. Also checks that refusals name
// their code through the constants of codes.hpp, never a literal.
'use strict';
const fs = require('fs');
const path = require('path');

const ORDER = ['value', 'dispatch', 'formats', 'value_rules', 'documents', 'saving', 'review', 'lineage',
  'step_merge', 'fold', 'package', 'import', 'catalogue'];
const root = path.join(__dirname, '..');

function* sources(dir) {
  if (!fs.existsSync(dir)) return;
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) yield* sources(p);
    else if (/\.(cpp|hpp)$/.test(e.name)) yield p;
  }
}

const faults = [];
for (const base of ['rules/src', 'rules/tests', 'rules/bench']) {
  for (const file of sources(path.join(root, base))) {
    const rel = path.relative(path.join(root, base), file).split(path.sep);
    const rank = rel.length > 1 ? ORDER.indexOf(rel[0]) : -1;
    if (base === 'rules/src' && rank < 0) {
      faults.push(`${base}/${rel.join('/')}: not inside a subsystem folder (${ORDER.join(', ')})`);
      continue;
    }
    const text = fs.readFileSync(file, 'utf8');
    for (const m of text.matchAll(/^#include "([^"]+)"/gm)) {
      const target = m[1].split('/')[0];
      const tr = ORDER.indexOf(target);
      if (tr < 0 || rank < 0) continue;  // public headers, test helpers, same-folder names
      if (tr > rank) faults.push(`${base}/${rel.join('/')}: includes ${m[1]} of a later folder`);
      if (rel[0] === 'dispatch' && tr > ORDER.indexOf('dispatch'))
        faults.push(`${base}/${rel.join('/')}: dispatch includes the family header ${m[1]}`);
    }
    if (base === 'rules/src' && /Refusal::(error|skip)\("/.test(text))
      faults.push(`${base}/${rel.join('/')}: a refusal code written as a literal (use codes.hpp)`);
  }
}
for (const file of sources(path.join(root, 'node', 'src'))) {
  if (/Refusal::(error|skip)\("/.test(fs.readFileSync(file, 'utf8')))
    faults.push(`${path.relative(root, file)}: a refusal code written as a literal (use codes.hpp)`);
}
if (faults.length) {
  for (const f of faults) console.error(f);
  process.exit(1);
}
console.log('layout: includes run downward; refusal codes come from codes.hpp');
