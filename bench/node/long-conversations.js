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
//   4. Process approval of M = 1000 members (M + 6 requests: each member approved, then the
//      process saved), the whole conversation from an empty trace through "approveProcessNext"
//      against the same traces as JSON text through the trivial rule. Target 1.5x. The same
//      conversation through "reviewNext" (an editor's arriving process): at most 1.1x of it.
//   5. Lineage merge of N = 250, 1000 and 2000 versions (half of them absorbed, interleaved by
//      time) against the ledger host of tests/node/lineage-ledger.js. The whole conversation from
//      an empty trace to "merged", the trace as JSON text, each call timed against the same text
//      through "createLibraryNext" right after it: at most 1.5x at every N; prints the seconds the
//      host waits and the machine's share of them, (real - trivial) / real. Then one
//      "mergeNext" call on the finished trace: at most 1.5x, and (real - trivial) growing at most
//      2.5x from N = 1000 to 2000. Last, the largest N whose finished trace as JSON text the
//      engine still takes (one string of at most 1,048,576 units, at most 200,000 values); above
//      it the host gets the skip, printed, and uses its own code.
// Usage: node bench/node/long-conversations.js   (MORVID_ENGINE_NODE picks the add-on to load)
const engine = require('../..');
const summary = require('./summary');
const { chainBefore, interleavedLineages, Ledger, play } = require('../../tests/node/lineage-ledger');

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

// The finished trace of a merge of two interleaved lineages against the ledger host, written
// down directly; checked against a played conversation before use.
function finishedMergeTrace(n) {
  const ledger = new Ledger(interleavedLineages(n / 2, n / 2));
  const trace = [{ k: 'read-keeper', o: ledger.read('K') }, { k: 'read-other', o: ledger.read('O') },
    { k: 'root-real', o: 'ok' }];
  const chain = [...ledger.nodes.values()].sort(chainBefore);
  const last = chain.length - 1;
  chain.forEach((node, i) => {
    if (i === last || (node.lineage_id === 'K' && ledger.tips.get('K') !== node.id)) return;
    trace.push({ k: 'arch-dir', a: node.id, o: 'ok' }, { k: 'arch-link', o: false }, { k: 'arch-slot', o: 'none' },
      { k: 'arch-copy', o: 'ok' }, { k: 'arch-sizes', o: true }, { k: 'arch-publish', o: 'ok' });
  });
  chain.forEach((node, i) => {
    const a = { id: node.id, lineage_id: 'K', parent: i === 0 ? null : chain[i - 1].id, seq: i + 1,
      prior: node.lineage_id, pre_parent: node.parent_version_id, clear: i !== last };
    // The absorbed tip alone is renumbered: it continues after the keeper's major 1.
    if (i === last) a.version = '2.0';
    trace.push({ k: 'stamp', a, o: 'ok' });
  });
  trace.push({ k: 'history', o: 'ok' }, { k: 'stamp-tip', a: { layers: 1, record: false }, o: 'ok' },
    { k: 'unlink-visible', a: 'keeper', o: 'ok' }, { k: 'drop-archive', o: 'ok' });
  return { input: ledger.mergeInput('K', 'O'), trace };
}

// The whole conversation, each call timed (CPU) against the trivial rule on the same text.
function wholeMerge(n) {
  const ledger = new Ledger(interleavedLineages(n / 2, n / 2));
  const input = ledger.mergeInput('K', 'O');
  const answer = ledger.host('K', 'O');
  let body = '';
  let calls = 0;
  let real = 0;
  let trivial = 0;
  for (;;) {
    const text = `[${body}]`;
    let t0 = process.cpuUsage();
    const out = engine.rulesCall('mergeNext', [input, text]);
    let used = process.cpuUsage(t0);
    real += used.user + used.system;
    t0 = process.cpuUsage();
    engine.rulesCall('createLibraryNext', [null, text]);
    used = process.cpuUsage(t0);
    trivial += used.user + used.system;
    calls += 1;
    if (!out.ok) throw new Error(JSON.stringify(out));
    if (out.value.done) {
      if (out.value.done.end !== 'merged' || out.value.done.count !== n) throw new Error(JSON.stringify(out.value.done));
      return { calls, real: real / 1e6, trivial: trivial / 1e6 };
    }
    const { k, a } = out.value.next;
    const o = answer(k, a);
    body += (body ? ',' : '') + JSON.stringify(a === undefined ? { k, o } : { k, a, o });
  }
}

