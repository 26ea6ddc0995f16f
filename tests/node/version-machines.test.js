'use strict';
// The version machines on real files: the toy host performs every request on a temporary
// library folder, once along each main path and then once per request with that request
// failed, and the folder is checked afterwards: no content is lost that the end does not
// report removed, archives hold what they should, temporaries are cleaned up, links between
// versions are consistent.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { ToyHost } = require('./toy-host');

const L = 'L1';
function doc(id, body, parent = null, extra = {}) {
  return { id, lineage_id: L, parent_version_id: parent, version: extra.version || '1.0', body, ...extra };
}

// v1 <- v2 archived, v3 the tip (parent v2). With `early`, v3's slot already holds an earlier,
// different copy of v3.
function lineage(host, { early = false, children = false } = {}) {
  host.write(host.slotPath(L, 'v1'), doc('v1', 'b1', null, { version: '1.0' }));
  host.write(host.slotPath(L, 'v2'), doc('v2', 'b2', 'v1', { version: '1.1' }));
  host.write(host.tipPath(), doc('v3', 'b3', 'v2', {
    version: '1.2', version_seq: 3, created_at: '2024-01-02T10:00:00.000Z', changelog: [],
  }));
  if (early) host.write(host.slotPath(L, 'v3'), doc('v3', 'b3-early', 'v2', { version: '1.2' }));
  if (children) {
    host.write(host.filePath('c1'), doc('c1', 'bc1', 'v3'));
    host.write(host.filePath('c2'), doc('c2', 'bc2', 'v3'));
  }
}

const CLEAN_UP = new Set(['drop-temp', 'kept-drop-temp', 'bin-clean']);

// Plays `machine` along its main path and then with each request failed in turn, each time on
// a fresh folder made by `setup`; `check` looks at every outcome.
function everyFailure(machine, setup, input, check) {
  const main = new ToyHost();
  let mainRun;
  try {
    setup(main);
    const before = snapshot(main);
    mainRun = main.run(machine, typeof input === 'function' ? input(main) : input);
    check(main, before, mainRun);
  } finally {
    main.remove();
  }
  for (let k = 0; k < mainRun.kinds.length; k++) {
    const host = new ToyHost();
    try {
      setup(host);
      const before = snapshot(host);
      const run = host.run(machine, typeof input === 'function' ? input(host) : input, { fail: k });
      assert.equal(run.failed, mainRun.kinds[k]);
      check(host, before, run, k);
    } catch (e) {
      e.message = `${machine} with request ${k} ("${mainRun.kinds[k]}") failed: ${e.message}`;
      throw e;
    } finally {
      host.remove();
    }
  }
  return mainRun;
}

function snapshot(host) {
  return { bodies: host.bodies(), files: host.files() };
}

// What holds after every conversation: bodies survive unless `removed` names them, and no
// temporary remains unless the end is "threw" (which asks for no clean-up) or the failed
// request was the clean-up itself.
function common(host, before, run, removed = []) {
  const after = host.bodies();
  const lost = [...before.bodies].filter((b) => !after.has(b) && !removed.includes(b));
  assert.deepEqual(lost, [], `lost bodies after ${JSON.stringify(run.end)} (${run.kinds.join(' ')})`);
  if (run.end.end !== 'threw' && !CLEAN_UP.has(run.failed)) {
    assert.deepEqual(host.temporaries(), [], `temporaries after ${run.kinds.join(' ')}`);
  }
}

const ARCHIVED = new Set(['archived', 'archived-kept', 'advanced', 'committed']);

// After a successful archive the old tip's slot holds its body, and an earlier differing copy
// survives under its kept id.
function archiveChecks(early) {
  return (host, before, run) => {
    common(host, before, run);
    if (!ARCHIVED.has(run.end.end)) return;
    assert.equal(host.read(host.slotPath(L, 'v3')).body, 'b3');
    if (early) {
      const kept = Object.entries(host.files()).filter(([, d]) => d.body === 'b3-early');
      assert.equal(kept.length, 1, JSON.stringify(kept));
      const [rel, d] = kept[0];
      assert.notEqual(d.id, 'v3');
      assert.equal(rel, `.archive/${L}/${d.id}.json`);
      assert.equal(d.parent_version_id, 'v2');
      if (run.end.end === 'archived-kept') assert.equal(run.end.kept, d.id);
    }
  };
}

