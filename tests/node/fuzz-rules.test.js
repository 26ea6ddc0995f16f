'use strict';
// A seeded fuzzer over rulesCall: every registered rule with hostile JavaScript values, and every
// step machine driven through conversations with random answers to its own requests.
//
// After each call: the call returned (nothing thrown, so no exception was left pending), the
// process is alive, the outcome has its documented shape, its code is one of the engine's own
// codes with that kind, no rule faulted ("panic"), and a finished conversation's trace gives the
// same end through the machine's "Replay" rule.
//
// MORVID_FUZZ_ROUNDS sets the number of rounds (a bounded run by default; `make fuzz` runs
// longer); MORVID_FUZZ_SEED changes the seed. A failure names the seed and round to repeat.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { engine, assertOutcome, withPatched } = require('./support');
const { readCodes } = require('../../scripts/lib/code-table');

const ROOT = path.join(__dirname, '..', '..');
const ROUNDS = Number(process.env.MORVID_FUZZ_ROUNDS || 60);
const SEED = Number(process.env.MORVID_FUZZ_SEED || 20261213);

// The rule table as its families register it.
function registeredRules() {
  const names = new Set();
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.name.endsWith('.cpp')) {
        for (const m of fs.readFileSync(p, 'utf8').matchAll(/RuleDef\{"([A-Za-z]+)"/g)) names.add(m[1]);
      }
    }
  };
  walk(path.join(ROOT, 'rules', 'src'));
  return [...names].filter((n) => {
    const out = engine.rulesCall(n, []);
    return out.ok || out.error !== 'unknown-rule';
  }).sort();
}

// Code -> kinds ("error", "skip"), from the typed table of codes.
function refusalCodes() {
  return new Map(readCodes().map((c) => [c.code, c.kinds]));
}

// mulberry32: small, seedable, good enough to pick cases.
function rng(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  return { next, int, pick: (list) => list[int(list.length)], chance: (p) => next() < p };
}

const STRING_LIMIT = 1048576;
const NUMBERS = [0, -0, 1, -1, 1.5, NaN, Infinity, -Infinity, 5e-324, 2 ** 53, 2 ** 53 + 2, 1e21,
  999999999999999900000, 4294967294, 4294967295, -2147483648, 1e-7, 0.1];
const STRINGS = ['', 'x', 'ok', 'error', '\ud800', '\udc00', 'a\ud800b', '\ud83d\ude00', '\u0000',
  '__proto__', 'constructor', '0', '01', '4294967294', '-0', 'NaN', 'Infinity', '1e21', 'C:\\x',
  '/a/../b', 'con', 'a.mdproc', 'morvid.process/3', 'version', 'merge', 'ready', 'absent',
  '2023-11-14T22:13:20.000Z', 'manifest.json', 'owner', 'admin', 'member', 'editor', 'reader',
  'contributor', 'win32', 'darwin', '\u2028', '"', '\\', 'İ', 'ß', 'ǅ'];
const KEYS = ['id', 'k', 'a', 'o', 'end', 'state', 'type', 'lc', 'v', 'subject', 'device_id', 'at',
  'platform', 'cwd', 'onWindows', 'schema', 'steps', 'title', 'version_id', 'parent_version_id',
  'seq', 'edges', 'orgRole', 'libraryRole', 'createdAt', 'ins', 'not', 'cap', 'num', 'img',
  'hash', '__proto__', '0', '1', '4294967295', '\ud800', 'toJSON', 'length'];

// A value with properties defined as JSON.parse defines them (so "__proto__" is an own key).
function define(o, k, v) {
  Object.defineProperty(o, k, { value: v, enumerable: true, writable: true, configurable: true });
  return o;
}

