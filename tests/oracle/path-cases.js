#!/usr/bin/env node
// Writes seeded path questions with the runtime's answers, one JSON object a line:
//   {"op":"resolve","win32","cwd","pieces","out"}         path.posix/win32.resolve(...pieces)
//   {"op":"under","win32","cwd","child","parent","out"}    containment of the resolved paths
//   {"op":"join","win32","cwd","base","segs","out","refused"}  safe join under a resolved base
//   {"op":"ext","name","posix","win32"}                   path.posix/win32.extname(name)
//   {"op":"framebase","name","out"}                        a frame's file name made safe for a package
// "out" is null where Windows would need a drive's own working directory (the engine refuses
// those: "win32-drive-cwd"), or, for joins, where the join gives nothing. The host does not run
// on Windows here, so win32 answers are those of a host with onWindows false.
'use strict';
const fs = require('fs');
const path = require('path');

// The working directory the runtime sees is the case's cwd.
let cwdNow = '/';
process.cwd = () => cwdNow;
// Windows keeps one working directory per drive in the environment ("=C:"); a question that asks
// for one is a question the engine declines.
let driveCwdAsked = false;
const realEnv = process.env;
process.env = new Proxy(realEnv, {
  get(target, key) {
    if (typeof key === 'string' && key.startsWith('=')) {
      driveCwdAsked = true;
      return undefined;
    }
    return target[key];
  },
});

const isSepW = (c) => c === 47 || c === 92;
const currentDirQuery = (pieces) =>
  pieces.length === 0 || (pieces.length === 1 && (pieces[0] === '' || pieces[0] === '.'));

