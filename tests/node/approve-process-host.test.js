'use strict';
// Discard and process approval on real files: the toy host performs every request on a
// temporary folder, along each main path and then once per request with that request failed.
// Afterwards the held files are gone only on the ends that remove them, nothing held is lost,
// and no claim, moved-aside file or temporary is left except when the failed request was that
// clean-up.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { ToyHost } = require('./toy-host');
const { engine } = require('./support');

const NOW = 1700000000000;

function waiting(host, id, title) {
  host.write(host.p('waiting', `${id}.json`), { id, version_pending: true, title, body: `body of ${id}` });
}

function libraryDocs(host) {
  const dir = host.p('lib');
  const out = {};
  if (host.exists(dir)) for (const name of fs.readdirSync(dir)) out[name] = host.read(path.join(dir, name));
  return out;
}

function claims(host) {
  return host.exists(host.p('waiting')) ? fs.readdirSync(host.p('waiting')).filter((n) => n.endsWith('.claim')) : [];
}

// The Replay rules report failed and threw ends without "step" ("admitted" stays).
function replayAgrees(machine, input, run) {
  const out = engine.rulesCall(`${machine}Replay`, [input, JSON.stringify(run.trace)]);
  assert.ok(out.ok, JSON.stringify(out));
  assert.deepEqual(out.value.steps.map((s) => s.k), run.kinds);
  const end = { ...run.end };
  if (end.end === 'failed' || end.end === 'threw') delete end.step;
  assert.deepEqual(out.value.end, end);
}

// One conversation per k = -1 (none failed), 0, 1, ... past the main path; returns the ends.
function everyFailure(machine, setup, input, check) {
  const ends = new Set();
  let length = Infinity;
  for (let k = -1; k < length; k++) {
    const host = new ToyHost();
    try {
      setup(host);
      const run = host.run(machine, input, { fail: k, limit: 5000 });
      if (k === -1) length = run.kinds.length;
      replayAgrees(machine, input, run);
      ends.add(run.end.end);
      check(host, run, run.failed, k);
    } finally {
      host.remove();
    }
  }
  return ends;
}

// --- discard --------------------------------------------------------------------------------

function discardFolder(host) {
  host.write(host.p('lib', 'keep.json'), { id: 'keep', body: 'kept' });
  waiting(host, 'w1', 'My SOP');
}

// `foreign`: a claim another device holds, which the discard must leave in place.
function checkDiscard(host, run, failed, { trash = false, foreign = null } = {}) {
  const removed = run.end.end === 'discarded' || (run.end.end === 'threw' && run.end.step === 'clear-markers');
  const aside = host.exists(host.p('.aside', 'w1.json'));
  assert.equal(host.exists(host.p('waiting', 'w1.json')), !removed && !aside, `the held file after ${JSON.stringify(run.end)}`);
  assert.equal(aside, failed === 'put-back' && !removed, 'a moved-aside file only when putting it back failed');
  if (aside) assert.equal(host.read(host.p('.aside', 'w1.json')).body, 'body of w1');
  const binned = host.exists(host.binPath('w1.json'));
  assert.equal(binned, removed && trash);
  if (binned) assert.equal(host.read(host.binPath('w1.json')).body, 'body of w1');
  assert.equal(host.exists(host.p('waiting', 'w1.done')), removed && failed !== 'record-done');
  assert.deepEqual(libraryDocs(host), { 'keep.json': { id: 'keep', body: 'kept' } });
  const left = claims(host);
  if (foreign) {
    assert.deepEqual(host.read(host.p('waiting', 'w1.claim')), foreign);
  } else if (failed !== 'release') {
    assert.deepEqual(left, [], 'no claim is left');
  }
}

test('discard removes the held file, and any one failed request loses nothing', () => {
  const input = { id: 'w1', now: NOW };
  const ends = everyFailure('discard', discardFolder, input, (host, run, failed, k) => {
    if (k === -1) {
      assert.deepEqual(run.end, { end: 'discarded' });
      assert.ok(run.kinds.includes('remove'));
    }
    checkDiscard(host, run, failed);
  });
  assert.deepEqual([...ends].sort(), ['already', 'discarded', 'failed', 'threw']);
});

test('discard with a trash keeps the held file in the bin', () => {
  const input = { id: 'w1', now: NOW, hasTrash: true };
  everyFailure('discard', discardFolder, input, (host, run, failed, k) => {
    if (k === -1) assert.deepEqual(run.end, { end: 'discarded' });
    checkDiscard(host, run, failed, { trash: true });
  });
});

test('discard takes over a stale claim and yields to a live approval', () => {
  const stale = { op: 'discard', at: NOW - 600001 };
  const setup = (host) => {
    discardFolder(host);
    host.write(host.p('waiting', 'w1.claim'), stale);
  };
  everyFailure('discard', setup, { id: 'w1', now: NOW }, (host, run, failed, k) => {
    if (k === -1) assert.deepEqual(run.end, { end: 'discarded' });
    // A failed "find", "claim-create" or "claim-remove" leaves the stale claim in place.
    const kept = host.exists(host.p('waiting', 'w1.claim')) && failed !== 'release';
    checkDiscard(host, run, failed, { foreign: kept ? stale : null });
    if (kept) assert.equal(run.end.end, 'already');
  });
  for (const live of [{ op: 'approve', at: NOW - 600000 }, { op: 'discard', at: NOW - 5 }]) {
    const host = new ToyHost();
    try {
      discardFolder(host);
      host.write(host.p('waiting', 'w1.claim'), live);
      const run = host.run('discard', { id: 'w1', now: NOW });
      assert.deepEqual(run.end, { end: 'already' });
      assert.deepEqual(run.kinds, ['find', 'claim-create', 'claim-read']);
      checkDiscard(host, run, undefined, { foreign: live });
    } finally {
      host.remove();
    }
  }
});

