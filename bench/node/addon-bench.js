'use strict';
// One run of the add-on benchmarks, each against the JavaScript way of doing the same work:
//   0. the per-call floor: rulesCall with an unknown rule name and no arguments vs the bare
//      Node-API function engineVersion(), and vs better-sqlite3's stmt.get() when that package
//      can be loaded (it is not a dependency: install it beside the checkout to get the row);
//   1. rulesCall on a tiny rule vs a plain JavaScript function (calls per second);
//   2. a 5,000-step document through the bridge vs JSON.parse(JSON.stringify(doc)), and an
//      edge list there and back through a rule that hands it back unchanged;
//   3. a step-machine call with a 200-entry trace as arrays vs the same trace as JSON text;
//   4. SHA-256 of 1 MiB through rulesContentSha256 vs node:crypto (must reach 0.9x).
// Rows with a target print whether this run meets it; only the SHA-256 floor fails the run.
// Usage: node bench/node/addon-bench.js   (MORVID_ENGINE_NODE picks the add-on to load)
const crypto = require('node:crypto');
const engine = require('../..');
const { record, atLeast, atMost } = require('./summary');

// Runs fn repeatedly for about `ms` milliseconds of the process's CPU time after a warm-up;
// returns runs per CPU second. CPU time, so that other work on a busy machine does not count; it
// includes the host's garbage-collector threads, which work for whichever side made the garbage.
function rate(fn, ms = 1000) {
  for (let i = 0; i < 20; i++) fn();
  const cpu = () => { const u = process.cpuUsage(); return (u.user + u.system) / 1e3; };
  let runs = 0;
  const start = cpu();
  let now = start;
  while (now - start < ms) {
    for (let i = 0; i < 10; i++) fn();
    runs += 10;
    now = cpu();
  }
  return runs / ((now - start) / 1e3);
}

// Best rates of several interleaved runs of each function, so that other work on the machine
// weighs on all sides alike and the best figure of each is kept.
function rates(fns, ms = 400, rounds = 5) {
  const out = fns.map(() => 0);
  for (let r = 0; r < rounds; r++) fns.forEach((fn, i) => { out[i] = Math.max(out[i], rate(fn, ms)); });
  return out;
}

const fmt = (n) => (n >= 100 ? Math.round(n).toLocaleString('en-US') : n.toFixed(1));
function row(title, engineRate, jsRate, unit) {
  console.log(`${title}\n  engine ${fmt(engineRate)} ${unit}   javascript ${fmt(jsRate)} ${unit}` +
    `   engine/javascript ${(engineRate / jsRate).toFixed(2)}x`);
}

// Prints whether the rate ratio meets its floor, and records the row for the summary table.
function target(what, ratio, floor, engineText, peerText) {
  console.log(`  ${ratio >= floor ? 'meets' : 'MISSES'} the ${floor}x target (${what})`);
  record({ job: `${what}, engine/peer rate`, engine: engineText, peer: peerText, ratio, ...atLeast(ratio, floor) });
}

// The same for a time ratio that must stay at or under `limit`.
function timeTarget(what, ratio, limit, engineText, peerText) {
  console.log(`  ${ratio <= limit ? 'meets' : 'MISSES'} the ${limit}x limit (${what})`);
  record({ job: `${what}, engine/peer time`, engine: engineText, peer: peerText, ratio, ...atMost(ratio, limit) });
}

function expectOk(out) {
  if (!out || out.ok !== true) throw new Error(`engine refused: ${JSON.stringify(out)}`);
  return out.value;
}

// Canonical JSON in JavaScript: keys sorted by code units, undefined members left out.
function canonicalJson(v) {
  if (Array.isArray(v)) return `[${v.map((e) => (e === undefined ? 'null' : canonicalJson(e))).join(',')}]`;
  if (v !== null && typeof v === 'object') {
    const keys = Object.keys(v).filter((k) => v[k] !== undefined).sort();
    return `{${keys.map((k) => `${JSON.stringify(k)}:${canonicalJson(v[k])}`).join(',')}}`;
  }
  return v === undefined ? 'null' : JSON.stringify(v);
}

