'use strict';
// The event-store exports: selftest, runSpike and their asynchronous forms with the thread
// report; argument rules, error reports and the progress callback.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { engine } = require('./support');

const SELFTEST_KEYS = ['plain_len', 'roundtrip_ok', 'sealed_len', 'sqlite_version',
  'tamper_rejected', 'version', 'wrong_aad_rejected'];
const REPORT_KEYS = ['avg_plain_bytes', 'avg_sealed_bytes', 'batch', 'cold_open_first_query_ms',
  'db_bytes', 'db_bytes_after_vacuum', 'events', 'ingest_events_per_s', 'ingest_s',
  'negative_stock_flags', 'peak_rss_mb', 'platform', 'rebuild_s', 'seal_s', 'sealed_log_bytes',
  'serial_conflicts', 'stock_by_location', 'stock_by_location_avg_rows', 'stock_rows',
  'unit_history_avg_events', 'unit_history_decrypted', 'units', 'where_is_serial'];
const LATENCY_KEYS = ['max_us', 'p50_us', 'p99_us', 'runs'];
const THREAD_ID = /^ThreadId\(\d+\)$/;

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'morvid-store-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

function assertSelfTestPassed(text) {
  const report = JSON.parse(text);
  assert.deepEqual(Object.keys(report), ['ok', 'result']);
  assert.equal(report.ok, true);
  assert.deepEqual(Object.keys(report.result), SELFTEST_KEYS);
  assert.equal(report.result.plain_len, 67);
  assert.equal(report.result.sealed_len, 107);
  assert.equal(report.result.roundtrip_ok, true);
  assert.equal(report.result.tamper_rejected, true);
  assert.equal(report.result.wrong_aad_rejected, true);
  assert.equal(report.result.version, engine.engineVersion());
  assert.ok(report.result.version.includes(`(sqlite ${report.result.sqlite_version}, `));
}

// A successful benchmark report of `events` events: keys sorted at every level, every figure a
// finite number.
function assertSpikeReport(text, events, platform) {
  const report = JSON.parse(text);
  assert.deepEqual(Object.keys(report), ['ok', 'result'], text);
  assert.equal(report.ok, true);
  const r = report.result;
  assert.deepEqual(Object.keys(r), REPORT_KEYS);
  assert.equal(r.events, events);
  assert.equal(r.batch, 10000);
  assert.equal(r.platform, platform);
  for (const key of ['stock_by_location', 'unit_history_decrypted', 'where_is_serial']) {
    assert.deepEqual(Object.keys(r[key]), LATENCY_KEYS, key);
    for (const k of LATENCY_KEYS) assert.ok(Number.isInteger(r[key][k]) && r[key][k] >= 0);
  }
  for (const key of REPORT_KEYS) {
    if (typeof r[key] === 'number') assert.ok(Number.isFinite(r[key]) && r[key] >= 0, key);
  }
  return r;
}

function assertError(text, message) {
  const report = JSON.parse(text);
  assert.deepEqual(Object.keys(report), ['error', 'ok'], text);
  assert.equal(report.ok, false);
  assert.equal(typeof report.error, 'string');
  if (message !== undefined) assert.equal(report.error, message);
}

function assertThreadReport(text) {
  const wrapped = JSON.parse(text);
  assert.deepEqual(Object.keys(wrapped), ['result', 'thread']);
  assert.deepEqual(Object.keys(wrapped.thread), ['jsThread', 'workerThread', 'offJsThread']);
  assert.match(wrapped.thread.jsThread, THREAD_ID);
  assert.match(wrapped.thread.workerThread, THREAD_ID);
  assert.notEqual(wrapped.thread.jsThread, wrapped.thread.workerThread);
  assert.equal(wrapped.thread.offJsThread, true);
  // The result text sits verbatim between the wrapper's parts, which have no spaces.
  const tail = `,"thread":${JSON.stringify(wrapped.thread)}}`;
  assert.ok(text.startsWith('{"result":{') && text.endsWith(tail), text);
  assert.deepEqual(JSON.parse(text.slice('{"result":'.length, -tail.length)), wrapped.result);
  return wrapped;
}

