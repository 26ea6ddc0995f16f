'use strict';
// packageCompareAsync: argument checks, result shapes, limits, pooled buffers, calls in flight,
// and a jszip host whose seals, opens and reads the engine must agree with.
const test = require('node:test');
const assert = require('node:assert/strict');
const JSZip = require('jszip');
const { engine, assertResult, AGREE, differ, BAD, TOO_LARGE } = require('./support');
const host = require('./package-host');

const MiB = 1 << 20;
const DIR = '/work/open';


async function zipOf(entries, options = {}) {
  const zip = new JSZip();
  for (const [name, data, fileOptions] of entries) zip.file(name, data, fileOptions);
  return zip.generateAsync({ type: 'nodebuffer', ...options });
}

const png = (n) => Buffer.from(`\x89PNG frame ${n} `.repeat(n + 1), 'latin1');

// A document with shared frames, names equal but for case, missing and unconfined frames, a
// 300-unit name, "frames_dir" and a missing edited image; and its frame files.
function fixture() {
  const long = `${'n'.repeat(296)}.png`;
  const doc = {
    id: 'sop-1',
    title: 'Clean the filter',
    frames_dir: '/lib/sop-1/frames',
    original_frames: [{ original_path: '/cap/a.png', display_path: '/cap/a.png' }, 'stray'],
    steps: [
      { id: 's1', frame_path: '/cap/a.png', annotated_path: '/cap/Shot.png' },
      { id: 's2', frame_path: '/other/shot.png', edited_path: '/cap/gone.png' },
      { id: 's3', frame_path: '/etc/passwd', annotated_path: `/cap/${long}` },
      { id: 's4', frame_path: '', edited_path: '/cap/a.png', extra: { frame_path: 'x' } },
    ],
  };
  const files = {
    '/cap/a.png': { source: '/cap/a.png', name: 'a.png', bytes: png(1) },
    '/cap/Shot.png': { source: '/cap/Shot.png', name: 'Shot.png', bytes: png(2) },
    '/other/shot.png': { source: '/other/shot.png', name: 'shot.png', bytes: png(3) },
    '/etc/passwd': { reason: 'unconfined' },
    [`/cap/${long}`]: { source: `/cap/${long}`, name: long, bytes: png(4) },
  };
  return { doc, files };
}

const sealArgs = (s) => [s.document, s.trace, s.manifest, s.frames, s.dropped, s.pkg];

test('arguments the call cannot take throw a TypeError and queue nothing', async (t) => {
  const buf = Buffer.from('PK');
  const cases = [
    ['no arguments', [], 'not enough arguments'],
    ['kind a number', [1, buf, '']],
    ['kind null', [null, buf, '']],
    ['kind a String object', [new String('read'), buf, '']],
    ['read without its want', ['read', buf], 'not enough arguments'],
    ['open without its want', ['open', buf, 'posix', DIR], 'not enough arguments'],
    ['seal without the package', ['seal', '{}', [], '', [], []], 'not enough arguments'],
    // A missing argument throws even after an earlier argument was refused.
    ['open missing arguments after a bad buffer', ['open', 'x', 'posix'], 'not enough arguments'],
  ];
  for (const [name, args, message] of cases) {
    await t.test(name, () => {
      assert.throws(() => engine.packageCompareAsync(...args),
        (err) => err instanceof TypeError && (message === undefined || err.message === message));
    });
  }
});

