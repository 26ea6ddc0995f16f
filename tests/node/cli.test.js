'use strict';
// The `morvid` command through child_process: each command, a conversation played from an
// answers file, and the exit statuses and one-line messages of bad usage.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const bin = path.join(__dirname, '..', '..', 'bin', 'morvid.js');
// The identity the "random" answer below makes.
const ours = '01234567-89AB-4DEF-8123-456789ABCDEF';
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'morvid-cli-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

function morvid(...args) {
  const r = spawnSync(process.execPath, [bin, ...args], { encoding: 'utf8' });
  return { status: r.status, out: r.stdout, err: r.stderr };
}

function file(name, value) {
  const p = path.join(tmp, name);
  fs.writeFileSync(p, typeof value === 'string' ? value : JSON.stringify(value));
  return p;
}

// One line on standard error and no stack trace.
function assertOneLine(err) {
  const lines = err.trimEnd().split('\n');
  assert.equal(lines.length, 1, err);
  assert.doesNotMatch(err, /\n\s+at /);
}

test('rules lists the shipped rule names', () => {
  const r = morvid('rules');
  assert.equal(r.status, 0);
  const names = r.out.trim().split('\n');
  const shipped = JSON.parse(fs.readFileSync(path.join(__dirname, '..', '..', 'lib', 'rule-names.json'), 'utf8'));
  assert.deepEqual(names, shipped);
  assert.ok(names.includes('stringKey'));
});

test('call prints the outcome; arguments are JSON text or @file', () => {
  const r = morvid('call', 'stringKey', '"hello"', `@${file('n.json', '16')}`);
  assert.equal(r.status, 0);
  assert.deepEqual(JSON.parse(r.out), { ok: true, value: '2cf24dba5fb0a30e' });
});

test('version prints the engine version and build information', () => {
  const r = morvid('version');
  assert.equal(r.status, 0);
  const [version, info] = r.out.trim().split('\n');
  assert.match(version, /^morvid-core /);
  assert.equal(JSON.parse(info).engine, version);
});

test('--version and -V print the package version', () => {
  const { version } = require('../../package.json');
  for (const flag of ['--version', '-V']) {
    const r = morvid(flag);
    assert.equal(r.status, 0, r.err);
    assert.equal(r.out, `${version}\n`);
  }
});

test('report figures are rounded for reading', () => {
  const shown = morvid('spike', '--count', '500', '--dir', tmp).out;
  const fractions = shown.trim().split('\n').map((l) => l.trim().split(/\s+/).pop()).filter((v) => /^-?[0-9]*\.[0-9]+$/.test(v));
  assert.ok(fractions.length > 0, shown);  // the report has timings and rates with fractions
  for (const v of fractions) assert.ok(v.replace(/^-?0\.0*|\./, '').length <= 4, v);
});

test('drive plays library creation to its end and writes the trace', () => {
  const answers = file('answers.json', {
    read: [{ state: 'absent' }, { state: 'ready', id: ours, createdAt: 'then' }],
    'mkdir-parent': ['ok'],
    random: ['0123456789ABCDEF0123456789abcdef'],
    now: [1700000000000],
    'write-tmp': ['ok'],
    link: ['ok'],
    'remove-tmp': [null],
  });
  const out = path.join(tmp, 'trace.json');
  const r = morvid('drive', 'createLibrary', 'null', '--answers', answers, '--trace', out);
  assert.equal(r.status, 0, r.err);
  const lines = r.out.trim().split('\n').map((l) => JSON.parse(l));
  assert.deepEqual(lines.at(-1), { done: { end: 'created', id: ours, createdAt: 'then' } });
  const trace = JSON.parse(fs.readFileSync(out, 'utf8'));
  assert.deepEqual(trace.map((e) => e.k),
    ['read', 'mkdir-parent', 'random', 'now', 'write-tmp', 'link', 'remove-tmp', 'read']);
  // The written trace is what the host keeps: its replay ends the same way.
  const replay = morvid('call', 'createLibraryReplay', 'null', `@${out}`);
  assert.deepEqual(JSON.parse(replay.out).value.end, lines.at(-1).done);
});

