#!/usr/bin/env node
// Seals, opens and reads packages the way the host does, on top of its ZIP library (jszip), and
// writes what the host got, one JSON object a line (package bytes as hex):
//   {"kind":"seal","doc","trace","manifest","frames","dropped","pkg"}  the host's sealing
//   {"kind":"read","pkg","want"}                   the manifest as pretty JSON, or {"err": code}
//   {"kind":"open","pkg","win32","dir","want"}     [[[name, hex], ...], manifest] or {"err": code}
// The seal's trace items are [frame path, source path, answer, file name] with answer "size"
// (found), "missing" or "unconfined".
'use strict';
const fs = require('fs');
const path = require('path');

const root = path.resolve(__dirname, '..', '..');
const JSZip = require(path.join(root, 'node_modules', 'jszip'));
const { rand, int, pick } = require('./seeded').seeded(0x5ea1);

// ---- the host's sealing -------------------------------------------------------------------
const { frameBase } = require('./host-frames');

const isObj = (v) => v !== null && typeof v === 'object';
function rewriteFramePaths(doc, fn) {
  if (doc === null) throw new TypeError('null document');
  if (!isObj(doc)) return;
  const apply = (h, k) => {
    if (isObj(h) && typeof h[k] === 'string' && h[k]) h[k] = fn(h[k]);
  };
  const lists = [['original_frames', ['original_path', 'display_path']],
    ['steps', ['frame_path', 'annotated_path', 'edited_path']]];
  for (const [list, keys] of lists) {
    const v = doc[list];
    if (v && typeof v !== 'string' && !Array.isArray(v)) throw new TypeError(list);
    if (Array.isArray(v)) for (const item of v) for (const k of keys) apply(item, k);
  }
  apply(doc, 'frames_dir');
}

// lookup(path): { src, name } for a found frame, or { reason }.
function seal(doc, lookup) {
  const trace = [], frames = [], dropped = [];
  const memo = new Map(), used = new Set();
  const framesDir = isObj(doc) ? doc.frames_dir : undefined;
  const steps = isObj(doc) && Array.isArray(doc.steps) ? doc.steps : [];
  const hadEdited = steps.map((s) => isObj(s) && typeof s.edited_path === 'string' && !!s.edited_path);
  rewriteFramePaths(doc, (p) => {
    const a = lookup(p);
    if (a.reason) {
      trace.push([p, '', a.reason, '']);
      if (p !== framesDir) dropped.push([p, a.reason]);
      return '';
    }
    trace.push([p, a.src, 'size', a.name]);
    if (memo.has(a.src)) return memo.get(a.src);
    const base = frameBase(a.name);
    let cand = 'frames/' + base;
    for (let n = 1; used.has(cand.toLowerCase()); n++) cand = 'frames/' + n + '_' + base;
    used.add(cand.toLowerCase());
    memo.set(a.src, cand);
    frames.push([cand, a.src]);
    return cand;
  });
  steps.forEach((s, i) => {
    if (hadEdited[i] && !s.edited_path) s.edited_path = 'frames/edited-unavailable';
  });
  return { trace, frames, dropped, manifest: JSON.stringify(doc, null, 2) };
}

async function sealedPackage(frames, manifest, content) {
  const z = new JSZip();
  for (const [name, src] of frames) z.file(name, content(src), { compression: 'DEFLATE' });
  z.file('manifest.json', manifest, { compression: 'DEFLATE' });
  return z.generateAsync({ type: 'nodebuffer' });
}

