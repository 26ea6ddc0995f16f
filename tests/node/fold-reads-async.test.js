'use strict';
// foldReadsAsync: argument checks, result shapes, agreement with the same comparison run through
// rulesCall, limits, the texts' UTF-16 units kept as they are, many calls at once, and a worker
// terminated while its call runs.
const test = require('node:test');
const assert = require('node:assert/strict');
const asyncHooks = require('node:async_hooks');
const { spawnSync } = require('node:child_process');
const { engine } = require('./support');

const LIMIT = 67108864; // units of one text

// A version record of lineage `lineage`; `parent` null makes a root.
function version(lineage, id, parent, lc, seq = 1) {
  return {
    hash: `h:${lineage}:${id}`, type: 'version', lc, device_id: 'd1',
    subject: { lineage_id: lineage, version_id: id, parent_version_id: parent,
      content_sha256: `c:${id}`, seq },
  };
}

// `n` lineages "<prefix>0".."<prefix>n-1", each a root and one child, with a placement.
function library(n, prefix = 'L') {
  const records = [];
  for (let i = 0; i < n; i++) {
    const l = `${prefix}${i}`;
    records.push(version(l, `${l}.a`, null, 2 * i), version(l, `${l}.b`, `${l}.a`, 2 * i + 1, 2));
    records.push({ hash: `p:${l}`, type: 'placement', lc: 2 * i + 1,
      subject: { lineage_id: l, folder: 'F', stem: l } });
  }
  return records;
}

// What the host read from disk for lineage `l` of library(): the same two versions and current.
function diskRead(l, changes = {}) {
  return {
    lineage_id: l,
    versions: [{ id: `${l}.a`, parent: null, seq: 1, syncing: false },
      { id: `${l}.b`, parent: `${l}.a`, seq: 2, syncing: false }],
    current: `${l}.b`,
    placement: { folder: 'F', stem: l },
    ...changes,
  };
}

// A result value as rulesCall returns it, with ill-formed strings turned back from their marker
// objects into strings, so that JSON.stringify writes them as the engine does.
function unmarked(v) {
  if (Array.isArray(v)) return v.map(unmarked);
  if (v !== null && typeof v === 'object') {
    const keys = Object.keys(v);
    if (keys.length === 1 && keys[0] === '\u0000u16') return String.fromCharCode(...v[keys[0]]);
    const out = {};
    for (const k of keys) out[k] = unmarked(v[k]);
    return out;
  }
  return v;
}

// What foldReadsAsync must resolve with (without "ns"): the same comparison through rulesCall.
function reference(records, reads, all) {
  const out = engine.rulesCall('foldReadsCompare', [JSON.parse(records), JSON.parse(reads), { all }]);
  if (!out.ok) return out;
  return { ok: true, value: JSON.stringify(unmarked(out.value), null, 2) };
}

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

async function check(records, reads, ...all) {
  const got = await engine.foldReadsAsync(records, reads, ...all);
  assertResult(got, reference(records, reads, all[0]));
  return got;
}

test('foldReadsAsync agrees with foldReadsCompare through rulesCall', async (t) => {
  const lib = JSON.stringify(library(3));
  const cases = [
    ['empty', '[]', '[]'],
    ['every lineage agrees', lib, JSON.stringify(['L0', 'L1', 'L2'].map((l) => diskRead(l)))],
    ['differences and a lineage the fold lacks', lib, JSON.stringify([
      diskRead('L0', { current: 'L0.a' }),
      diskRead('L1', { placement: { folder: 'G', stem: 'L1' } }),
      diskRead('L9'),
    ])],
    ['a lineage the disk lacks', lib, JSON.stringify([diskRead('L0')])],
    ['JSON whitespace around the texts', ` \n${lib}\t`, '\r\n[ ]  '],
  ];
  for (const [name, records, reads] of cases) {
    await t.test(name, async () => {
      const got = await check(records, reads);
      assert.equal(typeof got.value, 'string');
      await check(records, reads, undefined);
      await check(records, reads, true);
      await check(records, reads, false);
    });
  }
  await t.test('"all" reports the lineages the disk lacks', async () => {
    const reads = JSON.stringify([diskRead('L0')]);
    const without = JSON.parse((await engine.foldReadsAsync(lib, reads)).value);
    const withAll = JSON.parse((await engine.foldReadsAsync(lib, reads, true)).value);
    assert.equal(without.counts['engine-lineage-not-on-disk'], 0);
    assert.equal(withAll.counts['engine-lineage-not-on-disk'], 2);
  });
});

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
  const values200001 = `[${'0,'.repeat(199999)}0]`;
  const cases = [
    ['records not JSON', '[', '[]', { ok: false, error: 'bad-json' }],
    ['reads with trailing text', '[]', '[] x', { ok: false, error: 'bad-json' }],
    ['records of 200,001 values', values200001, '[]', { ok: false, skip: 'json-too-large' }],
    ['reads of 200,001 values', '[]', values200001, { ok: false, skip: 'json-too-large' }],
    ['records over the limit', over, '[]', { ok: false, skip: 'too-large' }],
    ['reads over the limit', '[]', over, { ok: false, skip: 'too-large' }],
    // At the limit the text is taken, and read as JSON.
    ['records at the limit', over.slice(1), '[]', { ok: false, error: 'bad-json' }],
  ];
  for (const [name, records, reads, want] of cases) {
    await t.test(name, async () => {
      assertResult(await engine.foldReadsAsync(records, reads), want);
    });
  }
});

// The texts cross as UTF-16 units: an id holding a lone surrogate reaches the rule as it is, not
// as U+FFFD, so it neither changes the output nor makes two different ids look the same.
test('lone surrogates in the texts are kept', async (t) => {
  // JSON.stringify escapes a lone surrogate; put the raw unit back into the text.
  const raw = (v) => JSON.stringify(v).replace(/\\u(d[89a-f][0-9a-f]{2})/g,
    (_, hex) => String.fromCharCode(parseInt(hex, 16)));
  const lineage = 'L\ud800';
  const records = raw([version(lineage, 'v\udc00', null, 0)]);
  assert.ok(records.includes('\ud800') && !records.includes('\\ud800'));
  await t.test('the same ids on both sides agree, and the output names them', async () => {
    const reads = raw([{ lineage_id: lineage, versions: [{ id: 'v\udc00', parent: null, seq: 1 }],
      current: 'v\udc00' }]);
    const got = await check(records, reads);
    const value = JSON.parse(got.value);
    assert.equal(value.lineages[0].lineage_id, lineage);
    assert.equal(value.lineages[0].reason, 'agree');
  });
  await t.test('different lone surrogates are different ids', async () => {
    const reads = raw([{ lineage_id: 'L\udbff', versions: [], current: 'v\udc00' }]);
    const got = await check(records, reads);
    assert.equal(JSON.parse(got.value).lineages[0].reason, 'engine-has-no-record');
  });
});

test('40 calls in flight each resolve with their own answer', async () => {
  const calls = Array.from({ length: 40 }, (_, i) => {
    const records = JSON.stringify(library(1 + (i % 7) * 20, `L${i}-`));
    const reads = JSON.stringify([diskRead(`L${i}-0`, { current: i % 2 ? 'x' : `L${i}-0.b` }),
      diskRead(`L${i}-1`)]);
    return { records, reads, all: i % 3 === 0 ? true : undefined };
  });
  const results = await Promise.all(calls.map((c) => engine.foldReadsAsync(c.records, c.reads, c.all)));
  results.forEach((got, i) => assertResult(got, reference(calls[i].records, calls[i].reads, calls[i].all)));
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
