#!/usr/bin/env node
// packageCompareAsync as the host runs it, against the host's own work in the same run:
//  - a stored package just under 512 MiB (1,999 frames and the manifest): "read" and "open" against
//    the jszip host reading the manifest (read) or every entry (open), and against Buffer.from of
//    the bytes the call is given (the copy floor of its JavaScript-thread time);
//  - a jszip-sealed deflated package of 1,999 frames (about 150 MiB inflated): the same, plus Node's
//    zlib.inflateRawSync over the same entries;
//  - the seal comparison of that package's document against the engine's open of the package.
// A package holds at most 2,000 entries, so 1,999 frames and the manifest is the largest one.
//  - peak RSS of one and of four concurrent "open" comparisons of a small package that inflates
//    to 704 MiB (11 deflated frames of 64 MiB - 1 spaces and the manifest), whose want holds one
//    small Buffer per frame, against the bounds 300 MiB and 1 GiB.
//
//   node bench/node/package-compare.js [RUNS] [--inflating-only]
//
// Every measurement runs in its own child process, and so does building the inputs: Linux keeps a
// process's peak RSS across exec, so the parent stays small for each child's peak to be its own.
// Times are the best of RUNS (default 3; the jszip peers, many times slower, run once); "ns" is
// the engine's own time of the comparison.
'use strict';
const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { fork } = require('child_process');

const root = path.join(__dirname, '..', '..');
const JSZip = require(path.join(root, 'node_modules', 'jszip'));
const host = require(path.join(root, 'tests', 'node', 'package-host'));
const { writeZip } = require(path.join(root, 'tests', 'oracle', 'zip-writer'));
const { zipEntries } = require('./support/zip-entries');

const MiB = 1 << 20;
const FRAMES = 1999;
const DIR = '/work/open';
const inflatingOnly = process.argv.includes('--inflating-only');
const runs = Number(process.argv[2] === 'child' ? process.argv[5] : Number(process.argv[2]) || 3);

// ---- inputs (parent) ----

let seed = 0x5eed;
const rand = () => { // xorshift32
  seed ^= seed << 13;
  seed ^= seed >>> 17;
  seed ^= seed << 5;
  return seed >>> 0;
};

const documentOf = (frames) => ({
  id: 'sop-bench',
  title: 'Bench',
  steps: Array.from({ length: frames }, (_, i) =>
    ({ id: `s${i}`, instruction: 'Click the button', frame_path: `/src/${i}.png` })),
});

// PNG-like frames of incompressible bytes, stored: a package just under 512 MiB.
function storedPackage() {
  const size = Math.floor((511 * MiB) / FRAMES);
  const doc = documentOf(FRAMES);
  doc.steps.forEach((s, i) => { s.frame_path = `frames/${i}.png`; });
  const entries = [];
  for (let i = 0; i < FRAMES; i++) {
    const data = crypto.randomBytes(size);
    data.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    entries.push({ name: `frames/${i}.png`, data, method: 0 });
  }
  entries.push({ name: 'manifest.json', data: Buffer.from(JSON.stringify(doc, null, 2)), method: 0 });
  return writeZip(entries);
}

// Text frames of about 76 KiB that deflate about four to one, each different.
function textFrames() {
  const words = [];
  for (let i = 0; i < 4000; i++) {
    let w = '';
    for (let j = 2 + (rand() % 9); j > 0; j--) w += String.fromCharCode(97 + (rand() % 26));
    words.push(w);
  }
  const parts = [];
  for (let n = 0; n < 4 * MiB;) {
    const w = words[rand() % words.length] + (rand() % 11 ? ' ' : '.\n');
    parts.push(w);
    n += w.length;
  }
  const pool = Buffer.from(parts.join(''));
  const size = 76 * 1024;
  return Array.from({ length: FRAMES }, () => {
    const at = rand() % (pool.length - size);
    return Buffer.from(pool.subarray(at, at + size));
  });
}

// Writes `files` ([name, bytes] pairs) as one blob and their table, so a child can rebuild the
// want from views into one buffer.
function saveFiles(file, files) {
  fs.writeFileSync(`${file}.bin`, Buffer.concat(files.map(([, b]) => b)));
  return files.map(([name, b]) => [name, b.length]);
}