{
  // The written-down trace is the played one.
  const small = finishedMergeTrace(250);
  const ledger = new Ledger(interleavedLineages(125, 125));
  const played = play(engine, 'merge', ledger.mergeInput('K', 'O'), ledger.host('K', 'O'), { form: 'json' });
  if (JSON.stringify(played.trace) !== JSON.stringify(small.trace)) throw new Error('merge trace model is off');
}

console.log('lineage merge, half the versions absorbed, whole conversation from an empty trace as JSON text:');
for (const n of [250, 1000, 2000]) {
  const w = wholeMerge(n);
  const ratio = w.real / w.trivial;
  console.log(`  N=${n}: ${w.calls} calls, the host waits ${w.real.toFixed(3)} s in all,` +
    ` createLibraryNext ${w.trivial.toFixed(3)} s, ratio ${ratio.toFixed(2)}x (${target(ratio <= 1.5, 'target <= 1.5x')});` +
    ` machine share ${((100 * (w.real - w.trivial)) / w.real).toFixed(0)}%`);
  summary.record({ job: `whole lineage merge conversation as JSON text, N=${n}`, engine: `${w.real.toFixed(3)} s`,
    peer: `createLibraryNext ${w.trivial.toFixed(3)} s`, ratio, ...summary.atMost(ratio, 1.5) });
}

console.log('lineage merge, one mergeNext call on the finished trace as JSON text:');
const mergeExtra = {};
for (const n of [250, 1000, 2000]) {
  const { input, trace } = finishedMergeTrace(n);
  const text = JSON.stringify(trace);
  const check = engine.rulesCall('mergeNext', [input, text]);
  if (!check.ok || !check.value.done || check.value.done.end !== 'merged') throw new Error(`merge did not finish at N=${n}`);
  const reps = Math.max(2, Math.round(8000 / n));
  const real = bestMs(() => engine.rulesCall('mergeNext', [input, text]), reps);
  const trivial = bestMs(() => engine.rulesCall('createLibraryNext', [null, text]), reps);
  mergeExtra[n] = real - trivial;
  console.log(`  N=${n}: ${trace.length} requests, ${(text.length / 1024).toFixed(0)} KiB; mergeNext ${fmt(real)},` +
    ` createLibraryNext ${fmt(trivial)}, ratio ${(real / trivial).toFixed(2)}x (${target(real / trivial <= 1.5, 'target <= 1.5x')})`);
  summary.record({ job: `lineage merge, one call on the finished trace, N=${n}`, engine: fmt(real),
    peer: `createLibraryNext ${fmt(trivial)}`, ratio: real / trivial, ...summary.atMost(real / trivial, 1.5) });
}
{
  const growth = mergeExtra[2000] / mergeExtra[1000];
  console.log(`  (real - trivial) from N=1000 to 2000: ${fmt(mergeExtra[1000])} -> ${fmt(mergeExtra[2000])},` +
    ` ${growth.toFixed(2)}x (${target(growth <= 2.5, 'target <= 2.5x')})`);
  summary.record({ job: 'lineage merge, (real - trivial) growth N=1000 -> 2000', engine: fmt(mergeExtra[2000]),
    peer: `N=1000 ${fmt(mergeExtra[1000])}`, ratio: growth, ...summary.atMost(growth, 2.5) });
}

{
  // Largest even N whose finished trace (as JSON text) the engine still reads.
  const fits = (n) => {
    const { input, trace } = finishedMergeTrace(n);
    const out = engine.rulesCall('mergeNext', [input, JSON.stringify(trace)]);
    if (out.ok && out.value.done && out.value.done.end === 'merged') return true;
    if (!out.ok && out.skip) return out.skip;
    throw new Error(`unexpected outcome at N=${n}: ${JSON.stringify(out).slice(0, 200)}`);
  };
  let lo = 2000;
  let hi = 2000;
  while (fits(hi) === true) { lo = hi; hi *= 2; }
  while (hi - lo > 2) {
    const mid = lo + Math.floor((hi - lo) / 4) * 2;
    if (fits(mid) === true) lo = mid; else hi = mid;
  }
  console.log(`lineage merge: the largest N whose finished trace fits is ${lo} (${finishedMergeTrace(lo).trace.length}` +
    ` requests); at N=${hi} the host gets the skip "${fits(hi)}"`);
}

