'use strict';
// Conversion of rulesCall arguments (JavaScript to engine values) and of results (back again):
// every limit, every hostile input, and the marker and key rules of results.
const test = require('node:test');
const assert = require('node:assert/strict');
const { engine, assertOutcome, nest, roundTrip, assertSame, withPatched } = require('./support');

const MI = 1048576;
const skip = (code) => ({ ok: false, skip: code });
// The dispatcher is reached only after every argument converted, so an unknown name tells
// "converted" apart from a conversion refusal without running any rule.
const CONVERTED = { ok: false, error: 'unknown-rule' };
const canonical = (...args) => engine.rulesCall('canonicalJson', args);
const converts = (...args) => engine.rulesCall('noSuchRule', args);

// After any refusal no exception may be pending and the engine must keep working.
function callAndCheck(fn) {
  const out = fn();
  assertOutcome(out);
  assert.deepEqual(canonical([1, 'a']), { ok: true, value: '[1,"a"]' });
  return out;
}

function proxyThrowing(trap) {
  return new Proxy({ a: 1 }, { [trap]() { throw new Error(trap); } });
}

function withGetter(target, key, get) {
  Object.defineProperty(target, key, { get, enumerable: true, configurable: true });
  return target;
}

const cases = [
  // Depth: top-level arguments sit at depth 0.
  ['a value at depth 64 converts', () => canonical(nest(64)),
    { ok: true, value: '['.repeat(64) + '0' + ']'.repeat(64) }],
  ['a value at depth 65 is too deep', () => canonical(nest(65)), skip('too-deep')],
  ['depth counts through objects too', () => canonical(nest(63, { a: { b: 1 } })),
    skip('too-deep')],

  // Value count: 200,000 values per call over all arguments.
  ['199,999 elements plus their array convert', () => converts(new Array(199999).fill(0)),
    CONVERTED],
  ['200,000 elements plus their array are 200,001 values', () =>
    converts(new Array(200000).fill(0)), skip('too-large')],
  ['the count is shared by all arguments', () =>
    converts(new Array(100000).fill(0), new Array(99999).fill(0)), skip('too-large')],
  ['an array longer than 200,000 is refused before its keys are read', () =>
    converts(new Array(200001)), skip('too-large')],

  // Strings: 1 Mi units each, 8 Mi units per call.
  ['a string of 1 Mi units converts', () => converts('a'.repeat(MI)), CONVERTED],
  ['a string of 1 Mi + 1 units is too long', () => converts('a'.repeat(MI + 1)),
    skip('string-too-long')],
  ['eight strings of 1 Mi units convert', () => converts(new Array(8).fill('b'.repeat(MI))),
    CONVERTED],
  ['one unit beyond 8 Mi in total is too large', () =>
    converts(new Array(8).fill('b'.repeat(MI)), 'x'), skip('too-large')],
  ['strings keep unpaired surrogates', () => canonical('\ud800x\udc00'),
    { ok: true, value: '"\\ud800x\\udc00"' }],

  // Keys: 1 Mi units each, and a budget of their own of 8 Mi units per call.
  ['a key of 1 Mi + 1 units is too long', () => converts({ ['k'.repeat(MI + 1)]: 1 }),
    skip('string-too-long')],
  ['eight objects sharing a 1 Mi-unit key convert', () =>
    converts(...Array.from({ length: 8 }, () => ({ ['k'.repeat(MI)]: 1 }))), CONVERTED],
  ['a ninth copy of that key exceeds the key budget', () =>
    converts(...Array.from({ length: 7 }, () => ({ ['k'.repeat(MI)]: 1 })),
      [{ ['k'.repeat(MI)]: 1 }, { ['k'.repeat(MI)]: 1 }]), skip('too-large')],
  ['100,000 objects sharing a 1 Mi-unit key are refused early', () => {
    const key = 'k'.repeat(MI);
    return converts(Array.from({ length: 100000 }, () => ({ [key]: 1 })));
  }, skip('too-large')],
  ['keys do not spend the string budget', () =>
    converts(new Array(8).fill('b'.repeat(MI)), { ['k'.repeat(MI)]: 1 }), CONVERTED],
  ['an object with more than 200,000 keys is too large', () => {
    const o = {};
    for (let i = 0; i < 200001; i++) o['k' + i] = 0;
    return converts(o);
  }, skip('too-large')],
  ['a key with an unpaired surrogate', () => converts({ ok: 1, '\udc00': 2 }),
    skip('key-surrogate')],

  // Arrays: dense only; extra properties are ignored.
  ['an array with a hole is sparse', () => canonical([1, , 3]), skip('sparse-array')], // eslint-disable-line no-sparse-arrays
  ['new Array(3) is sparse', () => canonical(new Array(3)), skip('sparse-array')],
  ['an array with an extra property drops it', () =>
    canonical(Object.assign([1, 2], { x: 3 })), { ok: true, value: '[1,2]' }],
  ['a trailing undefined is an element, not a hole', () => canonical([1, undefined]),
    { ok: true, value: '[1,null]' }],

  // Types that do not cross.
  ['a function', () => canonical({ f() {} }), skip('function')],
  ['a class', () => canonical(class {}), skip('function')],
  ['a symbol', () => canonical(Symbol('s')), skip('unsupported-type')],
  ['a bigint', () => canonical(10n), skip('unsupported-type')],
  ['a Buffer', () => canonical(Buffer.from('ab')), skip('exotic-object')],
  ['a Uint8Array', () => canonical(new Uint8Array(2)), skip('exotic-object')],
  ['a Float64Array', () => canonical(new Float64Array(2)), skip('exotic-object')],
  ['a DataView', () => canonical(new DataView(new ArrayBuffer(2))), skip('exotic-object')],
  ['an ArrayBuffer', () => canonical(new ArrayBuffer(2)), skip('exotic-object')],

  // Other objects are read through their own enumerable string keys.
  ['a Date is an empty object', () => canonical(new Date(0)), { ok: true, value: '{}' }],
  ['a Map is an empty object', () => canonical(new Map([[1, 2]])), { ok: true, value: '{}' }],
  ['a class instance keeps its own fields', () =>
    canonical(new (class { constructor() { this.b = 1; this.a = 2; } })()),
  { ok: true, value: '{"a":2,"b":1}' }],
  ['a boxed string lists its characters', () => canonical(new String('hi')),
    { ok: true, value: '{"0":"h","1":"i"}' }],
  ['symbol keys and non-enumerable keys are not read', () => {
    const o = { a: 1, [Symbol('s')]: 2 };
    Object.defineProperty(o, 'hidden', { value: 3, enumerable: false });
    return canonical(o);
  }, { ok: true, value: '{"a":1}' }],
  ['a null-prototype object', () => canonical(Object.assign(Object.create(null), { a: 1 })),
    { ok: true, value: '{"a":1}' }],
  ['a proxy is read through its traps', () =>
    canonical(new Proxy({}, {
      ownKeys: () => ['x'],
      getOwnPropertyDescriptor: () => ({ value: 0, enumerable: true, configurable: true }),
      get: (_, k) => `got ${String(k)}`,
    })), { ok: true, value: '{"x":"got x"}' }],

  // Reads that throw.
  ['a getter that throws', () => canonical(withGetter({}, 'a', () => { throw new Error('g'); })),
    skip('getter-threw')],
  ['a getter that throws a primitive', () => canonical(withGetter({}, 'a', () => { throw 1; })), // eslint-disable-line no-throw-literal
    skip('getter-threw')],
  ['an array element getter that throws', () =>
    canonical(withGetter([1, 2], '1', () => { throw new Error('e'); })), skip('getter-threw')],
  ['an argument-list element getter that throws', () =>
    engine.rulesCall('canonicalJson', withGetter([], '0', () => { throw new Error('a'); })),
  skip('getter-threw')],
  ['a proxy whose get trap throws', () => canonical(proxyThrowing('get')), skip('getter-threw')],
  ['a proxy whose ownKeys trap throws', () => canonical(proxyThrowing('ownKeys')),
    skip('keys-threw')],
  ['a proxy whose getOwnPropertyDescriptor trap throws', () =>
    canonical(proxyThrowing('getOwnPropertyDescriptor')), skip('keys-threw')],
  ['a revoked proxy', () => {
    const { proxy, revoke } = Proxy.revocable({}, {});
    revoke();
    return canonical(proxy);
  }, skip('keys-threw')],
  ['a getter that replaces Object.keys mid-call does not change this call', () => {
    const original = Object.keys;
    try {
      return canonical(withGetter({}, 'a', () => {
        Object.keys = () => { throw new Error('late'); };
        return { b: 1 };
      }));
    } finally {
      Object.keys = original;
    }
  }, { ok: true, value: '{"a":{"b":1}}' }],
];

