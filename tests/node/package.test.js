'use strict';
// The package a host project installs: `npm pack` holds the sources and no build output, tests
// or benchmarks; installing the tarball in an empty project builds the add-on and
// `require('morvid-engine')` works there, as does the `morvid` command.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..', '..');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'morvid-package-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

// The host project must find the package's own build, not the checkout's.
const env = { ...process.env };
delete env.MORVID_ENGINE_NODE;

function run(cmd, args, cwd) {
  const r = spawnSync(cmd, args, { cwd, env, encoding: 'utf8', maxBuffer: 64 << 20 });
  assert.equal(r.status, 0, `${cmd} ${args.join(' ')}:\n${r.stdout}\n${r.stderr}`);
  return r.stdout;
}

test('the tarball installs into an empty project, builds and loads', () => {
  const [packed] = JSON.parse(run('npm', ['pack', '--json', '--pack-destination', tmp], root));
  const files = packed.files.map((f) => f.path);
  for (const f of files) {
    assert.doesNotMatch(f, /^(build[^/]*|tests|bench|demo|fuzz)\/|\/(tests|bench)\//, f);
  }
  for (const needed of ['CMakeLists.txt', 'rules/src/catalogue/call.cpp', 'node/src/module.cpp',
    'core/src/sealed_store.cpp', 'lib/rule-names.json', 'bin/morvid.js', 'scripts/install.js',
    'index.d.ts']) {
    assert.ok(files.includes(needed), `${needed} is missing from the tarball`);
  }

  const project = path.join(tmp, 'host');
  fs.mkdirSync(project);
  fs.writeFileSync(path.join(project, 'package.json'),
    JSON.stringify({ name: 'host', version: '1.0.0', private: true }));
  const started = Date.now();
  run('npm', ['install', '--prefer-offline', '--no-audit', '--no-fund', path.join(tmp, packed.filename)],
    project);
  console.log(`tarball ${packed.size} bytes (${packed.unpackedSize} unpacked, ${files.length} files); ` +
    `install with build ${((Date.now() - started) / 1000).toFixed(1)} s`);

  const out = run(process.execPath, ['-e',
    "const e = require('morvid-engine'); console.log(JSON.stringify(e.rulesCall('stringKey', ['hello', 16])))"],
  project);
  assert.deepEqual(JSON.parse(out), { ok: true, value: '2cf24dba5fb0a30e' });
  assert.ok(fs.existsSync(path.join(project, 'node_modules', 'morvid-engine', 'build', 'morvid-engine.node')));

  const version = run(path.join(project, 'node_modules', '.bin', 'morvid'), ['version'], project);
  assert.match(version, /^morvid-core /);
});
