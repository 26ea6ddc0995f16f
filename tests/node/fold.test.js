'use strict';
// The library fold through the add-on: the view does not depend on the order in which records
// arrive or on repeated copies of them, and scalars become texts as the host's String() makes
// them.
const test = require('node:test');
const assert = require('node:assert/strict');
const fc = require('fast-check');
const { engine, assertOutcome } = require('./support');

const SEED = 20261213;

function fold(records) {
  const out = engine.rulesCall('fold', [records]);
  assertOutcome(out);
  assert.equal(out.ok, true, JSON.stringify(out));
  return out.value;
}

// Hashes that are awkward to order: a unit above the surrogates, a pair, lone halves.
const hashUnit = fc.constantFrom('a', 'b', 'z', '\uffff', '\ud83d\ude00', '\ud800', '\udfff',
  '\u00e9', '0', ' ');
const hash = fc.array(hashUnit, { minLength: 1, maxLength: 4 }).map((u) => u.join(''));
const id = fc.constantFrom('a', 'b', 'c', 'd', 'e', '\ud800', '');
const lineage = fc.constantFrom('L', 'M', 'N', '');
const lc = fc.oneof(fc.integer({ min: 0, max: 4 }), fc.constant(-0));
const parent = fc.oneof(id, fc.constant(null), fc.constant(undefined), fc.constant(7));
const edge = fc.oneof(
  fc.record({ version_id: id, parent_version_id: parent, seq: fc.constantFrom(1, 2, 0, 2.5) }),
  fc.constant(5));
const edges = fc.option(fc.array(edge, { maxLength: 3 }), { nil: undefined });

// A record without its hash and lc; undefined members are left out when sent.
const body = fc.oneof(
  { weight: 6, arbitrary: fc.record({
    type: fc.constant('version'),
    device_id: fc.constantFrom('d1', 'd2', undefined),
    subject: fc.record({ lineage_id: lineage, version_id: id, parent_version_id: parent,
      content_sha256: fc.constantFrom('c1', undefined, 3), seq: fc.constantFrom(1, 2, 3, undefined) }),
  }) },
  { weight: 1, arbitrary: fc.record({ type: fc.constant('tombstone'),
    subject: fc.record({ target_kind: fc.constantFrom('version', 'lineage', 'x'),
      target_id: fc.oneof(id, lineage) }) }) },
  { weight: 1, arbitrary: fc.record({ type: fc.constant('merge'),
    subject: fc.record({ keeper_lineage: lineage, consumed_lineage: lineage, edges }) }) },
  { weight: 1, arbitrary: fc.record({ type: fc.constant('unmerge'),
    subject: fc.record({ merge_record: hash, edges }) }) },
  { weight: 1, arbitrary: fc.record({ type: fc.constant('split'),
    subject: fc.record({ new_lineage_id: lineage, source_lineage: lineage, version_id: id, edges }) }) },
  { weight: 1, arbitrary: fc.record({ type: fc.constant('placement'),
    subject: fc.record({ lineage_id: lineage, folder: fc.constantFrom('F', null, 2), stem: id }) }) },
  { weight: 1, arbitrary: fc.record({ type: fc.constant('device.hello'),
    subject: fc.record({ device_id: fc.constantFrom('d1', 'd2', 3), app_version: fc.constantFrom('1', '', 0) }) }) },
  { weight: 1, arbitrary: fc.record({ type: fc.constant('folder.create'),
    subject: fc.record({ folder: fc.constantFrom('F', 'G', '') }) }) },
  { weight: 1, arbitrary: fc.record({ type: fc.constantFrom('other', undefined, 5),
    subject: fc.constantFrom({}, []) }) },
);

// Records with distinct hashes, some damaged, in some order.
const library = fc.uniqueArray(fc.tuple(hash, lc, body), { selector: (r) => r[0], maxLength: 24 })
  .map((rows) => rows.map(([h, l, b]) => ({ hash: h, lc: l, ...strip(b) })));
const damaged = fc.constantFrom(null, 0, 'x', {}, { hash: '' }, { hash: 'bad', lc: 1.5, subject: {} },
  { hash: 'bad2', lc: 1 }, { hash: 'bad', lc: -1, subject: {} });

// Drops undefined members, as sending through JSON would.
function strip(v) {
  if (Array.isArray(v)) return v.map(strip);
  if (v === null || typeof v !== 'object') return v;
  const out = {};
  for (const [k, x] of Object.entries(v)) if (x !== undefined) out[k] = strip(x);
  return out;
}

function valid(r) {
  return r && typeof r.hash === 'string' && r.hash !== '' && r.subject !== null &&
    typeof r.subject === 'object' && Number.isInteger(r.lc) && r.lc >= 0;
}

// The host's processing order: a stable sort by lc, then hash in code-unit order.
function byClock(a, b) {
  return (a.lc - b.lc) || (a.hash < b.hash ? -1 : a.hash > b.hash ? 1 : 0);
}

