#!/usr/bin/env node
// Writes seeded doubles and decimal literals with the host runtime's answers, one JSON object a
// line:
//   {"num": bits, "str"}    String(x) of the double with these IEEE bits (16 hex digits);
//   {"digits": text, "bits"} Number(text) of a decimal literal, as IEEE bits ("nan" for NaN).
// Doubles travel as bits so that -0, NaN and every last bit survive the trip.
'use strict';
const fs = require('fs');

const { rand, int, pick } = require('./seeded').seeded(0x2e1f0);

const f64 = new Float64Array(1);
const u64 = new BigUint64Array(f64.buffer);
const bitsOf = (x) => {
  f64[0] = x;
  return u64[0].toString(16).padStart(16, '0');
};
const fromBits = (b) => { u64[0] = BigInt.asUintN(64, b); return f64[0]; };
const randomBits = () => (BigInt(int(0x100000000)) << 32n) | BigInt(int(0x100000000));

// ---- numbers -----------------------------------------------------------------------------
const numbers = [0, -0, NaN, Infinity, -Infinity, 0.1, 0.2, 0.1 + 0.2, 1 / 3, 2 / 3, 100, 1e21,
  1e-7, 1.5e-7, 0.000001, 1e-6, 1e-5, 123e-20, 5e-324, -5e-324, 2.2250738585072014e-308,
  2.225073858507201e-308, 1.7976931348623157e308, -1.7976931348623157e308, 123456789012345680000,
  1e20, 999999999999999900000, 4.35, 0.5, -1.5, 1e100, 1e-100, 9.5367431640625e-7, 2 ** -1074,
  2 ** 1023, 2 ** 63, 2 ** 64, 1e23, 5e-7, 1.0000000000000002, 0.9999999999999999];
for (let k = -12; k <= 12; k++) numbers.push(2 ** 53 + k, -(2 ** 53 + k), 2 ** 53 * 2 + k * 2);
for (let e = -330; e <= 310; e++) {
  const x = Number(`1e${e}`);
  f64[0] = x;
  const bits = u64[0];
  numbers.push(x, fromBits(bits + 1n), fromBits(bits - 1n), Number(`7e${e}`), Number(`1.2345e${e}`));
}
for (let i = 0; i < 3000; i++) numbers.push(fromBits(randomBits()));
for (let i = 0; i < 800; i++) numbers.push(fromBits(BigInt(int(0x100000)) << 32n | BigInt(int(0x100000000)))); // subnormals
for (let i = 0; i < 800; i++) numbers.push(int(2 ** 31) * 2 ** (int(40) - 20)); // short decimals, integers
for (let i = 0; i < 800; i++) numbers.push(Number((rand() * 10 ** (int(44) - 22)).toPrecision(1 + int(17))));
for (let i = 0; i < 400; i++) numbers.push(rand(), -rand() * 1e6, Math.floor(rand() * 2 ** 53));

// ---- decimal literals ----------------------------------------------------------------------
const digitRun = (n) => Array.from({ length: n }, () => String.fromCharCode(48 + int(10))).join('');
const literals = ['0', '00', '007', '9007199254740991', '9007199254740992', '9007199254740993',
  '9007199254740994', '9007199254740995', '18446744073709551615', '18446744073709551616',
  '123456789012345678901234567890', '1' + '0'.repeat(308), '17976931348623157' + '0'.repeat(292),
  '17976931348623158' + '0'.repeat(292), '17976931348623159' + '0'.repeat(292), '1' + '0'.repeat(309),
  '9'.repeat(400), '1.5', '5.', '.5', '0.1', '1e21', '1E+21', '1e-7', '5e-324', '2e-324',
  '3e-324', '2.4703282292062327e-324', '2.4703282292062328e-324', '1e-400', '1e400', '0e999',
  '0.000', '1.7976931348623158e308', '1.7976931348623159e308', '2.2250738585072011e-308',
  '4.9406564584124654e-324', '1e+0', '1e-0', '00000000000000000000000000001',
  '0.' + '0'.repeat(400) + '1e400', '1' + '0'.repeat(400) + 'e-400', '123456789e99999999999',
  '123456789e-99999999999'];
for (let i = 0; i < 1500; i++) literals.push(digitRun(1 + int(rand() < 0.8 ? 22 : 340)));
for (let i = 0; i < 500; i++) {
  let t = digitRun(int(20));
  if (rand() < 0.7) t += '.' + digitRun(int(20));
  if (!/[0-9]/.test(t)) t += '0';
  if (rand() < 0.6) t += pick(['e', 'E']) + pick(['', '+', '-']) + digitRun(1 + int(3));
  literals.push(t);
}

// ---- out -----------------------------------------------------------------------------------
const lines = [];
for (const x of numbers) lines.push(JSON.stringify({ num: bitsOf(x), str: String(x) }));
for (const t of literals) {
  const v = Number(t);
  lines.push(JSON.stringify({ digits: t, bits: Number.isNaN(v) ? 'nan' : bitsOf(v) }));
}
fs.writeFileSync(process.argv[2] || 'num-cases.jsonl', lines.join('\n') + '\n');
