'use strict';
// A short tour of the engine as the desktop host uses it: load the package, call rules, read
// the outcomes. Run with `make demo`.
const crypto = require('node:crypto');
const path = require('node:path');
const engine = require(path.join(__dirname, '..'));

const show = (label, value) => console.log(`  ${label.padEnd(34)} ${JSON.stringify(value)}`);

console.log(`morvid-engine loaded: ${engine.engineVersion()}`);
console.log(`exports: ${Object.keys(engine).join(', ')}`);

console.log('\nBuild information (rulesInfo)');
show('rulesInfo()', engine.rulesInfo());

console.log('\nRules through the dispatcher (rulesCall)');
show('canonicalJson {b, a, c: undefined}',
  engine.rulesCall('canonicalJson', [{ b: 1, a: [1, null, 'x'], c: undefined }]));
show('stringKey("hello", 16)', engine.rulesCall('stringKey', ['hello', 16]));
show('copyToken("Quarterly audit")', engine.rulesCall('copyToken', ['Quarterly audit']));
const made = engine.rulesCall('makeRecord', [{
  type: 'placement', device_id: 'laptop-7', lc: 42, at: '2025-05-01T09:30:00.000Z',
  subject: { lineage_id: 'lin-1', folder: 'Onboarding', stem: 'badge-photo' },
}]);
show('makeRecord(placement) name', made.ok && made.value.value.name);
const { name, body } = made.value.value;
show('parseRecord(name, text) checks it',
  engine.rulesCall('parseRecord', [name, JSON.stringify(body)]).value.ok);
show('parseRecord under a wrong name',
  engine.rulesCall('parseRecord', ['000000000042-' + '0'.repeat(64) + '.json',
    JSON.stringify(body)]).value);

console.log('\nRefusals come back as outcomes, never as exceptions');
show('an unknown rule', engine.rulesCall('noSuchRule', []));
show('a name that is not a string', engine.rulesCall(7, []));
show('a sparse array argument', engine.rulesCall('canonicalJson', [[1, , 3]])); // eslint-disable-line no-sparse-arrays
show('a getter that throws', engine.rulesCall('canonicalJson', [{ get a() { throw new Error('x'); } }]));
show('a function argument', engine.rulesCall('canonicalJson', [() => 1]));

console.log('\nValues cross exactly');
const back = engine.rulesCall('makeRecord', [{ type: 'folder.create', device_id: 'd', lc: 0,
  subject: { folder: [-0, '\ud800', { __proto__: null, '2': 'two', b: 'b', 1: 'one' }] } }]);
const folder = back.value.value.body.subject.folder;
show('-0 comes back as -0', Object.is(folder[0], -0));
show('a lone surrogate comes back marked', folder[1]);
show('key order of the host', Object.keys(folder[2]));

console.log('\nNames and paths');
show('sanitizeFilename("Q3: audit/plan?")', engine.rulesCall('sanitizeFilename', ['Q3: audit/plan?']));
show('parseConflictName(a sync copy)',
  engine.rulesCall('parseConflictName', ["Plan (Lab's conflicted copy 2024-03-01)"]));
const posix = { platform: 'linux', cwd: '/home/ana' };
show('safeJoinUnder("/srv/data", ["x", "y"])',
  engine.rulesCall('safeJoinUnder', ['/srv/data', ['x', 'y'], posix]));
show('safeJoinUnder("/srv/data", ["..", "x"])',
  engine.rulesCall('safeJoinUnder', ['/srv/data', ['..', 'x'], posix]));

console.log('\nRoles, versions and changelogs');
show('capabilitiesFor(contributor)',
  engine.rulesCall('capabilitiesFor', [{ library: { role: 'contributor', org: { role: 'member' } } }]));
show('bumpVersion("1.9", "minor")', engine.rulesCall('bumpVersion', ['1.9', 'minor']));
show('localDay(03:00Z, 300 min west)', engine.rulesCall('localDay', ['2025-01-01T03:00:00Z', 300]));
const step = (id, ins) => ({ o: true, id, ins });
const before = [step('s1', 'Open the valve'), step('s2', 'Wait for the light')];
const after = [step('s1', 'Open the main valve'), step('s2', 'Wait for the light'),
  step('s3', 'Close the guard')];
