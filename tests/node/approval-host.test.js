'use strict';
// Holds, approval and the save router on real files: the toy host performs every request on a
// temporary folder, along each main path and then once per request with that request failed,
// and the folder is checked afterwards: library files that were there stay byte-identical, at
// most one library copy of the item appears and only with a successful admit (the source gone
// exactly then), no temporary or claim is left except when the failed request was that clean-up,
// and a hold leaves the tip untouched and adds one held draft, only when it ends "held".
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

function libraryFiles(host) {
  const dir = host.p('lib');
  if (!host.exists(dir)) return {};
  const out = {};
  for (const name of fs.readdirSync(dir)) out[name] = fs.readFileSync(path.join(dir, name));
  return out;
}

// A library holding "my_sop" and "my_sop_01" already, and the item "w1" titled "My SOP".
function approvalFolder(host) {
  host.write(host.p('lib', 'my_sop.json'), { id: 'other', body: 'kept 1' });
  host.write(host.p('lib', 'my_sop_01.json'), { id: 'other2', body: 'kept 2' });
  waiting(host, 'w1', 'My SOP');
}

// `foreign`: a claim another device left before, which this approval may leave untouched.
function checkApproval(host, before, run, failedKind, foreign = null) {
  const lib = libraryFiles(host);
  for (const [name, bytes] of Object.entries(before)) {
    assert.ok(lib[name], `${name} is still there`);
    assert.ok(lib[name].equals(bytes), `${name} is byte-identical`);
  }
  const copies = Object.entries(lib).filter(([name, bytes]) => !name.startsWith('.tmp-') && JSON.parse(bytes).id === 'w1');
  const admitted = run.end.end === 'landed' || (run.end.end === 'threw' && run.end.step === 'clear-markers');
  assert.equal(copies.length, admitted ? 1 : 0, `library copies after ${JSON.stringify(run.end)}`);
  if (admitted) assert.equal(JSON.parse(copies[0][1]).body, 'body of w1');
  assert.equal(host.exists(host.p('waiting', 'w1.json')), !admitted, 'the source is gone exactly when admitted');
  const temps = Object.keys(lib).filter((name) => name.startsWith('.tmp-'));
  if (failedKind !== 'drop-temp') assert.deepEqual(temps, [], 'no temporary is left');
  const claim = host.p('waiting', 'w1.claim');
  if (failedKind !== 'release' && host.exists(claim)) {
    assert.ok(foreign, 'no claim is left');
    assert.deepEqual(host.read(claim), foreign, 'only the other device\'s claim is left');
    assert.ok(run.end.end === 'already', 'a claim left in the way ends already');
  }
}

// Replay of the JSON trace reports the same requests and the same end, failed and threw ends
// without "step" (approval) or "why" (the holds' own rules; the save keeps it).
function replayAgrees(machine, input, run) {
  const out = engine.rulesCall(`${machine}Replay`, [input, JSON.stringify(run.trace)]);
  assert.ok(out.ok, JSON.stringify(out));
  assert.deepEqual(out.value.steps.map((s) => s.k), run.kinds);
  const end = { ...run.end };
  if (machine === 'approve' && (end.end === 'failed' || end.end === 'threw')) delete end.step;
  if (machine.startsWith('hold') && end.end === 'failed') delete end.why;
  assert.deepEqual(out.value.end, end);
}

// Plays one conversation per k = -1 (none failed), 0, 1, ... until k passes the main path.
function everyFailure(machine, setup, input, check) {
  let length = Infinity;
  for (let k = -1; k < length; k++) {
    const host = new ToyHost();
    try {
      setup(host);
      const before = libraryFiles(host);
      const tip = host.exists(host.tipPath()) ? fs.readFileSync(host.tipPath()) : null;
      const run = host.run(machine, input, { fail: k, limit: 5000 });
      if (k === -1) length = run.kinds.length;
      replayAgrees(machine, input, run);
      check(host, { before, tip }, run, run.failed, k);
    } finally {
      host.remove();
    }
  }
  return length;
}

test('approval lands under a free name, and any one failed request loses and duplicates nothing', () => {
  const input = { id: 'w1', now: NOW, land: true, finalize: true };
  const ends = new Set();
  everyFailure('approve', approvalFolder, input, (host, { before }, run, failed, k) => {
    if (k === -1) {
      assert.deepEqual(run.end, { end: 'landed', finalized: true, unfinished: false });
      assert.equal(JSON.parse(libraryFiles(host)['my_sop_02.json']).version_pending, false);
    }
    ends.add(run.end.end);
    checkApproval(host, before, run, failed);
  });
  assert.ok(ends.has('landed') && ends.has('already') && ends.has('failed') && ends.has('threw'), [...ends].join());
});

