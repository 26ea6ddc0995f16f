#!/usr/bin/env node
// Renders a corpus of whole application windows, with the box, kind and text of every text
// element beside each image, for measuring how well morvid-ocr finds and reads interface text.
//
//   node scripts/render-ocr-interface-corpus.js RENDERER OUT_DIR [WINDOWS] [SEED]
//
// RENDERER is the morvid-ocr-render program. Draws WINDOWS windows (default 8) of 1280x800 to
// 1920x1080 pixels, light and dark in turn, each in one font pair of the small-text corpus with
// a base text size running through 9 to 16 pixels: a title bar over a gradient with window
// buttons, a menu bar, toolbar buttons with icons, a search field, tabs, a form of labels and
// fields (values, placeholders, icons), primary, secondary and disabled buttons, a table, a
// tooltip, a gradient banner and a status bar. Writes NAME.png and NAME.tsv, whose lines are
// "KIND<TAB>X<TAB>Y<TAB>WIDTH<TAB>HEIGHT<TAB>TEXT" (the box is the text's line box, a few pixels
// wider, in the image's pixels), and index.tsv listing "NAME<TAB>THEME<TAB>PIXELS<TAB>FONT<TAB>
// WIDTH<TAB>HEIGHT" for all of them. The same seed gives the same corpus.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { FONTS, WORDS, generator, cased, number, token } = require('./lib/ocr-text.js');

const SIZES = [
  [1280, 800],
  [1440, 900],
  [1680, 1050],
  [1920, 1080],
];

// Saturated colours of primary buttons, status bars and banners, all carrying white text.
const ACCENTS = ['0a84ff', '007aff', '34c759', 'ff3b30', '5856d6', '2f6feb', 'd73a49', '28a745', '6f42c1', 'e36209', '1a73e8', '0e639c'];

const THEMES = {
  light: {
    window: ['ffffff', 'fbfbfb'],
    title: [['ececec', 'd6d6d6'], ['f6f6f6', 'e2e2e2'], ['dfe6ee', 'c9d3de']],
    titleText: ['222222', '3c3c3c', '000000'],
    bar: ['f3f3f3', 'f5f5f7', 'eeeeee'],
    barText: ['1d1d1f', '333333', '000000'],
    tab: ['e4e4e4', 'e8e8ec', 'dcdcdc'],
    tabText: ['555555', '4a4a4a', '606060'],
    tabActive: ['ffffff'],
    label: ['333333', '444444', '1d1d1f', '5f6368'],
    fieldBorder: ['c8c8c8', 'bdbdbd', 'd0d0d7'],
    fieldText: ['1d1d1f', '222222', '000000'],
    placeholder: ['8e8e93', '999999', 'a0a0a0', '767676', '888888'],
    secondary: [['e5e5e5', '222222'], ['e0e0e0', '333333'], ['ececec', '1d1d1f'], ['dddddd', '000000']],
    disabled: [['f0f0f0', 'a0a0a0'], ['ececec', '9e9e9e'], ['e8e8e8', '8c8c8c'], ['f2f2f2', 'a6a6a6']],
    head: [['f2f2f5', '444444'], ['eeeeee', '333333'], ['e9ecef', '495057']],
    cell: ['222222', '333333', '1d1d1f'],
    stripe: ['f8f8fa', 'f5f5f5'],
    grid: ['e0e0e0', 'dddddd', 'e6e6e6'],
    status: [['eeeeee', '444444'], ['f3f3f3', '333333'], ['accent', 'ffffff']],
    tooltip: [['333333', 'ffffff'], ['ffffe1', '000000'], ['616161', 'ffffff'], ['ffffff', '222222']],
    icon: ['5f6368', '1a73e8', '6e6e73', 'd93025', '188038'],
  },
  dark: {
    window: ['1e1e1e', '252526', '1c1c1e'],
    title: [['3c3c3c', '2c2c2c'], ['38383a', '2a2a2c'], ['323233', '262627']],
    titleText: ['cccccc', 'e8e8e8', 'ffffff'],
    bar: ['2d2d30', '2b2b2b', '333333'],
    barText: ['cccccc', 'd4d4d4', 'e8e8e8'],
    tab: ['2d2d2d', '333333', '2a2a2a'],
    tabText: ['969696', 'a0a0a0', '8e8e8e'],
    tabActive: ['1e1e1e', '3c3c3c'],
    label: ['cccccc', 'bbbbbb', 'd4d4d4', 'a0a0a0'],
    fieldBorder: ['3c3c3c', '474747', '555555'],
    fieldText: ['e8e8e8', 'd4d4d4', 'ffffff'],
    placeholder: ['8a8a8a', '7a7a7a', '9a9a9a', '858585'],
    secondary: [['3a3d41', 'cccccc'], ['444444', 'e8e8e8'], ['3c3c3c', 'ffffff']],
    disabled: [['2d2d2d', '6e6e6e'], ['333333', '7a7a7a'], ['2a2a2a', '707070']],
    head: [['2d2d30', 'bbbbbb'], ['333333', 'cccccc'], ['252526', 'a0a0a0']],
    cell: ['d4d4d4', 'cccccc', 'e8e8e8'],
    stripe: ['232323', '262628'],
    grid: ['3a3a3a', '333333', '404040'],
    status: [['007acc', 'ffffff'], ['2d2d30', 'cccccc'], ['accent', 'ffffff']],
    tooltip: [['252526', 'cccccc'], ['3c3c3c', 'e8e8e8'], ['f0f0f0', '222222']],
    icon: ['c5c5c5', '4fc1ff', '9e9e9e', 'f48771', '89d185'],
  },
};

