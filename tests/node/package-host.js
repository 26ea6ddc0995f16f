'use strict';
// A small host for packages, as the desktop application seals, opens and reads them with jszip:
// it produces the inputs and results that packageCompareAsync checks the engine against.
const path = require('node:path');
const JSZip = require('jszip');

const pretty = (v) => JSON.stringify(v, null, 2);
const nonEmpty = (v) => typeof v === 'string' && v !== '';
const isObject = (v) => typeof v === 'object' && v !== null;

// Visits every frame-path field in the package's order; `rewrite(value)` gives the new value.
function rewriteFramePaths(doc, rewrite) {
  if (doc === null) throw new TypeError('document is null');
  if (!isObject(doc)) return;
  const field = (holder, key) => {
    if (isObject(holder) && nonEmpty(holder[key])) holder[key] = rewrite(holder[key]);
  };
  const walk = (key, fields) => {
    const list = doc[key];
    if (list && typeof list !== 'string' && !Array.isArray(list)) throw new TypeError(key);
    if (!Array.isArray(list)) return;
    for (const item of list) for (const f of fields) field(item, f);
  };
  walk('original_frames', ['original_path', 'display_path']);
  walk('steps', ['frame_path', 'annotated_path', 'edited_path']);
  field(doc, 'frames_dir');
}

// A file name safe inside the package.
function safeFrameBase(name) {
  const unsafe = /[\u0000-\u001f/:\\~\u007f-\u009f]/;
  const ok = (n) => n.length >= 1 && n.length <= 255 && !n.startsWith('.') && !unsafe.test(n);
  if (ok(name)) return name;
  let s = name.replace(new RegExp(unsafe.source, 'g'), '_').replace(/^\.+/, '');
  if (s === '') return 'frame';
  const ext = path.extname(s);
  const stem = s.slice(0, s.length - ext.length);
  const keptExt = ext.slice(0, 20);
  s = ext ? stem.slice(0, 200 - keptExt.length) + keptExt : s.slice(0, 200);
  return ok(s) ? s : 'frame';
}

// Seals `doc` (a JSON value, not changed). `files` maps a frame path to
// { source, name, bytes } (found) or { reason } ("missing" or "unconfined"); a path it does not
// know is missing. Returns everything packageCompareAsync("seal") takes after the kind.
async function seal(doc, files) {
  const document = JSON.stringify(doc);
  const d = JSON.parse(document);
  const trace = [];
  const frames = [];
  const dropped = [];
  const memo = new Map();
  const used = new Set();
  const bytesOf = new Map();
  const framesDir = isObject(d) ? d.frames_dir : undefined;
  const hadEdited = isObject(d) && Array.isArray(d.steps)
    ? d.steps.map((s) => isObject(s) && nonEmpty(s.edited_path)) : [];
  rewriteFramePaths(d, (p) => {
    const f = files[p] ?? { reason: 'missing' };
    if (f.reason) {
      trace.push([p, '', f.reason, '']);
      if (p !== framesDir) dropped.push([p, f.reason]);
      return '';
    }
    trace.push([p, f.source, 'size', f.name]);
    if (memo.has(f.source)) return memo.get(f.source);
    const base = safeFrameBase(f.name);
    let name = `frames/${base}`;
    for (let n = 1; used.has(name.toLowerCase()); n++) name = `frames/${n}_${base}`;
    used.add(name.toLowerCase());
    memo.set(f.source, name);
    frames.push([name, f.source]);
    bytesOf.set(name, f.bytes);
    return name;
  });
  if (Array.isArray(d.steps)) {
    d.steps.forEach((s, i) => {
      if (hadEdited[i] && !s.edited_path) s.edited_path = 'frames/edited-unavailable';
    });
  }
  const manifest = pretty(d);
  const zip = new JSZip();
  for (const [name] of frames) zip.file(name, bytesOf.get(name));
  zip.file('manifest.json', manifest);
  const pkg = await zip.generateAsync({ type: 'nodebuffer', compression: 'DEFLATE' });
  return { document, trace, manifest, frames, dropped, pkg };
}

// POSIX only: the relative path of `name` under `dir`, or null when it is not accepted.
function acceptedRel(dir, name) {
  const segs = dir.split('/').filter(Boolean);
  const base = segs.length;
  for (const s of name.split('/')) {
    if (s === '' || s === '.') continue;
    if (s === '..') segs.pop();
    else segs.push(s);
  }
  const root = dir.split('/').filter(Boolean);
  if (segs.length < base || root.some((s, i) => segs[i] !== s)) return null;
  const rest = segs.slice(base);
  const rel = rest.join('/');
  if (rel === '' || rel.startsWith('..') || rest.some((s) => s.startsWith('.'))) return null;
  return rel;
}

// Opens `pkg` into the POSIX work directory `dir`: the want of packageCompareAsync("open").
async function open(pkg, dir) {
  const zip = await JSZip.loadAsync(pkg);
  const files = [];
  let manifestEntry = null;
  for (const entry of Object.values(zip.files)) {
    if (entry.dir) continue;
    if (entry.name === 'manifest.json') { manifestEntry = entry; continue; }
    const rel = acceptedRel(dir, entry.name);
    if (rel !== null) files.push([rel, await entry.async('nodebuffer')]);
  }
  if (!manifestEntry) return { err: 'missing-manifest' };
  const doc = JSON.parse(await manifestEntry.async('string'));
  rewriteFramePaths(doc, (v) => {
    if (v.startsWith('/')) return '';
    const rel = acceptedRel(dir, v);
    if (rel === null) return '';
    if ((!rel.includes('/') && rel.length > 4 && /\.json$/i.test(rel)) || /[~:]/.test(rel)) return '';
    return dir + '/' + rel + (v.endsWith('/') ? '/' : '');
  });
  return [files, pretty(doc)];
}

// The manifest as pretty JSON: the want of packageCompareAsync("read").
async function read(pkg) {
  const zip = await JSZip.loadAsync(pkg);
  const entry = zip.file('manifest.json');
  return pretty(entry ? JSON.parse(await entry.async('string')) : null);
}

module.exports = { seal, open, read, safeFrameBase };
