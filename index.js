'use strict';
// Loads the native engine, looking in this order:
//   1. MORVID_ENGINE_NODE: a built morvid-engine.node named explicitly (tests pick a build);
//   2. prebuilds/<platform>-<arch>/morvid-engine.node shipped in the package;
//   3. build/morvid-engine.node, built from source by `make build` or at install.
const fs = require('fs');
const path = require('path');

const ADDON = 'morvid-engine.node';

function candidates() {
  const list = [];
  if (process.env.MORVID_ENGINE_NODE) {
    list.push({ from: 'MORVID_ENGINE_NODE', file: path.resolve(process.env.MORVID_ENGINE_NODE) });
  }
  list.push({
    from: 'prebuild',
    file: path.join(__dirname, 'prebuilds', `${process.platform}-${process.arch}`, ADDON),
  });
  list.push({ from: 'local build', file: path.join(__dirname, 'build', ADDON) });
  return list;
}

function load() {
  const tried = [];
  for (const { from, file } of candidates()) {
    // An explicit path is always used, so that a wrong setting fails instead of being skipped.
    if (from !== 'MORVID_ENGINE_NODE' && !fs.existsSync(file)) {
      tried.push(`${from}: ${file} (absent)`);
      continue;
    }
    return require(file);
  }
  const err = new Error(
    `morvid-engine add-on not found; tried ${tried.join('; ')}. Set MORVID_ENGINE_NODE to a ` +
      'built morvid-engine.node, or build it: npm rebuild morvid-engine in a host project, ' +
      'make build in a checkout.',
  );
  err.code = 'MODULE_NOT_FOUND';
  throw err;
}

module.exports = load();
