'use strict';
// Shared by the add-on suites: the engine loaded through the package root, and small helpers.
const assert = require('node:assert/strict');

const engine = require('../..');

// An outcome object has exactly these own keys, in this order.
function assertOutcome(o) {
  assert.equal(typeof o, 'object');
  assert.notEqual(o, null);
  assert.equal(Object.getPrototypeOf(o), Object.prototype);
  const keys = Object.keys(o);
  assert.equal(keys.length, 2, `outcome keys ${keys}`);
  assert.equal(keys[0], 'ok');
  if (o.ok === true) {
    assert.equal(keys[1], 'value');
  } else {
    assert.equal(o.ok, false);
    assert.ok(keys[1] === 'error' || keys[1] === 'skip', `outcome key ${keys[1]}`);
    assert.match(o[keys[1]], /^[a-z0-9]+(-[a-z0-9]+)*$/);
  }
}

// A value nested inside `depth` one-element arrays.
function nest(depth, leaf = 0) {
  let v = leaf;
  for (let i = 0; i < depth; i++) v = [v];
  return v;
}

// A value sent through the engine and back: the "folder.create" record copies its subject's
// "folder" into the record body unchanged.
function roundTrip(value) {
  const fields = { type: 'folder.create', device_id: 'd', lc: 0, subject: { folder: [value] } };
  const out = engine.rulesCall('makeRecord', [fields]);
  if (!out.ok) return out;
  assert.equal(out.value.threw, false);
  return { ok: true, value: out.value.value.body.subject.folder[0] };
}

// What a value looks like after the trip: strings that are not well-formed UTF-16 become the
// marker object { "\0u16": [units] }.
function expectedBack(v) {
  if (typeof v === 'string') {
    if (v.isWellFormed()) return v;
    const units = [];
    for (let i = 0; i < v.length; i++) units.push(v.charCodeAt(i));
    return { '\u0000u16': units };
  }
  if (Array.isArray(v)) return v.map(expectedBack);
  if (v !== null && typeof v === 'object') {
    const out = {};
    for (const k of Object.keys(v)) {
      Object.defineProperty(out, k, {
        value: expectedBack(v[k]), enumerable: true, writable: true, configurable: true,
      });
    }
    return out;
  }
  return v;
}

// Deep identity: same types, Object.is for primitives (so -0 and NaN count), same own keys in
// the same order, plain prototypes on the engine's side.
function assertSame(actual, expected, at = '$') {
  if (expected === null || typeof expected !== 'object') {
    assert.ok(Object.is(actual, expected), `${at}: ${String(actual)} !== ${String(expected)}`);
    return;
  }
  assert.equal(typeof actual, 'object', `${at}: not an object`);
  assert.notEqual(actual, null, `${at}: null`);
  assert.equal(Array.isArray(actual), Array.isArray(expected), `${at}: array-ness`);
  assert.equal(Object.getPrototypeOf(actual),
    Array.isArray(expected) ? Array.prototype : Object.prototype, `${at}: prototype`);
  assert.deepEqual(Object.keys(actual), Object.keys(expected), `${at}: keys`);
  for (const k of Object.keys(expected)) {
    assert.ok(Object.prototype.hasOwnProperty.call(actual, k), `${at}.${k}: not own`);
    assertSame(actual[k], expected[k], `${at}.${k}`);
  }
}

// Replaces a property (even the global Object itself) for the duration of `fn`, restoring the
// original descriptor.
const { defineProperty, getOwnPropertyDescriptor } = Object;
function withPatched(target, key, descriptor, fn) {
  const saved = getOwnPropertyDescriptor(target, key);
  // A null prototype, so that accessors being patched onto Object.prototype ("value", "get")
  // cannot leak into the descriptor.
  defineProperty(target, key, Object.assign(Object.create(null), { configurable: true }, descriptor));
  try {
    return fn();
  } finally {
    if (saved) defineProperty(target, key, saved);
    else delete target[key];
  }
}

// The comparison exports' verdict results.
// Checks one resolved comparison result: its own keys in order, "ns" (when there) a non-negative Number,
// the rest `want`.
function assertResult(got, want) {
  assert.equal(Object.getPrototypeOf(got), Object.prototype);
  const keys = Object.keys(got);
  if ('error' in want) {
    assert.deepEqual(keys, ['ok', 'error']);
  } else {
    assert.deepEqual(keys, ['ns', ...Object.keys(want)]);
    assert.ok(Number.isFinite(got.ns) && got.ns >= 0, `ns ${got.ns}`);
  }
  const { ns, ...rest } = got;
  assert.deepEqual(rest, want);
}

const AGREE = { ok: true, match: true };
const differ = (cat) => ({ ok: true, match: false, cat });
const BAD = { ok: false, error: 'bad-args' };
const TOO_LARGE = { ok: false, error: 'too-large' };

module.exports = {
  engine, assertOutcome, nest, roundTrip, expectedBack, assertSame, withPatched,
  assertResult, AGREE, differ, BAD, TOO_LARGE,
};
