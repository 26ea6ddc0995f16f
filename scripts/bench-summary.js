#!/usr/bin/env node
// The one summary table of `make bench`, and the ways rows reach it.
//
//   node scripts/bench-summary.js FILE              prints the table of the rows in FILE
//   node scripts/bench-summary.js --gbench OUT.json records the peer ratios of one Google
//                                                   Benchmark binary's JSON output
//   node scripts/bench-summary.js --failed WHAT RC  records that a benchmark did not run to
//                                                   its end (exit status RC)
//   node scripts/bench-summary.js --absent WHAT     records that a benchmark was not built
//
// Rows are JSON lines written by bench/node/summary.js (MORVID_BENCH_SUMMARY names the file).
// A Google Benchmark binary's rows pair one benchmark with its peer from the same run, as
// listed in `pairs` by binary name (the output file is named after its binary); a benchmark
// missing from the output or ended by an error becomes a row that fails.
'use strict';
const fs = require('fs');
const path = require('path');
const { record, atMost } = require(path.join(__dirname, '..', 'bench', 'node', 'summary.js'));

// [job, engine benchmark, peer benchmark, peer label, target check (optional)]. Names are the
// benchmarks' own names up to a "/" (so "BM_X/5000" also finds "BM_X/5000/iterations:3").
// A growth row compares the same benchmark at two sizes: its ratio is the time growth.
const pairs = {
  'morvid-rules-bench': [
    ['SHA-256 of 1 MiB, engine digest vs libsodium', 'BM_Sha256_Engine_1MiB', 'BM_Sha256_Libsodium_1MiB', 'libsodium'],
    ['inflate one 32 MiB text entry vs zlib alone', 'BM_ZipInflateLargeEntry', 'BM_ZlibInflateRawBaseline', 'zlib into a ready buffer'],
    ['package open comparison (2,000 entries) vs zlib alone', 'BM_PackageCompareOpen', 'BM_PackageZlibInflateFrames', 'zlib on the same entries'],
    ['package seal comparison vs open comparison', 'BM_PackageCompareSeal', 'BM_PackageCompareOpen', 'open comparison'],
    ['200-request conversation, engine replay', 'BM_Conversation200', 'BM_Conversation200TraceCopiesOnly', 'the trace copies alone'],
    ['changelog growth, 1,024 -> 8,000 steps', 'BM_RevisionChangeText/8000', 'BM_RevisionChangeText/1024', '1,024 steps'],
    ['changelog growth, all replaced, 1,024 -> 8,000 steps', 'BM_EverythingReplaced/8000', 'BM_EverythingReplaced/1024', '1,024 steps'],
    ['reconcile plan replay growth, N 1,000 -> 16,000', 'BM_ReconcilePlanReplay/16000', 'BM_ReconcilePlanReplay/1000', 'N = 1,000'],
    ['fold of ~15,000 records as text (to the view text) vs reading the text', 'BM_FoldText', 'BM_FoldTextParseOnly', 'JSON read alone', (r) => atMost(r, 2.5)],
    ['fold rule of ~15,000 records as text (value view) vs reading the text', 'BM_FoldTextRule', 'BM_FoldTextParseOnly', 'JSON read alone'],
    ['fold-read comparison vs the fold alone', 'BM_FoldReadsCompare', 'BM_FoldReadsCompareFoldOnly', 'fold alone'],
    ['fold growth, library 50,000 -> 200,000', 'BM_FoldLibrary/200000', 'BM_FoldLibrary/50000', '50,000', (r) => atMost(r, 4.4)],
    ['fold growth, chain 50,000 -> 200,000', 'BM_FoldChain/200000', 'BM_FoldChain/50000', '50,000'],
    ['fold growth, comb 25,000 -> 100,000', 'BM_FoldComb/100000', 'BM_FoldComb/25000', '25,000'],
    ['fold growth, tombstoned chain 12,500 -> 50,000', 'BM_FoldTombstonedChain/50000', 'BM_FoldTombstonedChain/12500', '12,500'],
    ['fold growth, tombstoned cycle 12,500 -> 50,000', 'BM_FoldTombstonedCycle/50000', 'BM_FoldTombstonedCycle/12500', '12,500'],
    ['fold growth, merged into one 5,000 -> 20,000', 'BM_FoldMergedIntoOne/20000', 'BM_FoldMergedIntoOne/5000', '5,000'],
    ['XML reader vs JSON reader, 64 MiB', 'BM_XmlParse64MiBEmptyElements', 'BM_JsonRead64MiB', 'JSON reader'],
    ['XML parse, 64 MiB of small elements, vs pugixml', 'BM_XmlParseSmallElements64MiB', 'BM_PugixmlParseSmallElements64MiB', 'pugixml', (r) => atMost(r, 1.5)],
    ['XML parse, 64 MiB of long text runs, vs pugixml', 'BM_XmlParseLongText64MiB', 'BM_PugixmlParseLongText64MiB', 'pugixml'],
    ['DOCX extraction, 32 MiB document part, vs pugixml parse + text walk', 'BM_DocxExtract32MiB', 'BM_PugixmlDocxTextWalk32MiB', 'inflate + pugixml + walk', (r) => atMost(r, 2)],
    ['namespace declarations growth, 25,000 -> 50,000', 'BM_XmlNamespaceDeclarations/50000', 'BM_XmlNamespaceDeclarations/25000', '25,000', (r) => atMost(r, 2.3)],
    ['namespace declarations growth, 50,000 -> 100,000', 'BM_XmlNamespaceDeclarations/100000', 'BM_XmlNamespaceDeclarations/50000', '50,000', (r) => atMost(r, 2.3)],
    ['namespace declarations growth, 100,000 -> 200,000', 'BM_XmlNamespaceDeclarations/200000', 'BM_XmlNamespaceDeclarations/100000', '100,000', (r) => atMost(r, 2.3)],
    ['prefixed attributes growth, 25,000 -> 50,000', 'BM_XmlNamespacePrefixedAttributes/50000', 'BM_XmlNamespacePrefixedAttributes/25000', '25,000', (r) => atMost(r, 2.3)],
    ['prefixed attributes growth, 50,000 -> 100,000', 'BM_XmlNamespacePrefixedAttributes/100000', 'BM_XmlNamespacePrefixedAttributes/50000', '50,000', (r) => atMost(r, 2.3)],
    ['prefixed attributes growth, 100,000 -> 200,000', 'BM_XmlNamespacePrefixedAttributes/200000', 'BM_XmlNamespacePrefixedAttributes/100000', '100,000', (r) => atMost(r, 2.3)],
    ['PDF trace replay (2,000 pages) vs reading its JSON', 'BM_ReplayTrace2000Pages', 'BM_JsonReadTrace2000Pages', 'JSON read of the trace'],
    ['DOCX extraction vs inflating and parsing its parts', 'BM_ExtractDocx', 'BM_InflateAllAndParseDocument', 'inflate + parse'],
    ['merge steps (insert, 5,000) vs one deep copy', 'BM_MergeStepsInsert/5000', 'BM_PeerOneDeepCopy/5000', 'one deep copy'],
    ['splice 100 groups (5,000) vs 100 deep copies', 'BM_SpliceGroups/5000', 'BM_PeerHundredDeepCopies/5000', '100 deep copies'],
    ['place index growth, 10,000 -> 100,000', 'BM_PlaceIndexInGroup/100000', 'BM_PlaceIndexInGroup/10000', '10,000'],
    ['merge warnings growth, 10,000 -> 100,000', 'BM_MergeWarnings/100000', 'BM_MergeWarnings/10000', '10,000'],
    ['interleave lineages growth, 5,000 -> 50,000', 'BM_InterleaveLineages/50000', 'BM_InterleaveLineages/5000', '5,000'],
  ],
  'morvid-core-bench': [
    ['store ingest vs bare sealed-row insert', 'BM_Spike', 'BM_BareInsertCeiling', 'bare insert'],
    ['store ingest vs bare insert, scattered ids', 'BM_Spike', 'BM_BareInsertScatteredIds', 'bare insert, scattered ids'],
  ],
  'morvid-ocr-bench': [
    ['OCR worker (prepared) vs the tesseract command', 'BM_WorkerPrepared', 'BM_TesseractCommand', 'tesseract command'],
    ['OCR worker (prepared, fast) vs the tesseract command', 'BM_WorkerFastPrepared', 'BM_TesseractCommandFast', 'tesseract command'],
    ['OCR worker (lines) vs reading whole screenshots', 'BM_WorkerPrepared', 'BM_WorkerWhole', 'whole screenshots', (r) => ({ target: '<= 1.5x', met: r <= 1.5 })],
    ['OCR worker (lines, fast) vs reading whole screenshots', 'BM_WorkerFastPrepared', 'BM_WorkerFastWhole', 'whole screenshots', (r) => ({ target: '<= 1.5x', met: r <= 1.5 })],
  ],
};