test('approval into a library folder that does not exist yet, and with a trash', () => {
  const setup = (host) => waiting(host, 'w1', 'Fresh');
  everyFailure('approve', setup, { id: 'w1', now: NOW, land: true, hasTrash: true }, (host, { before }, run, failed) => {
    checkApproval(host, before, run, failed);
  });
});

test('approval without landing marks the item waiting', () => {
  everyFailure('approve', approvalFolder, { id: 'w1', now: NOW }, (host, { before }, run, failed, k) => {
    if (k === -1) assert.deepEqual(run.end, { end: 'waiting' });
    assert.equal(host.exists(host.p('waiting', 'w1.waiting')), run.end.end === 'waiting');
    checkApproval(host, before, run, failed);
  });
});

test('approval takes over a stale claim and yields to a live one', () => {
  const stale = (host) => {
    approvalFolder(host);
    host.write(host.p('waiting', 'w1.claim'), { op: 'approve', at: NOW - 600001 });
  };
  everyFailure('approve', stale, { id: 'w1', now: NOW, land: true }, (host, { before }, run, failed, k) => {
    if (k === -1) assert.equal(run.end.end, 'landed');
    // A failed "find", "claim-create" or "claim-remove" leaves the other device's stale claim,
    // and the approval gives way to it.
    checkApproval(host, before, run, failed, { op: 'approve', at: NOW - 600001 });
  });
  const live = new ToyHost();
  try {
    approvalFolder(live);
    live.write(live.p('waiting', 'w1.claim'), { op: 'approve', at: NOW - 600000 });
    const run = live.run('approve', { id: 'w1', now: NOW, land: true });
    assert.deepEqual(run.end, { end: 'already' });
    assert.deepEqual(run.kinds, ['find', 'claim-create', 'claim-read']);
    assert.ok(live.exists(live.p('waiting', 'w1.claim')));
  } finally {
    live.remove();
  }
});

function tipFolder(host) {
  host.write(host.tipPath(), {
    id: 't1', lineage_id: 'L1', version: '1.3', updated_at: 'U0', title: 'T',
    created_at: '2023-01-01T00:00:00.000Z', changelog: [], body: 'tip body',
  });
}

function checkHold(host, { tip }, run) {
  assert.ok(fs.readFileSync(host.tipPath()).equals(tip), 'the tip is byte-identical');
  const held = host.exists(host.p('held')) ? fs.readdirSync(host.p('held')) : [];
  const id = run.end.id;
  const heldEnd = run.end.end === 'held' || run.end.end === 'in-review';
  assert.deepEqual(held, heldEnd ? [`${id}.json`] : []);
  if (heldEnd) {
    const draft = host.read(host.p('held', `${id}.json`));
    assert.equal(draft.body, 'tip body');
    if (run.failed !== 'tip-sha') assert.equal(draft.parent_content_sha256, host.digest(host.tipPath()));
  }
}

test('a version hold writes one draft beside the tip', () => {
  const input = { kind: 'incremental', now: '2024-01-01T00:00:00.000Z', offsets: { now: 0, created: 0 } };
  everyFailure('holdVersion', tipFolder, input, (host, before, run, failed, k) => {
    if (k === -1) {
      assert.deepEqual(run.end, { end: 'held', id: 'h1' });
      assert.equal(host.read(host.p('held', 'h1.json')).version, '1.4');
    }
    checkHold(host, before, run);
  });
});

test('an edit hold writes one draft beside the tip', () => {
  everyFailure('holdEdit', tipFolder, { opened: { id: 'o1', updated_at: 'U9' } }, (host, before, run, failed, k) => {
    if (k === -1) {
      const draft = host.read(host.p('held', 'h1.json'));
      assert.equal(draft.edit_of, 'o1');
      assert.equal(draft.parent_updated_at, 'U9');
    }
    checkHold(host, before, run);
  });
});

test('the save router holds an edit in a shared two-lane library', () => {
  const can = { read: true, newVersion: true, replaceTip: true, publish: true };
  const input = {
    policy: 'two-lane', library: { registration: 'member-of-owner' },
    facts: { draft: 'established' }, caps: { can }, binding: { state: 'established' },
  };
  everyFailure('save', tipFolder, input, (host, before, run, failed, k) => {
    if (k === -1) assert.deepEqual(run.end, { end: 'in-review', id: 'h1' });
    if (run.end.end === 'failed') assert.equal(run.end.route, 'review');
    checkHold(host, before, run);
  });
  // Refused and lane-unknown saves ask nothing.
  const host = new ToyHost();
  try {
    tipFolder(host);
    assert.equal(host.run('save', { ...input, caps: { can: { read: true } } }).end.end, 'refused');
    assert.deepEqual(host.run('save', { ...input, library: undefined }).end, { end: 'lane-unknown' });
  } finally {
    host.remove();
  }
});
