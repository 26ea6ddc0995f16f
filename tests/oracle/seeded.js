// Seeded randomness for the oracle scripts, so that every run writes the same cases.
'use strict';

// mulberry32: small, fast and good enough to spread test inputs.
function rng(seed) {
  return () => {
    seed |= 0; seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// rand() in [0, 1), int(n) in [0, n), pick(list) one element.
function seeded(seed) {
  const rand = rng(seed);
  const int = (n) => Math.floor(rand() * n);
  const pick = (a) => a[int(a.length)];
  return { rand, int, pick };
}

module.exports = { seeded };