async function prepare(dir) {
  if (inflatingOnly) {
    fs.writeFileSync(path.join(dir, 'inflating.zip'), inflatingPackage());
    return {};
  }
  const stored = storedPackage();
  fs.writeFileSync(path.join(dir, 'stored.zip'), stored);
  const [storedFiles, storedManifest] = await host.open(stored, DIR);
  const storedSpec = {
    read: await host.read(stored),
    files: saveFiles(path.join(dir, 'stored-files'), storedFiles),
    manifest: storedManifest,
  };
  fs.writeFileSync(path.join(dir, 'stored.json'), JSON.stringify(storedSpec));

  const frames = textFrames();
  const files = {};
  frames.forEach((bytes, i) => {
    files[`/src/${i}.png`] = { source: `/src/${i}.png`, name: `${i}.png`, bytes };
  });
  const sealed = await host.seal(documentOf(FRAMES), files);
  fs.writeFileSync(path.join(dir, 'deflated.zip'), sealed.pkg);
  const [openFiles, openManifest] = await host.open(sealed.pkg, DIR);
  const { document, trace, manifest, frames: packed, dropped } = sealed;
  fs.writeFileSync(path.join(dir, 'deflated.json'), JSON.stringify({
    read: await host.read(sealed.pkg),
    files: saveFiles(path.join(dir, 'deflated-files'), openFiles),
    manifest: openManifest,
    seal: { document, trace, manifest, frames: packed, dropped },
  }));
  fs.writeFileSync(path.join(dir, 'inflating.zip'), inflatingPackage());
  return { stored: stored.length, deflated: sealed.pkg.length,
    inflated: frames.reduce((n, f) => n + f.length, 0) + manifest.length };
}

// 11 frames of 64 MiB - 1 spaces, deflated, and the manifest: under 1 MiB that inflates to
// 704 MiB, inside the per-package limit.
const INFLATING_FRAMES = 11;
function inflatingPackage() {
  const doc = documentOf(INFLATING_FRAMES);
  doc.steps.forEach((s, i) => { s.frame_path = `frames/${i}.png`; });
  const data = Buffer.alloc(64 * MiB - 1, 0x20);
  const raw = zlib.deflateRawSync(data, { level: 9 });
  const entries = [];
  for (let i = 0; i < INFLATING_FRAMES; i++) entries.push({ name: `frames/${i}.png`, data, method: 8, raw });
  entries.push({ name: 'manifest.json', data: Buffer.from(JSON.stringify(doc, null, 2)), method: 8 });
  return writeZip(entries);
}

// Open comparisons of the inflating package, `calls` at once; any verdict will do.
async function inflatingOpens(pkg, calls) {
  const engine = require(root);
  const files = Array.from({ length: INFLATING_FRAMES }, (_, i) => [`frames/${i}.png`, Buffer.alloc(16, 0x20)]);
  const t0 = process.hrtime.bigint();
  const all = await Promise.all(Array.from({ length: calls }, () =>
    engine.packageCompareAsync('open', pkg, 'posix', DIR, [files, '{}'])));
  for (const r of all) assert.ok(r.ok, `the comparison must run: ${JSON.stringify(r)}`);
  return { ms: Number(process.hrtime.bigint() - t0) / 1e6 };
}

// ---- measurements (children) ----

async function best(fn, times = runs) {
  let ms = Infinity;
  let jsMs = Infinity;
  let out;
  for (let i = 0; i < times; i++) {
    const t0 = process.hrtime.bigint();
    out = await fn();
    const elapsed = Number(process.hrtime.bigint() - t0) / 1e6;
    ms = Math.min(ms, out && out.ns !== undefined ? out.ns / 1e6 : elapsed);
    if (out && out.jsMs !== undefined) jsMs = Math.min(jsMs, out.jsMs);
  }
  return { ms, jsMs: Number.isFinite(jsMs) ? jsMs : undefined };
}

// The engine's call: its "ns", and the time the call held the JavaScript thread before returning.
async function engineCall(engine, args) {
  const t0 = process.hrtime.bigint();
  const pending = engine.packageCompareAsync(...args);
  const jsMs = Number(process.hrtime.bigint() - t0) / 1e6;
  const r = await pending;
  assert.ok(r.ok && r.match, `the comparison must agree: ${JSON.stringify(r)}`);
  return { ns: r.ns, jsMs };
}

