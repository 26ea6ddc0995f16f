'use strict';
// Step-machine conversations through rulesCall, as the host drives them: start with an empty
// trace, call "...Next", perform the request, append { k, a, o }, call again. Every call hands
// the whole trace to the engine, so a conversation costs the square of its length.
//   1. Library creation end to end (its full nine-request path): time per conversation, and the
//      share of it spent converting the arguments through the bridge.
//   2. A 200-request trace growing one entry per call: the bridge's conversion over the whole
//      conversation (the engine's replay of the same conversation is BM_Conversation200 in
//      rules/bench/machine_bench.cpp).
// The conversion share is measured by sending the same arguments to a rule name that does not
// exist: the bridge converts them all, then the dispatcher answers "unknown-rule".
// Usage: node bench/node/machine-bench.js   (MORVID_ENGINE_NODE picks the add-on to load)
const engine = require('../..');
const { record } = require('./summary');

function expectOk(out) {
  if (!out || out.ok !== true) throw new Error(`engine refused: ${JSON.stringify(out)}`);
  return out.value;
}

// Best (lowest) time in milliseconds of fn over `rounds` rounds of `reps` runs each. The time is
// the process's CPU time, so that other work on a busy machine does not count.
function bestMs(fn, reps, rounds = 5) {
  for (let i = 0; i < reps; i++) fn();
  let best = Infinity;
  for (let r = 0; r < rounds; r++) {
    const t0 = process.cpuUsage();
    for (let i = 0; i < reps; i++) fn();
    const used = process.cpuUsage(t0);
    best = Math.min(best, (used.user + used.system) / 1e3 / reps);
  }
  return best;
}

// 1. Library creation, the path with the most requests (link unsupported, rename fallback).
const ours = '01234567-89ab-4def-8123-456789abcdef';
function libraryHost() {
  let reads = 0;
  const answers = {
    read: () => (reads++ === 0 ? { state: 'absent' }
      : { state: 'ready', id: ours, createdAt: '2023-11-14T22:13:20.000Z' }),
    'mkdir-parent': () => 'ok',
    random: () => '0123456789abcdef0123456789abcdef',
    now: () => 1700000000000,
    'write-tmp': () => 'ok',
    link: () => 'unsupported',
    rename: () => 'ok',
    'remove-tmp': () => 'ok',
  };
  return (k) => answers[k]();
}

function converse(machine, input, host) {
  const trace = [];
  for (;;) {
    const out = expectOk(engine.rulesCall(`${machine}Next`, [input, trace]));
    if (out.done) return { end: out.done, trace };
    if (!out.next) throw new Error(`conversation stopped: ${JSON.stringify(out)}`);
    const { k, a } = out.next;
    const entry = a === undefined ? { k } : { k, a };
    entry.o = host(k, a);
    trace.push(entry);
  }
}

const played = converse('createLibrary', null, libraryHost());
if (played.end.end !== 'created' || played.trace.length !== 9) {
  throw new Error(`unexpected conversation: ${JSON.stringify(played)}`);
}
const prefixes = (trace) => Array.from({ length: trace.length + 1 }, (_, i) => trace.slice(0, i));
const libraryTraces = prefixes(played.trace);
const whole = bestMs(() => converse('createLibrary', null, libraryHost()), 2000);
const convertOnly = bestMs(() => {
  for (const t of libraryTraces) engine.rulesCall('noSuchRule', [null, t]);
}, 2000);
console.log(`library creation, ${libraryTraces.length} calls to "createLibraryNext":` +
  ` ${(whole * 1000).toFixed(1)} us per conversation,` +
  ` converting the arguments ${(convertOnly * 1000).toFixed(1)} us` +
  ` (${((100 * convertOnly) / whole).toFixed(0)}%)`);

// 2. A 200-request conversation's traces, as a machine that writes 200 frames would receive them.
const writes = Array.from({ length: 200 }, (_, i) => ({
  k: 'write',
  a: { path: `frames/${i}.png`, index: i, overwrite: false },
  o: i % 2 === 0 ? 'ok' : { status: 'ok', id: `doc-${i}`, updated_at: '2024-01-01T00:00:00.000Z' },
}));
const writeTraces = prefixes(writes);
const convert200 = bestMs(() => {
  for (const t of writeTraces) engine.rulesCall('noSuchRule', [null, t]);
}, 5);
const last = bestMs(() => engine.rulesCall('noSuchRule', [null, writes]), 500);
const first = bestMs(() => engine.rulesCall('noSuchRule', [null, []]), 5000);
console.log(`200-request conversation, ${writeTraces.length} calls: converting the growing trace` +
  ` ${convert200.toFixed(2)} ms in all; one call ${(first * 1000).toFixed(1)} us with an empty` +
  ` trace, ${(last * 1000).toFixed(1)} us with all 200 entries`);

// 3. The same traces handed over as JSON text (the trace argument is JSON-capable): the bridge
// converts one string and the engine parses it. "createLibraryNext" reads the whole trace, then
// stops at its first entry, so the figure is conversion plus parsing.
const writeTexts = writeTraces.map((t) => JSON.stringify(t));
const text200 = bestMs(() => {
  for (const t of writeTexts) engine.rulesCall('createLibraryNext', [null, t]);
}, 5);
const lastText = bestMs(() => engine.rulesCall('createLibraryNext', [null, writeTexts[200]]), 500);
console.log(`the same traces as JSON text: ${text200.toFixed(2)} ms in all;` +
  ` ${(lastText * 1000).toFixed(1)} us for the call with all 200 entries` +
  ` (${(convert200 / text200).toFixed(1)}x faster than converting arrays)`);
record({ job: 'step-machine call, 200-entry trace as arrays vs as JSON text', engine: `${(last * 1000).toFixed(1)} us`,
  peer: `JSON text ${(lastText * 1000).toFixed(1)} us`, ratio: last / lastText });
record({ job: '200-request conversation converted, arrays vs JSON text', engine: `${convert200.toFixed(1)} ms`,
  peer: `JSON text ${text200.toFixed(1)} ms`, ratio: convert200 / text200 });
