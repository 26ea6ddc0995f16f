'use strict';
// Loads the native engine. MORVID_ENGINE_NODE names a built add-on explicitly (the test
// runner uses it to pick a build directory); otherwise the default build output is used.
const path = require('path');

const addonPath = process.env.MORVID_ENGINE_NODE
  ? path.resolve(process.env.MORVID_ENGINE_NODE)
  : path.join(__dirname, 'build', 'morvid-engine.node');

let engine;
try {
  engine = require(addonPath);
} catch (err) {
  if (err && err.code === 'MODULE_NOT_FOUND') {
    err.message = `morvid-engine add-on not found at ${addonPath}; build it with "make build" ` +
      'or point MORVID_ENGINE_NODE at a built morvid-engine.node';
  }
  throw err;
}

module.exports = engine;
