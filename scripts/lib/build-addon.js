// Builds morvid-engine.node from the package's sources with CMake, for the install script and
// `npm run prebuild`. Only the add-on is built: no tests, benchmarks or programs.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const root = path.join(__dirname, '..', '..');

// Debian packages marked "add-on" in apt-packages.txt that dpkg does not report as installed.
// Null when dpkg is not there to ask (another system): CMake then reports what it misses.
function missingPackages() {
  const wanted = fs
    .readFileSync(path.join(root, 'scripts', 'apt-packages.txt'), 'utf8')
    .split('\n')
    .filter((l) => /#\s*add-on\b/.test(l))
    .map((l) => l.replace(/#.*/, '').trim())
    .filter(Boolean);
  const probe = spawnSync('dpkg-query', ['-W', '-f=${Package} ${Status}\n', ...wanted], {
    encoding: 'utf8',
  });
  if (probe.error) return null;
  const installed = new Set(
    probe.stdout
      .split('\n')
      .filter((l) => l.endsWith('install ok installed'))
      .map((l) => l.split(' ')[0]),
  );
  return wanted.filter((p) => !installed.has(p));
}

// The folders of node_api.h and napi.h, wherever npm installed their packages.
function nodeApiIncludes() {
  const headers = path.dirname(require.resolve('node-api-headers/package.json'));
  const addonApi = path.dirname(require.resolve('node-addon-api/package.json'));
  return { api: path.join(headers, 'include'), addonApi };
}

function run(cmd, args) {
  const r = spawnSync(cmd, args, { cwd: root, stdio: 'inherit' });
  if (r.error) throw new Error(`${cmd} could not be started: ${r.error.message}`);
  if (r.status !== 0) throw new Error(`${cmd} ${args[0]} failed (exit status ${r.status})`);
}

// Builds into `buildDir` and returns the built add-on's path; throws with a one-line reason.
function buildAddon(buildDir = path.join(root, 'build')) {
  const missing = missingPackages();
  if (missing && missing.length) {
    throw new Error(
      `these Debian packages are needed to build the add-on: ${missing.join(' ')}; ` +
        `install them with: sudo apt-get install ${missing.join(' ')}`,
    );
  }
  const inc = nodeApiIncludes();
  run('cmake', [
    '-S', root, '-B', buildDir,
    '-DCMAKE_BUILD_TYPE=Release',
    '-DMORVID_TESTS=OFF', '-DMORVID_BENCH=OFF', '-DMORVID_TOOLS=OFF',
    `-DMORVID_NODE_API_INCLUDE=${inc.api}`,
    `-DMORVID_NODE_ADDON_API_INCLUDE=${inc.addonApi}`,
  ]);
  run('cmake', ['--build', buildDir, '--target', 'morvid-engine', '-j', String(os.cpus().length || 1)]);
  return path.join(buildDir, 'morvid-engine.node');
}

const prebuildDir = path.join(root, 'prebuilds', `${process.platform}-${process.arch}`);

module.exports = { root, buildAddon, prebuildDir };