// ---- the host's opening and reading --------------------------------------------------------
const MESSAGES = [
  [/^End of data reached/, 'zip-end-of-data'],
  [/^Can't find end of central directory : is this a zip file/, 'zip-not-zip'],
  [/^Corrupted zip: can't find end of central directory$/, 'zip-no-end'],
  [/unexpected signature/, 'zip-signature'],
];
const codeOf = (e) => {
  const m = String(e && e.message);
  for (const [re, code] of MESSAGES) if (re.test(m)) return code;
  return 'unmapped:' + m;
};

function workDir(win32, p) {
  const root = win32 ? /^([A-Za-z]:\\|\\\\[^\\/]+\\[^\\/]+\\)/.exec(p)[0] : '/';
  return { win32, root, segs: p.slice(root.length).split(win32 ? /[\\/]/ : '/').filter(Boolean) };
}
const isSep = (d, c) => c === '/' || (d.win32 && c === '\\');
const isAbs = (d, p) => (d.win32 ? /^([\\/]|[A-Za-z]:[\\/])/.test(p) : p[0] === '/');
function accept(d, name) {
  const segs = d.segs.slice();
  for (const s of name.split(d.win32 ? /[\\/]/ : '/')) {
    if (s === '' || s === '.') continue;
    if (s === '..') segs.pop();
    else segs.push(s);
  }
  if (segs.length < d.segs.length) return null;
  for (let i = 0; i < d.segs.length; i++) {
    if (d.win32 ? segs[i].toLowerCase() !== d.segs[i].toLowerCase() : segs[i] !== d.segs[i]) return null;
  }
  const rest = segs.slice(d.segs.length);
  const rel = rest.join(d.win32 ? '\\' : '/');
  if (rest.some((s) => s[0] === '.') || !rel || rel.startsWith('..') || isAbs(d, rel)) return null;
  return { rel, count: rest.length, trailing: name.length > 0 && isSep(d, name[name.length - 1]) };
}
function rewriteValue(d, v) {
  if (isAbs(d, v)) return '';
  const a = accept(d, v);
  if (!a) return '';
  if ((a.count === 1 && a.rel.length > 4 && /\.json$/i.test(a.rel)) || /[~:]/.test(a.rel)) return '';
  const sep = d.win32 ? '\\' : '/';
  return d.root + d.segs.map((s) => s + sep).join('') + a.rel + (a.trailing ? sep : '');
}

async function hostRead(buf) {
  let z;
  try { z = await JSZip.loadAsync(buf); } catch (e) { return { err: codeOf(e) }; }
  const f = z.files['manifest.json'];
  if (!f || f.dir) return 'null';
  try {
    return JSON.stringify(JSON.parse(await f.async('string')), null, 2);
  } catch (e) {
    return { err: 'bad-json' };
  }
}

async function hostOpen(buf, win32, dir) {
  let z;
  try { z = await JSZip.loadAsync(buf); } catch (e) { return { err: codeOf(e) }; }
  const m = z.files['manifest.json'];
  if (!m || m.dir) return { err: 'missing-manifest' };
  const d = workDir(win32, dir);
  const files = [];
  for (const name of Object.keys(z.files)) {
    const f = z.files[name];
    if (f.dir || name === 'manifest.json') continue;
    const a = accept(d, name);
    if (a) files.push([a.rel, (await f.async('nodebuffer')).toString('hex')]);
  }
  let doc;
  try { doc = JSON.parse(await m.async('string')); } catch (e) { return { err: 'bad-json' }; }
  try { rewriteFramePaths(doc, (v) => rewriteValue(d, v)); } catch (e) { return { err: 'type-error' }; }
  return [files, JSON.stringify(doc, null, 2)];
}

// ---- seeded documents ----------------------------------------------------------------------
const FILE_NAMES = ['shot.png', 'Shot.png', 'SHOT.PNG', 'a.jpg', '.hidden.png', 'x'.repeat(300) + '.png',
  '...', 'a/b.png', 'C:\\x.png', 'a~b.png', 'é.webp', '\u{1f600}.gif', 'İ.png', 'Σ.png', 'noext'];
const PATHS = ['/f/1.png', '/f/2.png', '/f/3.png', '/f/shared.png', '/f/gone.png', '/etc/passwd',
  '/f', 'rel/x.png'];
const content = (src) => Buffer.from('frame of ' + src + ' ' + 'x'.repeat(src.length * 7));

function randomDoc() {
  const steps = [];
  for (let i = int(6); i >= 0; i--) {
    const s = { id: 's' + i, instruction: 'Step ' + i };
    if (rand() < 0.8) s.frame_path = pick(PATHS);
    if (rand() < 0.2) s.edited_path = pick(PATHS);
    if (rand() < 0.2) s.annotated_path = pick(PATHS);
    if (rand() < 0.1) s.frame_path = '';
    steps.push(rand() < 0.05 ? null : s);
  }
  const doc = { title: 'T ' + int(100), steps };
  if (rand() < 0.5) doc.original_frames = [{ original_path: pick(PATHS), display_path: pick(PATHS) }];
  if (rand() < 0.4) doc.frames_dir = pick(['/f', '/g']);
  return doc;
}

function randomLookup() {
  const table = new Map();
  return (p) => {
    if (!table.has(p)) {
      const r = rand();
      if (p === '/f/gone.png' || r < 0.15) table.set(p, { reason: 'missing' });
      else if (p === '/etc/passwd' || r < 0.25) table.set(p, { reason: 'unconfined' });
      else table.set(p, { src: p === '/f/shared.png' ? '/src/shared' : '/src' + p + int(3), name: pick(FILE_NAMES) });
    }
    return table.get(p);
  };
}

const lines = [];
const emit = (o) => lines.push(JSON.stringify(o));

async function addOpenAndRead(buf) {
  emit({ kind: 'read', pkg: buf.toString('hex'), want: await hostRead(buf) });
  for (const [win32, dir] of [[false, '/w'], [false, '/home/u/pkg'], [true, 'C:\\W'],
    [true, 'C:\\Users\\A'], [true, '\\\\srv\\sh\\d']]) {
    emit({ kind: 'open', pkg: buf.toString('hex'), win32, dir, want: await hostOpen(buf, win32, dir) });
  }
}

async function main() {
  const docs = [
    { steps: [{ frame_path: '/f/1.png' }, { frame_path: '/f/1.png' }] },
    { steps: [{ frame_path: '/f/a' }, { frame_path: '/f/b' }], frames_dir: '/f' },
    { steps: [{ frame_path: '/f/1.png', edited_path: '/f/gone.png' }] },
    { steps: [] },
    { title: 'no steps' },
  ];
  const fixedLookups = [
    (p) => ({ src: '/src/one', name: 'shot.png' }),
    (p) => (p === '/f' ? { reason: 'missing' } : { src: p, name: p === '/f/a' ? 'Shot.png' : 'shot.png' }),
    (p) => (p === '/f/gone.png' ? { reason: 'missing' } : { src: p, name: 'x'.repeat(300) + '.png' }),
    () => ({ reason: 'missing' }),
    () => ({ reason: 'missing' }),
  ];
  const seals = docs.map((d, i) => [d, fixedLookups[i]]);
  for (let i = 0; i < 60; i++) seals.push([randomDoc(), randomLookup()]);
  for (const [doc, lookup] of seals) {
    const text = JSON.stringify(doc);
    const s = seal(doc, lookup);
    const buf = await sealedPackage(s.frames, s.manifest, content);
    emit({ kind: 'seal', doc: text, trace: s.trace, manifest: s.manifest, frames: s.frames,
      dropped: s.dropped, pkg: buf.toString('hex') });
    await addOpenAndRead(buf);
  }

  // Packages with the names an opener must not follow, and manifests of every kind.
  const manifests = [
    JSON.stringify({ frames_dir: 'frames', steps: [{ frame_path: 'frames/a.png' },
      { frame_path: '../x.png', edited_path: '/abs.png', annotated_path: 'x.json' },
      { frame_path: 'a~b' }, { frame_path: 'C:x.png' }, { frame_path: 'frames/' },
      { frame_path: 'FRAMES/A.png' }, { frame_path: 'frames/x.JSON' }], original_frames: 'x' }),
    // Frame fields and lists of every type.
    JSON.stringify({ steps: [{ frame_path: 1 }, { frame_path: true }, { frame_path: null },
      { frame_path: {} }, { frame_path: [] }, { edited_path: 'frames/a.png' }, 3, null, []],
    original_frames: [1, 'x', null, { original_path: 0, display_path: 'frames/b.png' }], frames_dir: 5 }),
    '{"steps":"frames/a.png","original_frames":0}', '{"original_frames":true}',
    '[1,2]', 'null', '7', '{} x', '\ufeff{}', '{"steps":{}}', '"text"', '{"a":"\u00e9\u{1f600}"}',
  ];
  const oddNames = ['..', 'a/../../x', '/abs', 'C:\\x', '\\\\server\\share\\x', '.hidden/a', 'x.json',
    'a~b', 'a:b', 'frames/a.png', 'FRAMES/b.png', '1', '0', 'frames/../up.png', 'CON', 'nul.png'];
  for (const manifest of manifests) {
    const z = new JSZip();
    for (const name of oddNames) z.file(name, Buffer.from('data of ' + name), { compression: pick(['STORE', 'DEFLATE']) });
    z.file('manifest.json', manifest);
    await addOpenAndRead(await z.generateAsync({ type: 'nodebuffer' }));
  }
  const none = new JSZip();
  none.file('a.png', 'x');
  await addOpenAndRead(await none.generateAsync({ type: 'nodebuffer' }));
  await addOpenAndRead(Buffer.from('not a zip at all'));

  const out = process.argv[2];
  if (!out) throw new Error('usage: package-cases.js OUT.jsonl');
  fs.writeFileSync(out, lines.join('\n') + '\n');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
