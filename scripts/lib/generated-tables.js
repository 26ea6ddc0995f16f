// Shared pieces of the table generators: code point ranges asked of the runtime, C++ rows, and
// writing the sources or checking the committed ones against this runtime.
'use strict';
const fs = require('fs');
const path = require('path');

const MAX_CP = 0x10ffff;
const isSurrogate = (cp) => cp >= 0xd800 && cp <= 0xdfff;

// Inclusive ranges of the code points (surrogates excluded) whose one-character text passes `test`.
function ranges(test) {
  const out = [];
  let start = -1;
  for (let cp = 0; cp <= MAX_CP + 1; cp++) {
    const inSet = cp <= MAX_CP && !isSurrogate(cp) && test(String.fromCodePoint(cp));
    if (inSet && start < 0) start = cp;
    if (!inSet && start >= 0) {
      out.push([start, cp - 1]);
      start = -1;
    }
  }
  return out;
}

function hex(n, width = 4) {
  return n.toString(16).toUpperCase().padStart(width, '0');
}

// Items joined into lines of at most 100 columns, indented by four spaces.
function wrap(items) {
  const lines = [];
  let line = '   ';
  for (const item of items) {
    if (line.length + item.length + 2 > 100) {
      lines.push(line.trimEnd());
      line = '   ';
    }
    line += ` ${item},`;
  }
  if (line.trim()) lines.push(line.trimEnd());
  return lines.join('\n');
}

function rangeRows(list) {
  return wrap(list.map(([a, b]) => `{0x${hex(a)}, 0x${hex(b)}}`));
}

// Command line of a generator: no argument writes `files` (name -> text) into rules/src,
// `--out DIR` writes them elsewhere, `--check` compares the committed ones and exits 1 on a
// difference. `what` names the tables in messages, `script` the generator to rerun.
function writeOrCheck(files, argv, { what, script }) {
  const srcDir = path.join(__dirname, '..', '..', 'rules', 'src');
  if (argv[0] === '--check') {
    let stale = 0;
    for (const [name, text] of Object.entries(files)) {
      const file = path.join(srcDir, name);
      const committed = fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
      if (committed !== text) {
        stale++;
        const a = committed.split('\n');
        const b = text.split('\n');
        let i = 0;
        while (i < a.length && i < b.length && a[i] === b[i]) i++;
        console.error(`${name}: differs from this runtime at line ${i + 1}`);
        console.error(`  committed: ${a[i] ?? '(end of file)'}`);
        console.error(`  runtime:   ${b[i] ?? '(end of file)'}`);
      }
    }
    if (stale) {
      console.error(`run: node ${script}`);
      process.exit(1);
    }
    console.log(`${what} match ${process.versions.unicode} (ICU ${process.versions.icu})`);
    return;
  }
  let outDir = srcDir;
  if (argv[0] === '--out') {
    if (!argv[1]) throw new Error('--out needs a directory');
    outDir = argv[1];
  } else if (argv.length) {
    throw new Error(`unknown argument ${argv[0]}`);
  }
  for (const [name, text] of Object.entries(files)) {
    const file = path.join(outDir, name);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, text);
  }
  console.log(`wrote ${Object.keys(files).join(', ')} to ${outDir}`);
}

module.exports = { MAX_CP, isSurrogate, ranges, hex, wrap, rangeRows, writeOrCheck };
