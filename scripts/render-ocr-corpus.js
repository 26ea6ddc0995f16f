#!/usr/bin/env node
// Renders a corpus of small screen-like panels of interface text, with the truth beside each
// image, for measuring how well morvid-ocr reads screenshots.
//
//   node scripts/render-ocr-corpus.js RENDERER OUT_DIR [PANELS_PER_STYLE_AND_SIZE] [SEED]
//
// RENDERER is the morvid-ocr-render program. For every style (light, dark, coloured, grey) and
// every text size from 9 to 16 pixels it draws PANELS_PER_STYLE_AND_SIZE panels (default 10),
// each with one to three lines of random words, numbers and interface punctuation in one of
// several fonts from Debian's font packages, anti-aliased by FreeType. Writes NAME.png and
// NAME.txt (the lines, joined by line feeds) for each panel, and index.tsv listing
// "NAME<TAB>STYLE<TAB>PIXELS<TAB>FONT" for all of them. The same seed gives the same corpus.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { FONTS, generator, line } = require('./lib/ocr-text.js');

// Text and background colours as interfaces use them.
const STYLES = {
  light: [
    { fg: ['000000', '1d1d1f', '222222', '333333'], bg: ['ffffff', 'f5f5f7', 'fafafa', 'ececec'] },
  ],
  dark: [
    {
      fg: ['ffffff', 'e8e8e8', 'd4d4d4', 'cccccc'],
      bg: ['1e1e1e', '252526', '2d2d30', '000000', '1c1c1e', '333333'],
    },
  ],
  coloured: [
    // Labels on coloured buttons and banners.
    {
      fg: ['ffffff'],
      bg: ['0a84ff', '007aff', '34c759', 'ff3b30', '5856d6', '2f6feb', 'd73a49', '28a745', '6f42c1', 'e36209'],
    },
    // Links, warnings and tags on white.
    { fg: ['0066cc', 'd70015', '248a3d', '8944ab', 'c93400', '0969da'], bg: ['ffffff', 'f6f8fa'] },
  ],
  grey: [
    { fg: ['6e6e73', '8e8e93', '777777', '888888', '999999', '666666'], bg: ['ffffff', 'f2f2f7', 'fafafa'] },
  ],
};

function main() {
  const [renderer, outDir, perArg, seedArg] = process.argv.slice(2);
  if (!renderer || !outDir) {
    console.error('usage: render-ocr-corpus.js RENDERER OUT_DIR [PANELS_PER_STYLE_AND_SIZE] [SEED]');
    process.exit(2);
  }
  const per = Number(perArg || 10);
  const r = generator(Number(seedArg || 20261213));
  fs.mkdirSync(outDir, { recursive: true });
  const list = [];
  const index = [];
  for (const [style, palettes] of Object.entries(STYLES)) {
    for (let px = 9; px <= 16; ++px) {
      for (let i = 0; i < per; ++i) {
        const palette = r.pick(palettes);
        const font = r.pick(FONTS);
        const lines = [];
        for (let n = r.int(1, 3); n > 0; --n) lines.push(line(r));
        const pad = r.int(3, 20);
        const pitch = Math.round(px * (1.25 + r.next() * 0.6));
        const name = `${style}-${px}px-${String(i).padStart(2, '0')}`;
        const png = path.join(outDir, `${name}.png`);
        list.push([png, font, px, r.pick(palette.fg), r.pick(palette.bg), pad, pitch, ...lines].join('\t'));
        fs.writeFileSync(path.join(outDir, `${name}.txt`), lines.join('\n'));
        index.push([name, style, px, path.basename(font, '.ttf')].join('\t'));
      }
    }
  }
  const listFile = path.join(outDir, 'panels.tsv');
  fs.writeFileSync(listFile, list.join('\n') + '\n');
  execFileSync(renderer, ['panels', listFile], { stdio: 'inherit' });
  fs.writeFileSync(path.join(outDir, 'index.tsv'), index.join('\n') + '\n');
}

main();
