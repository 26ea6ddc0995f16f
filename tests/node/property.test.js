'use strict';
// Random JavaScript values through the bridge: every call answers with an outcome object, and
// values that a rule hands back unchanged come back identical (-0, unpaired surrogates, key
// order, "__proto__" included).
const test = require('node:test');
const fc = require('fast-check');
const { engine, assertOutcome, roundTrip, expectedBack, assertSame } = require('./support');

const RULES = ['canonicalJson', 'hashRecord', 'makeRecord', 'parseRecord', 'stringKey',
  'copyToken', 'libraryCopyToken', 'ownerKeysFor', 'normalizeEdges', 'workingDirName', 'rootKey'];

// Strings of arbitrary UTF-16 units, with the awkward ones (halves of pairs, a full pair,
// separators JSON treats specially) made likely.
const unit = fc.oneof(
  fc.integer({ min: 0, max: 0xffff }).map((u) => String.fromCharCode(u)),
  fc.constantFrom('\ud800', '\udbff', '\udc00', '\udfff', '\ud83d\ude00', 'a', '\u00e9', '"',
    '\\', '\u2028', '\u0000'));
const anyString = fc.array(unit, { maxLength: 8 }).map((parts) => parts.join(''));
const key = fc.oneof(
  fc.string({ maxLength: 6 }),
  fc.constantFrom('__proto__', 'constructor', 'toString', '', '0', '1', '10', '4294967294',
    '4294967295', '-0', '01', '1.5', '\u0000u16', 'ok', 'value'));
const number = fc.oneof(fc.double(), fc.integer(),
  fc.constantFrom(-0, 0, NaN, Infinity, -Infinity, 5e-324, 2 ** 53));

// Objects built by defining properties, as JSON.parse does, so "__proto__" is an own key.
function fromEntries(entries) {
  const o = {};
  for (const [k, v] of entries) {
    Object.defineProperty(o, k, { value: v, enumerable: true, writable: true, configurable: true });
  }
  return o;
}

const { value: plain } = fc.letrec((tie) => ({
  value: fc.oneof({ depthSize: 'small', withCrossShrink: true },
    fc.constantFrom(undefined, null, true, false), number, anyString,
    fc.array(tie('value'), { maxLength: 5 }),
    fc.array(fc.tuple(key, tie('value')), { maxLength: 5 }).map(fromEntries)),
}));

test('values a rule hands back unchanged come back identical', () => {
  fc.assert(fc.property(plain, (v) => {
    const out = roundTrip(v);
    assertOutcome(out);
    if (!out.ok) throw new Error(`refused: ${JSON.stringify(out)}`);
    assertSame(out.value, expectedBack(v));
  }), { numRuns: 400 });
});

// Everything else a caller can pass, hostile or not.
function throwingGetter() {
  return Object.defineProperty({}, 'a', { enumerable: true, get() { throw new Error('get'); } });
}
const hostileLeaf = fc.oneof(
  fc.constantFrom(() => 1, Symbol('s'), 10n, Buffer.from('b'), new Uint16Array(2),
    new ArrayBuffer(1), new Date(0), new Map(), /re/g, Math, globalThis.process.versions),
  fc.constant(null).map(() => throwingGetter()),
  fc.constantFrom('get', 'ownKeys', 'getOwnPropertyDescriptor').map((trap) =>
    new Proxy({ a: 1 }, { [trap]() { throw new Error(trap); } })),
  fc.nat({ max: 70 }).map((depth) => {
    let v = 0;
    for (let i = 0; i < depth; i++) v = [v];
    return v;
  }),
  fc.array(plain, { maxLength: 4 }).map((a) => { a.length += 1; return a; }),
);
const { value: hostile } = fc.letrec((tie) => ({
  value: fc.oneof({ depthSize: 'small' }, plain, hostileLeaf,
    fc.array(tie('value'), { maxLength: 4 }),
    fc.array(fc.tuple(key, tie('value')), { maxLength: 4 }).map(fromEntries)),
}));
const name = fc.oneof(fc.constantFrom(...RULES), fc.string({ maxLength: 70 }), hostile);
const args = fc.oneof(fc.array(hostile, { maxLength: 10 }), hostile);

test('every call answers with an outcome object and leaves nothing pending', () => {
  fc.assert(fc.property(name, args, (n, a) => {
    assertOutcome(engine.rulesCall(n, a));
    assertOutcome(engine.rulesCall('copyToken', ['after']));
  }), { numRuns: 1000 });
});

test('rulesContentSha256 answers every value with an outcome object', () => {
  fc.assert(fc.property(hostile, (v) => assertOutcome(engine.rulesContentSha256(v))),
    { numRuns: 300 });
});
