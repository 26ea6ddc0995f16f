'use strict';
// Step machines and permissions through rulesCall, as the host uses them: a conversation whose
// trace the host keeps as JSON text, and the shapes of the permission results on the host side.
const test = require('node:test');
const assert = require('node:assert/strict');
const { engine, assertOutcome } = require('./support');

function call(name, args) {
  const out = engine.rulesCall(name, args);
  assertOutcome(out);
  return out;
}

function value(name, args) {
  const out = call(name, args);
  assert.equal(out.ok, true, JSON.stringify(out));
  return out.value;
}

const ours = '01234567-89ab-4def-8123-456789abcdef';

// Plays "createLibrary" from an empty trace; the host stores the trace as JSON text and hands
// it back as text, which the rules read as a JSON-capable argument.
function createLibrary(answers) {
  let stored = '[]';
  const kinds = [];
  for (let calls = 0; calls < 20; calls++) {
    const out = value('createLibraryNext', [undefined, stored]);
    if (!out.next) return { out, kinds, stored };
    const { k, a } = out.next;
    kinds.push(k);
    const trace = JSON.parse(stored);
    trace.push({ k, a, o: answers[k].shift() });
    stored = JSON.stringify(trace);
  }
  throw new Error('conversation did not end');
}

test('library creation: first device, then the replay of its trace', () => {
  const { out, kinds, stored } = createLibrary({
    read: [{ state: 'absent' }, { state: 'ready', id: ours.toUpperCase(), createdAt: 'then' }],
    'mkdir-parent': ['ok'],
    random: ['0123456789ABCDEF0123456789abcdef'],
    now: [1700000000000],
    'write-tmp': ['ok'],
    link: ['ok'],
    'remove-tmp': [undefined],
  });
  assert.deepEqual(kinds,
    ['read', 'mkdir-parent', 'random', 'now', 'write-tmp', 'link', 'remove-tmp', 'read']);
  assert.deepEqual(out, { done: { end: 'created', id: ours.toUpperCase(), createdAt: 'then' } });
  assert.deepEqual(Object.keys(out.done), ['end', 'id', 'createdAt']);
  const trace = JSON.parse(stored);
  assert.equal(trace[4].a, `{"id":"${ours}","createdAt":"2023-11-14T22:13:20.000Z"}`);

  const replay = value('createLibraryReplay', [null, trace]);
  assert.deepEqual(Object.keys(replay), ['steps', 'end']);
  assert.deepEqual(replay.steps, trace.map(({ k, a }) => (a === undefined ? { k } : { k, a })));
  assert.deepEqual(replay.end, out.done);
  assert.deepEqual(value('createLibraryReplay', [null, trace.slice(0, 2)]).end, { end: 'short' });
  assert.deepEqual(value('createLibraryNext', [null, [...trace, { k: 'read' }]]),
    { error: 'diverged' });
  assert.deepEqual(value('createLibraryReplay', [null, [...trace, { k: 'read' }]]).end,
    { end: 'long' });
});

test('library creation: bad traces and answers', () => {
  assert.deepEqual(call('createLibraryNext', [undefined, {}]), { ok: false, error: 'bad-trace' });
  assert.deepEqual(call('createLibraryNext', []), { ok: false, error: 'bad-trace' });
  assert.deepEqual(call('createLibraryReplay', [undefined, '[']), { ok: false, error: 'bad-json' });
  assert.deepEqual(value('createLibraryNext', [undefined, [7]]), { error: 'diverged' });
  assert.deepEqual(value('createLibraryNext', [undefined, [{ k: 'READ', o: {} }]]),
    { error: 'diverged' });
  for (const answer of [null, 'absent', { state: 'ready', id: 'nope' }, [], { state: 1 }]) {
    assert.deepEqual(value('createLibraryReplay', [undefined, [{ k: 'read', o: answer }]]),
      { steps: [{ k: 'read' }], end: { end: 'diverged' } }, JSON.stringify(answer));
  }
  const upToNow = [{ k: 'read', o: { state: 'absent' } }, { k: 'mkdir-parent', o: 'ok' },
    { k: 'random', o: '0123456789abcdef0123456789abcdef' }];
  for (const now of [NaN, Infinity, '1700000000000', 8.64e15 + 2]) {
    assert.deepEqual(value('createLibraryNext', [undefined, [...upToNow, { k: 'now', o: now }]]),
      { error: 'diverged' }, String(now));
  }
});

test('permissions: verdicts keep an undefined "adjusted", refusals carry their message', () => {
  const verdict = value('writeVerdict', ['dup-explain', {}, { can: { read: true } }]);
  assert.deepEqual(Object.keys(verdict), ['refused', 'adjusted']);
  assert.equal(verdict.refused, null);
  assert.equal(verdict.adjusted, undefined);

  const route = value('writeRoute', ['doc-move', {}, value('capabilitiesFor', [{}]),
    { registration: 'elsewhere' }, 'two-lane']);
  assert.deepEqual(route, { verdict: { refused: null, adjusted: undefined }, lane: 'shared',
    route: 'direct' });

  const reader = value('capabilitiesFor', [{ registration: 'barred' }]);
  assert.deepEqual(Object.keys(reader), ['governed', 'position', 'reason', 'can']);
  assert.deepEqual(Object.keys(reader.can), ['read', 'createSop', 'newVersion', 'replaceTip',
    'publish', 'delete', 'manageLibrary']);
  const refused = value('writeVerdict', ['document-delete', {}, reader]).refused;
  assert.deepEqual(refused, { ok: false, refused: true, code: 'delete',
    error: 'Only an editor can delete in this library.', channel: 'document-delete',
    action: 'delete', position: 'reader' });

  assert.deepEqual(call('writeRoute', ['doc-move', {}, reader, {}, 'Current']),
    { ok: false, error: 'bad-policy' });
  assert.deepEqual(call('writeVerdict', [2]),
    { ok: false, skip: 'not-a-string' });
  assert.equal(value('cleanName', ['  a\u2028\tb\u0000 ']), 'a b');
  assert.equal(value('cleanName', [1e21]), '1e+21');
  assert.deepEqual(call('cleanName', [{}]), { ok: false, skip: 'coerced' });
});
