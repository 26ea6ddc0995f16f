'use strict';
// The lineage and step-merge rules through rulesCall: every rule answers by name, and the values
// the host reads back keep undefined entries, -0 made +0 and the exact message texts.
const test = require('node:test');
const assert = require('node:assert/strict');
const { engine, assertOutcome } = require('./support');

function call(name, args) {
  const out = engine.rulesCall(name, args);
  assertOutcome(out);
  return out;
}

test('every lineage and merge rule answers', () => {
  const cases = [
    ['edgesOf', [[{ version_id: 'v1', seq: 1 }]], [{ version_id: 'v1', parent_version_id: null, seq: 1 }]],
    ['planMergeRenumber', [[{ ver: '3.4', origin: 'k' }, { ver: '1.2', origin: 'o', id: 'o1' }]],
      [{ version_id: 'o1', from: '1.2', to: '4.0' }]],
    ['normalizeMergeLayers', [{}, [{ id: 'v', prior_lineage_id: 'X' }], 'K'],
      [{ seq: 1, consumed_lineage_id: 'X', consumed_title: '', pre_merge_changelog: null }]],
    ['buildMergedChangelog', [{ tip: { id: 't' }, otherTitle: 'B' }, 0],
      [{ version: '1.0', date: '', change: 'Merged with \u201cB\u201d.', version_id: 't', version_kind: 'merge' }]],
    ['rebuildMergedChangelogFromParts', [{ keeperOrigin: [1, 'x'] }, 0], [1, 'x']],
    ['isImportWarning', ['3 screenshots from the uploaded document could not be matched to a step.'], true],
    ['keptIndexFor', [3.7, [0, 1, 5]], 1],
    ['orderGroupsForSplice', [[{ anchor: 'a' }], []], [{ anchor: 'a', keptIndex: null, mode: 'append' }]],
    ['partitionFragmentByAnchor', [{ fragment: { steps: ['s'] } }],
      [{ anchor: null, steps: ['s'], original_frames: [] }]],
    ['placeIndexInGroup', [['a', 'b'], [], ['b'], null], 1],
    ['resolveAnchorsByKey', [['a', 'b'], { a: 2.5 }], [2, null]],
    ['beforeFramesOf', [{ beforeFrames: ['x', '', 5] }], ['x']],
    ['normalizeFragmentStep', [{ edited_path: 'e' }, 'id'],
      { id: 'id', step_number: 0, instruction: '', notes: '', image_caption: '', has_screenshot: true,
        crop_hint: null, is_section_header: false, annotations: [], edited_path: 'e' }],
  ];
  for (const [name, args, want] of cases) {
    assert.deepStrictEqual(call(name, args), { ok: true, value: want }, name);
  }
});

test('interleaving and unmerging keep absent keys as undefined', () => {
  const merged = call('interleaveLineages', [[{ id: 'b' }, { id: 'a', path: '/a' }], 'K']).value;
  assert.deepStrictEqual(merged.ordered.map((n) => n.id), ['b', 'a']);
  assert.ok(Object.hasOwn(merged.ordered[0], 'path'));
  assert.equal(merged.ordered[0].path, undefined);
  const plan = call('planUnmergeLayer', [[{ id: 'k', prior_lineage_id: 'K' }, { id: 'p', prior_lineage_id: 'P' }],
    [{ consumed_lineage_id: 'P' }], 'K']).value;
  assert.equal(plan.ok, true);
  assert.deepStrictEqual(Object.keys(plan.keeperGroup.nodes[0]), ['id', 'path', 'title', 'lineage_id',
    'parent_version_id', 'version_seq', 'isTip', 'prior_lineage_id', 'pre_merge_parent_version_id']);
  assert.deepStrictEqual(call('planUnmergeLayer', [[{ id: 'k', prior_lineage_id: 'K' }], [], 'K']).value, {
    ok: false, reason: 'not-merged',
    error: 'This SOP isn\u2019t a merged lineage \u2014 there\u2019s nothing to unmerge.',
  });
});

test('positions: -0 comes back as +0, and ids must be an Array', () => {
  assert.ok(Object.is(call('keptIndexFor', [-0.5, []]).value, 0));
  assert.deepStrictEqual(call('mergeSteps', [{}, {}, {}, 'ids']), { ok: false, error: 'bad-ids' });
  assert.deepStrictEqual(call('spliceGroups', [{}, [], {}]), { ok: false, error: 'bad-ids' });
  const out = call('mergeSteps', [{ steps: [{ id: 'a' }] }, { steps: [{}] }, { mode: 'insert', index: -0 }, ['x']]);
  assert.deepStrictEqual(out.value.doc.steps.map((s) => s.id), ['x', 'a']);
  assert.equal(call('rebuildMergedChangelogFromParts',
    [{ survivingLayers: [{ consumed_changelog: [] }], keeperTipNode: { id: 't', created_at: 'garbage' } }, 0]).skip,
  'date-format');
});
