'use strict';
// Version approval on real files: the toy host performs every request on a temporary folder,
// along each path and then once per request with that request failed, and the folder is checked
// afterwards: the tip changes only when the approval ends "published" or "edited", and then a
// byte-identical copy of the old tip is kept (archive slot, or backup for an edit); the draft's
// file goes only on those ends; no temporary or claim is left unless the failed request was that
// clean-up.
//
// Layout added to the toy host's (see toy-host.js):
//   waiting/<id>.json            a version or edit held for review, with the approval's claim
//                                and markers beside it (the approval's own requests)
//   prop/<lineage>/<id>.json     a proposed version, in its lineage's folder
//   .archive/<lineage>/<id>.json the archive slot of a replaced tip
//   .backup/<id>.json            the backup of a tip replaced by an edit
//   .tmp/approve.json            the draft's temporary copy
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { ToyHost, define, handlersOf, attempt } = require('./toy-host');
const { engine } = require('./support');

const NOW = 1700000000000;

function sourcePath(ctx) {
  const { host, input } = ctx;
  if (input.source === 'proposal') return host.p('prop', 'L1', `${input.id}.json`);
  return host.p('waiting', `${input.id}.json`);
}
const tempPath = (host) => host.tmpPath('approve.json');
const backupPath = (host, id) => host.p('.backup', `${id}.json`);

// Copies without replacing: a slot that is taken fails.
function copyNew(from, to) {
  fs.mkdirSync(path.dirname(to), { recursive: true });
  fs.copyFileSync(from, to, fs.constants.COPYFILE_EXCL);
}

const approve = handlersOf('approve');
const shared = ['find', 'read-done', 'claim-create', 'claim-read', 'claim-remove', 'release',
  'write-waiting', 'record-done', 'trash', 'unlink-src', 'clear-markers', 'local-tidy', 'sleep'];

define('approveVersion', {
  ...Object.fromEntries(shared.map((k) => [k, approve[k]])),
  'prop-find': (a, ctx) => (ctx.host.exists(sourcePath(ctx)) ? 'found' : 'missing'),
  'prop-lineage': (a, ctx) => attempt(() => ctx.host.read(sourcePath(ctx)).lineage_id),
  'is-proposal': (a, ctx) => ctx.host.exists(sourcePath(ctx)) && ctx.host.read(sourcePath(ctx)).pending_publish === true,
  'tip-find': (a, { host }) => (host.exists(host.tipPath()) ? 'found' : 'missing'),
  'tip-resolve': (a, ctx) => attempt(() => { ctx.state.tip = ctx.host.read(ctx.host.tipPath()); return ctx.state.tip; }),
  'tip-hydrate': () => 'ok',
  copy: (a, ctx) => attempt(() => {
    fs.mkdirSync(ctx.host.p('.tmp'), { recursive: true });
    fs.copyFileSync(sourcePath(ctx), tempPath(ctx.host));
  }),
  'temp-read': (a, ctx) => attempt(() => ({
    ...ctx.host.read(tempPath(ctx.host)),
    stem: ctx.input.id,
    dir: path.basename(path.dirname(sourcePath(ctx))),
    syncCopy: false,
  })),
  'drop-temp': (a, { host }) => attempt(() => fs.rmSync(tempPath(host), { force: true })),
  'tip-now': (a, { host }) => attempt(() => ({ ...host.read(host.tipPath()), sha: host.digest(host.tipPath()), editedAfterDraft: false })),
  archive: (a, ctx) => attempt(() => copyNew(ctx.host.tipPath(), ctx.host.slotPath(ctx.state.tip.lineage_id, ctx.state.tip.id))),
  backup: (a, ctx) => attempt(() => copyNew(ctx.host.tipPath(), backupPath(ctx.host, ctx.state.tip.id))),
  stamp: (a, { host }) => attempt(() => host.write(tempPath(host), { ...host.read(tempPath(host)), pending_publish: false })),
  'stamp-edit': ({ keep, drop }, { host }) => attempt(() => {
    const tip = host.read(host.tipPath());
    const doc = host.read(tempPath(host));
    for (const k of keep) {
      if (k in tip) doc[k] = tip[k];
      else delete doc[k];
    }
    for (const k of drop) delete doc[k];
    host.write(tempPath(host), doc);
  }),
  replace: (a, { host }) => attempt(() => fs.renameSync(tempPath(host), host.tipPath())),
  'remove-source': (a, ctx) => attempt(() => fs.unlinkSync(sourcePath(ctx))),
  'record-version': () => 'ok',
  finish: (a, { host }) => attempt(() => {
    host.write(host.tipPath(), { ...host.read(host.tipPath()), version_pending: false });
    return 'finalized';
  }),
});

const TIP = { id: 'v1', lineage_id: 'L1', version: '1.0', updated_at: 'U1', created_at: 'C1', body: 'tip body' };

function folder(host, source) {
  host.write(host.tipPath(), TIP);
  const sha = host.digest(host.tipPath());
  const draft = { lineage_id: 'L1', updated_at: 'D1', parent_content_sha256: sha };
  if (source === 'proposal') {
    host.write(host.p('prop', 'L1', 'p1.json'), { ...draft, id: 'p1', pending_publish: true, parent_version_id: 'v1', body: 'proposal body' });
  } else if (source === 'review') {
    host.write(host.p('waiting', 'r1.json'), { ...draft, id: 'r1', version_pending: true, parent_version_id: 'v1', body: 'review body' });
  } else {
    host.write(host.p('waiting', 'e1.json'), { ...draft, id: 'e1', edit_of: 'v1', restored_from: 'v0', body: 'edit body' });
  }
}