function makeValues(r) {
  const plainString = () => {
    if (r.chance(0.7)) return r.pick(STRINGS);
    let s = '';
    const n = r.int(12);
    for (let i = 0; i < n; i++) s += String.fromCharCode(r.chance(0.2) ? 0xd800 + r.int(0x800) : r.int(0x3000));
    return s;
  };
  const plain = (depth) => {
    const kind = depth > 3 ? r.int(4) : r.int(7);
    switch (kind) {
      case 0: return r.pick([undefined, null, true, false]);
      case 1: return r.chance(0.8) ? r.pick(NUMBERS) : (r.next() - 0.5) * 2 ** r.int(80);
      case 2: case 3: return plainString();
      case 4: return Array.from({ length: r.int(5) }, () => plain(depth + 1));
      default: {
        const o = {};
        for (let i = r.int(6); i > 0; i--) define(o, r.chance(0.7) ? r.pick(KEYS) : plainString(), plain(depth + 1));
        return o;
      }
    }
  };
  // Hostile values: each one of the shapes the bridge has to refuse or read carefully.
  const hostile = (depth) => {
    // The values at the size limits are costly to build: rarer than the rest.
    const expensive = r.chance(0.1);
    switch (expensive ? r.pick([9, 11]) : r.pick([...Array(24).keys()].filter((k) => k !== 9 && k !== 11))) {
      case 0: return { get x() { throw new Error('getter'); } };
      case 1: { // a getter that answers differently each time it is read
        let n = 0;
        return { get id() { n += 1; return n % 2 ? 'a' : ['b']; }, k: 'read' };
      }
      case 2: return new Proxy({}, { ownKeys() { throw new Error('ownKeys'); } });
      case 3: return new Proxy({ a: 1 }, { ownKeys: () => ['a', 'a', 'b'], get: () => 7 });
      case 4: return new Proxy({ a: 1 }, { get() { throw new Error('get'); } });
      case 5: return new Proxy([1, 2], { get: (t, k) => (k === 'length' ? 2 ** 31 : t[k]) });
      case 6: { const a = [1, 2, 3]; delete a[1]; return a; }
      case 7: return new Array(r.int(4) + 1);
      case 8: { let v = 0; for (let i = 0; i < 60 + r.int(10); i++) v = r.chance(0.5) ? [v] : { a: v }; return v; }
      case 9: return Array.from({ length: 200001 }, () => 0);
      case 10: { const o = {}; for (let i = 0; i < 2000; i++) o[`k${i}`] = i; return o; }
      case 11: return 'x'.repeat(STRING_LIMIT + r.int(2) - 1);
      case 12: return Buffer.from('abc');
      case 13: return r.pick([new Uint8Array(3), new Float64Array(2), new ArrayBuffer(4), new DataView(new ArrayBuffer(2))]);
      case 14: return r.pick([Symbol('s'), 10n, () => 1, function named() {}, class C {}]);
      case 15: return r.pick([new Date(0), new Map([[1, 2]]), new Set([1]), /x/g, new Error('e'), Promise.resolve(1)]);
      case 16: return { [Symbol('k')]: 1, a: 2 };
      case 17: return Object.assign(Object.create(null), { a: 1 });
      case 18: return define({}, 'a\ud800', 1);
      case 19: return { toJSON() { throw new Error('toJSON'); }, a: 1 };
      case 20: { const o = { a: 1 }; o.self = o; return o; }
      case 21: return mutatedJson(plain(depth));
      case 22: return Object.defineProperty([1, 2, 3], 1, { get() { throw new Error('index'); } });
      default: return new (class Shaped { constructor() { this.a = 1; } })();
    }
  };
  const value = (depth = 0) => {
    if (r.chance(0.15)) return hostile(depth);
    if (r.chance(0.2)) return JSON.stringify(plain(depth)) ?? 'null';
    return plain(depth);
  };
  // A JSON text with a few edits (inserted, dropped or replaced characters).
  const mutatedJson = (v) => {
    let s = JSON.stringify(v) ?? 'null';
    for (let n = 1 + r.int(3); n > 0; n--) {
      const i = r.int(s.length + 1);
      const c = r.pick(['{', '}', '[', ']', '"', ',', ':', '\\', 'e', '-', '0', '\ud800', ' ', '']);
      s = r.chance(0.5) ? s.slice(0, i) + c + s.slice(i) : s.slice(0, i) + c + s.slice(i + 1);
    }
    return s;
  };
  return { value, plain, hostile, mutatedJson };
}