// Pen travel of every printable ASCII character (in 1/64 pixels) and the line metrics of each
// font and size, asked of the renderer once, so that layout can place text exactly.
function fontMetrics(renderer, dir) {
  const chars = [];
  for (let c = 0x20; c < 0x7f; ++c) chars.push(String.fromCharCode(c));
  const rows = [];
  for (const font of FONTS) {
    for (let px = 9; px <= 17; ++px) for (const c of chars) rows.push([font, px, c].join('\t'));
  }
  const list = path.join(dir, 'measure.tsv');
  fs.writeFileSync(list, rows.join('\n') + '\n');
  const out = execFileSync(renderer, ['measure', list], { encoding: 'utf8' }).trim().split('\n');
  fs.unlinkSync(list);
  const table = new Map();
  out.forEach((line, i) => {
    const [font, px, c] = rows[i].split('\t');
    const [advance, ascent, descent] = line.split(' ').map(Number);
    const key = `${font}\t${px}`;
    if (!table.has(key)) table.set(key, { ascent, descent, advance: new Map() });
    table.get(key).advance.set(c, advance);
  });
  return (font, px) => {
    const m = table.get(`${font}\t${px}`);
    return {
      ascent: m.ascent,
      descent: m.descent,
      width: (text) => Math.ceil([...text].reduce((sum, c) => sum + (m.advance.get(c) || 0), 0) / 64),
    };
  };
}

// One window: the drawing commands and the text elements drawn.
class Scene {
  constructor(metrics, out, w, h, background) {
    this.metrics = metrics;
    this.commands = [['image', out, w, h, background]];
    this.elements = [];
  }
  rect(x, y, w, h, rgb) {
    this.commands.push(['rect', x, y, w, h, rgb]);
  }
  vgrad(x, y, w, h, top, bottom) {
    this.commands.push(['vgrad', x, y, w, h, top, bottom]);
  }
  frame(x, y, w, h, rgb) {
    this.commands.push(['frame', x, y, w, h, rgb]);
  }
  disc(x, y, d, rgb) {
    this.commands.push(['disc', x, y, d, rgb]);
  }
  width(font, px, text) {
    return this.metrics(font, px).width(text);
  }
  // Draws `text` from x with its line box centred on `middle`; records it as an element of
  // `kind` (when given) and answers its right edge.
  text(kind, font, px, rgb, x, middle, text) {
    const m = this.metrics(font, px);
    const top = Math.round(middle - (m.ascent + m.descent) / 2);
    const w = m.width(text);
    this.commands.push(['text', x, top + m.ascent, font, px, rgb, text]);
    const pad = 2;
    if (kind) this.elements.push([kind, x - pad, top - pad, w + 2 * pad, m.ascent + m.descent + 2 * pad, text]);
    return x + w;
  }
  // A simple pictogram in a square of side s: a disc, a framed square or three bars.
  icon(r, x, y, s, rgb) {
    switch (r.int(0, 2)) {
      case 0: return this.disc(x, y, s, rgb);
      case 1:
        this.frame(x, y, s, s, rgb);
        return this.rect(x + 3, y + 3, s - 6, s - 6, rgb);
      default:
        for (let k = 0; k < 3; ++k) this.rect(x + 1, y + 2 + Math.round(k * (s - 4) / 2), s - 2, 2, rgb);
    }
  }
}

