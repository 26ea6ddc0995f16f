#!/usr/bin/env node
// V8's own JSON.parse and JSON.stringify(v, null, 2) on the same 10 MB SOP-like document as the
// engine's JSON benchmark (rules/bench/sop_fixture.hpp builds the identical text). When
// MORVID_BENCH_RULES_JSON names the engine benchmark's JSON output of the same `make bench` run,
// the engine's times there are recorded against these.
'use strict';
const fs = require('fs');
const { record } = require('./summary');
function sopDocument(bytes) {
  let s = '{\n  "schema": "morvid.sop/1",\n  "title": "Réglage de la presse",\n  "steps": [\n';
  const enc = (t) => Buffer.byteLength(t);
  let size = enc(s);
  const notes = 'Keep the guard closed while the press cycles; señal ΟΔΟΣ. '.repeat(6);
  let image = '';
  while (image.length < 1024) image += 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJ';
  for (let i = 0; size < bytes; ++i) {
    let part = i ? ',\n' : '';
    part += `    {\n      "id": "step-${i}",\n      "index": ${i},\n      "instruction": "Open the valve \\"V${i}\\" and wait 2.5 s; ΟΔΟΣ check \\u2713 📋",\n      "notes": "${notes}\\nLine two.",\n      "image_b64": "${image}",\n      "frame": {"path": "frames/${i}.png", "w": 1440, "h": 900, "scale": 0.5},\n      "tags": ["safety", "press", ${i}]\n    }`;
    s += part;
    size += enc(part);
  }
  return s + '\n  ]\n}';
}
const text = sopDocument(10 << 20);
function time(label, fn, units) {
  fn();
  const runs = 10;
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < runs; i++) fn();
  const ms = Number(process.hrtime.bigint() - t0) / 1e6 / runs;
  console.log(`${label}: ${ms.toFixed(1)} ms per call, ${(units / ms / 1e3).toFixed(1)} M units/s`);
  return ms;
}

// The engine's time of one benchmark in the Google Benchmark JSON output, in ms (CPU time).
function engineMs(name) {
  const file = process.env.MORVID_BENCH_RULES_JSON;
  if (!file || !fs.existsSync(file)) return null;
  const b = (JSON.parse(fs.readFileSync(file, 'utf8')).benchmarks || []).find((x) => x.name === name);
  if (!b || b.error_occurred) return null;
  return b.cpu_time * { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 }[b.time_unit];
}

function against(job, name, peerLabel, peerMs) {
  if (!process.env.MORVID_BENCH_RULES_JSON) return;
  const ms = engineMs(name);
  if (ms == null) {
    record({ job, engine: `${name} missing`, peer: peerLabel, ratio: null, target: 'runs', met: false });
    return;
  }
  record({ job, engine: `${ms.toFixed(1)} ms`, peer: `${peerLabel} ${peerMs.toFixed(1)} ms`, ratio: ms / peerMs });
}
let v;
const parseMs = time('JSON.parse 10MB', () => { v = JSON.parse(text); }, text.length);
const out = JSON.stringify(v, null, 2);
const writeMs = time('JSON.stringify(v,null,2) 10MB', () => JSON.stringify(v, null, 2), out.length);
against('JSON read, 10 MB SOP, engine vs V8', 'BM_ParseJson10MB', 'JSON.parse', parseMs);
against('JSON pretty write, 10 MB SOP, engine vs V8', 'BM_StringifyPretty10MB', 'JSON.stringify', writeMs);
