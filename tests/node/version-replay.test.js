'use strict';
// Replay against Next for the version machines, over random conversations: the host answers
// each request with one of the answers its kind is known to give, or with junk, until the
// machine ends. The trace, stored as JSON text, must replay to the same requests and the same
// end, and every prefix of it must ask the request Next asked at that point.
const test = require('node:test');
const assert = require('node:assert/strict');
const fc = require('fast-check');
const { engine } = require('./support');

function value(name, args) {
  const out = engine.rulesCall(name, args);
  assert.equal(out.ok, true, `${name}: ${JSON.stringify(out)}`);
  return out.value;
}

const tip = { id: 'v3', lineage_id: 'L1', parent_version_id: 'v2', version: '1.2', version_seq: 3 };
const OK = ['ok', 'error'];
const archivePools = {
  'tip-read': [tip, 'error', null],
  'is-link': [true, false],
  'slot-stat': ['file', 'missing'],
  'slot-read': [{ id: 'v3', parent_version_id: 'v2' }, { id: 'x' }, null],
  digests: ['same', 'differ'],
  'kept-mint': ['k1', 'error', 'a/b'],
  'kept-read': ['k1', 'k2'],
  sizes: [true, false, 'true'],
  mint: ['n1', 'error'],
  'prior-history': [[], 'error'],
};

// Each machine: its inputs and, per request kind, the answers the host is known to give.
const MACHINES = {
  archive: { inputs: [{ tip }, { tip: null }], pools: archivePools },
  advance: {
    inputs: [{ tip, now: 't', versionKind: 'incremental' }, { now: 't' },
      { tip: { ...tip, version: { x: 1 } }, versionKind: 'replacement' }],
    pools: archivePools,
  },
  commit: {
    inputs: [
      { versionKind: 'incremental', origin: 'existing', tip, now: '2024-03-01T12:00:00.000Z', author: 'a', offsets: { now: 0, created: 0 } },
      { versionKind: 'replacement', origin: 'scratch', now: '2024-03-01T12:00:00.000Z', changeText: ' x ', offsets: { now: 60, created: 0 } },
      { versionKind: 'incremental', origin: 'existing', tip, now: 'soon', offsets: {} },
    ],
    pools: archivePools,
  },
  deleteTip: {
    inputs: [{ tip, bin: true }, { tip, bin: false }],
    pools: {
      'prior-read': [{ id: 'v2', version: '1.1' }, 'error', null],
      children: [['c1', 'c2'], ['v2', 'c1'], 'error', {}],
      sizes: [true, false],
    },
  },
  editSave: {
    inputs: [{ binding: { state: 'draft', path: '/a' }, finalize: true, mayForkVisible: true },
      { binding: { state: 'established' } }, { viewOnly: 1 }],
    pools: {
      open: [{ path: '/a' }, 'error', null, []],
      'is-proposal': [true, false, 'error'],
      'is-held': [true, false, 'error'],
      merge: [true, false, 'error'],
      'still-draft': [true, false, 'error'],
      precheck: [{ verdict: 'unchanged' }, { verdict: 'diverged', reason: 'r' },
        { verdict: 'unknown', materialized: false }, 'error'],
      fork: [true, false, 'error'],
      'fold-read': [{ version_pending: true }, 'error', {}],
    },
  },
  restore: {
    inputs: [{ tip: { id: 'v5', lineage_id: 'L1' }, versionId: 'v2', kind: 'incremental' },
      { tip: { id: 'v5', lineage_id: 'L1' }, versionId: 'v2', label: ' 3.0 ' }],
    pools: {
      'prior-read': [{ id: 'v2', lineage_id: 'L1', parent_version_id: 'v1', version: '1.1' },
        { id: 'v2', lineage_id: 'L1' }, null],
      writable: ['ok', 'busy', 'gone', 'read-only', 'locked'],
      advance: [{ id: 'v6', advanced: true }, { id: 'v6' }, 'error', null],
      'advanced-read': [{ id: 'v6', parent_version_id: 'v5', version: '1.5' }, { id: 'v6' }, 'error', null],
      baseline: [{ version: '1.5' }, null, { version: [1] }],
      'prior-history': [[], 'error'],
      'undo-read': ['v6', 'v7', 'error'],
      'consume-read': ['ok', 'error', 'busy'],
    },
  },
  deletePrior: {
    inputs: [{ versionId: 'v2', tipId: 'v5', bin: true }, { versionId: 'v2', tipId: 'v5' }],
    pools: {
      lineage: [{ target: { isTip: false }, current: 'v5', children: ['c1', 'c2'] },
        { target: null }, 'error', { target: { isTip: true } }],
    },
  },
  reconcilePlan: {
    inputs: [{ siblings: 5 }, { siblings: 1 }],
    pools: {
      read: [{ lineageId: 'L1', current: { id: 'v3', parent: 'v2' },
        nodes: [{ id: 'v1', parent: null }, { id: 'v2', parent: 'v1' }] }, 'error',
      { lineageId: 'L1', current: { archived: true } }],
      sibling: [{ id: 'v3', current: true, archived: { id: 'v3' } }, { id: 'v1' },
        { id: 'v2', archived: { id: 'v2' } }, { id: 'x', archived: { id: 'y' } }, null],
      digests: ['same', 'differ'],
    },
  },
  reconcileApply: {
    inputs: [{ ok: true, lineageId: 'L1', actions: [{ kind: 'archive', id: 'v1' },
      { kind: 'drop-stale-prearchive', id: 'v3' }, { kind: 'keep', id: 'v3' }, { kind: 'drop-duplicate', id: 'v2' }] }],
    pools: {
      from: [{ confined: true }, { confined: true, inArchive: true }, 'error'],
      'from-read': [{ id: 'v1', lineage_id: 'L1' }, {}],
      archive: ['ok', 'error', 'taken'],
      'archive-check': ['v1', true],
      paths: [{ confined: true, snapInArchive: true, keeperInArchive: true }, { confined: true, same: true }, 'error'],
      reads: [{ live: { id: 'v3', lineage_id: 'L1' }, snap: { id: 'v3' }, victim: { id: 'v2', lineage_id: 'L1' } }, {}],
      digests: ['same', 'differ'],
    },
  },
  deleteArchive: {
    inputs: [{ lineageId: 'L1', bin: true }, { lineageId: 'L1' }],
    pools: { confined: [true, 'yes', false] },
  },
};

