#!/usr/bin/env node
// Writes seeded time texts and offsets with the local calendar day that the runtime's own Date
// arithmetic gives, one JSON object a line:
//   {"text": time text, "offset": minutes, "want": "YYYY-MM-DD"}  or  {..., "refusal": code}
// Field ranges are checked by a round trip through Date's proleptic Gregorian calendar, the
// instant and the local day come from Date as well; only the text shapes are checked by pattern.
'use strict';
const fs = require('fs');

const { rand, int, pick } = require('./seeded').seeded(0x1d4e);
const pad = (n, w) => String(n).padStart(w, '0');

function localDay(text, offset) {
  if (text === undefined || text === null || text === '') return { want: '' };
  if (typeof text !== 'string') return { refusal: 'date-value' };
  if (/^[0-9]{4}-[0-9]{2}-[0-9]{2}$/.test(text)) return { want: text };
  const m = /^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\.([0-9]{3}))?Z$/
    .exec(text);
  if (!m) return { refusal: 'date-format' };
  const [y, mo, d, h, mi, s] = m.slice(1, 7).map(Number);
  const ms = m[7] === undefined ? 0 : Number(m[7]);
  const t = new Date(0);
  t.setUTCFullYear(y, mo - 1, d);
  t.setUTCHours(h, mi, s, ms);
  if (t.getUTCFullYear() !== y || t.getUTCMonth() !== mo - 1 || t.getUTCDate() !== d ||
      t.getUTCHours() !== h || t.getUTCMinutes() !== mi || t.getUTCSeconds() !== s) {
    return { refusal: 'date-edge' };
  }
  if (typeof offset !== 'number' || !Number.isFinite(offset)) return { refusal: 'date-offset' };
  const instant = t.getTime() - offset * 60000;
  const day = new Date(Math.floor(instant / 86400000) * 86400000);
  if (Number.isNaN(day.getTime())) return { refusal: 'date-range' };
  const ly = day.getUTCFullYear();
  if (ly < 1000 || ly > 9999) return { refusal: 'date-range' };
  return { want: `${pad(ly, 4)}-${pad(day.getUTCMonth() + 1, 2)}-${pad(day.getUTCDate(), 2)}` };
}

// Years near the edges of the accepted range, of the Unix epoch and of leap rules.
function year() {
  return pick([
    () => int(10000), () => 1000 + int(3), () => 9997 + int(3), () => 999, () => 10000 - 1,
    () => 1969 + int(2), () => pick([1900, 2000, 2100, 2400, 1600, 2023, 2024, 2028]),
    () => 1000 + int(9000),
  ])();
}
function month() { return rand() < 0.9 ? 1 + int(12) : pick([0, 13, 99]); }
function day(y, mo) {
  if (rand() < 0.85) return 1 + int(28);
  return pick([29, 30, 31, 0, 32, 99, new Date(Date.UTC(2000, mo, 0)).getUTCDate()]);
}
function clock() {
  const h = rand() < 0.95 ? int(24) : pick([24, 25, 99]);
  const mi = rand() < 0.95 ? int(60) : pick([60, 99]);
  const s = rand() < 0.95 ? int(60) : pick([60, 61, 99]);
  return [h, mi, s];
}
function isoText() {
  const y = year(), mo = month(), d = day(y, mo);
  const [h, mi, s] = rand() < 0.3 ? pick([[0, 0, 0], [23, 59, 59], [0, 30, 0]]) : clock();
  let t = `${pad(y, 4)}-${pad(mo, 2)}-${pad(d, 2)}T${pad(h, 2)}:${pad(mi, 2)}:${pad(s, 2)}`;
  if (rand() < 0.4) t += '.' + pad(int(1000), 3);
  return t + 'Z';
}
function offset() {
  return pick([
    () => 0, () => pick([60, -60, 300, -300, 330, -330, 720, -720, 840, -840, 1439, -1439]),
    () => int(2881) - 1440, () => (int(2881) - 1440) + pick([0.5, 0.25, 1e-9, -1e-9]),
    () => pick([1440, -1440, 2880, -2880, 525600, -525600, 1e6, -1e6, 1e12, -1e12, 1e300,
      -1e300, 5e-324, Number.MAX_VALUE, -Number.MAX_VALUE]),
  ])();
}
const junk = ['a', 'T', 'Z', 't', 'z', ' ', '+', '-', ':', '.', '/', '\u0661', '\uff11', '\u00a0',
  '0', '9', '\n', '\u0000', '\ud800'];
function malformed() {
  const t = isoText();
  switch (int(8)) {
    case 0: { const i = int(t.length); return t.slice(0, i) + pick(junk) + t.slice(i + 1); }
    case 1: { const i = int(t.length); return t.slice(0, i) + t.slice(i + 1); }
    case 2: { const i = int(t.length); return t.slice(0, i) + pick(junk) + t.slice(i); }
    case 3: return t.replace('Z', pick(['+00:00', 'z', '', ' Z', 'Z ']));
    case 4: return t.replace('T', pick([' ', 't', '']));
    case 5: return ' ' + t;
    case 6: return t.slice(0, 19) + '.' + pad(int(100), 2) + 'Z';
    default: return t.slice(0, 19) + '.' + pad(int(10000), 4) + 'Z';
  }
}
function dayText() {
  const d = `${pad(year(), 4)}-${pad(month(), 2)}-${pad(day(2000, 1), 2)}`;
  if (rand() < 0.7) return d;
  const i = int(d.length);
  return d.slice(0, i) + pick(junk) + d.slice(i + 1);
}

const lines = [];
const push = (text, off) => lines.push(JSON.stringify({ text, offset: off, ...localDay(text, off) }));

// Fixed cases named in the design of the rule.
push('2024-03-01T02:30:00Z', 300);
push('2024-03-01T02:30:00Z', -60);
push('1000-01-01T00:30:00Z', 60);
push('9999-12-31T23:30:00Z', -60);
push('2000-02-29T12:00:00Z', 0);
push('1900-02-29T12:00:00Z', 0);
push('2024-12-31T23:59:59.999Z', -1);
push('2025-01-01T00:00:00.000Z', 1);
for (let i = 0; i < 6000; i++) {
  const r = rand();
  const text = r < 0.65 ? isoText() : r < 0.9 ? malformed() : dayText();
  push(text, offset());
}
fs.writeFileSync(process.argv[2], lines.join('\n') + '\n');
