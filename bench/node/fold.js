#!/usr/bin/env node
// The library fold as the host runs it, on a library of about 15,000 records (JSON text just
// under the reader's 200,000-value cap; mostly versions, some records of every other type, 300
// lineages). Peers in the same run, interleaved: a plain JavaScript fold written from the fold's
// description (bench/node/support/plain-fold.js, checked to give the engine's view first) and
// JSON.parse of the records text.
//
//   rulesCall('fold', [parsed records]) (a rulesCall text argument stops at 1 Mi units, so it
//   takes the parsed value) against the plain fold of the same records;
//   the engine's fold of the records text on the worker (foldReadsAsync with no disk reads: the
//   engine's JSON read and the fold) against JSON.parse plus the plain fold of the same text;
//   foldReadsAsync with disk reads for every lineage, against JSON.parse.
//
//   node bench/node/fold.js [RUNS]
//
// Printed: the median CPU time of RUNS (default 15) for each figure, and the ratios.
'use strict';
const assert = require('assert');
const path = require('path');
const engine = require(path.join(__dirname, '..', '..'));
const { record, atMost } = require('./summary');
const { plainFold } = require('./support/plain-fold');

const runs = Number(process.argv[2] || 15);
const LINEAGES = 300;

let seed = 0x5eed;
const rand = () => { // xorshift32
  seed ^= seed << 13;
  seed ^= seed >>> 17;
  seed ^= seed << 5;
  return seed >>> 0;
};

function library(count) {
  const records = [];
  let lc = 0;
  const add = (type, subject, extra = {}) => {
    records.push({ hash: `${type}:${records.length.toString(16).padStart(8, '0')}`, type,
      lc: lc++, ...extra, subject });
  };
  const chains = Array.from({ length: LINEAGES }, () => []);
  for (let d = 0; d < 8; d++) add('device.hello', { device_id: `dev-${d}`, app_version: '1.4.2' });
  for (let f = 0; f < 20; f++) add('folder.create', { folder: `Folder ${f}` });
  while (records.length < count) {
    const l = rand() % LINEAGES;
    const lineage = `lineage-${l}`;
    const roll = rand() % 100;
    const chain = chains[l];
    if (roll < 88 || chain.length === 0) {
      const id = `${lineage}-v${chain.length}`;
      add('version', { lineage_id: lineage, version_id: id,
        parent_version_id: chain.length ? chain[chain.length - 1] : null,
        content_sha256: `sha-${id}`, seq: chain.length + 1 }, { device_id: `dev-${rand() % 8}` });
      chain.push(id);
    } else if (roll < 94) {
      add('placement', { lineage_id: lineage, folder: `Folder ${rand() % 20}`, stem: `doc ${l}` });
    } else if (roll < 96) {
      add('tombstone', { target_kind: 'version', target_id: chain[rand() % chain.length] });
    } else if (roll < 97) {
      const other = `lineage-${rand() % LINEAGES}`;
      add('merge', { keeper_lineage: lineage, consumed_lineage: other, edges: [
        { version_id: chain[0], parent_version_id: null, seq: 1 }] });
    } else if (roll < 98) {
      add('unmerge', { merge_record: records[rand() % records.length].hash, edges: [] });
    } else if (roll < 99) {
      add('split', { new_lineage_id: `${lineage}-split-${records.length}`, source_lineage: lineage,
        version_id: chain[chain.length - 1], edges: [] });
    } else {
      add('tombstone', { target_kind: 'lineage', target_id: `lineage-${rand() % LINEAGES}` });
    }
  }
  return records;
}

// Every value of a JSON-shaped value, as the JSON reader counts them.
function countValues(v) {
  if (Array.isArray(v)) return v.reduce((n, e) => n + countValues(e), 1);
  if (v !== null && typeof v === 'object') {
    return Object.values(v).reduce((n, e) => n + countValues(e), 1);
  }
  return 1;
}

// Disk reads for every lineage of the fold's own view, so the comparison walks all of them.
function diskReads(view) {
  return view.lineages.map((l) => ({
    lineage_id: l.lineage_id,
    versions: l.versions.map((v) => ({ id: v.id, parent: v.effectiveParent, seq: v.seq,
      syncing: false })),
    current: l.current ?? '',
    placement: l.placement,
  }));
}

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const ms = (ns) => `${(ns / 1e6).toFixed(2)} ms`;
// CPU time of the process in ns (the JavaScript thread's work, and the host's own helpers).
const cpu = () => {
  const u = process.cpuUsage();
  return (u.user + u.system) * 1000;
};
const timed = (xs, fn) => {
  const t0 = cpu();
  const out = fn();
  xs.push(cpu() - t0);
  return out;
};