for (const early of [false, true]) {
  const slot = early ? 'an earlier copy in the slot' : 'an empty slot';
  test(`archive on files, ${slot}`, () => {
    const run = everyFailure('archive', (h) => lineage(h, { early }), (h) => ({ tip: h.read(h.tipPath()) }),
      archiveChecks(early));
    assert.deepEqual(run.end, early ? { end: 'archived-kept', kept: 'k1' } : { end: 'archived' });
  });

  test(`advance on files, ${slot}`, () => {
    const run = everyFailure('advance', (h) => lineage(h, { early }),
      { now: '2024-03-01T12:00:00.000Z', versionKind: 'incremental' },
      (host, before, r) => {
        archiveChecks(early)(host, before, r);
        if (r.end.end === 'advanced') {
          const tip = host.read(host.tipPath());
          assert.equal(tip.id, r.end.id);
          assert.equal(tip.parent_version_id, 'v3');
          assert.equal(tip.version, '1.3');
          assert.equal(tip.body, 'b3');
        }
      });
    assert.equal(run.end.end, 'advanced');
  });

  test(`commit on files, ${slot}`, () => {
    const run = everyFailure('commit', (h) => lineage(h, { early }), {
      versionKind: 'replacement', origin: 'existing', now: '2024-03-01T12:00:00.000Z', changeText: '',
      author: 'ann', offsets: { now: 0, created: 0 },
    }, (host, before, r) => {
      archiveChecks(early)(host, before, r);
      if (r.end.end === 'committed') {
        const tip = host.read(host.tipPath());
        assert.equal(tip.id, r.end.id);
        assert.equal(tip.version, '2.0');
        assert.equal(tip.version_pending, true);
        assert.equal(tip.author, 'ann');
        assert.equal(tip.changelog.at(-1).change, 'Updated to v2.0');
      }
    });
    assert.deepEqual(Object.keys(run.end), ['end', 'id', 'version', 'change']);
    assert.equal(run.end.end, 'committed');
    if (!early) {
      assert.deepEqual(run.kinds, ['tip-read', 'root-real', 'mkdir', 'reconfine', 'is-link', 'slot-stat',
        'copy-temp', 'sizes', 'publish', 'mint', 'stamp', 'prior-history', 'stamp-commit']);
    }
  });
}

function parents(host) {
  return Object.fromEntries(['c1', 'c2'].map((c) => [c, host.read(host.filePath(c)).parent_version_id]));
}

for (const bin of [false, true]) {
  test(`delete-tip on files, bin ${bin}`, () => {
    const run = everyFailure('deleteTip', (h) => lineage(h, { children: true }),
      (h) => ({ tip: h.read(h.tipPath()), bin }),
      (host, before, r) => {
        const deleted = r.end.end === 'deleted';
        common(host, before, r, deleted && !bin ? ['b3'] : []);
        if (deleted) {
          assert.deepEqual(parents(host), { c1: 'v2', c2: 'v2' });
          assert.equal(host.read(host.tipPath()).id, 'v2');
          assert.equal(host.read(host.tipPath()).body, 'b2');
          if (bin) assert.equal(host.read(host.binPath('v3.json')).body, 'b3');
        } else if (r.end.stuck === undefined) {
          assert.deepEqual(parents(host), { c1: 'v3', c2: 'v3' }, JSON.stringify(r));
          assert.equal(host.read(host.tipPath()).id, 'v3');
        }
      });
    assert.deepEqual(run.end, { end: 'deleted', deleted: 'v3', newTip: 'v2', version: '1.1' });
  });
}

test('delete-tip: a failed promote undoes the relinks, the last first', () => {
  const host = new ToyHost();
  try {
    lineage(host, { children: true });
    const input = { tip: host.read(host.tipPath()), bin: false };
    const run = host.run('deleteTip', input, { fail: 5 });  // promote-copy
    assert.deepEqual(run.kinds.slice(3), ['relink', 'relink', 'promote-copy', 'drop-temp', 'unrelink', 'unrelink']);
    assert.deepEqual(run.trace.slice(7).map((e) => e.a), ['c2', 'c1']);
    assert.deepEqual(run.end, { end: 'failed', why: 'promote' });
    assert.deepEqual(parents(host), { c1: 'v3', c2: 'v3' });
  } finally {
    host.remove();
  }
});

for (const bin of [false, true]) {
  test(`delete-prior on files, bin ${bin}`, () => {
    const setup = (h) => {
      lineage(h);
      h.write(h.filePath('c1'), doc('c1', 'bc1', 'v2'));
    };
    const run = everyFailure('deletePrior', setup, { versionId: 'v2', tipId: 'v3', bin },
      (host, before, r) => {
        const deleted = r.end.end === 'deleted';
        common(host, before, r, deleted && !bin ? ['b2'] : []);
        const all = host.files();
        const v2 = Object.values(all).filter((d) => d.id === 'v2');
        if (deleted) {
          assert.deepEqual(v2.map((d) => d.body), bin ? ['b2'] : []);
          if (bin) assert.ok(fs.existsSync(host.binPath('v2.json')));
          assert.equal(host.read(host.tipPath()).parent_version_id, 'v1');
          assert.equal(host.read(host.filePath('c1')).parent_version_id, 'v1');
        } else {
          assert.equal(v2.length, 1, 'the version still exists after a failed delete');
        }
      });
    assert.deepEqual(run.end, { end: 'deleted', deleted: 'v2', relinked: ['c1', 'v3'] });
  });
}

