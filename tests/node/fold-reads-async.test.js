'use strict';
// foldReadsAsync: argument checks, result shapes, limits, and a worker terminated while its call
// runs.
const test = require('node:test');
const assert = require('node:assert/strict');
const asyncHooks = require('node:async_hooks');
const { spawnSync } = require('node:child_process');
const { engine } = require('./support');

const LIMIT = 67108864; // units of one text

// Checks one resolved result: its own keys in order, "ns" a non-negative Number, the rest `want`.
function assertResult(got, want) {
  assert.equal(Object.getPrototypeOf(got), Object.prototype);
  if (want.ok) {
    assert.deepEqual(Object.keys(got), ['ok', 'value', 'ns']);
    assert.equal(typeof got.ns, 'number');
    assert.ok(Number.isFinite(got.ns) && got.ns >= 0, `ns ${got.ns}`);
    assert.deepEqual({ ok: got.ok, value: got.value }, want);
  } else {
    assert.deepEqual(Object.keys(got), Object.keys(want));
    assert.deepEqual(got, want);
  }
}

test('arguments the call cannot take throw a TypeError and queue nothing', async (t) => {
  const cases = [
    ['no arguments', [], 'not enough arguments'],
    ['one text', ['[]'], 'not enough arguments'],
    ['records a number', [1, '[]']],
    ['records a String object', [new String('[]'), '[]']],
    ['records null', [null, '[]']],
    ['records undefined', [undefined, '[]']],
    ['records a Buffer', [Buffer.from('[]'), '[]']],
    ['reads an array', ['[]', []]],
    ['all a number', ['[]', '[]', 1]],
    ['all null', ['[]', '[]', null]],
    ['all a string', ['[]', '[]', 'true']],
    ['all a Boolean object', ['[]', '[]', new Boolean(true)]],
    // Types are checked before any text is read: the too-large records do not win.
    ['reads not a string after records over the limit', ['x'.repeat(LIMIT + 1), 0]],
  ];
  const queued = [];
  const hook = asyncHooks.createHook({ init(id, type) { queued.push(type); } });
  for (const [name, args, message] of cases) {
    await t.test(name, () => {
      queued.length = 0;
      hook.enable();
      try {
        assert.throws(() => engine.foldReadsAsync(...args),
          (err) => err instanceof TypeError && (message === undefined || err.message === message));
      } finally {
        hook.disable();
      }
      assert.deepEqual(queued.filter((type) => type !== 'PROMISE'), []);
    });
  }
  await t.test('a call that is taken queues one task', () => {
    queued.length = 0;
    hook.enable();
    const pending = engine.foldReadsAsync('[]', '[]');
    hook.disable();
    assert.ok(pending instanceof Promise);
    assert.deepEqual(queued.filter((type) => type !== 'PROMISE'), ['morvid-compare']);
    return pending;
  });
});

test('refusals resolve, with no "ns"', async (t) => {
  const over = 'x'.repeat(LIMIT + 1);
  const cases = [
    ['records over the limit', over, '[]', { ok: false, skip: 'too-large' }],
    ['reads over the limit', '[]', over, { ok: false, skip: 'too-large' }],
  ];
  for (const [name, records, reads, want] of cases) {
    await t.test(name, async () => {
      assertResult(await engine.foldReadsAsync(records, reads), want);
    });
  }
});

// Only the worker loads the add-on, so nothing else keeps it loaded when the worker ends (each
// case in a process of its own).
test('a worker terminated while its calls run leaves the process alive', async (t) => {
  const cases = { 'at once': 0, 'a little later': 20 };
  for (const [name, delay] of Object.entries(cases)) {
    await t.test(name, () => {
      const main = `
        const { Worker } = require('node:worker_threads');
        const source = \`
          const { parentPort } = require('node:worker_threads');
          const engine = require(require('node:path').resolve(process.env.MORVID_ENGINE_NODE));
          const records = JSON.stringify(Array.from({ length: 15000 }, (_, i) => ({
            hash: 'h' + i, type: 'version', lc: i,
            subject: { lineage_id: 'L' + (i % 300), version_id: 'v' + i,
              parent_version_id: null } })));
          for (let i = 0; i < 8; i++) engine.foldReadsAsync(records, '[]', true);
          parentPort.postMessage('ready');
          for (let i = 0; i < 40; i++) engine.foldReadsAsync(records, '[]');\`;
        const w = new Worker(source, { eval: true });
        w.on('message', () => setTimeout(() => w.terminate(), ${delay}));
        w.on('exit', () => { console.log('survived'); });`;
      const run = spawnSync(process.execPath, ['-e', main], { encoding: 'utf8', timeout: 60000 });
      assert.equal(run.signal, null, run.stderr);
      assert.equal(run.status, 0, run.stderr);
      assert.equal(run.stdout.trim(), 'survived');
    });
  }
});
