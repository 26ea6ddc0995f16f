'use strict';
// Large results reach the host as JSON text for JSON.parse; smaller ones, and those JSON cannot
// carry (undefined, -0, NaN, infinities, unpaired surrogates), property by property. Both ways
// must build the very same value: same own keys in the same order ("__proto__" included), same
// property descriptors, same prototypes, same numbers and texts.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const fc = require('fast-check');
const { engine, roundTrip, expectedBack, assertSame, withPatched } = require('./support');

// Every own property of both sides, with its descriptor, in the host's own order.
function assertBuiltAlike(actual, expected, at = '$') {
  if (expected === null || typeof expected !== 'object') {
    assert.ok(Object.is(actual, expected), `${at}: ${String(actual)} !== ${String(expected)}`);
    return;
  }
  assert.equal(Object.getPrototypeOf(actual), Object.getPrototypeOf(expected), `${at}: prototype`);
  assert.equal(Object.isExtensible(actual), Object.isExtensible(expected), `${at}: extensible`);
  assert.deepEqual(Reflect.ownKeys(actual), Reflect.ownKeys(expected), `${at}: own keys`);
  for (const k of Reflect.ownKeys(expected)) {
    const a = Object.getOwnPropertyDescriptor(actual, k);
    const e = Object.getOwnPropertyDescriptor(expected, k);
    assert.deepEqual([a.writable, a.enumerable, a.configurable, 'value' in a],
      [e.writable, e.enumerable, e.configurable, 'value' in e], `${at}.${String(k)}: descriptor`);
    assertBuiltAlike(a.value, e.value, `${at}.${String(k)}`);
  }
}

function fromEntries(entries) {
  const o = {};
  for (const [k, v] of entries) {
    Object.defineProperty(o, k, { value: v, enumerable: true, writable: true, configurable: true });
  }
  return o;
}

// Values JSON carries unchanged, with the keys and texts where the two ways could part.
const text = fc.oneof(fc.string({ maxLength: 8 }), fc.string({ unit: 'binary', maxLength: 4 }),
  fc.constantFrom('', '\u0000', '"\\/', '\u2028\u2029', '\u00e9', '\ud83d\ude00', '\u007f', '\t\n'));
const key = fc.oneof(text, fc.constantFrom('__proto__', 'constructor', '0', '1', '10', '01', '-0',
  '4294967294', '4294967295', '1.5', '\u0000u16', 'length'));
const number = fc.oneof(fc.integer(), fc.double({ noNaN: true, noDefaultInfinity: true })
  .filter((d) => !Object.is(d, -0)),
fc.constantFrom(0, 5e-324, 2 ** 53 + 2, 1e21, 1e-7, -1.5e300, 0.1 + 0.2));
const { value: jsonSafe } = fc.letrec((tie) => ({
  value: fc.oneof({ depthSize: 'small', withCrossShrink: true },
    fc.constantFrom(null, true, false), number, text,
    fc.array(tie('value'), { maxLength: 6 }),
    fc.array(fc.tuple(key, tie('value')), { maxLength: 6 }).map(fromEntries)),
}));

// Enough values for the result to take the JSON way.
const padding = Array.from({ length: 80 }, (_, i) => i);

test('a large JSON-safe result is built as the property-by-property way builds it', () => {
  fc.assert(fc.property(jsonSafe, (v) => {
    const viaText = roundTrip([v, padding]);
    // An undefined anywhere sends the whole result the other way.
    const viaProps = roundTrip([v, padding, undefined]);
    assert.ok(viaText.ok && viaProps.ok);
    assertBuiltAlike(viaText.value[0], viaProps.value[0]);
    assertSame(viaText.value[0], expectedBack(v));
  }), { numRuns: 300 });
});

test('values JSON cannot carry still come back exact inside a large result', () => {
  const awkward = [-0, NaN, Infinity, -Infinity, undefined, '\ud800', 'a\udfffb'];
  for (const v of awkward) {
    const out = roundTrip([v, padding, { __proto__: null, x: [v] }]);
    assert.ok(out.ok);
    assertSame(out.value, expectedBack([v, padding, { x: [v] }]));
  }
});

// The JSON.parse of the environment as the add-on found it at load is the one used; replacing
// it later changes nothing, and no call looks it up again.
test('results use the JSON.parse present when the add-on was loaded', () => {
  const script = `
    const real = JSON.parse;
    let calls = 0;
    JSON.parse = function parse(t, r) { calls++; return real(t, r); };
    const engine = require(${JSON.stringify(path.join(__dirname, '..', '..'))});
    JSON.parse = () => { throw new Error('looked up after load'); };
    const folder = Array.from({ length: 100 }, (_, i) => ({ i, s: 'x' + i }));
    const fields = { type: 'folder.create', device_id: 'd', lc: 0, subject: { folder } };
    const out = engine.rulesCall('makeRecord', [fields]);
    const back = out.value.value.body.subject.folder;
    const small = engine.rulesCall('copyToken', ['t']);
    process.stdout.write(real.call(null, 'null') === null && JSON.stringify([calls,
      out.ok, back.length, back[99].s, small.ok]));
  `;
  const got = JSON.parse(execFileSync(process.execPath, ['-e', script], { encoding: 'utf8' }));
  assert.deepEqual(got, [1, true, 100, 'x99', true]);
});

// Outcomes and the objects that step-machine results repeat are made by object literals held
// per environment; they must be the objects the property-by-property way makes, and no setter
// on Object.prototype may run for their keys.
test('objects of the shapes made by literals are built as the property-by-property way builds them', () => {
  const shapes = [['ok', 'value'], ['ok', 'error'], ['ok', 'skip'], ['next'], ['done'], ['error'],
    ['end'], ['steps', 'end'], ['k'], ['k', 'a'], ['k', 'a', 'o']];
  const keys = [...new Set(shapes.flat())];
  const hit = [];
  const patchAll = (fn) => keys.reduce((inner, k) => () => withPatched(Object.prototype, k,
    { set() { hit.push(k); throw new Error(k); }, get() {} }, inner), fn)();
  for (const shape of shapes) {
    // Each shape alone, nested in it, and with a key more or less (the other way).
    const value = (i) => (i % 2 ? [i, 'x'] : { s: `v${i}` });
    const exact = fromEntries(shape.map((k, i) => [k, value(i)]));
    const nested = fromEntries(shape.map((k) => [k, exact]));
    const longer = fromEntries([...shape.map((k, i) => [k, value(i)]), ['z', 0]]);
    const shorter = fromEntries(shape.slice(1).map((k, i) => [k, value(i)]));
    for (const v of [exact, nested, longer, shorter]) {
      const out = patchAll(() => roundTrip(v));
      assert.ok(out.ok, JSON.stringify(out));
      assertBuiltAlike(out.value, v);
    }
  }
  const outcomes = patchAll(() => [engine.rulesCall('copyToken', ['t']),
    engine.rulesCall('noSuchRule', []), engine.rulesCall('noSuchRule', [() => 1])]);
  assertBuiltAlike(outcomes[0], fromEntries([['ok', true], ['value', outcomes[0].value]]));
  assertBuiltAlike(outcomes[1], fromEntries([['ok', false], ['error', 'unknown-rule']]));
  assertBuiltAlike(outcomes[2], fromEntries([['ok', false], ['skip', 'function']]));
  assert.deepEqual(hit, []);
});