const capital = (word) => word[0].toUpperCase() + word.slice(1);
const words = (r, lo, hi) => Array.from({ length: r.int(lo, hi) }, () => r.pick(WORDS)).join(' ');
const tokens = (r, lo, hi) => Array.from({ length: r.int(lo, hi) }, () => token(r)).join(' ');
const lighter = (hex, k) =>
  hex.match(/../g).map((c) => Math.round(parseInt(c, 16) + (255 - parseInt(c, 16)) * k).toString(16).padStart(2, '0')).join('');
const darker = (hex, k) =>
  hex.match(/../g).map((c) => Math.round(parseInt(c, 16) * (1 - k)).toString(16).padStart(2, '0')).join('');

function drawWindow(r, scene, t, w, h, s, font, bold) {
  const pick = (list) => r.pick(list);
  const accent = pick(ACCENTS);
  // Title bar over a gradient, window buttons on the left, the title in the middle.
  const titleH = Math.round(s * 2.4) + 4;
  const [top, bottom] = pick(t.title);
  scene.vgrad(0, 0, w, titleH, top, bottom);
  const d = Math.round(s * 0.9) + 2;
  ['ff5f57', 'febc2e', '28c840'].forEach((c, i) => scene.disc(12 + i * (d + 8), Math.round((titleH - d) / 2), d, c));
  const title = `${r.pick(WORDS)}-${r.pick(WORDS)}.${r.pick(['sop', 'pdf', 'docx', 'csv'])} - ${capital(r.pick(WORDS))} ${capital(r.pick(WORDS))}`;
  const titleFont = r.next() < 0.5 ? bold : font;
  scene.text('title', titleFont, s + 1, pick(t.titleText), Math.round((w - scene.width(titleFont, s + 1, title)) / 2), titleH / 2, title);
  let y = titleH;

  // Menu bar.
  const barH = Math.round(s * 2.1);
  const bar = pick(t.bar);
  const barText = pick(t.barText);
  scene.rect(0, y, w, barH, bar);
  let x = 14;
  for (let n = r.int(5, 8); n > 0; --n) x = scene.text('menu', font, s, barText, x, y + barH / 2, capital(r.pick(WORDS))) + Math.round(s * 1.6);
  y += barH;
  scene.rect(0, y, w, 1, pick(t.grid));
  y += 1;

  // Toolbar: buttons with an icon and a label, some on a hover plate; a search field.
  const toolH = Math.round(s * 3.2);
  scene.rect(0, y, w, toolH, bar);
  const iconS = Math.round(s * 1.3);
  const searchW = Math.round(w * 0.2);
  x = 12;
  for (;;) {
    const label = cased(r, r.pick(WORDS));
    const lw = scene.width(font, s, label);
    if (x + iconS + 6 + lw + 20 > w - searchW - 30) break;
    if (r.next() < 0.25) scene.rect(x - 6, y + 4, iconS + lw + 18, toolH - 8, darker(bar, 0.08));
    scene.icon(r, x, y + Math.round((toolH - iconS) / 2), iconS, pick(t.icon));
    x = scene.text('toolbar', font, s, barText, x + iconS + 6, y + toolH / 2, label) + Math.round(s * 2);
  }
  const sx = w - searchW - 14;
  const fieldH = Math.round(s * 2.2);
  const sy = y + Math.round((toolH - fieldH) / 2);
  scene.rect(sx, sy, searchW, fieldH, pick(t.window));
  scene.frame(sx, sy, searchW, fieldH, pick(t.fieldBorder));
  scene.disc(sx + 6, sy + Math.round((fieldH - iconS) / 2), iconS, pick(t.icon));
  scene.text('placeholder', font, s, pick(t.placeholder), sx + iconS + 12, sy + fieldH / 2, `Search ${r.pick(WORDS)}`);
  y += toolH;

  // Tabs, one of them active.
  const tabH = Math.round(s * 2.5);
  scene.rect(0, y, w, tabH, pick(t.tab));
  const active = r.int(0, 3);
  x = 8;
  for (let i = 0, n = r.int(4, 6); i < n; ++i) {
    const label = capital(words(r, 1, 2));
    const tw = scene.width(font, s, label) + 2 * Math.round(s * 1.4);
    const on = i === active;
    if (on) scene.rect(x, y + 3, tw, tabH - 3, pick(t.tabActive));
    scene.rect(x + tw, y + 6, 1, tabH - 12, pick(t.grid));
    scene.text('tab', on ? bold : font, s, on ? pick(t.barText) : pick(t.tabText), x + Math.round(s * 1.4), y + tabH / 2 + 1, label);
    x += tw + 1;
  }
  y += tabH;

  // Status bar at the bottom, plain or in the accent colour.
  const statusH = Math.round(s * 2.1);
  const [statusBg, statusText] = pick(t.status).map((c) => (c === 'accent' ? accent : c));
  const statusY = h - statusH;
  scene.rect(0, statusY, w, statusH, statusBg);
  x = 12;
  for (let n = r.int(2, 3); n > 0; --n) x = scene.text('status', font, Math.max(9, s - 1), statusText, x, statusY + statusH / 2, tokens(r, 1, 3)) + Math.round(s * 2.5);
  const right = [`Ln ${r.int(1, 999)}, Col ${r.int(1, 99)}`, r.pick(['UTF-8', 'LF', 'CRLF', 'Saved', 'Online'])];
  x = w - 12;
  for (const text of right) {
    x -= scene.width(font, Math.max(9, s - 1), text);
    scene.text('status', font, Math.max(9, s - 1), statusText, x, statusY + statusH / 2, text);
    x -= Math.round(s * 2.5);
  }

  // Form on the left: labels and fields, then the buttons.
  const margin = Math.round(s * 2);
  const formW = Math.round(w * 0.38);
  const labelW = Math.round(s * 10);
  const rowH = Math.round(s * 3.2);
  y += margin;
  const rows = r.int(4, 7);
  for (let i = 0; i < rows; ++i) {
    const middle = y + fieldH / 2;
    let label = capital(words(r, 1, 2));
    while (scene.width(font, s, `${label}:`) > labelW - 8) label = label.split(' ')[0];
    scene.text('label', font, s, pick(t.label), margin, middle, r.next() < 0.6 ? `${label}:` : label);
    const fx = margin + labelW;
    const fw = formW - labelW - margin;
    scene.rect(fx, y, fw, fieldH, pick(t.window));
    scene.frame(fx, y, fw, fieldH, pick(t.fieldBorder));
    let tx = fx + 8;
    if (r.next() < 0.25) {
      scene.icon(r, tx, y + Math.round((fieldH - iconS) / 2), iconS, pick(t.icon));
      tx += iconS + 6;
    }
    const u = r.next();
    if (u < 0.55) {
      let value = tokens(r, 1, 4);
      while (value.includes(' ') && scene.width(font, s, value) > fw - (tx - fx) - 10) value = value.slice(0, value.lastIndexOf(' '));
      if (scene.width(font, s, value) <= fw - (tx - fx) - 10) scene.text('field', font, s, pick(t.fieldText), tx, middle, value);
    } else if (u < 0.9) {
      let hint = `${r.pick(['Enter', 'Type', 'Add', 'Choose', 'Search'])} ${words(r, 1, 2)}`;
      if (scene.width(font, s, hint) > fw - (tx - fx) - 10) hint = hint.split(' ')[0];
      scene.text('placeholder', font, s, pick(t.placeholder), tx, middle, hint);
    }
    y += rowH;
  }
  y += Math.round(s * 0.8);
  const buttonH = Math.round(s * 2.6);
  const padX = Math.round(s * 1.3);
  x = margin + labelW;
  const button = (kind, f, bg, fg, gradient) => {
    const label = capital(words(r, 1, 2));
    const bw = scene.width(f, s, label) + 2 * padX;
    if (gradient) scene.vgrad(x, y, bw, buttonH, lighter(bg, 0.15), darker(bg, 0.12));
    else scene.rect(x, y, bw, buttonH, bg);
    scene.text(kind, f, s, fg, x + padX, y + buttonH / 2, label);
    x += bw + Math.round(s * 1.2);
  };
  button('primary', r.next() < 0.5 ? bold : font, accent, 'ffffff', r.next() < 0.4);
  const [secondaryBg, secondaryText] = pick(t.secondary);
  button('secondary', font, secondaryBg, secondaryText, false);
  const [disabledBg, disabledText] = pick(t.disabled);
  button('disabled', font, disabledBg, disabledText, false);
  y += buttonH + Math.round(s * 2.5);

  // A tooltip with a shadow, below the form.
  const tip = tokens(r, 2, 5);
  const [tipBg, tipText] = pick(t.tooltip);
  const tipW = scene.width(font, Math.max(9, s - 1), tip) + 16;
  const tipH = Math.round(s * 2);
  scene.rect(margin + 2, y + 2, tipW, tipH, darker(pick(t.window), 0.25));
  scene.rect(margin, y, tipW, tipH, tipBg);
  scene.frame(margin, y, tipW, tipH, darker(tipBg, 0.2));
  scene.text('tooltip', font, Math.max(9, s - 1), tipText, margin + 8, y + tipH / 2, tip);
  y += tipH + Math.round(s * 2.5);

  // A banner over a gradient of the accent colour, when there is room.
  if (y + tipH * 2 < statusY - margin) {
    const text = `${capital(words(r, 2, 4))} ${number(r)}`;
    const bw = Math.min(formW - margin, scene.width(bold, s, text) + 40);
    scene.vgrad(margin, y, bw, tipH * 2, lighter(accent, 0.2), darker(accent, 0.2));
    scene.text('banner', bold, s, 'ffffff', margin + 20, y + tipH, text);
  }

  // Table on the right: a header row and striped rows with rules.
  const tx0 = formW + margin;
  const tw = w - tx0 - margin;
  let ty = titleH + barH + 1 + toolH + tabH + margin;
  const columns = r.int(3, 5);
  const colW = Math.floor(tw / columns);
  const cellH = Math.round(s * 2.4);
  const [headBg, headText] = pick(t.head);
  scene.rect(tx0, ty, tw, cellH, headBg);
  for (let c = 0; c < columns; ++c) scene.text('table_header', bold, s, headText, tx0 + c * colW + 8, ty + cellH / 2, capital(words(r, 1, 2)));
  ty += cellH;
  const stripe = pick(t.stripe);
  const grid = pick(t.grid);
  const cellText = pick(t.cell);
  for (let row = 0; ty + cellH < statusY - margin && row < 14; ++row) {
    if (row % 2 === 1) scene.rect(tx0, ty, tw, cellH, stripe);
    for (let c = 0; c < columns; ++c) {
      let text = tokens(r, 1, 3);
      while (text.includes(' ') && scene.width(font, s, text) > colW - 16) text = text.slice(0, text.lastIndexOf(' '));
      if (scene.width(font, s, text) <= colW - 16) scene.text('table_cell', font, s, cellText, tx0 + c * colW + 8, ty + cellH / 2, text);
    }
    ty += cellH;
    scene.rect(tx0, ty - 1, tw, 1, grid);
  }
}

