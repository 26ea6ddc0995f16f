'use strict';
// The package a host project installs: `npm pack` holds the sources and no build output, tests
// or benchmarks. Installed into an empty project, `require('morvid-engine')` and the `morvid`
// command work there, whether the package carries a prebuild (this build's add-on: the install
// builds nothing) or the install builds the add-on from the package's sources. That source
// build compiles through ccache like the checkout's build; installed with npm's nested layout,
// the package's compile commands are the checkout's own (every path is inside the package,
// relative to its build/), so after `make build` they are all cache hits.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..', '..');
const addon = process.env.MORVID_ENGINE_NODE;
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'morvid-package-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

// The host project must find the package's own add-on, not the checkout's.
const env = { ...process.env };
delete env.MORVID_ENGINE_NODE;

function run(cmd, args, cwd) {
  const r = spawnSync(cmd, args, { cwd, env, encoding: 'utf8', maxBuffer: 64 << 20 });
  assert.equal(r.status, 0, `${cmd} ${args.join(' ')}:\n${r.stdout}\n${r.stderr}`);
  return r.stdout;
}

const seconds = (since) => `${((Date.now() - since) / 1000).toFixed(1)} s`;

const [packed] = JSON.parse(run('npm', ['pack', '--json', '--pack-destination', tmp], root));
const tarball = path.join(tmp, packed.filename);

test('the tarball holds the sources, and no build output, tests or benchmarks', () => {
  const files = packed.files.map((f) => f.path);
  for (const f of files) {
    assert.doesNotMatch(f, /^(build[^/]*|tests|bench|demo|fuzz)\/|\/(tests|bench)\//, f);
  }
  for (const needed of ['CMakeLists.txt', 'rules/src/catalogue/call.cpp', 'node/src/module.cpp',
    'core/src/sealed_store.cpp', 'lib/rule-names.json', 'bin/morvid.js', 'scripts/install.js',
    'index.d.ts']) {
    assert.ok(files.includes(needed), `${needed} is missing from the tarball`);
  }
  console.log(`tarball ${packed.size} bytes (${packed.unpackedSize} unpacked, ${files.length} files)`);
});

// The tarball again with `file` as the platform's prebuild, as `npm run prebuild` places it.
function withPrebuild(file) {
  const unpacked = path.join(tmp, 'prebuilt');
  fs.mkdirSync(unpacked);
  run('tar', ['-xzf', tarball, '-C', unpacked], tmp);
  const dir = path.join(unpacked, 'package', 'prebuilds', `${process.platform}-${process.arch}`);
  fs.mkdirSync(dir, { recursive: true });
  fs.copyFileSync(file, path.join(dir, 'morvid-engine.node'));
  const out = path.join(tmp, 'prebuilt.tgz');
  run('tar', ['-czf', out, '-C', unpacked, 'package'], tmp);
  return out;
}

// Installs `pkg` into a new empty project (with `npmArgs`) and checks that the engine and the
// command work there.
function installAndUse(name, pkg, npmArgs = []) {
  const project = path.join(tmp, name);
  fs.mkdirSync(project);
  fs.writeFileSync(path.join(project, 'package.json'),
    JSON.stringify({ name, version: '1.0.0', private: true }));
  const started = Date.now();
  run('npm', ['install', '--prefer-offline', '--no-audit', '--no-fund', ...npmArgs, pkg], project);
  console.log(`${name}: install ${seconds(started)}`);

  const out = run(process.execPath, ['-e',
    "const e = require('morvid-engine'); console.log(JSON.stringify(e.rulesCall('stringKey', ['hello', 16])))"],
  project);
  assert.deepEqual(JSON.parse(out), { ok: true, value: '2cf24dba5fb0a30e' });
  const version = run(path.join(project, 'node_modules', '.bin', 'morvid'), ['version'], project);
  assert.match(version, /^morvid-core /);
  return path.join(project, 'node_modules', 'morvid-engine');
}

test('with a prebuild, the install builds nothing and the package loads it', { skip: !addon }, () => {
  const installed = installAndUse('host-prebuilt', withPrebuild(addon));
  assert.ok(!fs.existsSync(path.join(installed, 'build')), 'the install built the add-on');
});

test('without a prebuild, the install builds the add-on from the sources and loads it', () => {
  const installed = installAndUse('host-source', tarball, ['--install-strategy=nested']);
  assert.ok(fs.existsSync(path.join(installed, 'build', 'morvid-engine.node')));
});
