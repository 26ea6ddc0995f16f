'use strict';
// The add-on is context-aware: it loads in several worker threads at once and twice in one
// process, and a worker terminated in the middle of a call does not take the process down.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { engine } = require('./support');

const ROOT = path.resolve(__dirname, '../..');
const ADDON = path.resolve(process.env.MORVID_ENGINE_NODE);

// Runs `body` (source of a function taking (engine, workerData)) in a worker that loads the
// engine from `from` and posts back the function's result.
function runInWorker(from, body, workerData) {
  const source = `
    const { parentPort, workerData } = require('node:worker_threads');
    const engine = require(${JSON.stringify(from)});
    parentPort.postMessage((${body})(engine, workerData));`;
  return new Promise((resolve, reject) => {
    const w = new Worker(source, { eval: true, workerData });
    w.once('message', resolve);
    w.once('error', reject);
    w.once('exit', (code) => reject(new Error(`worker exited with ${code} before answering`)));
  });
}

// A few calls whose answers must not depend on the thread or the copy of the add-on.
const SAMPLE = `(engine) => ({
  keys: Object.keys(engine),
  canonical: engine.rulesCall('canonicalJson', [{ b: [1, -0, '\\ud800'], a: null }]),
  back: engine.rulesCall('makeRecord', [{ type: 'folder.create', device_id: 'd', lc: 7,
    subject: { folder: { x: '\\udc00', '2': [true] } } }]),
  refused: engine.rulesCall('canonicalJson', [[1, , 2]]),
  hash: engine.rulesContentSha256(Buffer.from('worker')),
  version: engine.engineVersion(),
})`;
// eslint-disable-next-line no-eval
const sampleHere = () => eval(SAMPLE)(engine);

test('loads in several workers at once', async () => {
  const want = sampleHere();
  const results = await Promise.all(Array.from({ length: 4 }, () => runInWorker(ROOT, SAMPLE)));
  for (const got of results) assert.deepEqual(got, want);
});

test('loads twice in one process', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'morvid-engine-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const copy = path.join(dir, 'morvid-engine.node');
  fs.copyFileSync(ADDON, copy);
  const second = require(copy);
  assert.notEqual(second, engine);
  assert.deepEqual(Object.keys(second), Object.keys(engine));
  // eslint-disable-next-line no-eval
  assert.deepEqual(eval(SAMPLE)(second), sampleHere());
  // Both copies side by side in a worker too.
  const both = await runInWorker(copy, `(engine, other) => [
    engine.rulesCall('copyToken', ['a']), require(other).rulesCall('copyToken', ['a'])]`, ADDON);
  assert.deepEqual(both[0], both[1]);
  assert.deepEqual(both[0], engine.rulesCall('copyToken', ['a']));
});

// A worker that signals through `flag` at a chosen point of a call and then keeps working; the
// main thread terminates it as soon as the signal arrives (or a little later).
const STAGES = {
  // Inside the engine's own conversion code: the getter returns at once and about 200,000
  // values remain to be converted.
  conversion: `(engine, { flag }) => {
    const big = Array.from({ length: 199000 }, (_, i) => i);
    const arg = { get first() { Atomics.store(flag, 0, 1); Atomics.notify(flag, 0); return 0; },
      big };
    for (;;) engine.rulesCall('canonicalJson', [arg]);
  }`,
  // Inside JavaScript that the conversion called: a getter that never returns.
  getter: `(engine, { flag }) => {
    const arg = { get a() { Atomics.store(flag, 0, 1); Atomics.notify(flag, 0); for (;;); } };
    engine.rulesCall('canonicalJson', [arg]);
  }`,
  // Inside a replaced Object.keys that never returns.
  keys: `(engine, { flag }) => {
    Object.keys = () => { Atomics.store(flag, 0, 1); Atomics.notify(flag, 0); for (;;); };
    engine.rulesCall('canonicalJson', [{ a: 1 }]);
  }`,
  // Anywhere in a stream of calls that convert, run a rule and build large results.
  anywhere: `(engine, { flag }) => {
    const folder = Array.from({ length: 50000 }, (_, i) => ({ i, s: 'x' + i }));
    const fields = { type: 'folder.create', device_id: 'd', lc: 0, subject: { folder } };
    Atomics.store(flag, 0, 1); Atomics.notify(flag, 0);
    for (;;) engine.rulesCall('makeRecord', [fields]);
  }`,
};

test('a worker terminated in the middle of a call', async (t) => {
  for (const [stage, body] of Object.entries(STAGES)) {
    await t.test(stage, async () => {
      for (let round = 0; round < 6; round++) {
        const flag = new Int32Array(new SharedArrayBuffer(4));
        const source = `
          const { workerData } = require('node:worker_threads');
          (${body})(require(${JSON.stringify(ROOT)}), workerData);`;
        const w = new Worker(source, { eval: true, workerData: { flag } });
        const errors = [];
        w.on('error', (e) => errors.push(e));
        const exited = new Promise((resolve) => w.once('exit', resolve));
        // Wait for the signal without leaving this thread, so the worker is still mid-call.
        while (Atomics.wait(flag, 0, 0, 10000) === 'timed-out') {
          throw new Error(`worker never reached the ${stage} stage`);
        }
        const until = process.hrtime.bigint() + BigInt(round * 3000000);
        while (process.hrtime.bigint() < until);
        await w.terminate();
        assert.equal(await exited, 1);
        assert.deepEqual(errors, []);
      }
      assert.equal(engine.rulesCall('copyToken', ['x']).ok, true);
    });
  }
  // The add-on still loads and answers in a fresh worker.
  assert.deepEqual(await runInWorker(ROOT, SAMPLE), sampleHere());
});