function withoutDropped(view) {
  return JSON.stringify({ ...view, dropped: undefined });
}
function droppedBag(view) {
  return view.dropped.map((d) => JSON.stringify(d)).sort();
}

test('the view does not depend on arrival order or repeated records', () => {
  const shuffled = fc.tuple(library, fc.array(damaged, { maxLength: 3 }),
    fc.array(fc.nat(), { maxLength: 30 }), fc.array(fc.nat(), { maxLength: 5 }));
  fc.assert(fc.property(shuffled, ([records, bad, order, dups]) => {
    const reference = records.filter(valid).sort(byClock)
      .concat(records.filter((r) => !valid(r)), bad);
    // A permutation of the records plus exact copies of some of them.
    const pool = records.concat(bad);
    const mixed = pool.slice();
    for (let i = mixed.length - 1; i > 0; i--) {
      const j = (order[i % (order.length || 1)] ?? 0) % (i + 1);
      [mixed[i], mixed[j]] = [mixed[j], mixed[i]];
    }
    for (const d of dups) {
      if (records.length) mixed.splice(d % (mixed.length + 1), 0, structuredClone(records[d % records.length]));
    }
    const want = fold(reference);
    const got = fold(mixed);
    assert.equal(withoutDropped(got), withoutDropped(want));
    assert.deepEqual(droppedBag(got), droppedBag(want));
    // The text form gives the same view.
    assert.equal(JSON.stringify(fold(JSON.stringify(mixed))), JSON.stringify(got));
  }), { seed: SEED, numRuns: 300 });
});

test('ties in lc are broken by hash in code-unit order', () => {
  const rec = (h, p) => ({ hash: h, lc: 1, type: 'version',
    subject: { lineage_id: 'L', version_id: 'x', parent_version_id: p } });
  // '\uffff' is one unit above the surrogates; U+1F600 starts with 0xD83D.
  for (const records of [[rec('\uffff', 'p1'), rec('\ud83d\ude00', 'p2')],
    [rec('\ud83d\ude00', 'p2'), rec('\uffff', 'p1')]]) {
    assert.equal(fold(records).lineages[0].versions[0].parent, 'p2');
  }
  const zero = [{ ...rec('b', 'from-b'), lc: -0 }, { ...rec('a', 'from-a'), lc: 0 }];
  assert.equal(fold(zero).lineages[0].versions[0].parent, 'from-a');
});

test('scalars become texts as String() makes them', () => {
  const scalar = fc.oneof(fc.double(), fc.integer(), fc.boolean(), fc.constant(null), fc.string(),
    fc.constantFrom(-0, NaN, Infinity, -Infinity, 1e21, 1e-7, 123e-20, 5e-324, 0.1 + 0.2, 2 ** 53));
  fc.assert(fc.property(scalar, (x) => {
    const view = fold([{ hash: 'h', lc: 0, type: 'device.hello',
      subject: { device_id: x, app_version: x } }]);
    assert.equal(view.devices[0][0], String(x));
    assert.equal(view.devices[0][1].app_version, x ? String(x) : '');
  }), { seed: SEED, numRuns: 500 });
  // Anything that is not a scalar counts as absent.
  for (const x of [undefined, [1], { a: 1 }, []]) {
    const view = fold([{ hash: 'h', lc: 0, type: 'version',
      subject: { lineage_id: 'L', version_id: 'v', parent_version_id: x } }]);
    assert.equal(view.lineages[0].versions[0].parent, 'undefined');
  }
});

test('hostile record lists fold without failing', () => {
  // Strings of 1 Mi units (the bridge's limit for one string) and a long list of edges.
  const huge = (c) => c.repeat(1 << 20);
  const records = [
    { hash: huge('h'), lc: NaN, subject: {} }, { hash: huge('h'), lc: Infinity, subject: {} },
    { hash: huge('g'), lc: 1, type: 'version', subject: { lineage_id: 'L', version_id: huge('v') } },
    { hash: 'e', lc: 2, type: 'merge', subject: { keeper_lineage: 'L', consumed_lineage: 'L',
      edges: Array.from({ length: 50000 }, (_, i) => (i % 3 ? i : { version_id: 'x' })) } },
  ];
  const view = fold(records);
  assert.equal(view.lineages[0].versions[0].id.length, 1 << 20);
  assert.equal(view.lineages[0].versions[0].parent, 'undefined');
  assert.deepEqual(view.dropped.map((d) => d.reason), ['bad-lc', 'bad-lc']);
  const tooMany = JSON.stringify(Array.from({ length: 200001 }, () => 0));
  assert.deepEqual(engine.rulesCall('fold', [tooMany]), { ok: false, skip: 'json-too-large' });
  assert.deepEqual(engine.rulesCall('fold', ['['.repeat(66) + ']'.repeat(66)]),
    { ok: false, skip: 'json-too-deep' });
});