// 0. The per-call floor: name read, Object.keys looked up, refusal outcome built.
const ns = (r) => `${fmt(1e9 / r)} ns`;
let sqliteGet = null;
try {
  const Database = require('better-sqlite3');
  const stmt = new Database(':memory:').prepare('select 1');
  sqliteGet = () => stmt.get();
} catch {
  console.log('better-sqlite3 is not installed here: its row is left out');
}
const floorFns = [() => engine.rulesCall('noSuchRule', []), () => engine.engineVersion()];
if (sqliteGet) floorFns.push(sqliteGet);
const [floorRate, versionRate, sqliteRate] = rates(floorFns);
console.log(`rulesCall("noSuchRule", []) ${ns(floorRate)}   engineVersion() ${ns(versionRate)}` +
  (sqliteGet ? `   better-sqlite3 stmt.get() ${ns(sqliteRate)}` : ''));
timeTarget('rulesCall floor vs engineVersion()', versionRate / floorRate, 4, ns(floorRate),
  `engineVersion() ${ns(versionRate)}`);
if (sqliteGet) {
  timeTarget('rulesCall floor vs better-sqlite3 get()', sqliteRate / floorRate, 3.5, ns(floorRate),
    `better-sqlite3 stmt.get() ${ns(sqliteRate)}`);
}

// 1. Call overhead.
const tiny = { b: 1, a: 'x' };
if (expectOk(engine.rulesCall('canonicalJson', [tiny])) !== canonicalJson(tiny)) {
  throw new Error('canonicalJson differs between the engine and JavaScript');
}
const [tinyEngine, tinyJs] = rates([
  () => engine.rulesCall('canonicalJson', [tiny]), () => canonicalJson(tiny)]);
row('rulesCall("canonicalJson", [{ b: 1, a: "x" }]) vs a JavaScript canonicalJson',
  tinyEngine, tinyJs, 'calls/cpu-s');
target('tiny rule call rate (canonicalJson)', tinyEngine / tinyJs, 0.6, `${fmt(tinyEngine)} calls/cpu-s`,
  `JavaScript ${fmt(tinyJs)} calls/cpu-s`);

// 2. Conversion of a 5,000-step SOP document.
const doc = {
  id: 'sop-1', title: 'Bench procedure', version: { major: 3, minor: 2 }, tags: ['a', 'b'],
  steps: Array.from({ length: 5000 }, (_, i) => ({
    id: `step-${i}`,
    title: `Step ${i}`,
    instruction: `Click the button labelled "Next" on screen ${i} and wait for the dialog.`,
    notes: i % 3 === 0 ? '' : `Note ${i}: check the \u00e9tat field.`,
    frame: { path: `frames/${i}.png`, width: 1440, height: 900, hidden: false },
    order: i,
  })),
};
const values = (v) => (v !== null && typeof v === 'object'
  ? 1 + Object.values(v).reduce((n, e) => n + values(e), 0) : 1);
const fields = { type: 'folder.create', device_id: 'bench', lc: 1, subject: { folder: doc } };
const back = expectOk(engine.rulesCall('makeRecord', [fields])).value.body.subject.folder;
if (JSON.stringify(back) !== JSON.stringify(doc)) throw new Error('document did not round-trip');
const [jsCopy, inOnly, roundTrip] = rates([
  () => JSON.parse(JSON.stringify(doc)),
  () => engine.rulesCall('noSuchRule', [doc]),
  () => engine.rulesCall('makeRecord', [fields]),
], 1000);
console.log(`5,000-step document (${values(doc).toLocaleString('en-US')} values)`);
console.log(`  into the engine only (conversion, then "unknown-rule") ${fmt(inOnly)} docs/cpu-s` +
  `   JSON.parse(JSON.stringify(doc)) ${fmt(jsCopy)} docs/cpu-s   ${(inOnly / jsCopy).toFixed(2)}x`);
console.log(`  there and back through "makeRecord" (also canonical JSON and SHA-256 of the body) ` +
  `${fmt(roundTrip)} docs/cpu-s   ${(roundTrip / jsCopy).toFixed(2)}x`);
target('5,000-step document into the engine only', inOnly / jsCopy, 0.9, `${fmt(inOnly)} docs/cpu-s`,
  `JSON round trip ${fmt(jsCopy)} docs/cpu-s`);