show('buildRevisionChangeText', engine.rulesCall('buildRevisionChangeText', [before, after]));
// A step machine: the host performs each request and calls again with the answers so far.
const first = engine.rulesCall('createLibraryNext', [null, []]).value.next;
show('createLibraryNext: first request', first);
const trace = [{ ...first, o: { state: 'absent' } }];
show('after "absent", the next request', engine.rulesCall('createLibraryNext', [null, trace]).value);

console.log('\nContent hash (rulesContentSha256)');
const bytes = crypto.randomBytes(1048576);
const hashed = engine.rulesContentSha256(bytes);
show('1 MiB', hashed);
show('same as node:crypto',
  hashed.value === crypto.createHash('sha256').update(bytes).digest('hex'));
show('1 MiB + 1 byte', engine.rulesContentSha256(Buffer.alloc(1048577)));
show('an Int8Array', engine.rulesContentSha256(new Int8Array(4)));

console.log('\nEngine faults reach the host as catchable errors (rulesPanicProbe)');
try {
  engine.rulesPanicProbe();
} catch (err) {
  show('caught', err.message);
}
show('and the engine still answers', engine.rulesCall('stringKey', ['after', 16]).ok);

// The event store: the self-test on this machine, then the store benchmark on its own engine
// thread, with a progress line while it runs.
(async () => {
  const fs = require('node:fs');
  const os = require('node:os');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'morvid-tour-'));
  try {
    console.log('\nEvent store self-test (selftestAsync, on the worker pool)');
    const selftest = JSON.parse(await engine.selftestAsync(dir));
    show('result', selftest.result);
    show('threads', selftest.thread);

    const events = 200000;
    console.log(`\nStore benchmark of ${events.toLocaleString('en')} events (runSpikeAsync)`);
    const t0 = Date.now();
    const elapsed = () => `${((Date.now() - t0) / 1000).toFixed(1)} s`;
    const progress = (text) =>
      process.stdout.write(process.stdout.isTTY ? `\r  ${text.padEnd(40)}` : `  ${text}\n`);
    let ticker;
    const pending = engine.runSpikeAsync(dir, events, `${process.platform}-${process.arch}`,
      (text) => {
        progress(text);
        ticker = setInterval(() => progress(`running on the engine thread, ${elapsed()}`),
          process.stdout.isTTY ? 1000 : 5000);
      });
    const spike = JSON.parse(await pending);
    clearInterval(ticker);
    progress(`finished in ${elapsed()}`);
    if (process.stdout.isTTY) process.stdout.write('\n');
    const r = spike.result.result;
    if (!spike.result.ok) {
      show('error', spike.result.error);
    } else {
      show('ingest events/s', Math.round(r.ingest_events_per_s));
      show('seal / ingest / rebuild (s)',
        [r.seal_s, r.ingest_s, r.rebuild_s].map((s) => Number(s.toFixed(2))));
      show('mean envelope, plain / sealed (B)',
        [r.avg_plain_bytes, r.avg_sealed_bytes].map((b) => Number(b.toFixed(1))));
      show('where is serial (us)', r.where_is_serial);
      show('stock by location (us)', r.stock_by_location);
      show('unit history, decrypted (us)', r.unit_history_decrypted);
      show('cold open + first query (ms)', Number(r.cold_open_first_query_ms.toFixed(2)));
      show('units / stock rows / flags',
        [r.units, r.stock_rows, r.negative_stock_flags + r.serial_conflicts]);
      show('database MiB, after vacuum',
        [r.db_bytes, r.db_bytes_after_vacuum].map((b) => Number((b / 1048576).toFixed(1))));
      show('peak resident MiB', Number(r.peak_rss_mb.toFixed(1)));
    }
    show('threads', spike.thread);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
})();