test('bad usage and refusals give one line and their exit status', () => {
  const cases = [
    { args: ['call', 'noSuchRule'], status: 1, err: /unknown-rule/ },
    { args: ['call', 'stringKey', '{nope'], status: 2, err: /not JSON text/ },
    { args: ['call', 'stringKey', '@/no/such/file.json'], status: 2, err: /cannot read/ },
    { args: ['drive', 'createLibrary', 'null', '--answers', file('short.json', { read: [] })],
      status: 1, err: /no answer left for request "read"/ },
    { args: ['drive', 'createLibrary', 'null', '--answers', file('shape.json', [1])],
      status: 2, err: /object of arrays/ },
    { args: ['drive', 'createLibrary', 'null', '--answers', file('kind.json', { read: 1 })],
      status: 2, err: /must be an array/ },
    { args: ['drive', 'stringKey', 'null', '--answers', file('e.json', {})], status: 2, err: /no step machine/ },
    { args: ['spike', '--count', '0'], status: 2, err: /at least 1/ },
    { args: ['spike', '--count', '-1'], status: 2, err: /./ },
    { args: ['spike', '--count', 'abc'], status: 2, err: /at least 1/ },
    { args: ['spike', '--count', '10', '--dir', path.join(tmp, 'absent')], status: 1, err: /not a writable directory/ },
    { args: ['nonsense'], status: 2, err: /unknown command/ },
  ];
  for (const c of cases) {
    const r = morvid(...c.args);
    assert.equal(r.status, c.status, `${c.args.join(' ')}: ${r.err}`);
    assertOneLine(r.err);
    assert.match(r.err, c.err, c.args.join(' '));
  }
});

test('help on every command exits 0', () => {
  for (const cmd of [[], ['rules'], ['call'], ['drive'], ['spike'], ['selftest'], ['version']]) {
    const r = morvid(...cmd, '--help');
    assert.equal(r.status, 0, cmd.join(' '));
    assert.match(r.out, /^Usage: morvid/);
  }
});

test('spike and selftest print a table, or the raw line with --json; plain progress lines off a terminal', () => {
  const spike = morvid('spike', '--count', '500', '--dir', tmp);
  assert.equal(spike.status, 0, spike.err);
  assert.match(spike.out, /^events\s+500$/m);
  assert.equal(spike.err, 'spike: started\nspike: done\n');
  const raw = morvid('spike', '--count', '500', '--dir', tmp, '--json');
  assert.equal(JSON.parse(raw.out).result.events, 500);
  const self = morvid('selftest', '--dir', tmp, '--json');
  assert.equal(self.status, 0, self.err);
  assert.equal(JSON.parse(self.out).ok, true);
});

test('on a terminal the progress is one line with the phase and the elapsed time', { skip: spawnSync('tmux', ['-V']).error && 'no tmux' }, () => {
  const session = `morvid-${process.pid}`;
  const done = path.join(tmp, 'tmux-done');
  const cmd = `${process.execPath} ${bin} spike --count 20000 --dir ${tmp} > /dev/null; touch ${done}`;
  spawnSync('tmux', ['new-session', '-d', '-s', session, '-x', '120', '-y', '10', cmd]);
  try {
    let pane = '';
    for (let i = 0; i < 600 && !fs.existsSync(done); i++) {
      spawnSync('sleep', ['0.05']);
      const now = spawnSync('tmux', ['capture-pane', '-p', '-t', session], { encoding: 'utf8' }).stdout || '';
      if (now.includes('spike: ')) pane = now;
    }
    assert.match(pane, /spike: (started|running|done) [0-9.]+ s/);
    assert.doesNotMatch(pane, /%|[█░]/);
  } finally {
    spawnSync('tmux', ['kill-session', '-t', session]);
  }
});
