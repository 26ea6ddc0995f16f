'use strict';
// Long step-machine conversations through rulesCall, against a trivial peer measured in the
// same run on the same arguments:
//   1. Reconcile plan over N siblings, each with an identical archived copy (2N + 1 requests),
//      whose "read" answer chains N nodes parent to parent (an ancestry walk N steps long). One
//      "reconcilePlanNext" call on the finished trace as JSON text, against the same text through
//      "createLibraryNext", which parses it and stops at its first answer. Targets: at most 1.5x
//      the trivial call at every N, and the difference growing at most 4.5x from N = 1000 to
//      4000 (the replay is linear in the engine).
//   2. The whole N = 500 conversation from an empty trace (every call replays the trace so far),
//      as JSON text and as Arrays, against the same traces through the trivial rule
//      ("createLibraryNext" for text, "noSuchRule" for Arrays, which converts them and answers
//      "unknown-rule"). Target 1.5x. Also prints the total seconds the host waits for the engine.
//   3. Approval naming with P placing passes in which every name is taken (the stem and _01 to
//      _99 exist, then "mint"; "link" answers "EEXIST" until pass P links; 106 requests a pass),
//      P = 5, 10, 20. One "approveNext" call on the finished trace as JSON text against the same
//      text through "createLibraryNext": at most 1.5x, and (real - trivial) growing at most 4.5x
//      from P = 5 to 20. Then the whole P = 20 conversation from an empty trace against the same
//      traces through the trivial rule: at most 1.5x, with the total seconds the host waits.
// Usage: node bench/node/long-conversations.js   (MORVID_ENGINE_NODE picks the add-on to load)
const engine = require('../..');
const summary = require('./summary');

// Best (lowest) CPU time in milliseconds of fn over `rounds` rounds of `reps` runs each.
function bestMs(fn, reps, rounds = 5) {
  fn();
  let best = Infinity;
  for (let r = 0; r < rounds; r++) {
    const t0 = process.cpuUsage();
    for (let i = 0; i < reps; i++) fn();
    const used = process.cpuUsage(t0);
    best = Math.min(best, (used.user + used.system) / 1e3 / reps);
  }
  return best;
}

function lineage(n) {
  const nodes = [];
  for (let i = 0; i < n; i++) nodes.push({ id: `n${i}`, parent: i === 0 ? null : `n${i - 1}` });
  return { lineageId: 'L1', current: { id: 'cur', parent: `n${n - 1}` }, nodes };
}

// The host's answers for the plan conversation over N siblings.
function answer(record, k, a) {
  if (k === 'read') return record;
  if (k === 'sibling') return { id: `n${a}`, archived: { id: `n${a}` } };
  if (k === 'digests') return 'same';
  throw new Error(`unexpected request ${k}`);
}

// Plays the plan from an empty trace; returns every trace the host handed over, in order.
function conversation(n) {
  const record = lineage(n);
  const input = { siblings: n };
  const traces = [];
  const trace = [];
  for (;;) {
    traces.push(trace.slice());
    const out = engine.rulesCall('reconcilePlanNext', [input, JSON.stringify(trace)]);
    if (!out.ok) throw new Error(JSON.stringify(out));
    if (out.value.done) {
      if (out.value.done.actions.length !== n) throw new Error('unexpected plan');
      return { input, traces, trace };
    }
    const { k, a } = out.value.next;
    trace.push(a === undefined ? { k, o: answer(record, k) } : { k, a, o: answer(record, k, a) });
  }
}

const fmt = (ms) => `${ms.toFixed(3)} ms`;

function target(ok, text) {

  return ok ? `${text} ok` : `${text} MISSED`;
}

