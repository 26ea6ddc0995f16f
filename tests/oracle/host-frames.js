'use strict';
// The host's frame file name in a sealed package, as its sealing writes it: a safe name as it
// is, otherwise unsafe units replaced, leading dots dropped, and the stem and extension cut.
const path = require('path');

const unsafeUnit = (c) => c <= 0x1f || c === 0x2f || c === 0x3a || c === 0x5c || c === 0x7e ||
    (c >= 0x7f && c <= 0x9f);
const safeAsIs = (n) => n.length >= 1 && n.length <= 255 && n[0] !== '.' &&
    ![...Array(n.length).keys()].some((i) => unsafeUnit(n.charCodeAt(i)));
function frameBase(name) {
  if (safeAsIs(name)) return name;
  let s = '';
  for (let i = 0; i < name.length; i++) s += unsafeUnit(name.charCodeAt(i)) ? '_' : name[i];
  s = s.replace(/^\.+/, '');
  if (!s) return 'frame';
  const ext = path.posix.extname(s);
  const kept = ext ? s.slice(0, s.length - ext.length).slice(0, 200 - ext.slice(0, 20).length) +
      ext.slice(0, 20) : s.slice(0, 200);
  return safeAsIs(kept) ? kept : 'frame';
}

module.exports = { frameBase, safeAsIs };
