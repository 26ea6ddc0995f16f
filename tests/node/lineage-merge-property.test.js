'use strict';
// Merge and unmerge through rulesCall against a ledger host: merging two lineages gives one chain
// in chain order, unmerging its layer gives both lineages back, and "Replay" agrees with "Next"
// on every finished conversation as the host stores it.
const test = require('node:test');
const assert = require('node:assert/strict');
const fc = require('fast-check');
const { engine } = require('./support');
const { chainBefore, chained, Ledger, play } = require('./lineage-ledger');

const json = (v) => JSON.parse(JSON.stringify(v));

function assertReplayAgrees(machine, input, played) {
  const out = engine.rulesCall(`${machine}Replay`, [input, json(played.trace)]);
  assert.equal(out.ok, true, JSON.stringify(out));
  assert.deepStrictEqual(out.value, { steps: json(played.requests), end: json(played.end) });
}

// Ids such as "a9" and "a10" across both lineages, "created_at" values that collide, and a split
// into a keeper and an absorbed lineage of 1 to 30 versions each.
const lineagesArb = fc
  .uniqueArray(fc.integer({ min: 1, max: 150 }), { minLength: 2, maxLength: 60 })
  .chain((nums) => fc.record({
    nums: fc.constant(nums),
    days: fc.array(fc.integer({ min: 1, max: 4 }), { minLength: nums.length, maxLength: nums.length }),
    cut: fc.integer({ min: Math.max(1, nums.length - 30), max: Math.min(30, nums.length - 1) }),
  }))
  .map(({ nums, days, cut }) => {
    const raw = nums.map((n, i) => ({ id: `a${n}`, created_at: `2024-03-0${days[i]}` }));
    return [...chained('K', raw.slice(0, cut)), ...chained('O', raw.slice(cut))];
  });

test('merge then unmerge restores both lineages', () => {
  fc.assert(fc.property(lineagesArb, (original) => {
    const ledger = new Ledger(original);
    const mergeInput = ledger.mergeInput('K', 'O');
    const merged = play(engine, 'merge', mergeInput, ledger.host('K', 'O'));
    assert.equal(merged.end.end, 'merged', JSON.stringify(merged.end));
    assert.equal(merged.end.count, original.length);
    assertReplayAgrees('merge', mergeInput, merged);

    // One chain under the keeper, in chain order.
    const chain = [...ledger.nodes.values()].sort(chainBefore);
    chain.forEach((n, i) => {
      assert.equal(n.lineage_id, 'K');
      assert.equal(n.parent_version_id, i === 0 ? null : chain[i - 1].id);
      assert.equal(n.version_seq, i + 1);
    });
    assert.equal(ledger.tips.get('K'), chain[chain.length - 1].id);

    const unmergeInput = ledger.unmergeInput('K');
    const unmerged = play(engine, 'unmerge', unmergeInput, ledger.host('K', 'O'));
    assert.deepStrictEqual(unmerged.end, {
      end: 'unmerged', popped: 'O', poppedTip: original.filter((n) => n.lineage_id === 'O').pop().id, remaining: 0,
    });
    assertReplayAgrees('unmerge', unmergeInput, unmerged);
    for (const n of original) {
      const now = ledger.nodes.get(n.id);
      assert.deepStrictEqual(
        [now.lineage_id, now.parent_version_id, now.version_seq],
        [n.lineage_id, n.parent_version_id, n.version_seq], n.id);
    }
  }), { numRuns: 60 });
});