function main() {
  const [renderer, outDir, countArg, seedArg] = process.argv.slice(2);
  if (!renderer || !outDir) {
    console.error('usage: render-ocr-interface-corpus.js RENDERER OUT_DIR [WINDOWS] [SEED]');
    process.exit(2);
  }
  const count = Number(countArg || 8);
  const r = generator(Number(seedArg || 20261214));
  fs.mkdirSync(outDir, { recursive: true });
  const metrics = fontMetrics(renderer, outDir);
  const commands = [];
  const index = [];
  for (let i = 0; i < count; ++i) {
    const theme = i % 2 === 0 ? 'light' : 'dark';
    const s = 9 + (i % 8);
    const pair = r.int(0, FONTS.length / 2 - 1);
    const [font, bold] = [FONTS[2 * pair], FONTS[2 * pair + 1]];
    const [w, h] = r.pick(SIZES);
    const name = `${theme}-${s}px-${String(i).padStart(2, '0')}`;
    const scene = new Scene(metrics, path.join(outDir, `${name}.png`), w, h, r.pick(THEMES[theme].window));
    drawWindow(r, scene, THEMES[theme], w, h, s, font, bold);
    commands.push(...scene.commands);
    fs.writeFileSync(path.join(outDir, `${name}.tsv`), scene.elements.map((e) => e.join('\t')).join('\n') + '\n');
    index.push([name, theme, s, path.basename(font, '.ttf'), w, h].join('\t'));
  }
  const list = path.join(outDir, 'scenes.tsv');
  fs.writeFileSync(list, commands.map((c) => c.join('\t')).join('\n') + '\n');
  execFileSync(renderer, ['scene', list], { stdio: 'inherit' });
  fs.writeFileSync(path.join(outDir, 'index.tsv'), index.join('\n') + '\n');
}

main();
