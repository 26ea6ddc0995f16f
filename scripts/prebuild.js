#!/usr/bin/env node
// `npm run prebuild`: builds the add-on and places it in prebuilds/<platform>-<arch>/, where the
// loader finds it and the install script skips its own build.
'use strict';
const fs = require('fs');
const path = require('path');
const { root, buildAddon, prebuildDir } = require('./lib/build-addon');

try {
  const built = buildAddon(path.join(root, 'build-prebuild'));
  fs.mkdirSync(prebuildDir, { recursive: true });
  fs.copyFileSync(built, path.join(prebuildDir, 'morvid-engine.node'));
  console.log(`morvid-engine: prebuild written to ${path.relative(root, prebuildDir)}`);
} catch (err) {
  console.error(`morvid-engine: ${err.message}`);
  process.exit(1);
}