target('5,000-step document there and back ("makeRecord")', roundTrip / jsCopy, 0.5, `${fmt(roundTrip)} docs/cpu-s`,
  `JSON round trip ${fmt(jsCopy)} docs/cpu-s`);

// 2b. Both ways with a rule that does next to nothing: "normalizeEdges" hands back its 5,000
// edges as it found them (they are already in normal form).
const edges = Array.from({ length: 5000 }, (_, i) => ({
  version_id: `v-${i}`, parent_version_id: i ? `v-${i - 1}` : null, seq: i + 1,
}));
if (JSON.stringify(expectOk(engine.rulesCall('normalizeEdges', [edges]))) !== JSON.stringify(edges)) {
  throw new Error('edges did not round-trip');
}
const [edgesJs, edgesEngine] = rates([
  () => JSON.parse(JSON.stringify(edges)),
  () => engine.rulesCall('normalizeEdges', [edges]),
]);
console.log(`5,000 edges (${values(edges).toLocaleString('en-US')} values) there and back through ` +
  `"normalizeEdges" ${fmt(edgesEngine)}/s   JSON.parse(JSON.stringify(edges)) ${fmt(edgesJs)}/s` +
  `   ${(edgesEngine / edgesJs).toFixed(2)}x`);
record({ job: '5,000 edges there and back ("normalizeEdges"), engine/peer rate', engine: `${fmt(edgesEngine)}/cpu-s`,
  peer: `JSON round trip ${fmt(edgesJs)}/cpu-s`, ratio: edgesEngine / edgesJs });

// 3. A step machine's whole trace on every call: 200 entries as arrays and objects, or as one
// JSON text that the engine parses. "createLibraryNext" reads the whole trace, then stops at its
// first entry, so the figure is the trace's way in.
const trace = Array.from({ length: 200 }, (_, i) => ({
  k: 'write',
  a: { path: `frames/${i}.png`, index: i, overwrite: false },
  o: i % 2 === 0 ? 'ok' : { status: 'ok', id: `doc-${i}`, updated_at: '2024-01-01T00:00:00.000Z' },
}));
const traceText = JSON.stringify(trace);
if (JSON.stringify(expectOk(engine.rulesCall('createLibraryNext', [null, trace]))) !==
    JSON.stringify(expectOk(engine.rulesCall('createLibraryNext', [null, traceText])))) {
  throw new Error('the trace as arrays and as text give different answers');
}
const [traceArrays, traceJson] = rates([
  () => engine.rulesCall('createLibraryNext', [null, trace]),
  () => engine.rulesCall('createLibraryNext', [null, traceText]),
]);
console.log(`"createLibraryNext" with a 200-entry trace: as arrays ${fmt(1e6 / traceArrays)} us` +
  `   as JSON text ${fmt(1e6 / traceJson)} us   arrays/text time ${(traceJson / traceArrays).toFixed(2)}x`);
timeTarget('step-machine call, 200-entry trace as arrays vs as JSON text', traceJson / traceArrays, 1.5,
  `${fmt(1e6 / traceArrays)} us`, `JSON text ${fmt(1e6 / traceJson)} us`);

// 4. Content hash of 1 MiB.
const mib = crypto.randomBytes(1048576);
const viaCrypto = () => crypto.createHash('sha256').update(mib).digest('hex');
if (expectOk(engine.rulesContentSha256(mib)) !== viaCrypto()) throw new Error('hash differs');
const [hashEngine, hashJs] = rates([() => engine.rulesContentSha256(mib), viaCrypto]);
row('SHA-256 of 1 MiB: rulesContentSha256 vs crypto.createHash', hashEngine * 1.048576,
  hashJs * 1.048576, 'MB/s');
const ratio = hashEngine / hashJs;
record({ job: 'SHA-256 of 1 MiB (rulesContentSha256), engine/peer rate', engine: `${fmt(hashEngine * 1.048576)} MB/s`,
  peer: `node:crypto ${fmt(hashJs * 1.048576)} MB/s`, ratio, ...atLeast(ratio, 0.9) });
console.log(`  ${ratio >= 0.9 ? 'meets' : 'MISSES'} the 0.9x floor`);
if (ratio < 0.9) process.exitCode = 1;
