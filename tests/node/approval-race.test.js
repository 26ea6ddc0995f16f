'use strict';
// Two devices approving through one synced folder at the same time, each its own process and
// toy host with random pauses between requests: the claim and the no-clobber placing must leave
// exactly one library copy of an item, never overwrite another, and leave no claim or temporary.
// One device approving while the other discards must end with the item in exactly one place.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { fork } = require('node:child_process');
const { ToyHost } = require('./toy-host');

const NOW = 1700000000000;
const ROUNDS = 100;

function device() {
  const child = fork(path.join(__dirname, 'approval-race-worker.js'), { stdio: 'inherit' });
  return {
    child,
    play(root, input, machine) {
      return new Promise((resolve, reject) => {
        child.once('message', (m) => (m.error ? reject(new Error(m.error)) : resolve(m.end)));
        child.send({ root, input, machine });
      });
    },
  };
}

function waiting(host, id) {
  host.write(host.p('waiting', `${id}.json`), { id, version_pending: true, title: 'My SOP', body: `body of ${id}` });
}

function libraryDocs(host) {
  const dir = host.p('lib');
  const out = {};
  if (host.exists(dir)) for (const name of fs.readdirSync(dir)) out[name] = host.read(path.join(dir, name));
  return out;
}

function leftovers(host) {
  const lib = Object.keys(libraryDocs(host)).filter((n) => n.startsWith('.tmp-'));
  const aside = host.exists(host.p('.aside')) ? fs.readdirSync(host.p('.aside')) : [];
  const claims = host.exists(host.p('waiting')) ? fs.readdirSync(host.p('waiting')).filter((n) => n.endsWith('.claim')) : [];
  return [...lib, ...claims, ...aside];
}

// `machines`: what each device plays ("approve" for both unless given).
async function race(t, setup, inputs, check, machines = ['approve', 'approve']) {
  const a = device();
  const b = device();
  t.after(() => { a.child.kill(); b.child.kill(); });
  for (let round = 0; round < ROUNDS; round++) {
    const host = new ToyHost();
    try {
      host.write(host.p('lib', 'keep.json'), { id: 'keep', body: 'kept' });
      setup(host);
      const ends = await Promise.all([a.play(host.root, inputs[0], machines[0]), b.play(host.root, inputs[1], machines[1])]);
      check(host, ends, round);
      assert.deepEqual(leftovers(host), [], `round ${round}: ${JSON.stringify(ends)}`);
      assert.deepEqual(libraryDocs(host)['keep.json'], { id: 'keep', body: 'kept' });
    } finally {
      host.remove();
    }
  }
}

function oneCopy(host, ends, round) {
  const copies = Object.values(libraryDocs(host)).filter((d) => d.id === 'w1');
  assert.equal(copies.length, 1, `round ${round}: ${JSON.stringify(ends)}`);
  assert.equal(copies[0].body, 'body of w1');
  assert.ok(ends.filter((e) => e.end === 'landed').length <= 1, JSON.stringify(ends));
  assert.equal(host.exists(host.p('waiting', 'w1.json')), false);
}

const input = { id: 'w1', now: NOW, land: true };

test('two devices approving one item land one copy', async (t) => {
  await race(t, (host) => waiting(host, 'w1'), [input, input], oneCopy);
});

test('two devices approving one item past a stale claim land one copy', async (t) => {
  const setup = (host) => {
    waiting(host, 'w1');
    host.write(host.p('waiting', 'w1.claim'), { op: 'approve', at: NOW - 600001 });
  };
  await race(t, setup, [input, input], oneCopy);
});

test('two items titled alike land under different names', async (t) => {
  const setup = (host) => { waiting(host, 'w1'); waiting(host, 'w2'); };
  await race(t, setup, [input, { ...input, id: 'w2' }], (host, ends, round) => {
    assert.deepEqual(ends, [{ end: 'landed', finalized: false, unfinished: false }, { end: 'landed', finalized: false, unfinished: false }]);
    const docs = libraryDocs(host);
    const ids = Object.values(docs).map((d) => d.id).sort();
    assert.deepEqual(ids, ['keep', 'w1', 'w2'], `round ${round}`);
    for (const d of Object.values(docs)) if (d.id !== 'keep') assert.equal(d.body, `body of ${d.id}`);
  });
});

// The approval may take the item over from the discard at any moment (a fresh approval claim
// wins), and the discard then puts the held file back. An approval that looked at the file in
// that moment fails and leaves the item waiting for another try: neither wins, nothing is lost.
test('one device approving while the other discards: published or discarded, never both', async (t) => {
  const counts = {};
  const discardInput = { id: 'w1', now: NOW, hasTrash: true };
  await race(t, (host) => waiting(host, 'w1'), [input, discardInput], (host, [approved, discarded], round) => {
    const where = `round ${round}: ${JSON.stringify([approved, discarded])}`;
    const published = approved.end === 'landed';
    const thrown = discarded.end === 'discarded';
    assert.ok(!(published && thrown), `never both: ${where}`);
    // The body is in exactly one place: the library, the bin or still waiting.
    const places = [
      ...Object.values(libraryDocs(host)).filter((d) => d.id === 'w1'),
      ...(host.exists(host.binPath('w1.json')) ? [host.read(host.binPath('w1.json'))] : []),
      ...(host.exists(host.p('waiting', 'w1.json')) ? [host.read(host.p('waiting', 'w1.json'))] : []),
    ];
    assert.deepEqual(places.map((d) => d.body), ['body of w1'], `never lost or doubled: ${where}`);
    assert.equal(host.exists(host.p('waiting', 'w1.json')), !published && !thrown, where);
    if (published) {
      // A discard that claims the item just after the approval released it finds it gone.
      assert.ok(discarded.end === 'already' || (discarded.end === 'failed' && discarded.step === 'not-held'), where);
    } else if (thrown) {
      assert.deepEqual(approved, { end: 'already' }, where);
    } else {
      assert.equal(approved.end, 'failed', where);
      assert.deepEqual(discarded, { end: 'already' }, where);
    }
    const key = `${published ? 'published' : thrown ? 'discarded' : 'neither'}: ${JSON.stringify(published ? discarded : approved)}`;
    counts[key] = (counts[key] || 0) + 1;
  }, ['approve', 'discard']);
  t.diagnostic(JSON.stringify(counts));
});
