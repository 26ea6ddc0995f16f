#!/usr/bin/env node
// Reading whole packages: the engine's ZIP reader (through morvid-ziptool) against the host's
// ZIP library (jszip) in the same run, and the engine's raw inflate against Node's
// zlib.inflateRawSync on the same entries.
//
//   node bench/node/zip-read.js BUILD_DIR/rules/morvid-ziptool [RUNS]
//
// Archives: a 200 MiB package of 2,000 PNG-like frames (stored, one in ten deflated) with a
// manifest, and a 50 MiB archive of deflated text. Times are the best of RUNS (default 3).
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { execFileSync } = require('child_process');
const JSZip = require(path.join(__dirname, '..', '..', 'node_modules', 'jszip'));
const { writeZip } = require(path.join(__dirname, '..', '..', 'tests', 'oracle', 'zip-writer'));
const { record, atMost } = require('./summary');

const tool = process.argv[2];
const runs = Number(process.argv[3] || 3);
if (!tool) {
  console.error('usage: zip-read.js PATH/TO/morvid-ziptool [RUNS]');
  process.exit(2);
}

let seed = 0x5eed;
const rand = () => { // xorshift32
  seed ^= seed << 13;
  seed ^= seed >>> 17;
  seed ^= seed << 5;
  return seed >>> 0;
};

// PNG-like: a signature, then incompressible bytes; the deflated ones get some flat rows.
function frame(size, flat) {
  const b = Buffer.alloc(size);
  b.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  for (let i = 8; i + 4 <= size; i += 4) b.writeUInt32LE(rand(), i);
  if (flat) for (let i = 64; i < size; i += 256) b.fill(0x20, i, Math.min(size, i + 200));
  return b;
}

function text(size) {
  const words = [];
  for (let i = 0; i < 4000; i++) {
    let w = '';
    const n = 2 + (rand() % 9);
    for (let j = 0; j < n; j++) w += String.fromCharCode(97 + (rand() % 26));
    words.push(w);
  }
  const parts = [];
  let n = 0;
  while (n < size) {
    const w = words[rand() % words.length] + (rand() % 11 ? ' ' : '.\n');
    parts.push(w);
    n += w.length;
  }
  return Buffer.from(parts.join('')).subarray(0, size);
}

function framesPackage() {
  const steps = Array.from({ length: 2000 }, (_, i) => ({ frame_path: `frames/${i}.png`, instruction: 'Open the valve.' }));
  const entries = [{ name: 'manifest.json', data: Buffer.from(JSON.stringify({ steps }, null, 2)) }];
  const average = Math.floor((200 * 1024 * 1024) / 2000);
  for (let i = 0; i < 2000; i++) {
    const size = Math.floor(average / 2) + (rand() % average);
    const deflate = i % 10 === 0;
    entries.push({ name: `frames/${i}.png`, data: frame(size, deflate), method: deflate ? 8 : 0, level: 1 });
  }
  return writeZip(entries);
}

function textArchive() {
  const entries = [];
  let packed = 0;
  for (let i = 0; packed < 50 * 1024 * 1024; i++) {
    const e = { name: `word/part${i}.xml`, data: text(4 * 1024 * 1024) };
    e.raw = zlib.deflateRawSync(e.data, { level: 6 });
    entries.push(e);
    packed += e.raw.length;
  }
  return { buf: writeZip(entries), raws: entries.map((e) => e.raw) };
}

async function jszipReadAll(buf) {
  const zip = await JSZip.loadAsync(buf);
  let bytes = 0;
  for (const name of Object.keys(zip.files)) {
    const f = zip.files[name];
    if (!f.dir) bytes += (await f.async('uint8array')).length;
  }
  return bytes;
}

async function best(fn) {
  let ms = Infinity;
  let out;
  for (let i = 0; i < runs; i++) {
    const t0 = process.hrtime.bigint();
    out = await fn();
    ms = Math.min(ms, Number(process.hrtime.bigint() - t0) / 1e6);
  }
  return { ms, out };
}

const mib = (bytes) => (bytes / 1048576).toFixed(0);
const mbps = (bytes, ms) => (bytes / 1048576 / (ms / 1000)).toFixed(0);

(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zip-bench-'));
  try {
    const frames = framesPackage();
    const { buf: texts, raws } = textArchive();
    const cases = [['200 MiB package of 2,000 frames', frames], ['50 MiB archive of deflated text', texts]];
    for (const [label, buf] of cases) {
      const file = path.join(dir, 'a.zip');
      fs.writeFileSync(file, buf);
      const engine = JSON.parse(execFileSync(tool, ['bench', file, String(runs)], { encoding: 'utf8' }));
      const host = await best(() => jszipReadAll(buf));
      console.log(`${label}: ${mib(buf.length)} MiB, ${engine.entries} entries, ${mib(engine.bytes)} MiB of content`);
      console.log(`  engine: load ${engine.loadMs.toFixed(2)} ms; load and read every entry ${engine.readAllMs.toFixed(1)} ms (${mbps(engine.bytes, engine.readAllMs)} MB/s)`);
      console.log(`  jszip:  load and read every entry ${host.ms.toFixed(1)} ms (${mbps(host.out, host.ms)} MB/s)`);
      console.log(`  engine / jszip speed: ${(host.ms / engine.readAllMs).toFixed(1)}x`);
      record({ job: `ZIP read, ${label}, time vs jszip`, engine: `${engine.readAllMs.toFixed(0)} ms`,
        peer: `jszip ${host.ms.toFixed(0)} ms`, ratio: engine.readAllMs / host.ms });
      if (buf === texts) {
        const inflateMs = engine.readAllMs - engine.loadMs;
        const node = await best(() => raws.reduce((n, r) => n + zlib.inflateRawSync(r).length, 0));
        const chunk = { chunkSize: 4 * 1024 * 1024 + 1024 };
        const nodeBig = await best(() => raws.reduce((n, r) => n + zlib.inflateRawSync(r, chunk).length, 0));
        console.log(`  raw inflate: engine ${inflateMs.toFixed(1)} ms (${mbps(engine.bytes, inflateMs)} MB/s); ` +
          `Node zlib.inflateRawSync ${node.ms.toFixed(1)} ms (${mbps(node.out, node.ms)} MB/s), ` +
          `with a 4 MiB chunk ${nodeBig.ms.toFixed(1)} ms (${mbps(nodeBig.out, nodeBig.ms)} MB/s)`);
        console.log(`  engine inflate time / Node's: ${(inflateMs / node.ms).toFixed(2)} (default chunk), ` +
          `${(inflateMs / nodeBig.ms).toFixed(2)} (4 MiB chunk)`);
        record({ job: 'raw inflate, 50 MiB of deflated text, vs Node (default chunk)', engine: `${inflateMs.toFixed(0)} ms`,
          peer: `zlib.inflateRawSync ${node.ms.toFixed(0)} ms`, ratio: inflateMs / node.ms,
          ...atMost(inflateMs / node.ms, 1.1) });
        record({ job: 'raw inflate, 50 MiB of deflated text, vs Node (4 MiB chunk)', engine: `${inflateMs.toFixed(0)} ms`,
          peer: `zlib.inflateRawSync 4 MiB chunk ${nodeBig.ms.toFixed(0)} ms`, ratio: inflateMs / nodeBig.ms });
      }
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
