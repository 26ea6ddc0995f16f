#!/usr/bin/env node
// Builds a seeded corpus of ZIP archives and records what the host's ZIP library (jszip) makes
// of each one, for the engine's archive reader to be checked against (morvid-ziptool check).
//
//   node tests/oracle/zip-corpus.js OUT_DIR
//
// Archives come from jszip itself, from Python's zipfile (when python3 is present), from the
// `zip` command (when present) and from a small writer below that controls every field; most
// are then mutated (junk prefixes, moved offsets, changed sizes, zip64 records with and without
// locators, duplicate and index-like names, Unicode path extras, directory attributes, flags,
// methods, truncations, damaged streams). OUT_DIR receives NNNN.zip files and expect.txt:
//
//   case NNNN label
//   error CODE                                  the read fails with CODE, or one line per entry:
//   entry NAME KIND MODE CONTENT                NAME: UTF-16 units as 4-digit hex, KIND d or f,
//   end                                         MODE: Unix permissions, CONTENT: sha256 or !CODE
//
// Contents are taken as the host takes them: the entry's stream, counted in chunks against the
// 64 MiB entry limit ("too-large-entry"), with the library's own length check
// ("zip-size-mismatch"). A read that would never return is stopped and recorded as "zip-hang".
'use strict';
const fs = require('fs');
const path = require('path');
const crypto = require('crypto');
const zlib = require('zlib');
const os = require('os');
const { spawnSync } = require('child_process');

const root = path.resolve(__dirname, '..', '..');
const JSZip = require(path.join(root, 'node_modules', 'jszip'));
const DataReader = require(path.join(root, 'node_modules', 'jszip', 'lib', 'reader', 'DataReader'));
const { u16, u32, u64, crcOf, extra, upath, writeZip, zeroStream } = require('./zip-writer');

const out = process.argv[2];
if (!out) {
  console.error('usage: zip-corpus.js OUT_DIR');
  process.exit(2);
}

// ---- seeded randomness --------------------------------------------------------------------
const { rand, int, pick } = require('./seeded').seeded(0x21b7e);
const bytes = (n) => Buffer.from(Array.from({ length: n }, () => int(256)));

const ENTRY_LIMIT = 64 * 1024 * 1024;