const toMs = { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 };

// The time of one benchmark run in ms: real time where the benchmark measures real or manual
// time (its name says so), CPU time otherwise, so that other work on the machine weighs less.
function millis(b) {
  const real = /\/(real|manual)_time$/.test(b.name);
  return (real ? b.real_time : b.cpu_time) * (toMs[b.time_unit] || NaN);
}

function find(benchmarks, key) {
  return benchmarks.find((b) => b.run_type !== 'aggregate' && (b.name === key || b.name.startsWith(`${key}/`)));
}

const ms = (x) => (x >= 100 ? `${x.toFixed(0)} ms` : x >= 1 ? `${x.toFixed(1)} ms` : `${(x * 1000).toFixed(1)} us`);

function fromGbench(file) {
  const binary = path.basename(file, '.json');
  const rows = pairs[binary];
  if (!rows) throw new Error(`no pairs known for ${binary}`);
  const benchmarks = JSON.parse(fs.readFileSync(file, 'utf8')).benchmarks || [];
  for (const [job, engineName, peerName, peerLabel, check] of rows) {
    const e = find(benchmarks, engineName);
    const p = find(benchmarks, peerName);
    const broken = [[engineName, e], [peerName, p]].find(([, b]) => !b || b.error_occurred);
    if (broken) {
      const [name, b] = broken;
      const why = b ? `error: ${b.error_message}` : 'missing';
      record({ job, engine: `${name} ${why}`, peer: peerLabel, ratio: null, target: 'runs', met: false });
      continue;
    }
    const ratio = millis(e) / millis(p);
    const verdict = check ? check(ratio) : { target: null, met: null };
    record({ job, engine: ms(millis(e)), peer: `${peerLabel} ${ms(millis(p))}`, ratio, ...verdict });
  }
}

