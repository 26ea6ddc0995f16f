#!/usr/bin/env node
// Writes seeded inputs with the runtime's own answers for what the lineage and merge rules take
// from it, one JSON object a line:
//   {"op":"chain","nodes","order"}        Array.prototype.sort of version nodes with the chain
//                                         comparator (created_at by code units, "" for a
//                                         non-String; then id descending); `order` lists the ids;
//   {"op":"dates","entries","order"}      the stable sort of changelog entries by "date";
//   {"op":"groups","groups","removed","want"}  groups ordered for a splice, the runtime's sort;
//   {"op":"map","pairs","probe","has","value"|"valueUndefined"}  new Map(pairs) asked for a probe;
//   {"op":"index","x","n","pos","kept","keptNegZero"}  Number(x) as an insert position in n
//                                         steps, and Math.max(0, Math.trunc(x)) of a finite x;
//   {"op":"warning","text","want"}        the import-warning pattern as a regular expression.
// Values JSON cannot carry are written {"$": "NaN" | "Infinity" | "-Infinity" | "-0" | "undefined"}.
'use strict';
const fs = require('fs');

const { rand, int, pick } = require('./seeded').seeded(0x11e4);
const out = [];
const emit = (o) => out.push(JSON.stringify(o));

function special(x) {
  if (x === undefined) return { $: 'undefined' };
  if (typeof x === 'number' && !Number.isFinite(x)) return { $: String(x) };
  if (Object.is(x, -0)) return { $: '-0' };
  return x;
}

// ---- Chain order
const ID_POOL = ['a9', 'a10', 'b', 'A', 'a', 'B', '_', '-', 'z.1', 'a-9', 'A10', '0', '9', 'Z'];
const DATE_POOL = ['2024-01-01T00:00:00Z', '2024-01-01T00:00:00.5Z', '2024-01-02', '', 'a',
  '\ud83d\ude00', '\ud83d', '\ude00', '\uffff', '\u00e9', 'e\u0301', '2024', 5, null, true, {}];
function chainCmp(a, b) {
  const ca = typeof a.created_at === 'string' ? a.created_at : '';
  const cb = typeof b.created_at === 'string' ? b.created_at : '';
  if (ca < cb) return -1;
  if (ca > cb) return 1;
  if (a.id < b.id) return 1;
  if (a.id > b.id) return -1;
  return 0;
}
for (let c = 0; c < 200; c++) {
  const n = 1 + int(12);
  const ids = new Set();
  while (ids.size < n) ids.add(rand() < 0.6 ? pick(ID_POOL) : pick(ID_POOL) + int(100));
  const nodes = [...ids].map((id) => {
    const node = { id, prior_lineage_id: pick(['K', 'P']) };
    if (rand() < 0.9) node.created_at = pick(DATE_POOL);
    return node;
  });
  const order = [...nodes].sort(chainCmp).map((x) => x.id);
  emit({ op: 'chain', nodes, order });
}

// ---- Changelog date order (stable)
for (let c = 0; c < 100; c++) {
  const entries = [];
  for (let i = 1 + int(10); i > 0; i--) {
    const e = { version_id: `e${entries.length}`, change: 'c' };
    if (rand() < 0.9) e.date = pick(DATE_POOL);
    entries.push(e);
  }
  const key = (e) => (typeof e.date === 'string' ? e.date : '');
  const order = [...entries].sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0))
      .map((e) => e.version_id);
  emit({ op: 'dates', entries, order });
}

// ---- Groups ordered for a splice
const ANCHORS = [0, 1, 2, 3, 4, 7, 9, -1, 2.5, 3.9, -0.5, '3', null, true, undefined];
for (let c = 0; c < 100; c++) {
  const removed = Array.from({ length: int(6) }, () => pick([0, 1, 2, 3, 5, 8, 1.5, -1, '2', null]));
  const groups = Array.from({ length: int(7) }, (_, i) => {
    if (rand() < 0.08) return pick([5, 'g', null]);
    const g = { n: i };
    const a = pick(ANCHORS);
    if (a !== undefined) g.anchor = a;
    return g;
  });
  const keptFor = (a) => {
    const q = Math.max(0, Math.trunc(a));
    const below = removed.filter((r) => typeof r === 'number' && Number.isFinite(r) && r < q).length;
    return Math.max(0, q - below);
  };
  const marked = groups.map((g) => {
    const base = g && typeof g === 'object' ? { ...g } : {};
    if (typeof base.anchor === 'number' && Number.isFinite(base.anchor)) {
      return { ...base, keptIndex: keptFor(base.anchor), mode: 'insert' };
    }
    return { ...base, keptIndex: null, mode: 'append' };
  });
  const numeric = marked.filter((g) => g.mode === 'insert')
      .sort((a, b) => b.keptIndex - a.keptIndex || b.anchor - a.anchor);
  const want = [...numeric, ...marked.filter((g) => g.mode === 'append')];
  emit({ op: 'groups', groups, removed, want });
}