test('discard of an item that is gone or not a held draft', () => {
  const host = new ToyHost();
  try {
    discardFolder(host);
    host.write(host.p('waiting', 'w1.json'), { id: 'w1', version_pending: false, body: 'body of w1' });
    const run = host.run('discard', { id: 'w1', now: NOW });
    assert.deepEqual(run.end, { end: 'failed', step: 'not-yours' });
    assert.equal(host.read(host.p('waiting', 'w1.json')).body, 'body of w1');
    assert.deepEqual(claims(host), []);
    fs.unlinkSync(host.p('waiting', 'w1.json'));
    assert.deepEqual(host.run('discard', { id: 'w1', now: NOW }).end, { end: 'already' });
  } finally {
    host.remove();
  }
});

// --- process approval -----------------------------------------------------------------------

function processFolder(host, record = { id: 'p1', members: ['m1', 'm2'] }) {
  host.write(host.p('lib', 'keep.json'), { id: 'keep', body: 'kept' });
  host.write(host.p('waiting', 'p1.process.json'), record);
  waiting(host, 'm1', 'First');
  waiting(host, 'm2', 'Second');
}

function checkProcess(host, input, run, failed) {
  const saved = run.end.end === 'saved';
  const docs = libraryDocs(host);
  assert.deepEqual(docs['keep.json'], { id: 'keep', body: 'kept' });
  assert.equal('p1.process.json' in docs, saved, `the saved process after ${JSON.stringify(run.end)}`);
  assert.equal(host.exists(host.p('waiting', 'p1.process.json')), !saved || failed === 'remove-held-process');
  const admitted = input.land ? (run.end.admitted || 0) : 0;
  const landed = Object.values(docs).filter((d) => d.id === 'm1' || d.id === 'm2');
  assert.equal(landed.length, admitted, 'one library copy per admitted member');
  for (const d of landed) assert.equal(d.body, `body of ${d.id}`);
  for (const m of ['m1', 'm2']) {
    const isLanded = landed.some((d) => d.id === m);
    assert.equal(host.exists(host.p('waiting', `${m}.json`)), !isLanded, `${m} is held exactly while not landed`);
  }
  assert.deepEqual(Object.keys(docs).filter((n) => n.startsWith('.tmp-')), [], 'no temporary is left');
  const left = claims(host);
  // A diverged stop leaves its claim to age out.
  assert.deepEqual(left, failed === 'release' || run.diverged ? ['p1.claim'] : [], 'no claim is left');
}

test('process approval lands each member, then saves the process', () => {
  const input = { id: 'p1', now: NOW, land: true, finalize: true };
  const ends = everyFailure('approveProcess', processFolder, input, (host, run, failed, k) => {
    if (k === -1) {
      assert.deepEqual(run.end, { end: 'saved', admitted: 2, unfinished: 0 });
      for (const d of Object.values(libraryDocs(host))) if (d.id === 'm1' || d.id === 'm2') assert.equal(d.version_pending, false);
    }
    checkProcess(host, input, run, failed);
  });
  assert.deepEqual([...ends].sort(), ['already', 'diverged', 'failed', 'saved']);
});

test('process approval without landing leaves every member waiting', () => {
  const input = { id: 'p1', now: NOW, finalize: true };
  everyFailure('approveProcess', processFolder, input, (host, run, failed, k) => {
    if (k === -1) assert.deepEqual(run.end, { end: 'waiting' });
    if (failed === 'write-waiting') assert.deepEqual(run.end, { end: 'failed', admitted: 0, step: 'write-waiting' });
    const marked = ['m1', 'm2'].filter((m) => host.exists(host.p('waiting', `${m}.waiting`)));
    if (run.end.end === 'waiting') assert.deepEqual(marked, ['m1', 'm2']);
    if (failed === 'write-waiting') assert.deepEqual(marked, [], 'no member is approved after a failed waiting marker');
    checkProcess(host, input, run, failed);
  });
});

test('a read-only process takes no claim, and a member that fails stops the group', () => {
  const host = new ToyHost();
  try {
    processFolder(host, { id: 'p1', members: ['m1', 'm2'], readOnly: true });
    const input = { id: 'p1', now: NOW, land: true };
    const run = host.run('approveProcess', input);
    assert.deepEqual(run.end, { end: 'failed', admitted: 0, step: 'read-only' });
    assert.deepEqual(run.kinds, ['process-find']);
    checkProcess(host, input, run, undefined);
  } finally {
    host.remove();
  }
  const other = new ToyHost();
  try {
    processFolder(other, { id: 'p1', members: ['m1', 'gone', 'm2'] });
    const input = { id: 'p1', now: NOW, land: true };
    const run = other.run('approveProcess', input);
    assert.deepEqual(run.end, { end: 'failed', admitted: 1, step: 'member' });
    checkProcess(other, input, run, undefined);
  } finally {
    other.remove();
  }
});