test('argument conversion', async (t) => {
  for (const [name, run, want] of cases) {
    await t.test(name, () => assert.deepEqual(callAndCheck(run), want));
  }
});

// Object.keys as the host may have replaced it.
const keysCases = [
  ['throwing', () => { throw new Error('keys'); }, { a: 1 }, skip('keys-threw')],
  ['throwing, on an array', () => { throw new Error('keys'); }, [1], skip('keys-threw')],
  ['throwing, on primitives only', () => { throw new Error('keys'); }, 'text',
    { ok: true, value: '"text"' }],
  ['returning a non-array', () => 'ab', { a: 1 }, skip('keys-shape')],
  ['returning a non-string key', () => [1], { a: 1 }, skip('keys-shape')],
  ['returning a key list with a throwing element', () =>
    withGetter([], '0', () => { throw new Error('k'); }), { a: 1 }, skip('getter-threw')],
  ['returning more than 200,000 keys', () => new Array(200001).fill('a'), { a: 1 },
    skip('too-large')],
  ['lying: an extra key reads as undefined', () => ['a', 'b'], { a: 1 },
    { ok: true, value: '{"a":1}' }],
  ['lying: the keys are followed in the order given', () => ['b', 'a'], { a: 1, b: 2 },
    { ok: true, value: '{"a":1,"b":2}' }],
  ['lying: missing index keys make an array sparse', () => [], [1, 2], skip('sparse-array')],
  ['lying: a key with an unpaired surrogate', () => ['\ud800'], {}, skip('key-surrogate')],
];

