#!/usr/bin/env node
// npm install script: builds the add-on unless a prebuild for this platform is in the package,
// or this is a development checkout (where `make build` builds it).
'use strict';
const fs = require('fs');
const path = require('path');
const { root, buildAddon, prebuildDir } = require('./lib/build-addon');

if (fs.existsSync(path.join(prebuildDir, 'morvid-engine.node'))) {
  console.log(`morvid-engine: using the prebuild in ${path.relative(root, prebuildDir)}`);
  process.exit(0);
}
if (fs.existsSync(path.join(root, '.git')) || fs.existsSync(path.join(root, 'tests'))) {
  console.log('morvid-engine: a checkout; build the add-on with make build');
  process.exit(0);
}
try {
  const built = buildAddon();
  console.log(`morvid-engine: built ${path.relative(root, built)}`);
} catch (err) {
  console.error(`morvid-engine: ${err.message}`);
  process.exit(1);
}
