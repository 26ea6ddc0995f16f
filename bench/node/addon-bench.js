'use strict';
// One run of the add-on benchmarks, each against the JavaScript way of doing the same work:
//   1. rulesCall on a tiny rule vs a plain JavaScript function (calls per second);
//   2. a 5,000-step document through the bridge vs JSON.parse(JSON.stringify(doc)), and an
//      edge list there and back through a rule that hands it back unchanged;
//   3. SHA-256 of 1 MiB through rulesContentSha256 vs node:crypto (must reach 0.9x).
// Usage: node bench/node/addon-bench.js   (MORVID_ENGINE_NODE picks the add-on to load)
const crypto = require('node:crypto');
const engine = require('../..');
const { record, atLeast } = require('./summary');

// Runs fn repeatedly for about `ms` milliseconds after a warm-up; returns runs per second.
function rate(fn, ms = 1000) {
  for (let i = 0; i < 20; i++) fn();
  let runs = 0;
  const start = process.hrtime.bigint();
  const end = start + BigInt(ms) * 1000000n;
  let now = start;
  while (now < end) {
    for (let i = 0; i < 10; i++) fn();
    runs += 10;
    now = process.hrtime.bigint();
  }
  return runs / (Number(now - start) / 1e9);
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

// 1. Call overhead.
const tiny = { b: 1, a: 'x' };
if (expectOk(engine.rulesCall('canonicalJson', [tiny])) !== canonicalJson(tiny)) {
  throw new Error('canonicalJson differs between the engine and JavaScript');
}
const [tinyEngine, tinyJs] = rates([() => engine.rulesCall('canonicalJson', [tiny]), () => canonicalJson(tiny)]);
row('rulesCall("canonicalJson", [{ b: 1, a: "x" }]) vs a JavaScript canonicalJson', tinyEngine, tinyJs, 'calls/s');
record({ job: 'tiny rule call rate (canonicalJson), engine/JS rate', engine: `${fmt(tinyEngine)} calls/s`,
  peer: `JavaScript ${fmt(tinyJs)} calls/s`, ratio: tinyEngine / tinyJs, ...atLeast(tinyEngine / tinyJs, 0.5) });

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
console.log(`  into the engine only (conversion, then "unknown-rule") ${fmt(inOnly)} docs/s` +
  `   JSON.parse(JSON.stringify(doc)) ${fmt(jsCopy)} docs/s   ${(inOnly / jsCopy).toFixed(2)}x`);
console.log(`  there and back through "makeRecord" (also canonical JSON and SHA-256 of the body) ` +
  `${fmt(roundTrip)} docs/s   ${(roundTrip / jsCopy).toFixed(2)}x`);
record({ job: '5,000-step document into the engine only, rate ratio', engine: `${fmt(inOnly)} docs/s`,
  peer: `JSON round trip ${fmt(jsCopy)}/s`, ratio: inOnly / jsCopy, ...atLeast(inOnly / jsCopy, 0.9) });
record({ job: '5,000-step document there and back ("makeRecord"), rate ratio', engine: `${fmt(roundTrip)} docs/s`,
  peer: `JSON round trip ${fmt(jsCopy)}/s`, ratio: roundTrip / jsCopy, ...atLeast(roundTrip / jsCopy, 0.5) });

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
record({ job: '5,000 edges there and back ("normalizeEdges"), rate ratio', engine: `${fmt(edgesEngine)}/s`,
  peer: `JSON round trip ${fmt(edgesJs)}/s`, ratio: edgesEngine / edgesJs });

// 3. Content hash of 1 MiB.
const mib = crypto.randomBytes(1048576);
const viaCrypto = () => crypto.createHash('sha256').update(mib).digest('hex');
if (expectOk(engine.rulesContentSha256(mib)) !== viaCrypto()) throw new Error('hash differs');
const [hashEngine, hashJs] = rates([() => engine.rulesContentSha256(mib), viaCrypto]);
row('SHA-256 of 1 MiB: rulesContentSha256 vs crypto.createHash', hashEngine * 1.048576,
  hashJs * 1.048576, 'MB/s');
const ratio = hashEngine / hashJs;
record({ job: 'SHA-256 of 1 MiB (rulesContentSha256), rate ratio', engine: `${fmt(hashEngine * 1.048576)} MB/s`,
  peer: `node:crypto ${fmt(hashJs * 1.048576)} MB/s`, ratio, ...atLeast(ratio, 0.9) });
console.log(`  ${ratio >= 0.9 ? 'meets' : 'MISSES'} the 0.9x floor`);
if (ratio < 0.9) process.exitCode = 1;