test('Object.keys replaced', async (t) => {
  for (const [name, keys, arg, want] of keysCases) {
    await t.test(name, () => {
      const out = withPatched(Object, 'keys', { value: keys, writable: true }, () => canonical(arg));
      assertOutcome(out);
      assert.deepEqual(out, want);
      assert.deepEqual(canonical([1, 'a']), { ok: true, value: '[1,"a"]' });
    });
  }
  await t.test('lying keys reach the rule as given', () => {
    const target = { a: 1, b: 2 };
    const original = Object.keys;
    const lying = (o) => (o === target ? ['b', 'a'] : original(o));
    const out = withPatched(Object, 'keys', { value: lying, writable: true },
      () => roundTrip(target));
    assert.deepEqual(Object.keys(out.value), ['b', 'a']);
  });
  for (const [name, descriptor] of [
    ['Object.keys is not a function', { value: 5, writable: true }],
    ['Object.keys is missing', { value: undefined, writable: true }],
    ['reading Object.keys throws', { get() { throw new Error('keys getter'); } }],
  ]) {
    await t.test(name, () => {
      const out = withPatched(Object, 'keys', descriptor, () => canonical(1));
      assert.deepEqual(out, { ok: false, error: 'no-object-keys' });
    });
  }
  await t.test('the global Object replaced by a primitive', () => {
    const out = withPatched(globalThis, 'Object', { value: 1, writable: true },
      () => canonical(1));
    assert.deepEqual(out, { ok: false, error: 'no-object-keys' });
  });
  await t.test('a replaced global Object is followed to its keys', () => {
    const original = Object;
    const out = withPatched(globalThis, 'Object', { value: { keys: (o) => original.keys(o).slice(1) },
      writable: true }, () => canonical({ a: 1, b: 2 }));
    assert.deepEqual(out, { ok: true, value: '{"b":2}' });
  });
  await t.test('the global Object deleted', () => {
    const saved = Object.getOwnPropertyDescriptor(globalThis, 'Object');
    delete globalThis.Object;
    let out;
    try {
      out = canonical(1);
    } finally {
      Reflect.defineProperty(globalThis, 'Object', saved);
    }
    assert.deepEqual(out, { ok: false, error: 'no-object-keys' });
  });
  await t.test('reading the global Object throws', () => {
    const out = withPatched(globalThis, 'Object', { get() { throw new Error('Object'); } },
      () => canonical(1));
    assert.deepEqual(out, { ok: false, error: 'no-object-keys' });
  });
});

