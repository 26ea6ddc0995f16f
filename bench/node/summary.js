'use strict';
// Rows of the one summary table that `make bench` prints at its end (scripts/bench-summary.js).
// Every benchmark records each ratio it measures against a peer in the same run:
//
//   record({ job, engine, peer, ratio, target, met })
//
//   job     what was measured ("raw inflate, 50 MiB of deflated text")
//   engine  the engine's figure as text ("461 ms")
//   peer    the peer and its figure as text ("zlib.inflateRawSync 391 ms")
//   ratio   a number: engine cost / peer cost, or as the job's text says (rates, growth)
//   target  a short text ("<= 1.1x"), or null when the benchmark sets none
//   met     true or false against the target, null without one
//
// Rows are appended as JSON lines to the file named by MORVID_BENCH_SUMMARY; without it (a
// benchmark run by hand) recording does nothing.
const fs = require('fs');

function record({ job, engine, peer, ratio, target = null, met = null }) {
  const file = process.env.MORVID_BENCH_SUMMARY;
  if (!file) return;
  const row = { job, engine, peer, ratio: Number.isFinite(ratio) ? ratio : null, target, met };
  fs.appendFileSync(file, `${JSON.stringify(row)}\n`);
}

// The target text and verdict for "ratio at most `limit`" and "ratio at least `limit`".
const atMost = (ratio, limit) => ({ target: `<= ${limit}x`, met: Number.isFinite(ratio) && ratio <= limit });
const atLeast = (ratio, limit) => ({ target: `>= ${limit}x`, met: Number.isFinite(ratio) && ratio >= limit });

module.exports = { record, atMost, atLeast };