test('selftest', async (t) => {
  await t.test('passes in a writable directory and leaves nothing behind', (t) => {
    const dir = tempDir(t);
    assertSelfTestPassed(engine.selftest(dir));
    assert.deepEqual(fs.readdirSync(dir), []);
  });
  await t.test('replaces a garbage database file', (t) => {
    const dir = tempDir(t);
    fs.writeFileSync(path.join(dir, 'morvid-e0-selftest.sqlite'), 'not a database');
    assertSelfTestPassed(engine.selftest(dir));
    assert.deepEqual(fs.readdirSync(dir), []);
  });
  await t.test('bad directories give error reports', (t) => {
    const dir = tempDir(t);
    fs.writeFileSync(path.join(dir, 'file'), 'x');
    fs.mkdirSync(path.join(dir, 'occupied', 'morvid-e0-selftest.sqlite'), { recursive: true });
    assertError(engine.selftest(path.join(dir, 'missing')), 'unable to open database file');
    assertError(engine.selftest(path.join(dir, 'file')), 'unable to open database file');
    assertError(engine.selftest(path.join(dir, 'occupied')));
    assertError(engine.selftest(`${dir}\0/elsewhere`),
      'the directory name contains a NUL character');
    assertError(engine.selftest(`${dir}\ud800`), 'the directory name is not well-formed text');
  });
});

test('runSpike', async (t) => {
  await t.test('small counts give valid reports and leave nothing behind', (t) => {
    const dir = tempDir(t);
    for (const count of [0, 1, 10]) {
      const r = assertSpikeReport(engine.runSpike(dir, count, 'test-os'), count, 'test-os');
      assert.deepEqual(fs.readdirSync(dir), []);
      if (count === 0) {
        assert.equal(r.avg_plain_bytes, 0);
        assert.equal(r.ingest_events_per_s, 0);
        assert.deepEqual(r.unit_history_decrypted, { max_us: 0, p50_us: 0, p99_us: 0, runs: 0 });
        assert.equal(r.unit_history_avg_events, 0);
        assert.equal(r.where_is_serial.runs, 1000);
      }
    }
  });
  await t.test('counts convert by truncation, with NaN and negatives as 0', (t) => {
    const dir = tempDir(t);
    const cases = [[2.9, 2], [-0, 0], [-5, 0], [-Infinity, 0], [NaN, 0], [0.5, 0]];
    for (const [count, events] of cases) {
      assertSpikeReport(engine.runSpike(dir, count, 'p'), events, 'p');
    }
  });
  await t.test('huge counts are refused in the report', (t) => {
    const dir = tempDir(t);
    for (const [count, shown] of [[1e7 + 1, '10000001'], [2 ** 64, '18446744073709551615'],
      [Infinity, '18446744073709551615'], [1e300, '18446744073709551615']]) {
      assertError(engine.runSpike(dir, count, 'p'),
        `the event count ${shown} is more than the limit of 10000000`);
    }
    assert.deepEqual(fs.readdirSync(dir), []);
  });
  await t.test('the platform label comes back unchanged', (t) => {
    const dir = tempDir(t);
    for (const label of ['', 'darwin arm64 "M3"\n', '\u00e9\u{1F527}']) {
      assertSpikeReport(engine.runSpike(dir, 0, label), 0, label);
    }
  });
  await t.test('bad directories give error reports', (t) => {
    const dir = tempDir(t);
    fs.writeFileSync(path.join(dir, 'file'), 'x');
    fs.mkdirSync(path.join(dir, 'occupied', 'morvid-e0-spike.sqlite'), { recursive: true });
    assertError(engine.runSpike(path.join(dir, 'missing'), 10, 'p'),
      'unable to open database file');
    assertError(engine.runSpike(path.join(dir, 'file'), 10, 'p'), 'unable to open database file');
    assertError(engine.runSpike(path.join(dir, 'occupied'), 10, 'p'));
    assertError(engine.runSpike(`${dir}\0x`, 10, 'p'),
      'the directory name contains a NUL character');
  });
  await t.test('MORVID_SPIKE_CACHE_KB of any shape leaves a valid run', (t) => {
    const dir = tempDir(t);
    const saved = process.env.MORVID_SPIKE_CACHE_KB;
    t.after(() => {
      if (saved === undefined) delete process.env.MORVID_SPIKE_CACHE_KB;
      else process.env.MORVID_SPIKE_CACHE_KB = saved;
    });
    for (const v of ['16384', 'abc', '', '-5', '0', '+64', '99999999999999999999', ' 1', '1;',
      '1 DROP TABLE events']) {
      process.env.MORVID_SPIKE_CACHE_KB = v;
      assertSpikeReport(engine.runSpike(dir, 10, 'p'), 10, 'p');
    }
  });
});