test('bad arguments resolve { ok: false, error: "bad-args" }', async (t) => {
  const pkg = await zipOf([['manifest.json', '{}']]);
  const throwing = { get err() { throw new Error('boom'); } };
  const trap = new Proxy({}, { get() { throw new Error('trap'); } });
  const throwingArray = [];
  Object.defineProperty(throwingArray, 0, { get() { throw new Error('element'); }, enumerable: true });
  const cases = [
    ['a kind of no known name', ['rtf']],
    ['a kind in capitals', ['READ', pkg, '{}']],
    ['package a string', ['read', 'PK', '{}']],
    ['package an array', ['read', [80, 75], '{}']],
    ['package an ArrayBuffer', ['read', new ArrayBuffer(4), '{}']],
    ['read want a number', ['read', pkg, 1]],
    ['read want an array', ['read', pkg, ['{}']]],
    ['read want with "err" not a string', ['read', pkg, { err: 1 }]],
    ['read want a Buffer with "err"', ['read', pkg, Object.assign(Buffer.from('x'), { err: 'x' })]],
    ['read want whose "err" getter throws', ['read', pkg, throwing]],
    ['read want a throwing proxy', ['read', pkg, trap]],
    ['platform "mac"', ['open', pkg, 'mac', DIR, [[], '{}']]],
    ['platform "POSIX"', ['open', pkg, 'POSIX', DIR, [[], '{}']]],
    ['work directory not a string', ['open', pkg, 'posix', null, [[], '{}']]],
    ['open want of one element', ['open', pkg, 'posix', DIR, [[]]]],
    ['open want of three elements', ['open', pkg, 'posix', DIR, [[], '{}', '']]],
    ['open files not an array', ['open', pkg, 'posix', DIR, [{}, '{}']]],
    ['open file of three elements', ['open', pkg, 'posix', DIR, [[['a', Buffer.from(''), 1]], '{}']]],
    ['open file name not a string', ['open', pkg, 'posix', DIR, [[[1, Buffer.from('')]], '{}']]],
    ['open file bytes a string', ['open', pkg, 'posix', DIR, [[['a', 'bytes']], '{}']]],
    ['open manifest not a string', ['open', pkg, 'posix', DIR, [[], {}]]],
    ['open files with a throwing element', ['open', pkg, 'posix', DIR, [throwingArray, '{}']]],
    ['open want a proxy of an array', ['open', pkg, 'posix', DIR, new Proxy([[], '{}'], {})]],
    ['document not a string', ['seal', {}, [], '{}', [], [], pkg]],
    ['trace not an array', ['seal', '{}', {}, '{}', [], [], pkg]],
    ['trace item of three texts', ['seal', '{}', [['a', 'b', 'size']], '{}', [], [], pkg]],
    ['trace item of five texts', ['seal', '{}', [['a', 'b', 'size', 'c', 'd']], '{}', [], [], pkg]],
    ['trace answer "found"', ['seal', '{}', [['a', 'b', 'found', 'c']], '{}', [], [], pkg]],
    ['trace item with a number', ['seal', '{}', [['a', 0, 'missing', '']], '{}', [], [], pkg]],
    ['trace with a throwing element', ['seal', '{}', throwingArray, '{}', [], [], pkg]],
    ['manifest not a string', ['seal', '{}', [], null, [], [], pkg]],
    ['frames item of one text', ['seal', '{}', [], '{}', [['frames/a.png']], [], pkg]],
    ['dropped not an array', ['seal', '{}', [], '{}', [], 'none', pkg]],
    ['dropped item with an object', ['seal', '{}', [], '{}', [], [['a', {}]], pkg]],
    ['sealed package not a Buffer', ['seal', '{}', [], '{}', [], [], null]],
  ];
  for (const [name, args] of cases) {
    await t.test(name, async () => {
      assertResult(await engine.packageCompareAsync(...args), BAD);
    });
  }
});

test('the limits resolve error "too-large" before the bytes are copied', async (t) => {
  await t.test('a package of 512 MiB + 1 bytes', async () => {
    assertResult(await engine.packageCompareAsync('read', Buffer.allocUnsafe(512 * MiB + 1), '{}'),
      TOO_LARGE);
  });
  await t.test('a package of exactly 512 MiB is compared', async () => {
    assertResult(await engine.packageCompareAsync('read', Buffer.alloc(512 * MiB), { err: 'zip-not-zip' }),
      AGREE);
  });
  const one = Buffer.from('x');
  await t.test('an open want of 2,001 files', async () => {
    const files = Array.from({ length: 2001 }, (_, i) => [`f${i}`, one]);
    assertResult(await engine.packageCompareAsync('open', one, 'posix', DIR, [files, '{}']), TOO_LARGE);
  });
  await t.test('an open want of 2,000 files is compared', async () => {
    const files = Array.from({ length: 2000 }, (_, i) => [`f${i}`, one]);
    assertResult(await engine.packageCompareAsync('open', one, 'posix', DIR, [files, '{}']),
      differ('engine-failed-only'));
  });
  await t.test('open want bytes adding up past 768 MiB', async () => {
    const big = Buffer.allocUnsafe(300 * MiB);
    const bigger = Buffer.allocUnsafe(512 * MiB);
    assertResult(await engine.packageCompareAsync('open', one, 'posix', DIR,
      [[['a', big], ['b', bigger]], '{}']), TOO_LARGE);
  });
});

