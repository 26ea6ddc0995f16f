#!/usr/bin/env node
// The fold-read comparison as the host runs it: foldReadsAsync on a library of about 15,000
// records (JSON text just under the reader's 200,000-value cap; mostly versions, some records of
// every other type, 300 lineages) and disk reads for every lineage. Peers in the same run:
// JSON.parse of the same records text, and rulesCall('fold') over the parsed records (a rulesCall
// text argument stops at 1 Mi units, so it takes the parsed value).
//
//   node bench/node/fold.js [RUNS]
//
// Printed: the median of RUNS (default 15) for each figure, and ratios against JSON.parse.
'use strict';
const assert = require('assert');
const path = require('path');
const engine = require(path.join(__dirname, '..', '..'));
const { record } = require('./summary');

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

async function main() {
  const records = library(15000);
  const text = JSON.stringify(records);
  const values = countValues(records);
  assert.ok(values < 200000, `${values} values`);
  const folded = engine.rulesCall('fold', [records]);
  assert.ok(folded.ok, JSON.stringify(folded));
  const readsText = JSON.stringify(diskReads(folded.value));
  const check = await engine.foldReadsAsync(text, readsText, true);
  assert.ok(check.ok, JSON.stringify(check));
  const { counts, total } = JSON.parse(check.value);

  const parse = [];
  const foldCall = [];
  const jsThread = [];
  const work = [];
  const settle = [];
  for (let i = 0; i < runs; i++) {
    let t0 = process.hrtime.bigint();
    JSON.parse(text);
    parse.push(Number(process.hrtime.bigint() - t0));

    t0 = process.hrtime.bigint();
    engine.rulesCall('fold', [records]);
    foldCall.push(Number(process.hrtime.bigint() - t0));

    t0 = process.hrtime.bigint();
    const pending = engine.foldReadsAsync(text, readsText, true);
    const queued = process.hrtime.bigint();
    const got = await pending;
    settle.push(Number(process.hrtime.bigint() - t0));
    jsThread.push(Number(queued - t0));
    work.push(got.ns);
  }

  const base = median(parse);
  const row = (label, xs, summary) => {
    const ratio = (median(xs) / base).toFixed(2);
    console.log(`${label.padEnd(44)} ${ms(median(xs)).padStart(10)}  ${ratio}x JSON.parse`);
    if (summary) {
      record({ job: `fold, ~15,000 records: ${summary} vs JSON.parse of the text`, engine: ms(median(xs)),
        peer: `JSON.parse ${ms(base)}`, ratio: median(xs) / base });
    }
  };
  console.log(`${records.length} records, ${values} values, ${text.length} units; ` +
    `${total} disk lineages (${counts.agree} agree); median of ${runs}`);
  row('JSON.parse(records text)', parse);
  row('rulesCall("fold", [parsed records])', foldCall, 'rulesCall "fold"');
  row('foldReadsAsync "ns" (on the worker)', work, 'foldReadsAsync on the worker');
  row('foldReadsAsync on the JavaScript thread', jsThread, 'foldReadsAsync on the JS thread');
  row('foldReadsAsync call to settlement', settle);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