const junk = fc.oneof(
  fc.constantFrom(undefined, null, true, false, 0, 1, '', 'OK', ' ok', 'true', [], {}, ['ok'], { ok: true }),
  fc.string({ maxLength: 4 }), fc.integer());
// One draw per request: which known answer, or junk instead.
const draws = fc.array(fc.tuple(fc.nat(), junk), { minLength: 1, maxLength: 30 });

// Plays a conversation from an empty trace; the trace travels as JSON text.
function converse(machine, input, pools, choices) {
  let stored = '[]';
  const asked = [];
  for (let i = 0; i < 200; i++) {
    const out = value(`${machine}Next`, [input, stored]);
    if (!out.next) return { out, asked, stored };
    asked.push(out.next);
    const [n, j] = choices[i % choices.length];
    const pool = pools[out.next.k] || OK;
    const o = n % 5 === 4 ? j : pool[n % pool.length];
    const trace = JSON.parse(stored);
    trace.push({ ...out.next, o });
    stored = JSON.stringify(trace);
  }
  throw new Error(`${machine} did not end`);
}

for (const [machine, { inputs, pools }] of Object.entries(MACHINES)) {
  test(`${machine}: Replay of a random conversation agrees with Next`, () => {
    fc.assert(fc.property(fc.constantFrom(...inputs), draws, (input, choices) => {
      const { out, asked, stored } = converse(machine, input, pools, choices);
      const trace = JSON.parse(stored);
      const replay = value(`${machine}Replay`, [input, trace]);
      const shaped = (v) => JSON.parse(JSON.stringify(v));
      if (out.done) {
        assert.deepEqual(replay, { steps: shaped(asked), end: shaped(out.done) });
      } else {
        assert.deepEqual(out, { error: 'diverged' });
        assert.deepEqual(replay.end, { end: 'diverged' });
        assert.deepEqual(replay.steps.slice(0, asked.length), shaped(asked));
      }
      for (let i = 0; i < trace.length; i++) {
        assert.deepEqual(value(`${machine}Next`, [input, JSON.stringify(trace.slice(0, i))]), { next: asked[i] });
      }
    }), { numRuns: 60 });
  });
}