test('each result shape has its keys in order', async () => {
  const pkg = await zipOf([['manifest.json', '{"a": 1}']]);
  let deep = '0';
  for (let i = 0; i < 65; i++) deep = `[${deep}]`;
  const deepPkg = await zipOf([['manifest.json', deep]]);
  const cases = [
    [['read', pkg, '{\n  "a": 1\n}'], AGREE],
    [['read', pkg, '{\n  "a": 2\n}'], differ('manifest')],
    [['read', Buffer.from('not a zip'), { err: 'zip-not-zip' }], AGREE],
    [['read', Buffer.from('not a zip'), { err: 'missing-manifest' }], differ('error-category')],
    [['read', pkg, { err: 'zip-not-zip' }], differ('js-failed-only')],
    [['read', deepPkg, 'x'], { ok: false, skip: 'json-too-deep' }],
    [['open', pkg, 'posix', 'relative/dir', [[], '{}']], { ok: false, skip: 'working-dir-shape' }],
    [['read', 0, 'x'], BAD],
  ];
  for (const [args, want] of cases) assertResult(await engine.packageCompareAsync(...args), want);
});

test('pooled and offset buffers are read from their own bytes', async () => {
  const manifest = '{"pool": true}';
  const stored = await zipOf([['manifest.json', manifest]]);
  const pooled = Buffer.from(stored);
  assert.notEqual(pooled.byteOffset, 0, 'a small Buffer comes from the pool');
  const want = JSON.stringify(JSON.parse(manifest), null, 2);
  assertResult(await engine.packageCompareAsync('read', pooled, want), AGREE);

  const junk = Buffer.alloc(777, 0x50);
  const view = Buffer.concat([junk, stored, junk]).subarray(junk.length, junk.length + stored.length);
  assertResult(await engine.packageCompareAsync('read', view, want), AGREE);
  const u8 = new Uint8Array(view.buffer, view.byteOffset, view.length);
  assertResult(await engine.packageCompareAsync('read', u8, want), AGREE);

  // The open want's file bytes too.
  const frame = Buffer.from('frame bytes');
  assert.notEqual(frame.byteOffset, 0);
  const pkg = await zipOf([['frames/a.png', frame], ['manifest.json', '{}']]);
  assertResult(await engine.packageCompareAsync('open', pkg, 'posix', DIR,
    [[['frames/a.png', frame]], '{}']), AGREE);
});

test('20 comparisons in flight each get their own verdict', async () => {
  const pkgs = await Promise.all(Array.from({ length: 20 },
    (_, i) => zipOf([['manifest.json', JSON.stringify({ i, pad: 'x'.repeat(i * 1000) })]],
      { compression: 'DEFLATE' })));
  const calls = pkgs.map((pkg, i) => {
    const want = JSON.stringify({ i: i % 3 === 0 ? -1 : i, pad: 'x'.repeat(i * 1000) }, null, 2);
    return engine.packageCompareAsync('read', pkg, want);
  });
  const results = await Promise.all(calls);
  results.forEach((r, i) => assertResult(r, i % 3 === 0 ? differ('manifest') : AGREE));
});