async function measure(job, dir) {
  if (job === 'prepare') return prepare(dir);
  const [pkgName, what] = job.split(':');
  const pkg = fs.readFileSync(path.join(dir, `${pkgName}.zip`));
  if (pkgName === 'inflating') return inflatingOpens(pkg, Number(what));
  const wants = JSON.parse(fs.readFileSync(path.join(dir, `${pkgName}.json`), 'utf8'));
  const blob = fs.readFileSync(path.join(dir, `${pkgName}-files.bin`));
  const files = [];
  let at = 0;
  for (const [name, len] of wants.files) {
    files.push([name, blob.subarray(at, at + len)]);
    at += len;
  }
  const engine = () => require(root);
  switch (what) {
    case 'engine-read': return best(() => engineCall(engine(), ['read', pkg, wants.read]));
    case 'engine-open':
      return best(() => engineCall(engine(), ['open', pkg, 'posix', DIR, [files, wants.manifest]]));
    case 'engine-seal': {
      const s = wants.seal;
      return best(() => engineCall(engine(),
        ['seal', s.document, s.trace, s.manifest, s.frames, s.dropped, pkg]));
    }
    case 'jszip-read': return best(async () => {
      const zip = await JSZip.loadAsync(pkg);
      JSON.parse(await zip.file('manifest.json').async('string'));
    }, 1);
    case 'jszip-open': return best(async () => {
      const zip = await JSZip.loadAsync(pkg);
      for (const entry of Object.values(zip.files)) if (!entry.dir) await entry.async('nodebuffer');
    }, 1);
    case 'copy-read': return best(() => { Buffer.from(pkg); });
    case 'copy-open': return best(() => {
      Buffer.from(pkg);
      for (const [, b] of files) Buffer.from(b);
    });
    case 'zlib': {
      const packed = zipEntries(pkg).filter((e) => e.method === 8);
      return best(() => {
        for (const e of packed) zlib.inflateRawSync(e.raw);
      });
    }
    default: throw new Error(`no job ${job}`);
  }
}

if (process.argv[2] === 'child') {
  measure(process.argv[3], process.argv[4]).then((r) => {
    process.send({ ...r, rssMiB: process.resourceUsage().maxRSS / 1024 }, () => process.exit(0));
  }, (e) => {
    console.error(e);
    process.exit(1);
  });
  return;
}

// ---- the run (parent) ----

function inChild(job, dir) {
  return new Promise((resolve, reject) => {
    let result;
    const child = fork(__filename, ['child', job, dir, String(runs), ...(inflatingOnly ? ['--inflating-only'] : [])]);
    child.on('message', (m) => { result = m; });
    child.on('exit', (code) => (code === 0 && result ? resolve(result)
      : reject(new Error(`${job} ended with exit status ${code}`))));
  });
}

(async () => {
  const { record } = require('./summary');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'package-compare-'));
  try {
    const sizes = await inChild('prepare', dir);
    const run = async (pkg, jobs) => {
      const out = {};
      for (const j of jobs) out[j] = await inChild(`${pkg}:${j}`, dir);
      return out;
    };
    const ms = (x) => `${x.toFixed(1)} ms`;
    // One line per measurement: its time, the JavaScript thread's share where measured, peak RSS.
    const printRuns = (runs) => {
      for (const [k, v] of Object.entries(runs)) {
        console.log(`  ${k}: ${ms(v.ms)}${v.jsMs !== undefined ? `, JavaScript thread ${ms(v.jsMs)}` : ''}, peak RSS ${v.rssMiB.toFixed(0)} MiB`);
      }
    };
    const row = (job, engine, peer, ratio, verdict) => {
      record({ job, engine, peer, ratio, ...verdict });
      const v = verdict ? ` (target ${verdict.target}: ${verdict.met ? 'met' : 'MISSED'})` : '';
      console.log(`  ${job}: ${ratio.toFixed(2)}x; engine ${engine}, ${peer}${v}`);
    };

    if (!inflatingOnly) await speeds(sizes, run, ms, printRuns, row);
    await inflating(dir, ms, row);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});

