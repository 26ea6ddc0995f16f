#!/usr/bin/env node
// DOCX documents written by the npm `docx` package from known lists of paragraphs, tables
// (nested, pictures in cells) and pictures (one used twice, 501 references), with what the
// import rules make of each list. One JSON object a line:
//
//   {"name", "docx": base64, "text": enriched text, "skipped",
//    "images": [{"index", "type", "size", "sha256"}], "outside": [lines outside tables]}
//
// The expectations follow from the lists alone. Two independent readers confirm that the
// written documents hold what the lists say: mammoth's raw text must give the lists' paragraph
// texts in order ("outside" keeps those outside tables), and jszip must find every picture's
// bytes among the media files.
//
//   node tests/oracle/docx-corpus.js OUT.jsonl
'use strict';
const fs = require('fs');
const path = require('path');
const crypto = require('crypto');

const root = path.resolve(__dirname, '..', '..');
const need = (m) => require(path.join(root, 'node_modules', m));
const { Document, Packer, Paragraph, TextRun, ImageRun, Table, TableRow, TableCell } = need('docx');
const mammoth = need('mammoth');
const JSZip = need('jszip');

const out = process.argv[2];
if (!out) {
  console.error('usage: docx-corpus.js OUT.jsonl');
  process.exit(2);
}

// Picture files: the bytes only matter as bytes (the reader does not decode them).
const bytes = (seed, n) => Buffer.from(Array.from({ length: n }, (_, i) => (seed * 31 + i * 7) & 0xff));
const pictures = {
  A: { type: 'png', media: 'image/png', data: Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), bytes(1, 300)]) },
  B: { type: 'jpg', media: 'image/jpeg', data: Buffer.concat([Buffer.from([0xff, 0xd8, 0xff]), bytes(2, 500)]) },
  C: { type: 'gif', media: 'image/gif', data: Buffer.concat([Buffer.from('GIF89a'), bytes(3, 200)]) },
  D: { type: 'bmp', media: 'image/bmp', data: Buffer.concat([Buffer.from('BM'), bytes(4, 100)]) },
};

// ---- the lists --------------------------------------------------------------------------------
// A body is a list of blocks: { p: text, img: [picture names] } or { table: rows }, where a row
// is a list of cells and a cell a list of blocks.
const docs = [
  { name: 'mixed', body: [
    { p: 'Step one' },
    { p: '  Step two, trimmed  ' },
    { p: '' },
    { p: 'a < b & "c" Ünïcode ✓ 😀' },
    { p: 'See the picture', img: ['A'] },
    { p: ' ', img: ['B'] },
    { table: [
      [[{ p: 'A1' }], [{ p: 'B1' }]],
      [[{ p: 'A2' }], [{ p: 'cell pic', img: ['C'] }, { p: 'after pic' }], [{ p: 'C2' }]],
      [[{ p: 'outer' }, { table: [[[{ p: 'n1' }], [{ p: 'n2', img: ['D'] }]], [[{ p: '' }], [{ p: 'n4' }]]] }, { p: 'tail' }], [{ p: 'B3' }]],
    ] },
    { p: 'The first picture again', img: ['A'] },
    { p: 'Two at once', img: ['B', 'C'] },
  ] },
  { name: 'text only', body: [{ p: 'Only text' }, { table: [[[{ p: 'x' }], [{ p: '' }], [{ p: 'y' }]]] }, { p: 'End' }] },
  { name: 'no text', body: [{ p: '' }] },
  { name: '501 references', body: [{ p: 'Many', img: Array(501).fill('D') }] },
];

// ---- writing ----------------------------------------------------------------------------------
function paragraph(b) {
  const children = [];
  if (b.p) children.push(new TextRun(b.p));
  for (const name of b.img || []) {
    const pic = pictures[name];
    children.push(new ImageRun({ type: pic.type, data: pic.data, transformation: { width: 20, height: 20 } }));
  }
  return new Paragraph({ children });
}
function block(b) {
  if (b.table) {
    return new Table({ rows: b.table.map((row) => new TableRow({
      children: row.map((cell) => new TableCell({ children: cell.map(block) })),
    })) });
  }
  return paragraph(b);
}

// ---- the import rules on a list ---------------------------------------------------------------
function expect(body) {
  const elements = [];  // { text } or { image: name }
  const limit = { accepted: 0, skipped: 0 };
  const pics = (names) => {
    const outp = [];
    for (const name of names || []) {
      if (limit.accepted < 500) {
        limit.accepted += 1;
        outp.push({ image: name, index: limit.accepted });
      } else {
        limit.skipped += 1;
      }
    }
    return outp;
  };
  const flush = (row) => {
    if (row.length) elements.push({ text: row.join(' | ') });
    row.length = 0;
  };
  const table = (rows) => {
    for (const r of rows) {
      const row = [];
      for (const cell of r) {
        for (const b of cell) {
          if (b.table) {
            flush(row);
            table(b.table);
            continue;
          }
          const t = (b.p || '').trim();
          if (t) row.push(t);
          const ps = pics(b.img);
          if (ps.length) {
            flush(row);
            elements.push(...ps);
          }
        }
      }
      flush(row);
    }
  };
  for (const b of body) {
    if (b.table) {
      table(b.table);
    } else {
      const t = (b.p || '').trim();
      if (t) elements.push({ text: t });
      elements.push(...pics(b.img));
    }
  }
  const text = elements.map((e) => (e.image ? `\n[SCREENSHOT ${e.index}]\n` : e.text)).join('\n');
  return { elements, text, skipped: limit.skipped };
}

// Paragraph texts in document order, trimmed, empty ones left out; `inTable` marks cells.
function paragraphs(body, inTable = false, outp = []) {
  for (const b of body) {
    if (b.table) {
      for (const row of b.table) for (const cell of row) paragraphs(cell, true, outp);
    } else if ((b.p || '').trim()) {
      outp.push({ text: b.p.trim(), inTable });
    }
  }
  return outp;
}

const sha256 = (b) => crypto.createHash('sha256').update(b).digest('hex');

(async () => {
  const lines = [];
  for (const d of docs) {
    const buffer = await Packer.toBuffer(new Document({ sections: [{ children: d.body.map(block) }] }));
    const want = expect(d.body);

    // mammoth reads the same paragraphs.
    const raw = (await mammoth.extractRawText({ buffer })).value;
    const seen = raw.split('\n\n').map((s) => s.trim()).filter((s) => s);
    const listed = paragraphs(d.body);
    if (JSON.stringify(seen) !== JSON.stringify(listed.map((p) => p.text)))
      throw new Error(`${d.name}: mammoth reads ${JSON.stringify(seen)}`);
    // jszip finds every picture's bytes.
    const zip = await JSZip.loadAsync(buffer);
    const media = new Set();
    for (const name of Object.keys(zip.files))
      if (name.startsWith('word/media/')) media.add(sha256(await zip.file(name).async('nodebuffer')));
    const images = want.elements.filter((e) => e.image).map((e) => {
      const pic = pictures[e.image];
      if (!media.has(sha256(pic.data))) throw new Error(`${d.name}: picture ${e.image} not written`);
      return { index: e.index, type: pic.media, size: pic.data.length, sha256: sha256(pic.data) };
    });

    lines.push(JSON.stringify({
      name: d.name, docx: buffer.toString('base64'), text: want.text, skipped: want.skipped, images,
      outside: listed.filter((p) => !p.inTable).map((p) => p.text),
    }));
  }
  fs.writeFileSync(out, lines.join('\n') + '\n');
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