test('the jszip host and the engine agree on a seal, its open and its read', async () => {
  const { doc, files } = fixture();
  const s = await host.seal(doc, files);
  // The fixture reaches the cases it is made for.
  assert.deepEqual(s.frames.map(([name]) => name),
    ['frames/a.png', 'frames/Shot.png', 'frames/1_shot.png', `frames/${'n'.repeat(196)}.png`]);
  assert.deepEqual(s.dropped, [['/cap/gone.png', 'missing'], ['/etc/passwd', 'unconfined']]);
  assert.match(s.manifest, /"frames\/edited-unavailable"/);

  assertResult(await engine.packageCompareAsync('seal', ...sealArgs(s)), AGREE);
  assertResult(await engine.packageCompareAsync('read', s.pkg, await host.read(s.pkg)), AGREE);
  assertResult(await engine.packageCompareAsync('open', s.pkg, 'posix', DIR,
    await host.open(s.pkg, DIR)), AGREE);

  // A document without frames seals to a package of the manifest alone.
  const bare = await host.seal({ id: 'bare', steps: [{ id: 's1' }] }, {});
  assertResult(await engine.packageCompareAsync('seal', ...sealArgs(bare)), AGREE);
});

test('one changed input gives its differ code', async (t) => {
  const { doc, files } = fixture();
  const s = await host.seal(doc, files);
  const opened = await host.open(s.pkg, DIR);
  const frameEntries = s.frames.map(([name], i) => [name, files[s.frames[i][1]].bytes]);
  const swapped = await zipOf([['manifest.json', s.manifest], ...frameEntries]);
  const noFolder = await zipOf([...frameEntries.map(([name, bytes]) =>
    [name, bytes, { createFolders: false }]), ['manifest.json', s.manifest]]);
  const otherManifest = await zipOf([['frames/', null, { dir: true }], ...frameEntries,
    ['manifest.json', `${s.manifest} `]]);
  const seals = [
    ['document not JSON', { document: '{' }, 'doc-not-json'],
    ['a trace item more', { trace: [...s.trace, ['/x.png', '', 'missing', '']] }, 'trace-order'],
    ['trace items swapped', { trace: [...s.trace.slice(0, 2), s.trace[3], s.trace[2], ...s.trace.slice(4)] }, 'trace-order'],
    ['manifest', { manifest: s.manifest.replace('Clean', 'Rinse') }, 'manifest'],
    ['frames', { frames: s.frames.slice(1) }, 'frames'],
    ['dropped', { dropped: [...s.dropped].reverse() }, 'dropped'],
    ['package not a ZIP', { pkg: Buffer.from('not a zip at all') }, 'cross-read'],
    ['manifest stored before the frames', { pkg: swapped }, 'cross-read-names'],
    ['frames without their folder entry', { pkg: noFolder }, 'cross-read-names'],
    ['sealed manifest not the manifest text', { pkg: otherManifest }, 'cross-read-manifest'],
  ];
  for (const [name, change, cat] of seals) {
    await t.test(`seal: ${name}`, async () => {
      assertResult(await engine.packageCompareAsync('seal', ...sealArgs({ ...s, ...change })),
        differ(cat));
    });
  }
  const [openFiles, openManifest] = opened;
  const opens = [
    ['a file left out', [openFiles.slice(1), openManifest], 'files-names'],
    ['a file renamed', [[['frames/A.png', openFiles[0][1]], ...openFiles.slice(1)], openManifest],
      'files-names'],
    ['a file byte changed', [[[openFiles[0][0], Buffer.from('other')], ...openFiles.slice(1)],
      openManifest], 'files-bytes'],
    ['the rewritten manifest', [openFiles, openManifest.replace(DIR, '/elsewhere')], 'doc'],
    ['the host failed', { err: 'missing-manifest' }, 'js-failed-only'],
  ];
  for (const [name, want, cat] of opens) {
    await t.test(`open: ${name}`, async () => {
      assertResult(await engine.packageCompareAsync('open', s.pkg, 'posix', DIR, want), differ(cat));
    });
  }
  await t.test('open: both sides miss the manifest', async () => {
    const pkg = await zipOf([['frames/a.png', 'x']]);
    assertResult(await engine.packageCompareAsync('open', pkg, 'posix', DIR, await host.open(pkg, DIR)),
      AGREE);
  });
  await t.test('read: a manifest that is not JSON where the host found none', async () => {
    const pkg = await zipOf([['manifest.json', '{']]);
    assertResult(await engine.packageCompareAsync('read', pkg, { err: 'missing-manifest' }),
      differ('error-category'));
  });
});
