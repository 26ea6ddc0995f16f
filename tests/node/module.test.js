'use strict';
// The module entry and the synchronous exports: export table, rulesCall's own refusals,
// rulesContentSha256, rulesInfo, engineVersion and the fault probe.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const path = require('node:path');
const { engine, assertOutcome, withPatched } = require('./support');

// The twelve exports in the order the host sees them, all functions.
const EXPORTS = ['rulesCall', 'rulesContentSha256', 'rulesPanicProbe', 'rulesInfo',
  'packageCompareAsync', 'foldReadsAsync', 'importCompareAsync', 'engineVersion',
  'selftestAsync', 'runSpikeAsync', 'selftest', 'runSpike'];

test('exports', async (t) => {
  await t.test('the package root gives the add-on exports, in order, all functions', () => {
    assert.deepEqual(Object.keys(engine), EXPORTS);
    for (const name of EXPORTS) assert.equal(typeof engine[name], 'function', name);
  });
  await t.test('the package root and the add-on path are the same module', () => {
    assert.equal(require(path.resolve(process.env.MORVID_ENGINE_NODE)), engine);
  });
  await t.test('exports do not use this', () => {
    const { rulesCall } = engine;
    assert.deepEqual(rulesCall.call(undefined, 'copyToken', ['x']).ok, true);
  });
});

const sha = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

test('rulesCall refusals', async (t) => {
  const cases = [
    ['no arguments', [], { ok: false, error: 'bad-name' }],
    ['a number as name', [1, []], { ok: false, error: 'bad-name' }],
    ['a String object as name', [new String('copyToken'), ['x']], { ok: false, error: 'bad-name' }],
    ['a 65-unit name', ['x'.repeat(65), []], { ok: false, error: 'bad-name' }],
    ['a 64-unit name that is no rule', ['x'.repeat(64), []], { ok: false, error: 'unknown-rule' }],
    ['a 64-unit name of non-ASCII units', ['\u20ac'.repeat(64), []],
      { ok: false, error: 'unknown-rule' }],
    ['a name with an unpaired surrogate', ['copyToken\ud800', ['x']],
      { ok: false, error: 'unknown-rule' }],
    ['a name checked before the arguments', [2, 'not an array'], { ok: false, error: 'bad-name' }],
    ['args missing', ['copyToken'], { ok: false, error: 'bad-args' }],
    ['args not an array', ['copyToken', { 0: 'x', length: 1 }], { ok: false, error: 'bad-args' }],
    ['args a typed array', ['copyToken', new Uint8Array(1)], { ok: false, error: 'bad-args' }],
    ['nine args', ['copyToken', new Array(9).fill('x')], { ok: false, error: 'bad-args' }],
    ['an empty name', ['', []], { ok: false, error: 'unknown-rule' }],
    ['case matters', ['CopyToken', ['x']], { ok: false, error: 'unknown-rule' }],
    ['a rule refusal passes through', ['stringKey', ['a', 24]],
      { ok: false, error: 'bad-key-length' }],
    ['a rule skip passes through', ['stringKey', [1, 16]], { ok: false, skip: 'not-a-string' }],
  ];
  for (const [name, args, want] of cases) {
    await t.test(name, () => {
      const out = engine.rulesCall(...args);
      assertOutcome(out);
      assert.deepEqual(out, want);
    });
  }
  await t.test('eight args reach the rule', () => {
    assert.deepEqual(engine.rulesCall('copyToken', ['x', 1, 2, 3, 4, 5, 6, 7]),
      { ok: true, value: 'copy.' + sha('x').slice(0, 16) });
  });
  await t.test('a sparse argument list reads its holes as undefined', () => {
    // eslint-disable-next-line no-sparse-arrays
    assert.deepEqual(engine.rulesCall('stringKey', [, 16]), { ok: false, skip: 'not-a-string' });
  });
  await t.test('extra call arguments are ignored', () => {
    assert.equal(engine.rulesCall('copyToken', ['x'], 'extra').ok, true);
  });
});

test('rulesContentSha256', async (t) => {
  const mib = 1048576;
  const big = crypto.randomBytes(mib + 1);
  const cases = [
    ['an empty Uint8Array', () => new Uint8Array(0), { ok: true, value: sha('') }],
    ['a Buffer', () => Buffer.from('abc'), { ok: true, value: sha('abc') }],
    ['a Uint8ClampedArray', () => new Uint8ClampedArray([1, 2, 3]),
      { ok: true, value: sha(Buffer.from([1, 2, 3])) }],
    ['a view with an offset hashes only its bytes', () => big.subarray(5, 105),
      { ok: true, value: sha(big.subarray(5, 105)) }],
    ['exactly 1 MiB', () => big.subarray(0, mib), { ok: true, value: sha(big.subarray(0, mib)) }],
    ['1 MiB + 1 byte', () => big, { ok: false, skip: 'large' }],
    ['an Int8Array', () => new Int8Array(4), { ok: false, error: 'bad-buffer' }],
    ['a Uint16Array', () => new Uint16Array(4), { ok: false, error: 'bad-buffer' }],
    ['a DataView', () => new DataView(new ArrayBuffer(4)), { ok: false, error: 'bad-buffer' }],
    ['an ArrayBuffer', () => new ArrayBuffer(4), { ok: false, error: 'bad-buffer' }],
    ['an array of numbers', () => [1, 2, 3], { ok: false, error: 'bad-buffer' }],
    ['a string', () => 'abc', { ok: false, error: 'bad-buffer' }],
    ['a detached view hashes as empty', () => {
      const view = new Uint8Array(8);
      structuredClone(view.buffer, { transfer: [view.buffer] });
      return view;
    }, { ok: true, value: sha('') }],
  ];
  for (const [name, make, want] of cases) {
    await t.test(name, () => {
      const out = engine.rulesContentSha256(make());
      assertOutcome(out);
      assert.deepEqual(out, want);
    });
  }
  await t.test('no argument', () => {
    assert.deepEqual(engine.rulesContentSha256(), { ok: false, error: 'bad-buffer' });
  });
});

test('build information', async (t) => {
  await t.test('engineVersion names the linked SQLite', () => {
    assert.match(engine.engineVersion(),
      /^morvid-core 0\.0\.1 \(sqlite \d+\.\d+\.\d+(\.\d+)?, xchacha20poly1305\)$/);
  });
  await t.test('rulesInfo', () => {
    const info = engine.rulesInfo();
    assert.deepEqual(Object.keys(info), ['engine', 'unicode', 'panicUnwind']);
    assert.deepEqual(info, {
      engine: engine.engineVersion(),
      unicode: 'electron-44.11.6 icu-78.2 unicode-17.0',
      panicUnwind: true,
    });
  });
});

test('fault probe', async (t) => {
  await t.test('throws a catchable Error ending in "probe", and the engine keeps working', () => {
    for (let i = 0; i < 3; i++) {
      assert.throws(() => engine.rulesPanicProbe(), (err) => {
        assert.ok(err instanceof Error);
        assert.match(err.message, /^morvid-engine fault: probe$/);
        return true;
      });
      assert.equal(engine.rulesCall('copyToken', ['x']).ok, true);
    }
  });
  await t.test('an engine fault thrown while Error is replaced still reaches the caller', () => {
    withPatched(globalThis, 'Error', { value: undefined, writable: true }, () => {
      assert.throws(() => engine.rulesPanicProbe(), /probe$/);
    });
  });
});