// The host's answers for a process approval whose members all land.
const processInput = { id: 'p1', now: 1700000000000, land: true };
const processAnswers = {
  'process-find': { id: 'p1' }, 'claim-create': 'ok', 'member-approve': { ok: true },
  'process-folder': 'ok', 'save-process': 'ok', 'remove-held-process': 'ok', 'record-done': 'ok',
  'clear-markers': 'ok', release: 'ok',
};

function processConversation(members) {
  const list = [];
  for (let i = 0; i < members; i++) list.push(`m${i}`);
  const traces = [];
  const trace = [];
  for (;;) {
    traces.push(JSON.stringify(trace));
    const out = engine.rulesCall('approveProcessNext', [processInput, traces[traces.length - 1]]);
    if (!out.ok) throw new Error(JSON.stringify(out));
    if (out.value.done) {
      if (out.value.done.end !== 'saved' || out.value.done.admitted !== members) throw new Error(`process ended ${JSON.stringify(out.value.done)}`);
      return { traces, trace };
    }
    const { k, a } = out.value.next;
    const o = k === 'process-members' ? list : processAnswers[k];
    if (o === undefined) throw new Error(`unexpected request ${k}`);
    trace.push(a === undefined ? { k, o } : { k, a, o });
  }
}

{
  const members = 1000;
  const { traces, trace } = processConversation(members);
  console.log(`whole process approval of ${members} members, ${trace.length} requests, ${traces.length} calls:`);
  const real = bestMs(() => { for (const t of traces) engine.rulesCall('approveProcessNext', [processInput, t]); }, 1, 3);
  const trivial = bestMs(() => { for (const t of traces) engine.rulesCall('createLibraryNext', [null, t]); }, 1, 3);
  console.log(`  as JSON text: approveProcessNext ${(real / 1000).toFixed(3)} s the host waits in all,` +
    ` createLibraryNext ${(trivial / 1000).toFixed(3)} s, ratio ${(real / trivial).toFixed(2)}x` +
    ` (${target(real / trivial <= 1.5, 'target <= 1.5x')})`);
  summary.record({ job: 'whole 1,000-member process approval as JSON text', engine: `${(real / 1000).toFixed(3)} s`,
    peer: `createLibraryNext ${(trivial / 1000).toFixed(3)} s`, ratio: real / trivial, ...summary.atMost(real / trivial, 1.5) });
  // The same conversation routed: an editor's arriving process lands, and the router builds
  // exactly processInput for the process machine.
  const request = {
    policy: 'current', item: 'process', input: processInput,
    caps: { governed: true, position: 'editor', reason: 'library-role',
      can: { read: true, createSop: true, newVersion: true, replaceTip: true, publish: true, delete: true, manageLibrary: false } },
  };
  const last = traces[traces.length - 1];
  const direct = JSON.stringify(engine.rulesCall('approveProcessNext', [processInput, last]));
  const viaRouter = JSON.stringify(engine.rulesCall('reviewNext', [request, last]));
  if (direct !== viaRouter) throw new Error(`reviewNext answered ${viaRouter}, approveProcessNext ${direct}`);
  const routed = bestMs(() => { for (const t of traces) engine.rulesCall('reviewNext', [request, t]); }, 1, 3);
  console.log(`  through reviewNext ${(routed / 1000).toFixed(3)} s, ratio to approveProcessNext ${(routed / real).toFixed(2)}x` +
    ` (${target(routed / real <= 1.1, 'target <= 1.1x')})`);
  summary.record({ job: 'the same process approval through reviewNext', engine: `${(routed / 1000).toFixed(3)} s`,
    peer: `approveProcessNext ${(real / 1000).toFixed(3)} s`, ratio: routed / real, ...summary.atMost(routed / real, 1.1) });
}
