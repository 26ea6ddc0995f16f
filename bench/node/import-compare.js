#!/usr/bin/env node
// importCompareAsync("docx") as the host runs it, against the host's own import of the same
// document in the same run: jszip loadAsync, mammoth.extractRawText and jszip reading every
// picture. The document is made with the docx package: 5,000 paragraphs (every tenth with a
// picture), 400 tables of three rows and three cells (every tenth with a table nested in a cell)
// and 500 different pictures of 150 KiB.
//
//   node bench/node/import-compare.js [RUNS]
//
// Times are the best of RUNS (default 3; the host's import, many times slower, runs once). "ns"
// is the engine's own time of the comparison; the JavaScript-thread time is how long the call
// held the thread before returning its promise. The XML reader and the PDF trace replay are not
// reachable from JavaScript on their own: their rows come from the C++ benchmarks
// (rules/bench/import/import_bench.cpp).
'use strict';
const assert = require('assert');
const crypto = require('crypto');
const path = require('path');

const root = path.join(__dirname, '..', '..');
const engine = require(root);
const JSZip = require(path.join(root, 'node_modules', 'jszip'));
const docx = require(path.join(root, 'node_modules', 'docx'));
const mammoth = require(path.join(root, 'node_modules', 'mammoth'));
const { record, atLeast } = require('./summary');

const runs = Number(process.argv[2] || 3);
const PARAGRAPHS = 5000;
const TABLES = 400;
const PICTURE_BYTES = 150 * 1024;

// PNG-like pictures of incompressible bytes, each different.
function picture() {
  const b = crypto.randomBytes(PICTURE_BYTES);
  b.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return b;
}

// The document, and the host's result for it built from the same plan: text elements, and
// pictures in reading order.
async function madeDocx() {
  const body = [];
  const elements = [];
  const images = [];
  const image = (data) => new docx.ImageRun({ type: 'png', data, transformation: { width: 64, height: 48 } });
  const para = (text, runs = []) => new docx.Paragraph({ children: [new docx.TextRun(text), ...runs] });
  const cell = (children) => new docx.TableCell({ children });
  const table = (rows) => new docx.Table({ rows: rows.map((cells) => new docx.TableRow({ children: cells })) });
  const plainRows = (tag, nRows, nCells) => Array.from({ length: nRows }, (_, r) =>
    Array.from({ length: nCells }, (__, c) => `${tag} row ${r} cell ${c}`));

  const every = Math.floor(PARAGRAPHS / TABLES);
  let tables = 0;
  for (let p = 0; p < PARAGRAPHS; p++) {
    const text = `Step ${p}: check the gauge, then open valve ${p % 7}.`;
    if (p % 10 === 0) {
      const data = picture();
      body.push(para(text, [image(data)]));
      elements.push(text, images.length + 1);
      images.push({ index: images.length + 1, contentType: 'image/png', bytes: data });
    } else {
      body.push(para(text));
      elements.push(text);
    }
    if (p % every !== every - 1 || tables === TABLES) continue;
    const t = tables++;
    const rows = plainRows(`Table ${t}`, 3, 3);
    if (t % 10 !== 0) {
      body.push(table(rows.map((r) => r.map((x) => cell([para(x)])))));
      for (const r of rows) elements.push(r.join(' | '));
      continue;
    }
    // A table nested in the second cell of the first row splits that row's text around it.
    const inner = plainRows(`Nested ${t}`, 2, 2);
    body.push(table(rows.map((r, i) => r.map((x, c) => (i === 0 && c === 1
      ? cell([para(x), table(inner.map((ir) => ir.map((y) => cell([para(y)])))), new docx.Paragraph('')])
      : cell([para(x)]))))));
    elements.push(`${rows[0][0]} | ${rows[0][1]}`, ...inner.map((r) => r.join(' | ')), rows[0][2]);
    for (const r of rows.slice(1)) elements.push(r.join(' | '));
  }
  const bytes = await docx.Packer.toBuffer(new docx.Document({ sections: [{ children: body }] }));
  const text = elements.map((e) => (typeof e === 'number' ? `\n[SCREENSHOT ${e}]\n` : e)).join('\n');
  return { bytes, want: { text, skipped: 0, images }, tables };
}

// The host's import of the document.
async function hostImport(bytes) {
  const zip = await JSZip.loadAsync(bytes);
  const { value } = await mammoth.extractRawText({ buffer: bytes });
  let pictures = 0;
  for (const f of zip.file(/^word\/media\//)) pictures += (await f.async('nodebuffer')).length;
  return { chars: value.length, pictures };
}

async function best(fn, times = runs) {
  let ms = Infinity;
  let jsMs = Infinity;
  for (let i = 0; i < times; i++) {
    const t0 = process.hrtime.bigint();
    const out = await fn();
    const elapsed = Number(process.hrtime.bigint() - t0) / 1e6;
    ms = Math.min(ms, out && out.ns !== undefined ? out.ns / 1e6 : elapsed);
    if (out && out.jsMs !== undefined) jsMs = Math.min(jsMs, out.jsMs);
  }
  return { ms, jsMs };
}

(async () => {
  const { bytes, want, tables } = await madeDocx();
  const mib = (n) => (n / 1048576).toFixed(1);
  console.log(`DOCX: ${mib(bytes.length)} MiB, ${PARAGRAPHS} paragraphs, ${tables} tables, ` +
    `${want.images.length} pictures of ${PICTURE_BYTES / 1024} KiB`);

  const eng = await best(async () => {
    const t0 = process.hrtime.bigint();
    const pending = engine.importCompareAsync('docx', bytes, 'posix', want);
    const jsMs = Number(process.hrtime.bigint() - t0) / 1e6;
    const r = await pending;
    assert.ok(r.ok && r.match, `the comparison must agree: ${JSON.stringify(r)}`);
    return { ns: r.ns, jsMs };
  });
  let seen;
  const host = await best(async () => { seen = await hostImport(bytes); }, 1);
  assert.equal(seen.pictures, want.images.length * PICTURE_BYTES);

  const ms = (x) => `${x.toFixed(1)} ms`;
  console.log(`  engine: "ns" ${ms(eng.ms)}, JavaScript thread ${ms(eng.jsMs)}`);
  console.log(`  host (jszip + mammoth.extractRawText + pictures): ${ms(host.ms)}`);
  const rows = [
    ['DOCX import comparison ("ns") speed vs the host\'s import', eng.ms],
    ['DOCX import comparison (JavaScript-thread time) speed vs the host\'s import', eng.jsMs],
  ];
  for (const [job, engineMs] of rows) {
    const ratio = host.ms / engineMs;
    const verdict = atLeast(ratio, 5);
    record({ job, engine: ms(engineMs), peer: `jszip + mammoth + pictures ${ms(host.ms)}`, ratio, ...verdict });
    console.log(`  ${job}: ${ratio.toFixed(1)}x (target ${verdict.target}: ${verdict.met ? 'met' : 'MISSED'})`);
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
