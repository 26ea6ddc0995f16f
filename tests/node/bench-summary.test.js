'use strict';
// The benchmark summary table: rows recorded by the Node benchmarks, rows made from Google
// Benchmark output, and a table that shows every failure instead of dropping it.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');

const root = path.join(__dirname, '..', '..');
const script = path.join(root, 'scripts', 'bench-summary.js');
const summaryModule = path.join(root, 'bench', 'node', 'summary.js');

function scratch(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bench-summary-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

const rows = (file) => fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
const summary = (args, file) => execFileSync(process.execPath, [script, ...args],
  { encoding: 'utf8', env: { ...process.env, MORVID_BENCH_SUMMARY: file } });

test('record appends one JSON line only when MORVID_BENCH_SUMMARY is set', (t) => {
  const dir = scratch(t);
  const file = path.join(dir, 'rows.jsonl');
  const code = `const s = require(${JSON.stringify(summaryModule)});
    s.record({ job: 'a', engine: '2 ms', peer: 'p 1 ms', ratio: 2, ...s.atMost(2, 1.5) });
    s.record({ job: 'b', engine: 'x', peer: 'y', ratio: NaN });`;
  const env = { ...process.env };
  delete env.MORVID_BENCH_SUMMARY;
  execFileSync(process.execPath, ['-e', code], { env });
  assert.strictEqual(fs.existsSync(file), false);
  execFileSync(process.execPath, ['-e', code], { env: { ...env, MORVID_BENCH_SUMMARY: file } });
  assert.deepStrictEqual(rows(file), [
    { job: 'a', engine: '2 ms', peer: 'p 1 ms', ratio: 2, target: '<= 1.5x', met: false },
    { job: 'b', engine: 'x', peer: 'y', ratio: null, target: null, met: null },
  ]);
});

test('Google Benchmark pairs: units and time kind, missing and failed benchmarks', (t) => {
  const dir = scratch(t);
  const file = path.join(dir, 'rows.jsonl');
  const out = path.join(dir, 'morvid-core-bench.json');
  fs.writeFileSync(out, JSON.stringify({ benchmarks: [
    // Manual time counts, not CPU time: 3 s against 1,500 ms is 2x.
    { name: 'BM_Spike/iterations:1/manual_time', run_type: 'iteration', real_time: 3, cpu_time: 99, time_unit: 's' },
    { name: 'BM_BareInsertCeiling/iterations:1/manual_time', run_type: 'iteration', real_time: 1500, cpu_time: 1, time_unit: 'ms' },
    { name: 'BM_BareInsertScatteredIds/iterations:1/manual_time', run_type: 'iteration', error_occurred: true,
      error_message: 'disk full', real_time: 0, cpu_time: 0, time_unit: 's' },
  ] }));
  summary(['--gbench', out], file);
  const [ceiling, scattered] = rows(file);
  assert.strictEqual(ceiling.ratio, 2);
  assert.strictEqual(ceiling.met, null);
  assert.match(scattered.engine, /disk full/);
  assert.strictEqual(scattered.met, false);

  // A binary whose output lacks a paired benchmark still gives the row, as a failure.
  fs.writeFileSync(out, JSON.stringify({ benchmarks: [] }));
  summary(['--gbench', out], file);
  assert.ok(rows(file).slice(2).every((r) => r.met === false && /missing/.test(r.engine)));
});

test('the table prints every row and marks missed targets and failures', (t) => {
  const dir = scratch(t);
  const file = path.join(dir, 'rows.jsonl');
  fs.writeFileSync(file, [
    { job: 'fast enough', engine: '1 ms', peer: 'p 1 ms', ratio: 1, target: '<= 1.1x', met: true },
    { job: 'too slow', engine: '3 ms', peer: 'p 1 ms', ratio: 3, target: '<= 1.1x', met: false },
    { job: 'no target', engine: '5 ms', peer: 'p 1 ms', ratio: 5, target: null, met: null },
  ].map((r) => JSON.stringify(r)).join('\n') + '\n');
  summary(['--failed', 'node bench/node/x.js', '1'], file);
  const table = summary([file], file);
  const line = (job) => table.split('\n').find((l) => l.includes(job));
  assert.match(line('fast enough'), /1\.00x .*<= 1\.1x .*met/);
  assert.match(line('too slow'), /3\.00x .*MISSED/);
  assert.doesNotMatch(line('no target'), /MISSED|met/);
  assert.match(line('bench/node/x.js'), /exit status 1 .*MISSED/);
  assert.match(table, /4 rows; 3 with a target, 2 of them missed/);
});