async function main() {
  const records = library(15000);
  const text = JSON.stringify(records);
  const values = countValues(records);
  assert.ok(values < 200000, `${values} values`);
  const folded = engine.rulesCall('fold', [records]);
  assert.ok(folded.ok, JSON.stringify(folded));
  assert.deepStrictEqual(plainFold(records), folded.value, 'the plain fold gives the engine\'s view');
  const readsText = JSON.stringify(diskReads(folded.value));
  const check = await engine.foldReadsAsync(text, readsText, true);
  assert.ok(check.ok, JSON.stringify(check));
  const { counts, total } = JSON.parse(check.value);

  const t = { parse: [], plain: [], parsePlain: [], foldCall: [], convert: [], foldText: [],
    jsThread: [], work: [], settle: [] };
  for (let i = 0; i < runs; i++) {
    timed(t.parse, () => JSON.parse(text));
    timed(t.plain, () => plainFold(records));
    timed(t.parsePlain, () => plainFold(JSON.parse(text)));
    timed(t.foldCall, () => engine.rulesCall('fold', [records]));
    // The argument's conversion alone: a rule name that is no rule is refused after it.
    timed(t.convert, () => engine.rulesCall('no such rule', [records]));

    const bare = await engine.foldReadsAsync(text, '[]', false);
    t.foldText.push(bare.ns);

    const t0 = process.hrtime.bigint();
    const pending = engine.foldReadsAsync(text, readsText, true);
    const queued = process.hrtime.bigint();
    const got = await pending;
    t.settle.push(Number(process.hrtime.bigint() - t0));
    t.jsThread.push(Number(queued - t0));
    t.work.push(got.ns);
  }

  const m = Object.fromEntries(Object.entries(t).map(([k, xs]) => [k, median(xs)]));
  const row = (label, key, peerKey, peerLabel, summary, limit) => {
    const ratio = m[key] / m[peerKey];
    console.log(`${label.padEnd(52)} ${ms(m[key]).padStart(10)}  ${ratio.toFixed(2)}x ${peerLabel}`);
    if (summary) {
      record({ job: `fold, ~15,000 records: ${summary}`, engine: ms(m[key]),
        peer: `${peerLabel} ${ms(m[peerKey])}`, ratio, ...(limit ? atMost(ratio, limit) : {}) });
    }
  };
  console.log(`${records.length} records, ${values} values, ${text.length} units; ` +
    `${total} disk lineages (${counts.agree} agree); median of ${runs}`);
  console.log(`${'JSON.parse(records text)'.padEnd(52)} ${ms(m.parse).padStart(10)}`);
  console.log(`${'plain JavaScript fold (parsed records)'.padEnd(52)} ${ms(m.plain).padStart(10)}`);
  row('rulesCall("fold", [parsed records])', 'foldCall', 'plain', 'plain JS fold',
    'rulesCall "fold" vs a plain JS fold', 0.33);
  row('  of which the argument conversion', 'convert', 'plain', 'plain JS fold',
    'rulesCall argument conversion alone vs a plain JS fold');
  row('rulesCall("fold", [parsed records])', 'foldCall', 'parse', 'JSON.parse',
    'rulesCall "fold" vs JSON.parse of the text');
  row('engine fold of the text on the worker', 'foldText', 'parsePlain', 'JSON.parse + plain JS fold',
    'engine read + fold of the text vs JSON.parse + plain JS fold');
  row('engine fold of the text on the worker', 'foldText', 'parse', 'JSON.parse',
    'engine read + fold of the text vs JSON.parse');
  row('foldReadsAsync "ns" (on the worker)', 'work', 'parse', 'JSON.parse',
    'foldReadsAsync on the worker vs JSON.parse');
  row('foldReadsAsync on the JavaScript thread', 'jsThread', 'parse', 'JSON.parse',
    'foldReadsAsync on the JS thread vs JSON.parse');
  row('foldReadsAsync call to settlement (wall)', 'settle', 'parse', 'JSON.parse');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