async function speeds(sizes, run, ms, printRuns, row) {
  const { atMost, atLeast } = require('./summary');
  const s = await run('stored', ['engine-read', 'engine-open', 'jszip-read', 'jszip-open',
    'copy-read', 'copy-open']);
  console.log(`stored package: ${(sizes.stored / MiB).toFixed(1)} MiB, ${FRAMES} frames and the manifest`);
  printRuns(s);
  let r = s['jszip-open'].ms / s['engine-open'].ms;
  row('package open (512 MiB stored) speed vs jszip', ms(s['engine-open'].ms),
    `jszip loadAsync + every entry ${ms(s['jszip-open'].ms)}`, r, atLeast(r, 10));
  r = s['jszip-read'].ms / s['engine-read'].ms;
  row('package read (512 MiB stored) speed vs jszip', ms(s['engine-read'].ms),
    `jszip loadAsync + manifest ${ms(s['jszip-read'].ms)}`, r);
  r = s['engine-open'].jsMs / s['copy-open'].ms;
  row('package open (512 MiB stored) JavaScript-thread time vs copy floor', ms(s['engine-open'].jsMs),
    `Buffer.from of the bytes passed ${ms(s['copy-open'].ms)}`, r, atMost(r, 1.5));
  r = s['engine-read'].jsMs / s['copy-read'].ms;
  row('package read (512 MiB stored) JavaScript-thread time vs copy floor', ms(s['engine-read'].jsMs),
    `Buffer.from of the package ${ms(s['copy-read'].ms)}`, r, atMost(r, 1.5));
  r = s['engine-read'].ms / 20;
  row('package read (512 MiB stored) "ns" vs 20 ms', ms(s['engine-read'].ms), 'a budget of 20 ms', r,
    { target: '< 1x', met: r < 1 });
  r = s['engine-open'].rssMiB / 2560;
  row('package open (512 MiB stored) peak RSS vs 2.5 GiB', `${s['engine-open'].rssMiB.toFixed(0)} MiB`,
    'a budget of 2,560 MiB', r, atMost(r, 1));

  const d = await run('deflated', ['engine-read', 'engine-open', 'engine-seal', 'jszip-read',
    'jszip-open', 'copy-read', 'copy-open', 'zlib']);
  console.log(`deflated package (jszip seal): ${(sizes.deflated / MiB).toFixed(1)} MiB, ` +
    `${(sizes.inflated / MiB).toFixed(1)} MiB inflated, ${FRAMES} frames and the manifest`);
  printRuns(d);
  r = d['jszip-open'].ms / d['engine-open'].ms;
  row('package open (150 MiB deflated) speed vs jszip', ms(d['engine-open'].ms),
    `jszip loadAsync + every entry ${ms(d['jszip-open'].ms)}`, r, atLeast(r, 2.5));
  r = d['engine-open'].ms / d.zlib.ms;
  row('package open (150 MiB deflated) vs zlib on the same entries', ms(d['engine-open'].ms),
    `zlib.inflateRawSync ${ms(d.zlib.ms)}`, r, atMost(r, 1.3));
  r = d['jszip-read'].ms / d['engine-read'].ms;
  row('package read (150 MiB deflated) speed vs jszip', ms(d['engine-read'].ms),
    `jszip loadAsync + manifest ${ms(d['jszip-read'].ms)}`, r);
  r = d['engine-open'].jsMs / d['copy-open'].ms;
  row('package open (150 MiB deflated) JavaScript-thread time vs copy floor', ms(d['engine-open'].jsMs),
    `Buffer.from of the bytes passed ${ms(d['copy-open'].ms)}`, r, atMost(r, 1.5));
  r = d['engine-seal'].ms / d['engine-open'].ms;
  row('package seal comparison (1,999 frames) vs open comparison', ms(d['engine-seal'].ms),
    `engine open ${ms(d['engine-open'].ms)}`, r, atMost(r, 2));
}

async function inflating(dir, ms, row) {
  const inflating = fs.statSync(path.join(dir, 'inflating.zip')).size;
  console.log(`inflating package: ${(inflating / MiB).toFixed(2)} MiB, inflating to ${INFLATING_FRAMES * 64} MiB`);
  for (const [calls, bound] of [[1, 300], [4, 1024]]) {
    const m = await inChild(`inflating:${calls}`, dir);
    console.log(`  ${calls} open comparison(s) in flight: ${ms(m.ms)}, peak RSS ${m.rssMiB.toFixed(0)} MiB`);
    const r = m.rssMiB / bound;
    row(`package open, 0.7 MB inflating to 704 MiB, ${calls} in flight: peak RSS vs ${bound} MiB`,
      `${m.rssMiB.toFixed(0)} MiB`, `the bound ${bound} MiB`, r, { target: '< 1x', met: r < 1 });
  }
}