// doc.json is v3, whose slot holds a stale earlier copy; v1 is visible and not archived; v2 is
// visible with an identical copy in its slot; x9 is a branch off the current line.
function library(host) {
  host.write(host.tipPath(), doc('v3', 'b3', 'v2'));
  host.write(host.slotPath(L, 'v3'), doc('v3', 'b3-old', 'v2'));
  host.write(host.filePath('v1'), doc('v1', 'b1'));
  host.write(host.filePath('v2'), doc('v2', 'b2', 'v1'));
  fs.copyFileSync(host.filePath('v2'), host.slotPath(L, 'v2'));
  host.write(host.filePath('x9'), doc('x9', 'bx', 'zz'));
}
const SIBLINGS = 4;
const PLAN = {
  end: 'planned',
  actions: [{ kind: 'drop-stale-prearchive', id: 'v3' }, { kind: 'keep', id: 'v3' },
    { kind: 'archive', id: 'v1' }, { kind: 'drop-duplicate', id: 'v2' }],
  conflicts: [{ kind: 'divergent-branch', id: 'x9' }],
  drifted: true,
};

test('reconcile plan on files', () => {
  const run = everyFailure('reconcilePlan', library, { siblings: SIBLINGS }, (host, before, r) => {
    common(host, before, r);
    assert.deepEqual(host.files(), before.files, 'the plan changes nothing');
  });
  assert.deepEqual(run.end, PLAN);
});

// Apply removes a visible file only when its slot holds the same bytes, and a slot copy only
// when the live file of that id exists.
function applyChecks(host, before, r) {
  // An apply that threw at "archive" reports no lists, though the stale copy of v3 (the first
  // action of the plan, requests 0 to 3) may already be gone: read that from the trace.
  const defused = r.end.defused ? r.end.defused.length > 0
    : r.trace.slice(0, 4).some((e) => e.k === 'unlink' && e.o === 'ok');
  common(host, before, r, defused ? ['b3-old'] : []);
  const after = host.files();
  for (const [rel, d] of Object.entries(before.files)) {
    if (rel in after) continue;
    if (!rel.includes('/')) {
      const slot = `.archive/${L}/${d.id}.json`;
      assert.deepEqual(after[slot], d, `${rel} removed without an identical slot copy`);
    } else {
      const live = Object.entries(after).some(([p, x]) => !p.includes('/') && x.id === d.id);
      assert.ok(live, `${rel} removed without a live file of ${d.id}`);
    }
  }
}

test('reconcile apply on files', () => {
  const input = { ok: true, lineageId: L, actions: PLAN.actions };
  const run = everyFailure('reconcileApply', library, input, applyChecks);
  assert.deepEqual(run.end, { end: 'applied', archived: ['v1'], dropped: ['v2'], defused: ['v3'], failed: [] });
  assert.deepEqual(run.kinds, ['paths', 'reads', 'digests', 'unlink', 'from', 'from-read', 'archive',
    'archive-check', 'unlink', 'paths', 'reads', 'digests', 'unlink']);
});

test('reconcile: a sibling changed between plan and apply is recorded, not acted on', () => {
  const host = new ToyHost();
  try {
    library(host);
    const plan = host.run('reconcilePlan', { siblings: SIBLINGS });
    assert.deepEqual(plan.end, PLAN);
    host.write(host.filePath('v2'), doc('v2', 'b2-edited', 'v1'));  // synced in meanwhile
    host.write(host.filePath('v1'), doc('v1', 'b1', null, { lineage_id: 'L9' }));
    const before = snapshot(host);
    const run = host.run('reconcileApply', { ok: true, lineageId: L, actions: plan.end.actions });
    assert.deepEqual(run.end, {
      end: 'applied', archived: [], dropped: [], defused: ['v3'],
      failed: [{ kind: 'archive', id: 'v1', why: 'changed' }, { kind: 'drop-duplicate', id: 'v2', why: 'not-identical' }],
    });
    applyChecks(host, before, run);
    assert.equal(host.read(host.filePath('v2')).body, 'b2-edited');
    assert.ok(fs.existsSync(host.filePath('v1')));
  } finally {
    host.remove();
  }
});

for (const bin of [false, true]) {
  test(`delete-archive on files, bin ${bin}`, () => {
    const run = everyFailure('deleteArchive', (h) => lineage(h), { lineageId: L, bin }, (host, before, r) => {
      common(host, before, r, r.end.end === 'removed' && !bin ? ['b1', 'b2'] : []);
      assert.equal(fs.existsSync(host.slotDir(L)), r.end.end !== 'removed');
    });
    assert.deepEqual(run.end, { end: 'removed' });
    const gone = new ToyHost();
    try {
      gone.write(gone.tipPath(), doc('v3', 'b3'));
      assert.deepEqual(gone.run('deleteArchive', { lineageId: L, bin }).end, { end: 'gone' });
    } finally {
      gone.remove();
    }
  });
}