function checkOutcome(out, codes, where) {
  assertOutcome(out);
  if (out.ok) return;
  const kind = 'error' in out ? 'error' : 'skip';
  const code = out[kind];
  assert.notEqual(code, 'panic', `${where}: the rule faulted`);
  assert.ok(codes.has(code), `${where}: ${kind} "${code}" is not in the list of codes`);
  assert.ok(codes.get(code).includes(kind), `${where}: "${code}" is listed, but not as ${kind}`);
}

function call(name, args, codes, where) {
  let out;
  try {
    out = engine.rulesCall(name, args);
  } catch (err) {
    assert.fail(`${where}: rulesCall threw ${err && err.stack}`);
  }
  checkOutcome(out, codes, where);
  return out;
}

const RULES = registeredRules();
const CODES = refusalCodes();
const MACHINES = RULES.filter((n) => n.endsWith('Next') && RULES.includes(`${n.slice(0, -4)}Replay`));

test('the rule table is found and every rule is reachable', () => {
  assert.ok(RULES.length > 50, `only ${RULES.length} rules found`);
  assert.ok(MACHINES.includes('createLibraryNext'));
});

test(`every rule with hostile values (${ROUNDS} rounds, seed ${SEED})`, () => {
  const r = rng(SEED);
  const gen = makeValues(r);
  for (let round = 0; round < ROUNDS; round++) {
    for (const name of RULES) {
      const where = `seed ${SEED} round ${round} rule ${name}`;
      const args = Array.from({ length: r.int(5) }, () => gen.value());
      call(name, args, CODES, where);
    }
    // Now and then, with the global Object.keys broken for the call.
    if (r.chance(0.02)) {
      const keys = r.pick([() => { throw new Error('keys'); }, () => 'not a list', () => [1, 2], 7]);
      const out = withPatched(Object, 'keys', { value: keys, writable: true },
        () => engine.rulesCall(r.pick(RULES), [{ a: 1 }]));
      checkOutcome(out, CODES, `seed ${SEED} round ${round} with Object.keys replaced`);
    }
  }
});

// Answers of the shapes the host gives (facts, texts, times, identities), and per machine and
// request kind the answers that let a conversation go on: random answers alone rarely get past
// a machine's first question.
const SHAPED = [{ state: 'absent' }, { state: 'ready', id: '01234567-89ab-4def-8123-456789abcdef',
  createdAt: '2023-11-14T22:13:20.000Z' }, { state: 'broken' }, '0123456789abcdef0123456789abcdef',
'0123456789ABCDEF0123456789abcdef', 1700000000000, 0, -1, 'exists', 'missing', [], {}];

function pickAnswer(r, gen, learned) {
  if (learned && learned.length && r.chance(0.5)) return r.pick(learned);
  if (r.chance(0.4)) return r.pick(['ok', 'ok', 'error', true, false, null, undefined]);
  if (r.chance(0.5)) return r.pick(SHAPED);
  return gen.plain(0);
}

// An input of the shape machines read (an Object with an id text, a time and flags): random
// values alone almost never pass a machine's input check, and the machine is then never driven.
function shapedInput(r, gen) {
  const input = { id: r.pick(['a', 'doc-1', '01234567-89ab-4def-8123-456789abcdef', gen.plain(1)]),
    now: r.pick([1700000000000, 0, -1, 1e21, gen.plain(1)]) };
  for (const flag of ['land', 'finalize', 'hasTrash']) if (r.chance(0.5)) input[flag] = r.chance(0.8);
  if (r.chance(0.5)) input.platform = r.pick(['win32', 'linux', 'darwin']);
  if (r.chance(0.7)) input.source = r.pick(['proposal', 'review', 'edit', 'Review']);
  if (r.chance(0.5)) input.expectUpdatedAt = r.pick(['2024-01-01T00:00:00.000Z', '', 5]);
  for (let i = r.int(3); i > 0; i--) input[r.pick(['version', 'kind', 'tip', 'author'])] = gen.plain(1);
  return input;
}