test('argument rules', async (t) => {
  const fn = () => {};
  const cases = [
    ['selftest', []],
    ['selftestAsync', []],
    ['runSpike', ['/tmp', 1]],
    ['runSpikeAsync', ['/tmp', 1]],
    ['runSpike', []],
    ['runSpikeAsync', []],
  ];
  for (const [name, args] of cases) {
    await t.test(`${name} with ${args.length} arguments: not enough arguments`, () => {
      assert.throws(() => engine[name](...args),
        (err) => err instanceof TypeError && err.message === 'not enough arguments');
    });
  }
  const wrong = [
    ['selftest', [1]],
    ['selftest', [undefined]],
    ['selftestAsync', [new String('/tmp')]],
    ['runSpike', [1, 1, 'p']],
    ['runSpike', ['/tmp', '1', 'p']],
    ['runSpike', ['/tmp', 1n, 'p']],
    ['runSpike', ['/tmp', 1, null]],
    ['runSpikeAsync', ['/tmp', null, 'p', fn]],
    ['runSpikeAsync', ['/tmp', 1, {}, fn]],
  ];
  for (const [name, args] of wrong) {
    await t.test(`${name} with a wrongly typed argument throws a TypeError`, () => {
      assert.throws(() => engine[name](...args), TypeError);
    });
  }
});

test('selftestAsync', async (t) => {
  await t.test('resolves with the thread report off the JavaScript thread', async (t) => {
    const dir = tempDir(t);
    const pending = engine.selftestAsync(dir);
    assert.ok(pending instanceof Promise);
    const wrapped = assertThreadReport(await pending);
    assertSelfTestPassed(JSON.stringify(wrapped.result));
    assert.deepEqual(fs.readdirSync(dir), []);
  });
  await t.test('carries an error report in the wrapper', async (t) => {
    const dir = tempDir(t);
    const wrapped = assertThreadReport(await engine.selftestAsync(path.join(dir, 'missing')));
    assert.deepEqual(wrapped.result, { error: 'unable to open database file', ok: false });
  });
});