function pad(text, width) {
  return text + ' '.repeat(Math.max(0, width - [...text].length));
}

function print(file) {
  const lines = fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
  const rows = lines.map((l) => JSON.parse(l));
  const cells = rows.map((r) => [
    String(r.job),
    String(r.engine ?? '-'),
    String(r.peer ?? '-'),
    r.ratio == null ? '-' : `${r.ratio >= 10 ? r.ratio.toFixed(1) : r.ratio.toFixed(2)}x`,
    r.target == null ? '-' : String(r.target),
    r.met === true ? 'met' : r.met === false ? 'MISSED' : '-',
  ]);
  const head = ['Job', 'Engine', 'Peer (same run)', 'Ratio', 'Target', 'Met'];
  const widths = head.map((h, i) => Math.max([...h].length, ...cells.map((c) => [...c[i]].length)));
  const line = (c) => `| ${c.map((x, i) => pad(x, widths[i])).join(' | ')} |`;
  console.log('\n== Summary: every ratio against its peer in this run');
  console.log(line(head));
  console.log(`|${widths.map((w) => '-'.repeat(w + 2)).join('|')}|`);
  for (const c of cells) console.log(line(c));
  const missed = rows.filter((r) => r.met === false).length;
  const targets = rows.filter((r) => r.met != null).length;
  console.log(`${rows.length} rows; ${targets} with a target, ${missed} of them missed`);
}

const [mode, ...rest] = process.argv.slice(2);
if (mode === '--gbench' && rest.length === 1) {
  fromGbench(rest[0]);
} else if (mode === '--failed' && rest.length === 2) {
  record({ job: rest[0], engine: `exit status ${rest[1]}`, peer: '-', ratio: null, target: 'runs', met: false });
} else if (mode === '--absent' && rest.length === 1) {
  record({ job: rest[0], engine: 'not built', peer: '-', ratio: null, target: null, met: null });
} else if (mode && !mode.startsWith('--') && rest.length === 0) {
  print(mode);
} else {
  console.error('usage: bench-summary.js FILE | --gbench OUT.json | --failed WHAT RC | --absent WHAT');
  process.exit(2);
}