test('results', async (t) => {
  await t.test('negative zero, NaN and the infinities come back exactly', () => {
    for (const v of [-0, 0, NaN, Infinity, -Infinity, 5e-324, Number.MAX_VALUE]) {
      const out = roundTrip(v);
      assert.ok(out.ok && Object.is(out.value, v), `${v}`);
    }
  });
  await t.test('a string with an unpaired surrogate comes back as the marker object', () => {
    assert.deepEqual(roundTrip('\ud800'), { ok: true, value: { '\u0000u16': [55296] } });
    assertSame(roundTrip('a\udc00\ud83d\ude00').value, { '\u0000u16': [97, 0xdc00, 0xd83d, 0xde00] });
    assert.deepEqual(roundTrip('\ud83d\ude00'), { ok: true, value: '\ud83d\ude00' });
  });
  await t.test('"__proto__" comes back as an own key, not as the prototype', () => {
    const input = JSON.parse('{"__proto__":{"polluted":true},"a":1}');
    const back = roundTrip(input).value;
    assert.equal(Object.getPrototypeOf(back), Object.prototype);
    assert.deepEqual(Object.keys(back), ['__proto__', 'a']);
    assert.equal(back.polluted, undefined);
    assert.deepEqual(Object.getOwnPropertyDescriptor(back, '__proto__').value, { polluted: true });
    // The same from a rule that builds the object from JSON text.
    const text = '{"v":1,"type":"folder.create","device_id":"d","lc":0,"at":null,' +
      '"subject":{"folder":"f"},"__proto__":{"x":1}}';
    const parsed = engine.rulesCall('parseRecord', [null, text]);
    assert.equal(parsed.ok, true);
    const record = parsed.value.record;
    assert.equal(Object.getPrototypeOf(record), Object.prototype);
    assert.ok(Object.keys(record).includes('__proto__'));
    assert.equal(record.x, undefined);
  });
  await t.test('key order: index-like keys first, then insertion order', () => {
    const back = roundTrip({ b: 1, 10: 2, a: 3, 2: 4, '-1': 5, '01': 6, 4294967295: 7 }).value;
    assert.deepEqual(Object.keys(back), ['2', '10', 'b', 'a', '-1', '01', '4294967295']);
  });
  await t.test('undefined inside arrays and objects survives as own properties', () => {
    const back = roundTrip({ u: undefined, a: [undefined, 1] }).value;
    assert.deepEqual(Object.keys(back), ['u', 'a']);
    assert.ok(Object.hasOwn(back.a, 0));
    assert.equal(back.a.length, 2);
  });
  await t.test('a result key with an unpaired surrogate refuses the whole outcome', () => {
    const text = '{"v":1,"type":"folder.create","device_id":"d","lc":0,"at":null,' +
      '"subject":{"folder":"f"},"deep":[{"\\ud800":1}]}';
    assert.deepEqual(engine.rulesCall('parseRecord', [null, text]), skip('key-surrogate'));
  });
  await t.test('setters on the prototypes are never run', () => {
    const hit = [];
    const trap = (name) => ({ set() { hit.push(name); throw new Error(name); }, get() {} });
    withPatched(Object.prototype, 'value', trap('value'), () =>
      withPatched(Object.prototype, 'ok', trap('ok'), () =>
        withPatched(Array.prototype, '0', trap('0'), () =>
          withPatched(Object.prototype, 'a', trap('a'), () => {
            const out = roundTrip({ a: [1, 2] });
            assert.equal(Object.getOwnPropertyDescriptor(out, 'ok').value, true);
            const value = Object.getOwnPropertyDescriptor(out, 'value').value;
            assert.deepEqual(Object.getOwnPropertyDescriptor(value, 'a').value.slice(), [1, 2]);
          }))));
    assert.deepEqual(hit, []);
  });
});