// ---- "versionById" as a Map
const KEYS = [() => 5, () => '5', () => 'k1', () => 'k2', () => ({}), () => [], () => true,
  () => 0, () => null, () => '', () => -0, () => 5.0000001];
for (let c = 0; c < 300; c++) {
  const pairs = Array.from({ length: int(6) }, () => {
    const r = rand();
    if (r < 0.1) return pick([7, 'x', null, {}]);
    if (r < 0.2) return [];
    if (r < 0.35) return [pick(KEYS)()];
    return [pick(KEYS)(), pick(['1.0', '2.0', null, 3, ['v']])];
  });
  const map = new Map(pairs.filter((p) => Array.isArray(p) && p.length >= 1));
  const probe = pick(KEYS)();  // a fresh value: an Object probe is never the same object
  const has = Boolean(probe) && map.has(probe);
  const line = { op: 'map', pairs: pairs.map((p) => (Array.isArray(p) ? p.map(special) : p)),
    probe: special(probe), has };
  if (has) {
    const v = map.get(probe);
    if (v === undefined) line.valueUndefined = true;
    else line.value = v;
  }
  emit(line);
}

// ---- Index conversion
const XS = [-0, 0, 2.9, -4, 1e300, -1e300, NaN, Infinity, -Infinity, 5e-324, -5e-324, -0.5, 3,
  3.0000001, 4.999, 2 ** 53, true, false, null, undefined, '3', [5], {}];
for (const x of XS) {
  for (const n of [0, 1, 5]) {
    const isKind = typeof x === 'number' || typeof x === 'boolean' || x === null || x === undefined;
    const num = isKind ? Number(x) : NaN;  // Strings, Arrays and Objects count as NaN
    const pos = Number.isFinite(num) ? Math.min(n, Math.max(0, Math.trunc(num))) : n;
    const line = { op: 'index', x: special(x), n, pos };
    if (typeof x === 'number' && Number.isFinite(x)) {
      const kept = Math.max(0, Math.trunc(x));
      line.kept = kept;
      line.keptNegZero = Object.is(kept, -0);
    }
    emit(line);
  }
}

// ---- Import warnings
const FIXED = 'Some images in the uploaded file were not included \u2014 it has more images ' +
  'than Morvid imports at once. Add any that are missing by hand.';
const TAIL = ' from the uploaded document could not be matched to a step.';
const PATTERN = /^[0-9]+ screenshots? from the uploaded document could not be matched to a step\./;
const isWarning = (t) => t === FIXED || PATTERN.test(t);
const HEADS = ['12', '1', '0', '007', '', 'twelve', '\u0661\u0662', '\uff11', '1 2', ' 12', '12a'];
const MIDS = [' screenshots', ' screenshot', ' screenshot(s)', ' Screenshots', '  screenshots',
  ' screenshotss', ' screenshot s'];
const AFTER = ['', ' More.', '\n', 'x'];
function changeOne(t) {
  const i = int(t.length);
  return t.slice(0, i) + String.fromCharCode(t.charCodeAt(i) ^ (1 << int(7))) + t.slice(i + 1);
}
for (let c = 0; c < 300; c++) {
  const base = rand() < 0.2 ? FIXED : pick(HEADS) + pick(MIDS) + TAIL + pick(AFTER);
  const text = rand() < 0.4 ? changeOne(base) : base;
  emit({ op: 'warning', text, want: isWarning(text) });
}
for (const text of [FIXED, `${FIXED} `, FIXED.slice(0, -1), `12${TAIL.slice(0, -1)}`]) {
  emit({ op: 'warning', text, want: isWarning(text) });
}

fs.writeFileSync(process.argv[2], `${out.join('\n')}\n`);