function inputFor(source, extra = {}) {
  const id = { proposal: 'p1', review: 'r1', edit: 'e1' }[source];
  return { source, id, expectUpdatedAt: 'D1', land: true, now: NOW, ...extra };
}

function replayAgrees(input, run) {
  const out = engine.rulesCall('approveVersionReplay', [input, JSON.stringify(run.trace)]);
  assert.ok(out.ok, JSON.stringify(out));
  assert.deepEqual(out.value.steps.map((s) => s.k), run.kinds);
  const end = { ...run.end };
  if (end.end === 'failed') delete end.why;
  assert.deepEqual(out.value.end, end);
}

function check(host, input, tipBefore, run) {
  const ctx = { host, input };
  const ended = run.end.end;
  const published = ended === 'published' || ended === 'edited';
  const tipNow = fs.readFileSync(host.tipPath());
  assert.equal(!tipNow.equals(tipBefore), published, `the tip changes exactly on a publication (${JSON.stringify(run.end)})`);
  if (published) {
    const kept = input.source === 'edit' ? backupPath(host, 'v1') : host.slotPath('L1', 'v1');
    assert.ok(fs.readFileSync(kept).equals(tipBefore), 'the old tip is kept byte for byte');
    const tip = host.read(host.tipPath());
    const draftBody = { proposal: 'proposal body', review: 'review body', edit: 'edit body' }[input.source];
    assert.equal(tip.body, draftBody);
    if (input.source === 'edit') {
      assert.equal(tip.id, 'v1');
      assert.equal(tip.created_at, 'C1');
      for (const k of ['edit_of', 'parent_content_sha256', 'restored_from']) assert.ok(!(k in tip), k);
    } else {
      assert.equal(tip.id, input.id);
    }
  }
  const draftThere = host.exists(sourcePath(ctx));
  if (!published) assert.ok(draftThere, 'the draft stays unless published');
  else assert.equal(draftThere, run.end.left, 'the draft goes unless "left"');
  if (run.failed !== 'drop-temp') assert.deepEqual(host.temporaries(), [], 'no temporary is left');
  if (run.failed !== 'release') assert.ok(!host.exists(host.p('waiting', `${input.id}.claim`)), 'no claim is left');
}

// Plays the conversation with no request failed, then with its k-th request failed for every k.
function everyFailure(source, input, onClean) {
  const ends = new Set();
  let length = Infinity;
  for (let k = -1; k < length; k++) {
    const host = new ToyHost();
    try {
      folder(host, source);
      const tipBefore = fs.readFileSync(host.tipPath());
      const run = host.run('approveVersion', input, { fail: k });
      if (k === -1) {
        length = run.kinds.length;
        onClean(run, host);
      }
      replayAgrees(input, run);
      check(host, input, tipBefore, run);
      ends.add(run.end.end);
    } finally {
      host.remove();
    }
  }
  return ends;
}

test('a proposal is published over the tip it was made from', () => {
  const ends = everyFailure('proposal', inputFor('proposal'), (run) => {
    assert.deepEqual(run.end, { end: 'published', edited: false, left: false });
  });
  assert.deepEqual([...ends].sort(), ['failed', 'published']);
});

test('a reviewed version is published and finalised', () => {
  const ends = everyFailure('review', inputFor('review', { finalize: true }), (run, host) => {
    assert.deepEqual(run.end, { end: 'published', edited: false, left: false, finalized: true });
    assert.equal(host.read(host.tipPath()).version_pending, false);
    assert.ok(host.exists(host.p('waiting', 'r1.done')));
  });
  assert.deepEqual([...ends].sort(), ['already', 'failed', 'published']);
});

test('a held edit replaces the tip\'s content and keeps its identity', () => {
  const ends = everyFailure('edit', inputFor('edit', { hasTrash: true }), (run, host) => {
    assert.deepEqual(run.end, { end: 'edited', left: false });
    assert.ok(host.exists(host.binPath('e1.json')));
  });
  assert.deepEqual([...ends].sort(), ['already', 'edited', 'failed']);
});

test('without landing the item is only marked waiting', () => {
  const ends = everyFailure('review', inputFor('review', { land: false }), (run, host) => {
    assert.deepEqual(run.end, { end: 'waiting' });
    assert.ok(host.exists(host.p('waiting', 'r1.waiting')));
  });
  assert.deepEqual([...ends].sort(), ['already', 'failed', 'waiting']);
});

test('a draft made from an older tip is not published', () => {
  const host = new ToyHost();
  try {
    folder(host, 'review');
    host.write(host.tipPath(), { ...TIP, id: 'v2', parent_version_id: 'v1' });
    const tipBefore = fs.readFileSync(host.tipPath());
    const input = inputFor('review');
    const run = host.run('approveVersion', input);
    assert.deepEqual(run.end, { end: 'failed', why: 'stale' });
    check(host, input, tipBefore, run);
  } finally {
    host.remove();
  }
});