// ---- what jszip makes of an archive -------------------------------------------------------
const MESSAGES = [
  [/^End of data reached/, 'zip-end-of-data'],
  [/^Can't find end of central directory : is this a zip file/, 'zip-not-zip'],
  [/^Corrupted zip: can't find end of central directory$/, 'zip-no-end'],
  [/unexpected signature/, 'zip-signature'],
  [/^Encrypted zip are not supported$/, 'zip-encrypted'],
  [/^Multi-volumes zip are not supported$/, 'zip-multi-volume'],
  [/^Corrupted zip: can't find the ZIP64 end of central directory locator$/, 'zip-zip64-locator'],
  [/^Corrupted zip: can't find the ZIP64 end of central directory$/, 'zip-zip64-end'],
  [/^Corrupted zip: missing -?\d+ bytes\.$/, 'zip-missing-bytes'],
  [/^Corrupted zip or bug: expected -?\d+ records in central dir, got 0$/, 'zip-records'],
  [/didn't get enough information from the central directory/, 'zip-size-unknown'],
  [/^Corrupted zip : compression .* unknown/, 'zip-compression'],
  [/Cannot set properties of null \(setting 'unsafeOriginalName'\)/, 'zip-null-entry'],
  [/^Bug : uncompressed data size mismatch$/, 'zip-size-mismatch'],
  [/^READ-LOOP$/, 'zip-hang'],
];
const codeOf = (e) => {
  const m = String(e && e.message);
  for (const [re, code] of MESSAGES) if (re.test(m)) return code;
  return 'unmapped:' + m.replace(/\s+/g, '_');
};

// The only loop that never ends reads integers forever. A read that ends takes at most a few
// integer reads per byte of the archive (a creeping zip64 field list two per byte), so a load
// past this cap is one that would never return.
let intReads = 0;
let intCap = 0;
const readInt = DataReader.prototype.readInt;
DataReader.prototype.readInt = function (size) {
  if (++intReads > intCap) throw new Error('READ-LOOP');
  return readInt.call(this, size);
};

function contentOf(file) {
  return new Promise((resolve) => {
    const hash = crypto.createHash('sha256');
    let taken = 0;
    let done = false;
    const finish = (v) => { if (!done) { done = true; resolve(v); } };
    const stream = file.internalStream('uint8array');
    stream.on('data', (chunk) => {
      if (done) return;
      if (taken + chunk.length > ENTRY_LIMIT) {
        stream.pause();
        finish('!too-large-entry');
        return;
      }
      taken += chunk.length;
      hash.update(chunk);
    }).on('error', (e) => finish('!' + codeOf(e)))
      .on('end', () => finish(hash.digest('hex')))
      .resume();
  });
}

const hexName = (s) => {
  let h = '';
  for (let i = 0; i < s.length; i++) h += s.charCodeAt(i).toString(16).padStart(4, '0');
  return h || '-';
};

async function oracle(buf) {
  intReads = 0;
  intCap = 10000 + 8 * buf.length;
  let zip;
  try {
    zip = await JSZip.loadAsync(buf);
  } catch (e) {
    return ['error ' + codeOf(e)];
  }
  const lines = [];
  for (const name of Object.keys(zip.files)) {
    const f = zip.files[name];
    const content = f.dir ? '-' : await contentOf(f);
    lines.push(`entry ${hexName(name)} ${f.dir ? 'd' : 'f'} ${f.unixPermissions || 0} ${content}`);
  }
  return lines;
}

// ---- where the records of a well-formed archive are ---------------------------------------
function locate(buf) {
  let end = -1;
  for (let i = buf.length - 22; i >= 0; i--) {
    if (buf.readUInt32LE(i) === 0x06054b50) { end = i; break; }
  }
  if (end < 0) return null;
  const cd = buf.readUInt32LE(end + 16);
  const centrals = [];
  let p = cd;
  while (p + 46 <= buf.length && buf.readUInt32LE(p) === 0x02014b50) {
    centrals.push(p);
    p += 46 + buf.readUInt16LE(p + 28) + buf.readUInt16LE(p + 30) + buf.readUInt16LE(p + 32);
  }
  const locals = centrals.map((c) => buf.readUInt32LE(c + 42)).filter((l) => l + 30 <= buf.length);
  return { end, cd, centrals, locals };
}

// ---- base archives ------------------------------------------------------------------------
const NAMES = ['a.txt', 'b/c.txt', 'manifest.json', 'frames/f1.png', '0', '01', '1', '10', '2',
  '4294967294', '4294967295', 'dir/', 'x', '\u00e9t\u00e9.txt', '\u65e5\u672c/\u8a9e.txt', 'a/./b.txt',
  '../up.txt', '/abs.txt', 'a//b.txt', 'emoji-\u{1f600}.txt', '__proto__', 'constructor', 'a/b/../c.txt'];

function randomText(n) {
  const words = ['step', 'frame', 'click', 'the', 'button', 'open', 'save', 'menu', '\u00e9t\u00e9', '\n'];
  let s = '';
  while (s.length < n) s += pick(words) + ' ';
  return s.slice(0, n);
}
const randomContent = () => (int(3) === 0 ? bytes(int(3000)) : Buffer.from(randomText(int(40000))));

async function jszipArchive() {
  const z = new JSZip();
  const n = 1 + int(7);
  for (let i = 0; i < n; i++) {
    const name = pick(NAMES);
    if (name.endsWith('/')) { z.folder(name); continue; }
    const opts = { compression: pick(['STORE', 'DEFLATE']) };
    if (int(3) === 0) opts.unixPermissions = pick([0o100644, 0o100755, 0o40755, 0o644]);
    if (int(4) === 0) opts.comment = 'c\u00f6mment';
    z.file(name, int(8) === 0 ? Buffer.alloc(0) : randomContent(), opts);
  }
  return z.generateAsync({ type: 'nodebuffer', platform: pick(['DOS', 'UNIX']),
    comment: int(3) === 0 ? 'archive comment' : undefined });
}

function pythonArchives(dir) {
  // Each archive is written on its own; one that zipfile refuses is left out.
  const script = String.raw`
import json, sys, zipfile, os
archives = json.load(sys.stdin)
for a in archives:
    target = os.path.join(a["dir"], a["file"])
    try:
        with zipfile.ZipFile(target, "w") as zf:
            for e in a["entries"]:
                zi = zipfile.ZipInfo(e["name"], date_time=(2020, 1, 2, 3, 4, 6))
                zi.compress_type = zipfile.ZIP_DEFLATED if e["deflate"] else zipfile.ZIP_STORED
                if "create_system" in e: zi.create_system = e["create_system"]
                if "external" in e: zi.external_attr = e["external"]
                if "extra" in e: zi.extra = bytes.fromhex(e["extra"])
                data = bytes.fromhex(e["data"])
                if e.get("zip64"):
                    with zf.open(zi, "w", force_zip64=True) as w: w.write(data)
                else:
                    zf.writestr(zi, data)
        print(a["file"])
    except Exception as err:
        print("skipped", a["file"], err, file=sys.stderr)
        if os.path.exists(target): os.remove(target)
`;
  const archives = [];
  for (let k = 0; k < 14; k++) {
    const entries = [];
    const n = 1 + int(5);
    for (let i = 0; i < n; i++) {
      const name = pick(NAMES);
      const e = { name, deflate: int(2) === 0, data: randomContent().toString('hex') };
      if (int(3) === 0) e.zip64 = true;
      if (int(4) === 0) { e.create_system = 3; e.external = (pick([0o100644, 0o40755, 0o120777]) << 16) >>> 0; }
      if (int(5) === 0) e.external = 0x10;
      if (int(4) === 0) {
        // A Unicode path extra, with a good or a bad CRC of the stored name.
        const good = int(2) === 0;
        const stored = Buffer.from(name);
        const ext = upath(stored, 'u\u00f1i/' + name, 1, good ? crcOf(stored) : crcOf(stored) ^ 1);
        e.extra = ext.toString('hex');
      }
      entries.push(e);
    }
    archives.push({ dir, file: `py${k}.zip`, entries });
  }
  const r = spawnSync('python3', ['-c', script], { input: JSON.stringify(archives), encoding: 'utf8' });
  if (r.error || r.status !== 0) {
    console.log('python3 zipfile unavailable; its archives are left out', r.error ? r.error.message : r.stderr);
    return [];
  }
  const made = r.stdout.split('\n').filter(Boolean);
  return made.map((f) => ({ label: 'python ' + f, buf: fs.readFileSync(path.join(dir, f)) }));
}

function zipCommandArchives(dir) {
  const probe = spawnSync('zip', ['-v'], { encoding: 'utf8' });
  if (probe.error || probe.status !== 0) {
    console.log('zip command absent; its archives are left out');
    return [];
  }
  const src = fs.mkdtempSync(path.join(os.tmpdir(), 'zip-corpus-'));
  fs.mkdirSync(path.join(src, 'd', 'e'), { recursive: true });
  fs.writeFileSync(path.join(src, 'd', 'a.txt'), randomText(5000));
  fs.writeFileSync(path.join(src, 'd', 'e', 'b.bin'), bytes(3000));
  fs.writeFileSync(path.join(src, 'd', '\u00fcml\u00e4ut.txt'), 'umlaut');
  fs.writeFileSync(path.join(src, 'd', 'empty'), '');
  const made = [];
  const runs = [['-r', 'z1.zip', 'd'], ['-r0', 'z2.zip', 'd'], ['-rD', 'z3.zip', 'd'], ['-r', '-fz', 'z4.zip', 'd'],
    ['-r9', '-X', 'z5.zip', 'd']];
  for (const args of runs) {
    const r = spawnSync('zip', ['-q', ...args], { cwd: src, encoding: 'utf8', env: { ...process.env, LC_ALL: 'C.UTF-8' } });
    const file = path.join(src, args[args.length - 2]);
    if (r.status === 0 && fs.existsSync(file)) made.push({ label: 'zip ' + args.join(' '), buf: fs.readFileSync(file) });
  }
  fs.rmSync(src, { recursive: true, force: true });
  return made;
}

// ---- mutations ----------------------------------------------------------------------------
const INTERESTING32 = [0, 1, 0xffffffff, 0x7fffffff, 0x80000000, 0xfffffffe, 0xffff];
const INTERESTING16 = [0, 1, 0xffff, 0x8000, 0x7fff, 8, 12, 0x0800, 0x0801, 0x0300, 0x0314, 0x0a00];

function mutate(buf) {
  const b = Buffer.from(buf);
  const loc = locate(b);
  const kind = int(14);
  const any32 = (v) => pick([...INTERESTING32, v + 1, v - 1, v + 16, v - 16, v + 100, int(0x100000000), int(b.length + 1)]);
  const any16 = (v) => pick([...INTERESTING16, v + 1, v - 1, int(0x10000)]);
  if (!loc || loc.centrals.length === 0 || kind === 0) {
    // truncation
    const cut = int(b.length);
    return ['truncate ' + cut, b.subarray(0, cut)];
  }
  const c = pick(loc.centrals);
  switch (kind) {
    case 1: {
      const junk = int(4) === 0 ? Buffer.concat([bytes(int(40)), u32(pick([0x04034b50, 0x02014b50, 0x06054b50])), bytes(int(40))]) : bytes(1 + int(300));
      return ['junk prefix ' + junk.length, Buffer.concat([junk, b])];
    }
    case 2: {
      const f = pick([[12, 4], [16, 4], [8, 2], [10, 2], [4, 2], [6, 2], [20, 2]]);
      const at = loc.end + f[0];
      if (f[1] === 4) b.writeUInt32LE(any32(b.readUInt32LE(at)) >>> 0, at);
      else b.writeUInt16LE(any16(b.readUInt16LE(at)) & 0xffff, at);
      return [`end field +${f[0]}`, b];
    }
    case 3: {
      const f = pick([20, 24, 42, 38, 20, 24, 42]);
      b.writeUInt32LE(any32(b.readUInt32LE(c + f)) >>> 0, c + f);
      return [`central field +${f}`, b];
    }
    case 4: {
      const f = pick([4, 8, 10, 28, 30, 32, 34]);
      b.writeUInt16LE(any16(b.readUInt16LE(c + f)) & 0xffff, c + f);
      return [`central field +${f}`, b];
    }
    case 5: {
      if (!loc.locals.length) return ['no local', b];
      const l = pick(loc.locals);
      const f = pick([26, 28, 26, 28, 18, 22, 8]);
      if (f === 18 || f === 22) b.writeUInt32LE(any32(b.readUInt32LE(l + f)) >>> 0, l + f);
      else b.writeUInt16LE(any16(b.readUInt16LE(l + f)) & 0xffff, l + f);
      return [`local field +${f}`, b];
    }
    case 6: {
      // random bytes flipped anywhere
      const n = 1 + int(4);
      for (let i = 0; i < n; i++) b[int(b.length)] ^= 1 << int(8);
      return ['flips ' + n, b];
    }
    case 7: {
      // damage inside entry data
      if (!loc.locals.length) return ['no local', b];
      const l = pick(loc.locals);
      const start = l + 30 + b.readUInt16LE(l + 26) + b.readUInt16LE(l + 28);
      const len = b.readUInt32LE(c + 20);
      if (start < b.length && len > 0) b[Math.min(b.length - 1, start + int(len))] ^= 0xff;
      return ['data damage', b];
    }
    case 8: {
      b.writeUInt16LE(b.readUInt16LE(c + 8) | pick([1, 0x800, 0x8, 0x41]), c + 8);
      return ['flags', b];
    }
    case 9: {
      b.writeUInt32LE(pick([0x10, 0x41ed0010, (0o40755 << 16) >>> 0, (0o100644 << 16 | 0x10) >>> 0, 0xffffffff]) >>> 0, c + 38);
      b.writeUInt16LE(pick([0x0314, 0x0014, 0x0b14, 0x0300, 0x03ff]), c + 4);
      return ['attributes', b];
    }
    case 10: {
      b.writeUInt16LE(pick([1, 6, 9, 12, 14, 93, 99, 0x0800]), c + 10);
      return ['method', b];
    }
    case 11: {
      // zip64 marker in the end record, no locator
      const f = pick([[8, 2], [10, 2], [12, 4], [16, 4], [4, 2], [6, 2]]);
      if (f[1] === 4) b.writeUInt32LE(0xffffffff, loc.end + f[0]); else b.writeUInt16LE(0xffff, loc.end + f[0]);
      return [`zip64 marker +${f[0]} without locator`, b];
    }
    case 12: {
      const cut = loc.end + int(22);
      return ['truncate in end record ' + cut, b.subarray(0, cut)];
    }
    default: {
      const cut = loc.cd + int(Math.max(1, loc.end - loc.cd));
      return ['truncate in central directory ' + cut, b.subarray(0, cut)];
    }
  }
}

// ---- hand-made archives -------------------------------------------------------------------
function crafted() {
  const list = [];
  const add = (label, buf) => list.push({ label, buf });
  const txt = (s) => Buffer.from(s);
  add('empty data', Buffer.alloc(0));
  add('three bytes', txt('PK\x03'));
  add('four arbitrary bytes', txt('abcd'));
  add('local header only', Buffer.concat([u32(0x04034b50), bytes(60)]));
  add('plain', writeZip([{ name: 'a.txt' }, { name: 'b.txt', method: 0 }]));
  add('junk prefix 100', writeZip([{ name: 'a.txt' }, { name: 'dir/', data: Buffer.alloc(0), method: 0 }], { prefix: bytes(100) }));
  add('prefix with absolute offsets', writeZip([{ name: 'a.txt' }], { prefix: bytes(64), absolute: true }));
  add('index names', writeZip(['b', '1', 'a', '01', '0', '4294967295', '4294967294', '10', '2'].map((name) => ({ name }))));
  add('duplicate names', writeZip([{ name: 'x', data: txt('first') }, { name: 'y' }, { name: 'x', data: txt('second') }]));
  add('duplicate after resolve', writeZip([{ name: 'a/b' }, { name: 'a/./b', data: txt('2') }, { name: 'a//b', data: txt('3') }]));
  add('dir then file same name', writeZip([{ name: 'd/', data: Buffer.alloc(0) }, { name: 'd', data: txt('file') }]));
  add('unix dir mode on file', writeZip([{ name: 'x', external: (0o40755 << 16) >>> 0 }]));
  add('unix dir mode on file after file', writeZip([{ name: 'x' }, { name: 'x', external: (0o40755 << 16) >>> 0 }]));
  add('unix dir mode, not unix made', writeZip([{ name: 'x', madeBy: 0x0014, external: (0o40755 << 16) >>> 0 }]));
  add('dos dir attribute on file', writeZip([{ name: 'x', external: 0x10 }]));
  add('dot-dot names', writeZip([{ name: '..' }, { name: '../../etc/passwd' }, { name: 'a/../../b' }, { name: './.' }]));
  add('dot-dot unix dir', writeZip([{ name: '..', external: (0o40755 << 16) >>> 0 }]));
  add('slash names', writeZip([{ name: '/' }, { name: '//' }, { name: '/a//b/' , data: Buffer.alloc(0) }]));
  add('encrypted', writeZip([{ name: 'a' }, { name: 'b', flags: 1 }]));
  add('unknown method', writeZip([{ name: 'a', method: 12 }]));
  add('method swapped bytes', writeZip([{ name: 'a', method: 0x0800 }]));
  add('utf8 flag', writeZip([{ name: '\u00e9\u00e8/\u{1f600}.txt', flags: 0x800 }]));
  const bad = [Buffer.from([0x61, 0xff, 0x62]), Buffer.from([0xe2, 0x82]), Buffer.from([0xed, 0xa0, 0x80]),
    Buffer.from([0xf0, 0x9f, 0x98]), Buffer.from([0xc0, 0xaf, 0x2e]), Buffer.from([0xf4, 0x90, 0x80, 0x80]),
    Buffer.from([0xe0, 0x80, 0xaf]), Buffer.from([0xf8, 0x88, 0x80, 0x80, 0x80])];
  bad.forEach((n, i) => add('invalid utf8 name ' + i, writeZip([{ name: n, flags: i % 2 ? 0x800 : 0 }, { name: 'ok' }])));
  const stored = Buffer.from('stored');
  add('unicode path good crc', writeZip([{ name: stored, centralExtra: upath(stored, 'real/\u00fc.txt') }]));
  add('unicode path bad crc', writeZip([{ name: stored, centralExtra: upath(stored, 'real/\u00fc.txt', 1, 1234) }]));
  add('unicode path version 2', writeZip([{ name: stored, centralExtra: upath(stored, 'real.txt', 2) }]));
  add('unicode path with utf8 flag', writeZip([{ name: stored, flags: 0x800, centralExtra: upath(stored, 'real.txt') }]));
  add('unicode path empty data', writeZip([{ name: stored, centralExtra: Buffer.concat([extra(0x7075, Buffer.alloc(0)), extra(0x5455, bytes(5))]) }]));
  add('unicode path 3 bytes', writeZip([{ name: stored, centralExtra: extra(0x7075, Buffer.from([1, 2, 3])) }]));
  add('unicode path 3 bytes version 0', writeZip([{ name: stored, centralExtra: extra(0x7075, Buffer.from([0, 2, 3])) }]));
  add('unicode path twice, last counts', writeZip([{ name: stored, centralExtra: Buffer.concat([upath(stored, 'first'), upath(stored, 'second', 1, 7)]) }]));
  add('unicode path invalid utf8', writeZip([{ name: stored, centralExtra: extra(0x7075, Buffer.concat([Buffer.from([1]), u32(crcOf(stored)), Buffer.from([0x61, 0xc3])])) }]));
  add('unicode comment bad', writeZip([{ name: stored, comment: 'cmt', centralExtra: extra(0x6375, Buffer.alloc(0)) }]));
  add('unicode comment short', writeZip([{ name: stored, comment: 'cmt', centralExtra: extra(0x6375, Buffer.from([1])) }]));
  add('unicode comment good', writeZip([{ name: stored, comment: 'cmt', centralExtra: extra(0x6375, Buffer.concat([Buffer.from([1]), u32(crcOf(txt('cmt'))), txt('k')])) }]));
  add('extra field exactly 4 bytes', writeZip([{ name: 'a', centralExtra: Buffer.concat([u16(0x7075), u16(0)]) }]));
  add('extra field overruns', writeZip([{ name: 'a', comment: 'zz', centralExtra: Buffer.concat([u16(0x9999), u16(40), bytes(3)]) }]));
  add('local name differs', writeZip([{ name: 'central.txt', localName: 'local.txt' }]));
  add('local extra', writeZip([{ name: 'a', localExtra: extra(0x7075, Buffer.alloc(0)) }]));
  add('stored shorter than declared', writeZip([{ name: 'a', method: 0, data: bytes(9), usize: 10 }]));
  add('stored longer than declared', writeZip([{ name: 'a', method: 0, data: bytes(11), usize: 10 }]));
  add('stored declared 0 with data', writeZip([{ name: 'a', method: 0, data: bytes(11), usize: 0 }]));
  add('stored data missing', writeZip([{ name: 'a', method: 0, data: Buffer.alloc(0), usize: 10 }]));
  add('deflate declared 0', writeZip([{ name: 'a', usize: 0 }]));
  add('deflate truncated stream', writeZip([{ name: 'a', data: Buffer.from(randomText(100000)), raw: zlib.deflateRawSync(Buffer.from(randomText(100000))).subarray(0, 5000) }]));
  {
    const big = Buffer.from(randomText(70000));
    const full = zlib.deflateRawSync(big);
    add('deflate stream cut at output 65536', writeZip([{ name: 'a', data: big, usize: 65536, raw: full.subarray(0, full.length - 30) }]));
    add('deflate trailing garbage', writeZip([{ name: 'a', data: big, raw: Buffer.concat([full, bytes(100)]) }]));
    add('deflate declared smaller', writeZip([{ name: 'a', data: big, usize: 1000 }]));
    add('deflate not deflate', writeZip([{ name: 'a', data: big, raw: bytes(500) }]));
  }
  add('deflate empty stream', writeZip([{ name: 'a', raw: Buffer.alloc(0), usize: 5 }]));
  add('size -1 no zip64 extra', writeZip([{ name: 'a', usize: 0xffffffff }]));
  add('csize -1 no zip64 extra', writeZip([{ name: 'a', csize: 0xffffffff }]));
  add('negative csize', writeZip([{ name: 'a', csize: 0xfffffff0 }]));
  add('negative csize large', writeZip([{ name: 'a', csize: 0x80000000 }]));
  add('negative usize', writeZip([{ name: 'a', method: 0, usize: 0x80000000 }]));
  add('negative local offset', writeZip([{ name: 'a', offset: 0xfffffff0 }]));
  add('local offset beyond', writeZip([{ name: 'a', offset: 0x7ffffff0 }]));
  add('local offset wrong', writeZip([{ name: 'a' }, { name: 'b', offset: 3 }]));
  {
    const d = Buffer.from('zip64 content');
    const z64 = (vals) => extra(1, Buffer.concat(vals.map(u64)));
    add('zip64 extra sizes', writeZip([{ name: 'a', method: 0, data: d, usize: 0xffffffff, csize: 0xffffffff, centralExtra: z64([d.length, d.length]) }]));
    add('zip64 extra offset', writeZip([{ name: 'a', method: 0, data: d, offset: 0xffffffff, centralExtra: z64([0]) }]));
    add('zip64 extra short', writeZip([{ name: 'a', method: 0, data: d, usize: 0xffffffff, csize: 0xffffffff, centralExtra: z64([d.length]) }]));
    add('zip64 extra high bits', writeZip([{ name: 'a', method: 0, data: d, usize: 0xffffffff, centralExtra: z64([0x100000000 + d.length]) }]));
    add('zip64 extra gives -1', writeZip([{ name: 'a', method: 0, data: d, usize: 0xffffffff, centralExtra: z64([0xffffffff]) }]));
    add('zip64 extra empty', writeZip([{ name: 'a', method: 0, data: d, usize: 0xffffffff, centralExtra: Buffer.concat([extra(1, Buffer.alloc(0)), extra(0x5455, bytes(4))]) }]));
    add('zip64 extra present, no markers', writeZip([{ name: 'a', method: 0, data: d, centralExtra: z64([1, 2, 3]) }]));
  }
  const two = [{ name: 'a' }, { name: 'b', method: 0 }];
  add('zip64 end record', writeZip(two, { eocd: { cdOffset: 0xffffffff }, zip64: {} }));
  add('zip64 end record, all markers', writeZip(two, { eocd: { disk: 0xffff, cdDisk: 0xffff, here: 0xffff, total: 0xffff, cdSize: 0xffffffff, cdOffset: 0xffffffff }, zip64: {} }));
  add('zip64 marker, no locator', writeZip(two, { eocd: { cdOffset: 0xffffffff } }));
  add('zip64 record, no locator', writeZip(two, { eocd: { total: 0xffff }, zip64: { locator: false } }));
  add('zip64 locator wrong offset', writeZip(two, { eocd: { cdSize: 0xffffffff }, zip64: { recOffset: 5 } }));
  add('zip64 locator negative offset', writeZip(two, { eocd: { cdSize: 0xffffffff }, zip64: { recOffset: -2 } }));
  add('zip64 locator far offset', writeZip(two, { eocd: { cdSize: 0xffffffff }, zip64: { recOffset: 0x7fffffff } }));
  add('zip64 no record', writeZip(two, { eocd: { cdSize: 0xffffffff }, zip64: { sig: 0x12345678, recOffset: 5 } }));
  add('zip64 two disks', writeZip(two, { eocd: { here: 0xffff }, zip64: { disks: 2 } }));
  add('zip64 disks -1', writeZip(two, { eocd: { here: 0xffff }, zip64: { disks: 0xffffffff } }));
  add('zip64 record size 0', writeZip(two, { eocd: { here: 0xffff }, zip64: { size: 0 } }));
  add('zip64 record size -1', writeZip(two, { eocd: { here: 0xffff }, zip64: { size: 0xffffffff } }));
  add('zip64 record size high bits', writeZip(two, { eocd: { here: 0xffff }, zip64: { size: 0x10000002c } }));
  add('zip64 record wrong cd offset', writeZip(two, { eocd: { here: 0xffff }, zip64: { cdOffset: 7 } }));
  add('zip64 record zero entries', writeZip(two, { eocd: { here: 0xffff }, zip64: { total: 0, cdOffset: 1 } }));
  add('zip64 extensible forward', writeZip(two, { eocd: { here: 0xffff }, zip64: { extensible: Buffer.concat([u16(1), u32(2), bytes(2)]) } }));
  add('zip64 extensible loop', writeZip(two, { eocd: { here: 0xffff }, zip64: { extensible: Buffer.concat([u16(1), u32(-6)]) } }));
  add('zip64 extensible loop of two', writeZip(two, { eocd: { here: 0xffff }, zip64: { extensible: Buffer.concat([u16(1), u32(0), u16(2), u32(-12)]) } }));
  add('zip64 extensible back too far', writeZip(two, { eocd: { here: 0xffff }, zip64: { extensible: Buffer.concat([u16(1), u32(-100000)]) } }));
  add('zip64 extensible creeping', writeZip(two, { eocd: { here: 0xffff }, zip64: { extensible: Buffer.concat([u16(1), u32(-5), bytes(20)]) } }));
  const fields = (n) => Buffer.concat(Array.from({ length: n }, (_, i) => Buffer.concat([u16(i), u32(0)])));
  add('zip64 extensible 300 empty fields', writeZip(two, { eocd: { here: 0xffff }, zip64: { extensible: fields(300) } }));
  add('end comment truncated', writeZip(two, { commentLength: 50, comment: 'short' }));
  add('end comment long', writeZip(two, { comment: randomText(300) }));
  add('end record total 0', writeZip(two, { eocd: { total: 0, here: 0 } }));
  add('end record total more', writeZip(two, { eocd: { total: 5 } }));
  add('end record total, no records', writeZip(two, { eocd: { cdOffset: 0, cdSize: 0 }, gap: Buffer.alloc(0) }));
  add('missing bytes', writeZip(two, { eocd: { cdSize: 5000 } }));
  add('end record offset past end', writeZip(two, { eocd: { cdOffset: 0x7ffffff0, cdSize: 0 } }));
  add('cd offset negative', writeZip(two, { eocd: { cdOffset: 0x80000000, cdSize: 0x7fffffff } }));
  add('gap between cd and end', writeZip(two, { gap: bytes(30) }));
  add('gap holding central sig', writeZip(two, { gap: Buffer.concat([u32(0x02014b50), bytes(10)]) }));
  add('two end records', Buffer.concat([writeZip(two), writeZip([{ name: 'z' }])]));
  add('tail after end record', writeZip(two, { tail: bytes(10) }));
  add('no entries', writeZip([]));
  add('many dirs', writeZip(Array.from({ length: 30 }, (_, i) => ({ name: `d${i}/`, data: Buffer.alloc(0), method: 0 }))));
  // A deflate bomb beyond the entry limit, and one just inside it.
  // The CRC fields are not checked by either reader, so the zeros themselves are never built.
  const lazy = (n) => ({ data: { length: n }, crc: 0, raw: zeroStream(n) });
  add('deflate bomb over limit', writeZip([{ name: 'bomb', ...lazy(ENTRY_LIMIT + 1) }]));
  add('deflate at limit', writeZip([{ name: 'big', ...lazy(ENTRY_LIMIT) }]));
  // 65,535 entries: the count field saturates and the zip64 path is taken; without zip64
  // records that fails. With them, fewer records than announced are accepted (the full count
  // is read by the unit tests).
  const many = Array.from({ length: 65535 }, (_, i) => ({ name: String(i), method: 0, data: Buffer.alloc(0) }));
  add('65535 entries', writeZip(many));
  const some = many.filter((_, i) => i % 200 === 0 || i > 65500);
  add('65535 entries announced, zip64', writeZip(some, { eocd: { here: 0xffff, total: 0xffff }, zip64: { here: 65535, total: 65535 } }));
  return list;
}

// ---- main ---------------------------------------------------------------------------------
(async () => {
  const t0 = Date.now();
  fs.mkdirSync(out, { recursive: true });
  for (const f of fs.readdirSync(out)) if (/\.zip$|^expect\.txt$/.test(f)) fs.rmSync(path.join(out, f));
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'zip-corpus-py-'));

  const bases = [];
  for (let i = 0; i < 24; i++) bases.push({ label: 'jszip ' + i, buf: await jszipArchive() });
  bases.push(...pythonArchives(tmp));
  bases.push(...zipCommandArchives(tmp));
  fs.rmSync(tmp, { recursive: true, force: true });

  const phase = (what) => process.env.ZIP_CORPUS_TIMES && console.log(what, Date.now() - t0, 'ms');
  phase('bases');
  const cases = [...bases, ...crafted()];
  phase('crafted');
  const mutable = cases.filter((c) => c.buf.length < 1 << 20 && !/bomb|limit/.test(c.label));
  for (let i = 0; i < 400; i++) {
    const from = pick(mutable);
    let [what, buf] = mutate(from.buf);
    if (int(4) === 0) {
      const [again, buf2] = mutate(buf);
      what += ', ' + again;
      buf = buf2;
    }
    cases.push({ label: from.label + ': ' + what, buf });
  }

  const expect = [];
  for (let i = 0; i < cases.length; i++) {
    const id = String(i).padStart(4, '0');
    fs.writeFileSync(path.join(out, id + '.zip'), cases[i].buf);
    const t = Date.now();
    expect.push(`case ${id} ${cases[i].label.replace(/\s+/g, ' ')}`, ...(await oracle(cases[i].buf)), 'end');
    if (process.env.ZIP_CORPUS_TIMES && Date.now() - t > 100) console.log(id, cases[i].label, Date.now() - t, 'ms');
  }
  fs.writeFileSync(path.join(out, 'expect.txt'), expect.join('\n') + '\n');
  const unmapped = expect.filter((l) => l.includes('unmapped:'));
  console.log(`${cases.length} archives in ${out} (${((Date.now() - t0) / 1000).toFixed(1)} s)`);
  if (unmapped.length) {
    console.error('jszip failed in ways with no code:\n' + unmapped.join('\n'));
    process.exit(1);
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