// One conversation: answers are plain values (the host keeps its trace as JSON); the trace is
// sometimes handed over as JSON text, as the host stores it.
function converse(r, gen, next, input, learned) {
  const replay = `${next.slice(0, -4)}Replay`;
  const trace = [];
  for (let step = 0; step < 64; step++) {
    const asText = r.chance(0.3);
    const where = `seed ${SEED} ${next} step ${step}`;
    const out = call(next, [input, asText ? JSON.stringify(trace) : trace], CODES, where);
    if (!out.ok) return 'refused';
    const keys = Object.keys(out.value);
    assert.equal(keys.length, 1, `${where}: ${JSON.stringify(out.value)}`);
    if (keys[0] === 'error') {
      assert.equal(out.value.error, 'diverged', where);
      return 'diverged';
    }
    if (keys[0] === 'done') {
      const done = out.value.done;
      assert.equal(Object.keys(done)[0], 'end', `${where}: ${JSON.stringify(done)}`);
      // The trace in the form the finishing call had: as an array, an answer's key with an
      // unpaired surrogate is refused by the conversion, while its JSON text reads.
      const again = call(replay, [input, asText ? JSON.stringify(trace) : trace], CODES, `${where} replay`);
      assert.equal(again.ok, true, `${where}: Replay refused what Next took: ${JSON.stringify(again)}`);
      const end = again.value.end;
      assert.equal(typeof end, 'object', `${where}: Replay ended with ${JSON.stringify(end)}`);
      // Replay answers JSON-shaped: object keys holding undefined are dropped, nothing else.
      const shape = (v) => (Array.isArray(v) ? v.map(shape)
        : v && typeof v === 'object'
          ? Object.fromEntries(Object.entries(v).filter(([, x]) => x !== undefined).map(([k, x]) => [k, shape(x)]))
          : v);
      const shaped = shape(done);
      for (const k of Object.keys(end)) assert.deepEqual(end[k], shaped[k], `${where}: Replay end ${k}`);
      assert.deepEqual(again.value.steps, trace.map(({ k, a }) => (a === undefined ? { k } : { k, a })));
      return 'done';
    }
    assert.equal(keys[0], 'next', where);
    const { k, a } = out.value.next;
    assert.equal(typeof k, 'string', where);
    // The previous answer was taken: the machine asked something new.
    if (trace.length) {
      const last = trace[trace.length - 1];
      (learned[last.k] ||= []).push(last.o);
    }
    const o = pickAnswer(r, gen, learned[k]);
    trace.push(a === undefined ? { k, o } : { k, a, o });
  }
  return 'long';
}

test(`every step machine with random answers (${ROUNDS * 4} conversations each, seed ${SEED})`, () => {
  const r = rng(SEED ^ 0x5eed);
  const gen = makeValues(r);
  const ends = {};
  for (const next of MACHINES) {
    const learned = {};
    let driven = 0;
    for (let round = 0; round < ROUNDS * 4; round++) {
      const input = r.chance(0.3) ? gen.value() : r.chance(0.4) ? shapedInput(r, gen) : gen.plain(0);
      const how = converse(r, gen, next, input, learned);
      ends[how] = (ends[how] || 0) + 1;
      if (how !== 'refused') driven++;
    }
    // A machine whose input check no generated input passes is never driven at all.
    assert.ok(driven > 0, `${next}: every input refused; give shapedInput what it reads`);
  }
  // The random answers reach the machines' ends, not only their first question.
  assert.ok((ends.done || 0) > 0, JSON.stringify(ends));
});
