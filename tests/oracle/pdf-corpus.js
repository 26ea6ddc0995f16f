#!/usr/bin/env node
// PDF reading traces made the host's way: PDFs written with pdf-lib (text pages, a blank page,
// a picture drawn on one and on several pages, a 4401 x 1000 picture, 81 distinct pictures)
// are read with pdf.js (getTextContent, getOperatorList and pdf.js's image data), and a harness
// applies the host's import rules (the caps, the byte budget, the encoding plan, its cache of
// shared images) to record the trace and the host's result. One JSON object a line:
//
//   {"name", "trace", "want": {"text", "skipped", "images": [[ordinal, size]...]}}   or
//   {"name", "trace", "code"}     a trace broken on purpose, with the replay code it must give
//
// Each of the ten replay codes is reached by one mutation of a real trace.
//
//   node tests/oracle/pdf-corpus.js OUT.jsonl
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const root = path.resolve(__dirname, '..', '..');
const { PDFDocument, StandardFonts } = require(path.join(root, 'node_modules', 'pdf-lib'));

const out = process.argv[2];
if (!out) {
  console.error('usage: pdf-corpus.js OUT.jsonl');
  process.exit(2);
}

// ---- PNG pictures -----------------------------------------------------------------------------
function png(w, h, rgb, stripes = 1) {
  const chunk = (type, data) => {
    const b = Buffer.alloc(12 + data.length);
    b.writeUInt32BE(data.length, 0);
    b.write(type, 4, 'latin1');
    data.copy(b, 8);
    b.writeUInt32BE(zlib.crc32(Buffer.concat([Buffer.from(type, 'latin1'), data])) >>> 0, 8 + data.length);
    return b;
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;  // RGB
  const row = Buffer.alloc(1 + w * 3);
  for (let x = 0; x < w; ++x) {
    const on = Math.floor((x * stripes) / w) % 2 === 0;
    for (let c = 0; c < 3; ++c) row[1 + 3 * x + c] = on ? rgb[c] : 255 - rgb[c];
  }
  const raw = Buffer.concat(Array(h).fill(row));
  return Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

// ---- the documents ----------------------------------------------------------------------------
async function make(build) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const page = (lines = [], draw = []) => {
    const p = doc.addPage([400, 400]);
    lines.forEach((t, i) => p.drawText(t, { x: 20, y: 360 - 20 * i, font, size: 12 }));
    draw.forEach(([img, x]) => p.drawImage(img, { x, y: 20, width: 40, height: 30 }));
  };
  await build(doc, page);
  return doc.save();
}

const documents = {
  text: (doc, page) => {
    page(['Step 1: open the valve', '  then   wait  ']);
    page([]);
    page(['Step 2: ünïcode – café', 'and more']);
  },
  pictures: async (doc, page) => {
    const a = await doc.embedPng(png(30, 20, [200, 10, 10], 3));
    const b = await doc.embedPng(png(64, 48, [10, 200, 10], 5));
    page(['Picture twice on one page'], [[a, 10], [a, 60]]);
    page(['Again on the next pages'], [[a, 10], [b, 60]]);
    page([], [[a, 10]]);
    page(['Last page'], [[b, 10], [a, 60]]);
  },
  wide: async (doc, page) => {
    const w = await doc.embedPng(png(4401, 1000, [20, 40, 250], 7));
    page(['A wide picture'], [[w, 10]]);
  },
  'past the caps': async (doc, page) => {
    const imgs = [];
    for (let i = 0; i < 81; ++i) imgs.push(await doc.embedPng(png(8 + (i % 5), 6, [i * 3, 255 - i, 90], 2)));
    for (let p = 0; p < 3; ++p) page([`Page ${p + 1}`], imgs.slice(p * 30, p * 30 + 30).map((img, k) => [img, (k % 9) * 40]));
    page(['After the caps'], [[imgs[0], 10]]);
  },
};

// ---- the host's rules -------------------------------------------------------------------------
const CAP_IMAGES = 80;
const CAP_BYTES = 100663296;
const ONE_IMAGE = 16777216;

function encodePlan(m) {
  if (!m || !m.d || typeof m.w !== 'number' || typeof m.h !== 'number') return null;
  const { w, h } = m;
  for (const s of [w, h]) if (!Number.isSafeInteger(s) || s <= 0 || s > 20000) return null;
  if (w * h > 40000000 || typeof m.l !== 'number') return null;
  let b;
  if (typeof m.k === 'number' && m.k !== 0 && !Number.isNaN(m.k)) b = m.k === 1 ? 1 : m.k === 2 ? 3 : m.k === 3 ? 4 : 0;
  else if (typeof m.k === 'string') b = 0;
  else b = m.l / (w * h) >= 4 ? 4 : m.l / (w * h) >= 3 ? 3 : 1;
  if (b === 0 || m.l < w * h * b) return null;
  const s = Math.max(w, h) <= 2200 ? 1 : Math.ceil(Math.max(w, h) / 2200);
  return { w: Math.max(1, Math.floor(w / s)), h: Math.max(1, Math.floor(h / s)), b };
}

// Stands in for the host's PNG encoder: nearest-neighbour scaling to the plan, then deflate.
function encode(img, plan) {
  const { w, h, b } = plan;
  const px = Buffer.alloc(w * h * b);
  for (let y = 0; y < h; ++y) {
    const sy = Math.floor((y * img.height) / h);
    for (let x = 0; x < w; ++x) {
      const sx = Math.floor((x * img.width) / w);
      for (let c = 0; c < b; ++c) px[(y * w + x) * b + c] = img.data[(sy * img.width + sx) * b + c];
    }
  }
  return zlib.deflateSync(px).length + 57;
}

async function readTrace(bytes, pdfjs) {
  const pdf = await pdfjs.getDocument({ data: bytes, verbosity: 0 }).promise;
  const pages = [];
  const elements = [];
  const images = [];
  let count = 0, total = 0, skipped = 0;
  const cache = new Map();
  const atCaps = () => count >= CAP_IMAGES || total > CAP_BYTES - 1;
  for (let i = 1; i <= pdf.numPages; ++i) {
    const page = await pdf.getPage(i);
    const items = (await page.getTextContent()).items.map((it) => (typeof it.str === 'string' ? it.str : {}));
    const rec = { t: items };
    const text = items.map((s) => (typeof s === 'string' ? s : '')).join(' ').replace(/\s+/g, ' ').trim();
    if (text) elements.push(text);
    pages.push(rec);
    if (atCaps()) {
      skipped = Math.max(skipped, 1);
      continue;
    }
    const list = await page.getOperatorList();
    rec.o = [];
    for (let k = 0; k < list.fnArray.length; ++k) {
      const fn = list.fnArray[k];
      const inline = fn === pdfjs.OPS.paintInlineImageXObject;
      if (fn !== pdfjs.OPS.paintImageXObject && !inline) continue;
      if (atCaps()) {
        skipped += 1;
        rec.o.push({ p: false });
        continue;
      }
      const op = { p: true };
      rec.o.push(op);
      const read = async () => {
        const img = inline ? list.argsArray[k][0] : await new Promise((res) => {
          const id = list.argsArray[k][0];
          (id.startsWith('g_') ? page.commonObjs : page.objs).get(id, res);
        });
        op.m = { d: !!img.data, w: img.width, h: img.height, l: img.data ? img.data.length : 0, k: img.kind };
        const plan = encodePlan(op.m);
        if (!plan) {
          op.e = {};
          return { kept: false };
        }
        const n = encode(img, plan);
        op.e = { d: [plan.w, plan.h], n };
        return { kept: n > 0 && n <= ONE_IMAGE, size: n };
      };
      let result;
      if (inline) {
        op.x = true;
        result = await read();
      } else {
        op.n = list.argsArray[k][0];
        if (cache.has(op.n)) {
          op.c = true;
          result = cache.get(op.n);
        } else {
          result = await read();
          cache.set(op.n, result);
        }
      }
      if (!result.kept) continue;
      if (total + result.size <= CAP_BYTES) {
        count += 1;
        total += result.size;
        images.push([count, result.size]);
        elements.push(`\n[SCREENSHOT ${count}]\n`);
      } else {
        skipped += 1;
      }
    }
  }
  await pdf.destroy();
  return { trace: { pages }, want: { text: elements.join('\n'), skipped, images } };
}

// ---- one mutation per replay code -------------------------------------------------------------
const clone = (v) => JSON.parse(JSON.stringify(v));
const ops = (trace) => trace.pages.flatMap((p) => p.o || []);
const mutations = [
  ['pdf-trace', 'pictures', (t) => { t.pages[0].t = 'text'; }],
  ['pdf-page-not-read', 'pictures', (t) => { delete t.pages[1].o; }],
  ['pdf-page-read-past-caps', 'past the caps', (t) => { t.pages[3].o = []; }],
  ['pdf-image-not-read', 'pictures', (t) => { t.pages[1].o[1].p = 2; }],
  ['pdf-image-read-past-caps', 'past the caps', (t) => { ops(t).find((o) => o.p === false).p = 1; }],
  ['pdf-shared-image-read-again', 'pictures', (t) => { delete ops(t).find((o) => o.c).c; }],
  ['pdf-image-reused-unread', 'pictures', (t) => { t.pages[0].o[0].c = 1; }],
  ['pdf-encode-refused', 'wide', (t) => { delete t.pages[0].o[0].e.d; }],
  ['pdf-encode-attempted', 'pictures', (t) => { t.pages[0].o[0].m.l = 1; }],
  ['pdf-scale', 'wide', (t) => { t.pages[0].o[0].e.d[0] += 1; }],
];

(async () => {
  const pdfjs = await import(path.join(root, 'node_modules', 'pdfjs-dist', 'legacy', 'build', 'pdf.mjs'));
  const lines = [];
  const traces = {};
  for (const [name, build] of Object.entries(documents)) {
    const r = await readTrace(await make(build), pdfjs);
    traces[name] = r.trace;
    lines.push(JSON.stringify({ name, trace: r.trace, want: r.want }));
  }
  for (const [code, from, mutate] of mutations) {
    const t = clone(traces[from]);
    mutate(t);
    lines.push(JSON.stringify({ name: `${from}: ${code}`, trace: t, code }));
  }
  fs.writeFileSync(out, lines.join('\n') + '\n');
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
