#!/usr/bin/env node
// Writes seeded image-type questions with the runtime's answers, one JSON object a line:
//   {"op":"ext","mime","out"}    the extension of a MIME type, matched after toLowerCase()
//   {"op":"mime","path","out"}   the MIME type of a path's extension
'use strict';
const fs = require('fs');

const TYPES = [['.png', 'image/png'], ['.jpg', 'image/jpeg'], ['.jpeg', 'image/jpeg'],
  ['.gif', 'image/gif'], ['.webp', 'image/webp']];

function extForMime(mime) {
  const m = mime.toLowerCase();
  const row = TYPES.find(([, t]) => t === m);
  if (!row) return '.png';
  return row[0] === '.jpeg' ? '.jpg' : row[0];
}

function mimeForPath(p) {
  const m = /\.([a-z0-9]+)$/i.exec(p);
  if (!m) return 'image/png';
  const ext = '.' + m[1].toLowerCase();
  const row = TYPES.find(([e]) => e === ext);
  return row ? row[1] : 'image/png';
}

const { int, pick } = require('./seeded').seeded(0x1a6e);

// Pieces whose lower case is, or only looks like, an image type: the Kelvin sign, dotted and
// dotless i, long s, fullwidth letters, final sigma, astral and lone surrogates.
const mimeBits = ['image/', 'IMAGE/', 'Image/', 'İmage/', 'ımage/', 'png', 'PNG', 'jpeg', 'JPEG',
  'jpg', 'gif', 'GIF', 'webp', 'WebP', 'svg+xml', '\u212a', 'K', 'ſ', 'ｐｎｇ', 'Σ', ' ', '',
  '\ud800', '\u{1f600}', ';', 'x-png'];
const mimes = ['image/png', 'IMAGE/JPEG', 'image/jpg', 'image/svg+xml', '', 'İMAGE/PNG',
  'image/webp ', 'Image/Gif'];
for (let i = 0; i < 1500; i++) {
  let m = '';
  for (let k = int(4); k >= 0; k--) m += pick(mimeBits);
  mimes.push(m);
}
const pathBits = ['shot', '.', '.png', '.PNG', '.JPEG', '.jpg', '.webp', '.gif', '.tar.gz', '/',
  '\\', ' ', 'a.b', '.jpg ', '\u212a', '.pn\u0261', '.ｐｎｇ', '\u{1f600}', '\udc00', '.g1f', '.'];
const paths = ['shot.JPEG', 'a.b.webp', 'archive.tar.gz', 'noext', 'x.jpg ', 'x.', '.gif'];
for (let i = 0; i < 1500; i++) {
  let p = '';
  for (let k = int(4); k >= 0; k--) p += pick(pathBits);
  paths.push(p);
}

const lines = [];
for (const mime of mimes) lines.push(JSON.stringify({ op: 'ext', mime, out: extForMime(mime) }));
for (const path of paths) lines.push(JSON.stringify({ op: 'mime', path, out: mimeForPath(path) }));
const out = process.argv[2];
if (!out) throw new Error('usage: stepimage-cases.js OUT.jsonl');
fs.writeFileSync(out, lines.join('\n') + '\n');
