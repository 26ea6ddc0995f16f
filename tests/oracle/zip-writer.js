// A ZIP writer for tests and benchmarks that controls every field, including wrong ones.
'use strict';
const zlib = require('zlib');

const u16 = (v) => { const b = Buffer.alloc(2); b.writeUInt16LE(v & 0xffff); return b; };
const u32 = (v) => { const b = Buffer.alloc(4); b.writeUInt32LE(v >>> 0); return b; };
const u64 = (v) => { const b = Buffer.alloc(8); b.writeBigUInt64LE(BigInt.asUintN(64, BigInt(v))); return b; };
const crcOf = (b) => (zlib.crc32 ? zlib.crc32(b) : bitwiseCrc(b));
function bitwiseCrc(b) {
  let c = -1;
  for (const x of b) {
    c ^= x;
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return (c ^ -1) >>> 0;
}
const extra = (id, data) => Buffer.concat([u16(id), u16(data.length), data]);
const upath = (name, text, version = 1, crc = crcOf(Buffer.from(name))) =>
  extra(0x7075, Buffer.concat([Buffer.from([version]), u32(crc), Buffer.from(text)]));

// e: { name, data, method (0|8|n), level, flags, madeBy, external, comment, localName,
//      localExtra, centralExtra, csize, usize, offset, raw (compressed bytes override) }
// o: { prefix, comment, eocd: {...overrides}, zip64: {...}, gap (bytes between cd and end) }
function writeZip(entries, o = {}) {
  const parts = [];
  let pos = 0;
  const push = (b) => { parts.push(b); pos += b.length; };
  if (o.prefix) push(o.prefix);
  const base = o.prefix ? o.prefix.length : 0;
  const central = [];
  for (const e of entries) {
    const name = Buffer.isBuffer(e.name) ? e.name : Buffer.from(e.name);
    const data = e.data === undefined ? Buffer.from('content of ' + name.toString('latin1')) : e.data;
    const method = e.method === undefined ? 8 : e.method;
    const packed = e.raw ? e.raw : method === 8 ? zlib.deflateRawSync(data, { level: e.level ?? 6 }) : data;
    const localName = e.localName === undefined ? name : Buffer.from(e.localName);
    const localExtra = e.localExtra || Buffer.alloc(0);
    const offset = pos - (o.absolute ? 0 : base);
    const csize = e.csize === undefined ? packed.length : e.csize;
    const usize = e.usize === undefined ? data.length : e.usize;
    const crc = e.crc === undefined ? crcOf(data) : e.crc;
    push(Buffer.concat([u32(0x04034b50), u16(20), u16(e.flags || 0), u16(method), u16(0), u16(0x21),
      u32(crc), u32(csize), u32(usize), u16(localName.length), u16(localExtra.length),
      localName, localExtra, packed]));
    const cextra = e.centralExtra || Buffer.alloc(0);
    const comment = e.comment ? Buffer.from(e.comment) : Buffer.alloc(0);
    central.push(Buffer.concat([u32(0x02014b50), u16(e.madeBy ?? 0x0314), u16(20), u16(e.flags || 0),
      u16(method), u16(0), u16(0x21), u32(crc), u32(csize), u32(usize), u16(name.length),
      u16(cextra.length), u16(comment.length), u16(0), u16(0),
      u32(e.external ?? (0o100644 << 16)), u32(e.offset === undefined ? offset : e.offset),
      name, cextra, comment]));
  }
  const cdStart = pos - (o.absolute ? 0 : base);
  for (const c of central) push(c);
  const cdSize = pos - base - cdStart;
  if (o.gap) push(o.gap);
  const ev = { disk: 0, cdDisk: 0, here: entries.length, total: entries.length, cdSize,
    cdOffset: cdStart, ...(o.eocd || {}) };
  if (o.zip64) {
    const z = o.zip64;
    const recAt = pos - base;
    const ext = z.extensible || Buffer.alloc(0);
    const size = z.size === undefined ? 44 + ext.length : z.size;
    push(Buffer.concat([u32(z.sig ?? 0x06064b50), u64(size), u16(45), u16(45), u32(0), u32(0),
      u64(z.here ?? entries.length), u64(z.total ?? entries.length), u64(z.cdSize ?? cdSize),
      u64(z.cdOffset ?? cdStart), ext]));
    if (z.locator !== false) {
      push(Buffer.concat([u32(0x07064b50), u32(0), u64(z.recOffset ?? recAt), u32(z.disks ?? 1)]));
    }
  }
  const comment = o.comment ? Buffer.from(o.comment) : Buffer.alloc(0);
  push(Buffer.concat([u32(0x06054b50), u16(ev.disk), u16(ev.cdDisk), u16(ev.here), u16(ev.total),
    u32(ev.cdSize), u32(ev.cdOffset), u16(o.commentLength ?? comment.length), comment]));
  if (o.tail) push(o.tail);
  return Buffer.concat(parts);
}

// A raw DEFLATE stream of n zero bytes, made of 1 MiB pieces compressed once (each ends with a
// sync flush, so the pieces join into one stream) and a final empty block.
function zeroStream(n) {
  const MiB = 1 << 20;
  const flush = { finishFlush: zlib.constants.Z_SYNC_FLUSH };
  const piece = zlib.deflateRawSync(Buffer.alloc(MiB), flush);
  const parts = new Array(Math.floor(n / MiB)).fill(piece);
  if (n % MiB) parts.push(zlib.deflateRawSync(Buffer.alloc(n % MiB), flush));
  parts.push(Buffer.from([0x03, 0x00]));
  return Buffer.concat(parts);
}

module.exports = { u16, u32, u64, crcOf, extra, upath, writeZip, zeroStream };