console.log('reconcile plan, one call on the finished trace as JSON text:');
const extra = {};
const played = {};
for (const n of [500, 1000, 2000, 4000]) {
  const record = lineage(n);
  const trace = [{ k: 'read', o: record }];
  for (let i = 0; i < n; i++) {
    trace.push({ k: 'sibling', a: i, o: answer(record, 'sibling', i) });
    trace.push({ k: 'digests', a: `n${i}`, o: 'same' });
  }
  const text = JSON.stringify(trace);
  const input = { siblings: n };
  const check = engine.rulesCall('reconcilePlanNext', [input, text]);
  if (!check.ok || !check.value.done) throw new Error(`plan did not finish: ${JSON.stringify(check).slice(0, 200)}`);
  const reps = Math.max(2, Math.round(40000 / n));
  const real = bestMs(() => engine.rulesCall('reconcilePlanNext', [input, text]), reps);
  const trivial = bestMs(() => engine.rulesCall('createLibraryNext', [null, text]), reps);
  extra[n] = real - trivial;
  played[n] = { real, trivial };
  console.log(`  N=${n}: ${2 * n + 1} requests, ${(text.length / 1024).toFixed(0)} KiB;` +
    ` reconcilePlanNext ${fmt(real)}, createLibraryNext ${fmt(trivial)},` +
    ` ratio ${(real / trivial).toFixed(2)}x (${target(real / trivial <= 1.5, 'target <= 1.5x')})`);
  summary.record({ job: `reconcile plan, one call on the finished trace, N=${n}`, engine: fmt(real),
    peer: `createLibraryNext ${fmt(trivial)}`, ratio: real / trivial, ...summary.atMost(real / trivial, 1.5) });
}
const growth = extra[4000] / extra[1000];
console.log(`  (real - trivial) from N=1000 to 4000: ${fmt(extra[1000])} -> ${fmt(extra[4000])},` +
  ` ${growth.toFixed(2)}x (${target(growth <= 4.5, 'target <= 4.5x')})`);
summary.record({ job: 'reconcile plan, (real - trivial) growth N=1000 -> 4000', engine: fmt(extra[4000]),
  peer: `N=1000 ${fmt(extra[1000])}`, ratio: growth, ...summary.atMost(growth, 4.5) });

const whole = conversation(500);
const texts = whole.traces.map((t) => JSON.stringify(t));
const arrays = whole.traces;
console.log(`whole N=500 plan conversation, ${texts.length} calls:`);
for (const [form, list, peer] of [['JSON text', texts, 'createLibraryNext'], ['Arrays', arrays, 'noSuchRule']]) {
  const real = bestMs(() => { for (const t of list) engine.rulesCall('reconcilePlanNext', [whole.input, t]); }, 1, 3);
  const trivial = bestMs(() => { for (const t of list) engine.rulesCall(peer, [null, t]); }, 1, 3);
  console.log(`  as ${form}: ${(real / 1000).toFixed(3)} s the host waits in all,` +
    ` ${peer} ${(trivial / 1000).toFixed(3)} s, ratio ${(real / trivial).toFixed(2)}x` +
    ` (${target(real / trivial <= 1.5, 'target <= 1.5x')})`);
  summary.record({ job: `whole N=500 plan conversation as ${form}`, engine: `${(real / 1000).toFixed(3)} s`,
    peer: `${peer} ${(trivial / 1000).toFixed(3)} s`, ratio: real / trivial, ...summary.atMost(real / trivial, 1.5) });
}

// The host's answers for an approval whose first P - 1 placing passes find every name taken.
function approvalHost(passes) {
  let linkAsked = 0;
  let minted = 0;
  const fixed = {
    find: 'found', 'claim-create': 'ok', 'dest-find': 'found', folder: 'ok', dest: 'ok',
    'held-find': 'found', confine: 'ok', 'is-link': false, copy: 'ok', verify: true,
    'drop-temp': 'ok', 'unlink-src': 'ok', 'record-done': 'ok', 'clear-markers': 'ok',
    'local-tidy': 'ok', release: 'ok', exists: true,
  };
  return (k) => {
    if (k === 'held-read') return { stem: 'w1', id: 'w1', title: 'My SOP', version_pending: true };
    if (k === 'mint') { minted += 1; return `t${minted}`; }
    if (k === 'link') { linkAsked += 1; return linkAsked < passes ? 'EEXIST' : 'ok'; }
    if (k in fixed) return fixed[k];
    throw new Error(`unexpected request ${k}`);
  };
}