test('runSpikeAsync', async (t) => {
  await t.test('delivers "started" once, then resolves with the thread report', async (t) => {
    const dir = tempDir(t);
    const calls = [];
    let settled = false;
    // A plain function (this module is strict code), so `this` shows the receiver used.
    const pending = engine.runSpikeAsync(dir, 10, 'async', function progress(...args) {
      calls.push({ self: this, args, settled });
    });
    pending.then(() => { settled = true; });
    const wrapped = assertThreadReport(await pending);
    assert.deepEqual(calls, [{ self: undefined, args: ['started'], settled: false }]);
    assertSpikeReport(JSON.stringify(wrapped.result), 10, 'async');
    assert.deepEqual(fs.readdirSync(dir), []);
  });
  await t.test('runs without progress when the fourth argument is not a function', async (t) => {
    const dir = tempDir(t);
    for (const extra of [[], [undefined], [null], ['started'], [{ call() {} }]]) {
      const wrapped = assertThreadReport(await engine.runSpikeAsync(dir, 1, 'p', ...extra));
      assertSpikeReport(JSON.stringify(wrapped.result), 1, 'p');
    }
  });
  await t.test('every run gets its own engine thread; the JavaScript thread stays', async (t) => {
    const dir1 = tempDir(t);
    const dir2 = tempDir(t);
    const [a, b] = (await Promise.all([engine.runSpikeAsync(dir1, 0, 'a'),
      engine.runSpikeAsync(dir2, 0, 'b')])).map((s) => JSON.parse(s).thread);
    assert.equal(a.jsThread, b.jsThread);
    assert.notEqual(a.workerThread, b.workerThread);
  });
  await t.test('the engine thread is named morvid-engine', { skip: process.platform !== 'linux' },
    async (t) => {
      const dir = tempDir(t);
      let names = [];
      await engine.runSpikeAsync(dir, 0, 'p', () => {
        // The engine thread is alive and waiting for this call to return.
        names = fs.readdirSync('/proc/self/task').map((id) =>
          fs.readFileSync(`/proc/self/task/${id}/comm`, 'utf8').trim());
      });
      assert.ok(names.includes('morvid-engine'), names.join(','));
    });
  await t.test('a progress callback that throws rejects the promise with what it threw',
    async (t) => {
      const dir = tempDir(t);
      const boom = new RangeError('boom');
      await assert.rejects(engine.runSpikeAsync(dir, 10, 'p', () => { throw boom; }),
        (err) => err === boom);
      await assert.rejects(engine.runSpikeAsync(dir, 10, 'p', () => { throw 42; }),
        (err) => err === 42);
      assert.deepEqual(fs.readdirSync(dir), [], 'the benchmark did not run');
    });
  await t.test('a "thrown" accessor on Object.prototype cannot keep the promise pending',
    (t) => {
      // In a process of its own: the accessor would disturb every other test.
      const dir = tempDir(t);
      const main = `
        const engine = require(require('node:path').resolve(process.env.MORVID_ENGINE_NODE));
        Object.defineProperty(Object.prototype, 'thrown', { set() {}, get() { throw 2; } });
        engine.runSpikeAsync(${JSON.stringify(dir)}, 1, 'p', () => { throw 5; })
          .then(() => console.log('resolved'), (e) => console.log('rejected ' + e));`;
      const run = spawnSync(process.execPath, ['-e', main], { encoding: 'utf8', timeout: 60000 });
      assert.equal(run.status, 0, run.stderr);
      assert.equal(run.stdout.trim(), 'rejected 5');
    });
  await t.test('bad input is reported inside the wrapper, not thrown', async (t) => {
    const dir = tempDir(t);
    const missing = assertThreadReport(await engine.runSpikeAsync(path.join(dir, 'no'), 5, 'p'));
    assert.deepEqual(missing.result, { error: 'unable to open database file', ok: false });
    const huge = assertThreadReport(await engine.runSpikeAsync(dir, Infinity, 'p'));
    assert.equal(huge.result.ok, false);
  });
});

// A worker that started a run and is terminated, while "started" waits for its loop or while the
// benchmark runs, must not take the process down (each case in a process of its own).
test('a worker ended during runSpikeAsync leaves the process running', async (t) => {
  const scenarios = {
    'before "started" is delivered': `
      engine.runSpikeAsync(dir, 100, 'w', () => parentPort.postMessage('started'));
      parentPort.postMessage('ready');
      const until = Date.now() + 300; while (Date.now() < until) {}`,
    'while the benchmark runs': `
      engine.runSpikeAsync(dir, 20000, 'w', () => parentPort.postMessage('ready'));`,
    'while the self-test runs': `
      engine.selftestAsync(dir); parentPort.postMessage('ready');`,
  };
  for (const [name, body] of Object.entries(scenarios)) {
    await t.test(name, (t) => {
      const dir = tempDir(t);
      const main = `
        const { Worker } = require('node:worker_threads');
        const source = \`
          const { parentPort, workerData: dir } = require('node:worker_threads');
          const engine = require(require('node:path').resolve(process.env.MORVID_ENGINE_NODE));
          ${body.replace(/`/g, '\\`')}\`;
        const w = new Worker(source, { eval: true, workerData: ${JSON.stringify(dir)} });
        w.on('message', (m) => { if (m === 'ready') setTimeout(() => w.terminate(), 50); });
        w.on('exit', () => { console.log('survived'); });`;
      const run = spawnSync(process.execPath, ['-e', main], { encoding: 'utf8', timeout: 60000 });
      assert.equal(run.signal, null, run.stderr);
      assert.equal(run.status, 0, run.stderr);
      assert.equal(run.stdout.trim(), 'survived');
    });
  }
});