// The host's runtime (a newer Node than this one) answers a question about the working directory
// itself with that directory unnormalised: POSIX when it is absolute; Windows always for no
// pieces and for one "" or "." piece when it begins with a separator, with "/" written as "\"
// off Windows. This runtime normalises it instead, so those answers are taken from that rule;
// every other answer is this runtime's own.
function hostResolve(win32, cwd, pieces) {
  cwdNow = cwd;
  if (!win32) {
    if (currentDirQuery(pieces) && cwd.charCodeAt(0) === 47) return cwd;
    return path.posix.resolve(...pieces);
  }
  if (pieces.length === 0 || (currentDirQuery(pieces) && isSepW(cwd.charCodeAt(0)))) {
    return cwd.replace(/\//g, '\\');
  }
  driveCwdAsked = false;
  const out = path.win32.resolve(...pieces);
  return driveCwdAsked ? null : out;
}

function under(win32, cwd, child, parent) {
  const c = hostResolve(win32, cwd, [child]);
  const p = hostResolve(win32, cwd, [parent]);
  if (c === null || p === null) return null;
  const sep = win32 ? '\\' : '/';
  return c === p || c.startsWith(p + sep);
}

const safeSegment = (s) => typeof s === 'string' && s.length > 0 && s !== '.' &&
    !s.includes('..') && !s.includes('/') && !s.includes('\\');

function join(win32, cwd, base, segs) {
  const root = hostResolve(win32, cwd, [base]);
  if (root === null) return { out: null, refused: true };
  if (!Array.isArray(segs) || !segs.every(safeSegment)) return { out: null, refused: false };
  const joined = hostResolve(win32, cwd, [root, ...segs]);
  if (joined === null) return { out: null, refused: true };
  const sep = win32 ? '\\' : '/';
  const inside = joined === root || joined.startsWith(root + sep);
  return { out: inside ? joined : null, refused: false };
}

const { rand, int, pick } = require('./seeded').seeded(0x9a7e);

const names = ['a', 'b', 'dir', 'x y', 'É', 'ß', '.', '.', '..', '..', '...', '.a', 'a.', '',
  ':', 'C:', 'c:x', '?', '\ud800', '\u{1f600}', 'İ', 'UNC'];
const roots = ['', '', '', '/', '\\', '//', '\\\\', '///', 'C:', 'c:', 'D:', 'C:\\', 'C:/', 'd:\\',
  'z:', '1:', 'ä:', '\\\\server\\share', '//server/share', '\\\\SERVER\\Share', '\\/server/share',
  '\\\\server', '\\\\server\\', '\\\\?\\', '\\\\.\\', '\\\\?\\C:\\', '//?/c:/', '\\\\.\\pipe\\',
  '\\\\.\\PhysicalDrive0', '\\\\Ä\\s', '\\\\ä\\S', '\\\\İ\\s', '\\\\i\u0307\\s', '\\\\\\x', '/..'];
const seps = ['/', '\\', '//', '\\/', '\\\\', '///'];

function randomPath() {
  let p = pick(roots);
  const count = int(5);
  for (let k = 0; k < count; k++) {
    if (k > 0 || (p && !isSepW(p.charCodeAt(p.length - 1)) && rand() < 0.3)) p += pick(seps);
    p += pick(names);
  }
  if (rand() < 0.2) p += pick(seps);
  return p;
}

const posixCwds = ['/home/u', '/', '/a/b/../c/', '//srv//x', 'rel', 'rel/x', '', '..', '.',
  '/a/./b/', 'C:\\Users\\u'];
const win32Cwds = ['C:\\Users\\u', 'c:/work/x', 'D:\\', 'C:\\a\\..\\b\\', '\\\\server\\share\\dir',
  '//srv/sh', '/Users/u', '\\\\?\\C:\\x', '\\\\.\\pipe\\x', 'C:rel', 'rel\\x', '', '\\', 'C:',
  '\\\\server', 'ä:\\x'];

function randomCwd(win32) {
  if (rand() < 0.2) {
    const p = randomPath();
    return win32 ? p : p.replace(/\\/g, '/');
  }
  return pick(win32 ? win32Cwds : posixCwds);
}

const lines = [];
const emit = (o) => lines.push(JSON.stringify(o));

// Hand-picked questions first, then seeded ones.
const fixed = [
  [false, '/home/u', ['a/../b']], [false, '/home/u', ['/x', '../y']], [false, '/home/u', ['.']],
  [false, '/home/u', ['a//b/./c/']], [false, 'rel', ['../x']], [false, 'rel', ['../../x']],
  [false, 'rel', ['']], [false, '/a/../b/', []], [false, '/a/../b/', ['.']],
  [true, 'C:\\Users\\u', ['docs']], [true, 'C:\\Users\\u', ['D:\\data', '..\\x']],
  [true, 'C:\\Users\\u', ['\\\\server\\share\\a\\..\\b']], [true, 'C:\\Users\\u', ['C:notes']],
  [true, 'C:\\Users\\u', ['D:notes']], [true, '/Users/u', []], [true, 'C:\\a\\..\\b', []],
  [true, 'C:\\a\\..\\b', ['.']], [true, '\\a\\..\\b', ['.']], [true, 'C:rel', []],
  [true, 'C:\\x', ['c:y']], [true, 'C:\\x', ['D:\\y', 'c:z']], [true, '\\\\Ä\\s\\d', ['\\\\ä\\s']],
];
for (const [win32, cwd, pieces] of fixed) {
  emit({ op: 'resolve', win32, cwd, pieces, out: hostResolve(win32, cwd, pieces) });
}
for (let i = 0; i < 6000; i++) {
  const win32 = i % 2 === 1;
  const cwd = randomCwd(win32);
  const pieces = Array.from({ length: int(5) }, randomPath);
  emit({ op: 'resolve', win32, cwd, pieces, out: hostResolve(win32, cwd, pieces) });
}

for (let i = 0; i < 3000; i++) {
  const win32 = i % 2 === 1;
  const cwd = randomCwd(win32);
  const parent = randomPath();
  let child;
  switch (int(5)) {
    case 0: child = randomPath(); break;
    case 1: child = parent + pick(seps) + pick(names); break;
    case 2: child = parent + pick(names); break;
    case 3: child = parent.toUpperCase(); break;
    default: child = parent + pick(seps) + pick(['..', '.', 'a/..', 'a\\..\\..', '']); break;
  }
  emit({ op: 'under', win32, cwd, child, parent, out: under(win32, cwd, child, parent) });
}

const segPool = ['x', 'y', 'a b', '...', 'é', 'C:x', 'c:', '.x', 'x.', ':', '\u{1f600}', '\udc00',
  '..', '.', '', 'a/b', 'a\\b', 'a..b', '../x'];
for (let i = 0; i < 3000; i++) {
  const win32 = i % 2 === 1;
  const cwd = randomCwd(win32);
  const base = randomPath();
  let segs;
  const shape = int(20);
  if (shape === 0) segs = null;
  else if (shape === 1) segs = 'x';
  else if (shape === 2) segs = [1];
  else if (shape < 8) segs = Array.from({ length: int(4) }, () => pick(segPool.slice(0, 12)));
  else segs = Array.from({ length: int(4) }, () => pick(segPool));
  emit({ op: 'join', win32, cwd, base, segs, ...join(win32, cwd, base, segs) });
}

// Extensions: names built from dots, leading dots, drives, separators, astral characters and
// lone surrogates.
const extBits = ['a', 'b', 'png', 'PNG', '.', '.', '..', '...', '/', '\\', '//', 'C:', 'c:', ':',
  'x.y', '.hidden', 'a.', ' ', '~', '\u{1f600}', '\ud83d', '\ude00', '\u0000', '\u007f', 'é',
  'tar.gz', '.png', 'J'];
const extNames = ['', '.', '..', '...', 'a', '.a', 'a.', 'a.b', '.a.b', '..a', 'a..', 'a/.b',
  'a/b.c/', 'a/b.c//', 'C:.png', 'C:a.png', 'C:\\.png', 'c:x', '\\a.b', 'a\\b.c', 'a.b\\',
  '/..', '/.', 'a/..', 'x.\u{1f600}', '\ud800.png', 'a.\udc00', 'C:', 'C:.', '1:.x'];
for (let i = 0; i < 3000; i++) {
  let n = '';
  for (let k = int(6); k >= 0; k--) n += pick(extBits);
  extNames.push(n);
}
for (const name of extNames) {
  emit({ op: 'ext', name, posix: path.posix.extname(name), win32: path.win32.extname(name) });
}

// A frame's file name made safe for a package: unsafe units replaced, leading dots removed,
// the extension (as extname splits it) kept to 20 units and the rest to 200 - that length.
const { frameBase } = require('./host-frames');
const longBits = ['a'.repeat(150), 'b'.repeat(60), '\u{1f600}'.repeat(40), '.'.repeat(30),
  'x'.repeat(25)];
const frameNames = ['shot.png', '', '.', '...', '.png', 'a/b.png', 'C:\\x.png', 'a~b.png',
  'x'.repeat(300) + '.png', 'x'.repeat(255), 'x'.repeat(256), 'a.' + 'e'.repeat(30),
  'a'.repeat(199) + '\u{1f600}.png', '\u{1f600}'.repeat(150) + '.png'];
for (let i = 0; i < 2000; i++) {
  let n = '';
  for (let k = int(5); k >= 0; k--) n += rand() < 0.15 ? pick(longBits) : pick(extBits);
  frameNames.push(n);
}
for (const name of frameNames) emit({ op: 'framebase', name, out: frameBase(name) });

const out = process.argv[2];
if (!out) throw new Error('usage: path-cases.js OUT.jsonl');
fs.writeFileSync(out, lines.join('\n') + '\n');