const approvalInput = { id: 'w1', now: 1700000000000, land: true };

// Plays the approval from an empty trace; returns every trace handed over and the final one.
function approvalConversation(passes) {
  const host = approvalHost(passes);
  const traces = [];
  const trace = [];
  for (;;) {
    traces.push(trace.slice());
    const out = engine.rulesCall('approveNext', [approvalInput, JSON.stringify(trace)]);
    if (!out.ok) throw new Error(JSON.stringify(out));
    if (out.value.done) {
      if (out.value.done.end !== 'landed') throw new Error(`approval ended ${JSON.stringify(out.value.done)}`);
      return { traces, trace };
    }
    const { k, a } = out.value.next;
    trace.push(a === undefined ? { k, o: host(k) } : { k, a, o: host(k) });
  }
}

console.log('approval naming, one call on the finished trace as JSON text:');
const approvalExtra = {};
let approvalWhole;
for (const passes of [5, 10, 20]) {
  const conv = approvalConversation(passes);
  if (passes === 20) approvalWhole = conv;
  const text = JSON.stringify(conv.trace);
  const reps = Math.max(2, Math.round(400 / passes));
  const real = bestMs(() => engine.rulesCall('approveNext', [approvalInput, text]), reps);
  const trivial = bestMs(() => engine.rulesCall('createLibraryNext', [null, text]), reps);
  approvalExtra[passes] = real - trivial;
  console.log(`  P=${passes}: ${conv.trace.length} requests, ${(text.length / 1024).toFixed(0)} KiB;` +
    ` approveNext ${fmt(real)}, createLibraryNext ${fmt(trivial)},` +
    ` ratio ${(real / trivial).toFixed(2)}x (${target(real / trivial <= 1.5, 'target <= 1.5x')})`);
  summary.record({ job: `approval naming, one call on the finished trace, P=${passes}`, engine: fmt(real),
    peer: `createLibraryNext ${fmt(trivial)}`, ratio: real / trivial, ...summary.atMost(real / trivial, 1.5) });
}
const approvalGrowth = approvalExtra[20] / approvalExtra[5];
console.log(`  (real - trivial) from P=5 to 20: ${fmt(approvalExtra[5])} -> ${fmt(approvalExtra[20])},` +
  ` ${approvalGrowth.toFixed(2)}x (${target(approvalGrowth <= 4.5, 'target <= 4.5x')})`);
summary.record({ job: 'approval naming, (real - trivial) growth P=5 -> 20', engine: fmt(approvalExtra[20]),
  peer: `P=5 ${fmt(approvalExtra[5])}`, ratio: approvalGrowth, ...summary.atMost(approvalGrowth, 4.5) });

{
  const list = approvalWhole.traces.map((t) => JSON.stringify(t));
  console.log(`whole P=20 approval conversation, ${list.length} calls:`);
  const real = bestMs(() => { for (const t of list) engine.rulesCall('approveNext', [approvalInput, t]); }, 1, 3);
  const trivial = bestMs(() => { for (const t of list) engine.rulesCall('createLibraryNext', [null, t]); }, 1, 3);
  console.log(`  as JSON text: ${(real / 1000).toFixed(3)} s the host waits in all,` +
    ` createLibraryNext ${(trivial / 1000).toFixed(3)} s, ratio ${(real / trivial).toFixed(2)}x` +
    ` (${target(real / trivial <= 1.5, 'target <= 1.5x')})`);
  summary.record({ job: 'whole P=20 approval conversation as JSON text', engine: `${(real / 1000).toFixed(3)} s`,
    peer: `createLibraryNext ${(trivial / 1000).toFixed(3)} s`, ratio: real / trivial,
    ...summary.atMost(real / trivial, 1.5) });
}
