'use strict';
// importCompareAsync: argument checks, result shapes, limits, pooled buffers, calls in flight,
// and documents made here (a DOCX written with the docx package, PDF traces) whose known
// contents the engine must agree with.
const test = require('node:test');
const assert = require('node:assert/strict');
const JSZip = require('jszip');
const docx = require('docx');
const { engine, assertResult, AGREE, differ, BAD, TOO_LARGE } = require('./support');

const MiB = 1 << 20;


// The enriched text of a list of elements: texts, and image ordinals as numbers.
function enriched(elements) {
  return elements.map((e) => (typeof e === 'number' ? `\n[SCREENSHOT ${e}]\n` : e)).join('\n');
}

// A 1 × 1 PNG and a second, different picture.
const PNG = Buffer.from('89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489' +
  '0000000d4944415478da63f8cfc0f01f0005000200a2e25f3e0000000049454e44ae426082', 'hex');
const PNG2 = Buffer.concat([PNG, Buffer.from('second picture')]);

// A document written with the docx package, and the host's result for it.
async function madeDocx() {
  const picture = (data) => new docx.ImageRun({ type: 'png', data, transformation: { width: 8, height: 8 } });
  const cell = (...children) => new docx.TableCell({ children });
  const doc = new docx.Document({ sections: [{ children: [
    new docx.Paragraph({ children: [new docx.TextRun('Open the valve'),
      new docx.TextRun({ text: ' slowly ', bold: true })] }),
    new docx.Paragraph({ children: [picture(PNG)] }),
    new docx.Table({ rows: [new docx.TableRow({ children: [
      cell(new docx.Paragraph('A')),
      cell(new docx.Paragraph('B'), new docx.Paragraph({ children: [picture(PNG2)] })),
      cell(new docx.Paragraph('C')),
    ] })] }),
    new docx.Paragraph('   '),
    new docx.Paragraph({ children: [new docx.TextRun('Done'), picture(PNG)] }),
  ] }] });
  const bytes = await docx.Packer.toBuffer(doc);
  const want = {
    text: enriched(['Open the valve slowly', 1, 'A | B', 2, 'C', 'Done', 3]),
    skipped: 0,
    images: [
      { index: 1, contentType: 'image/png', bytes: PNG },
      { index: 2, contentType: 'image/png', bytes: PNG2 },
      { index: 3, contentType: 'image/png', bytes: PNG },
    ],
  };
  return { bytes, want };
}

const copyWant = (want) => ({ ...want, images: want.images.map((i) => ({ ...i })) });

// A PDF trace: text with a lone surrogate, an inline image, a blank page, a page not got and a
// shared image used on two pages; and the host's result for it.
function pdfTrace() {
  const rgb = { d: 1, w: 100, h: 100, l: 30000, k: 2 };
  const trace = { pages: [
    { t: ['Step', 1, ' one\n'], o: [{ p: true, x: true, m: rgb, e: { d: [100, 100], n: 5000 } }] },
    { t: ['Close \ud800 lid'], o: 'no operators' },
    { g: false },
    { t: null, o: [{ p: 1, n: 'img1', m: { ...rgb, w: 4401, h: 1000, l: 4401 * 1000 * 3 },
      e: { d: [1467, 333], n: 7000 } }] },
    { t: [], o: [{ p: 1, n: 'img1', c: 1 }] },
  ] };
  const want = {
    text: enriched(['Step one', 1, 'Close \ud800 lid', 2, 3]),
    skipped: 0,
    images: [[1, 5000], [2, 7000], [3, 7000]],
  };
  return { text: JSON.stringify(trace), trace, want };
}

test('arguments the call cannot take throw a TypeError and queue nothing', async (t) => {
  const cases = [
    ['no arguments', [], 'not enough arguments'],
    ['kind a number', [1, '{}', {}]],
    ['kind undefined', [undefined, '{}', {}]],
    ['kind a String object', [new String('pdf'), '{}', {}]],
    ['pdf without its want', ['pdf', '{}'], 'not enough arguments'],
    ['pdf alone', ['pdf'], 'not enough arguments'],
    ['docx without its want', ['docx', Buffer.from(''), 'posix'], 'not enough arguments'],
    ['docx missing arguments after a bad buffer', ['docx', 'x'], 'not enough arguments'],
  ];
  for (const [name, args, message] of cases) {
    await t.test(name, () => {
      assert.throws(() => engine.importCompareAsync(...args),
        (err) => err instanceof TypeError && (message === undefined || err.message === message));
    });
  }
});

test('bad arguments resolve { ok: false, error: "bad-args" }', async (t) => {
  const doc = Buffer.from('PK');
  const pdf = { text: '', skipped: 0, images: [] };
  const dw = (over) => ({ text: '', skipped: 0, images: [], ...over });
  const img = (over) => dw({ images: [{ index: 1, contentType: 'image/png', bytes: PNG, ...over }] });
  const throwing = { get text() { throw new Error('boom'); }, skipped: 0, images: [] };
  const throwingArray = [];
  Object.defineProperty(throwingArray, 0, { get() { throw new Error('element'); }, enumerable: true });
  const cases = [
    ['kind "rtf"', ['rtf']],
    ['kind "PDF"', ['PDF', '{}', pdf]],
    ['trace not a string', ['pdf', { pages: [] }, pdf]],
    ['pdf want a string', ['pdf', '{}', 'text']],
    ['pdf want an array', ['pdf', '{}', []]],
    ['pdf want with "err" a number', ['pdf', '{}', { err: 404 }]],
    ['pdf text missing', ['pdf', '{}', { skipped: 0, images: [] }]],
    ['pdf skipped a string', ['pdf', '{}', { ...pdf, skipped: '0' }]],
    ['pdf images not an array', ['pdf', '{}', { ...pdf, images: {} }]],
    ['pdf image of one number', ['pdf', '{}', { ...pdf, images: [[1]] }]],
    ['pdf image of three numbers', ['pdf', '{}', { ...pdf, images: [[1, 2, 3]] }]],
    ['pdf image with a string', ['pdf', '{}', { ...pdf, images: [[1, '2']] }]],
    ['pdf want whose getter throws', ['pdf', '{}', throwing]],
    ['pdf images with a throwing element', ['pdf', '{}', { ...pdf, images: throwingArray }]],
    ['pdf want a throwing proxy', ['pdf', '{}', new Proxy(pdf, { get() { throw new Error('trap'); } })]],
    ['docx bytes a string', ['docx', 'PK', 'posix', dw()]],
    ['docx bytes an ArrayBuffer', ['docx', new ArrayBuffer(2), 'posix', dw()]],
    ['platform "darwin"', ['docx', doc, 'darwin', dw()]],
    ['platform missing', ['docx', doc, undefined, dw()]],
    ['docx want a Buffer with "err"', ['docx', doc, 'posix', Object.assign(Buffer.from('x'), { err: 'x' })]],
    ['docx images not an array', ['docx', doc, 'posix', dw({ images: 'none' })]],
    ['docx image not an object', ['docx', doc, 'posix', dw({ images: [1] })]],
    ['docx image an array', ['docx', doc, 'posix', dw({ images: [[1, 'image/png', PNG]] })]],
    ['docx index a string', ['docx', doc, 'posix', img({ index: '1' })]],
    ['docx contentType null', ['docx', doc, 'posix', img({ contentType: null })]],
    ['docx contentType a number', ['docx', doc, 'posix', img({ contentType: 1 })]],
    ['docx bytes an array', ['docx', doc, 'posix', img({ bytes: [1, 2] })]],
    ['docx images with a throwing element', ['docx', doc, 'posix', dw({ images: throwingArray })]],
    ['docx image whose getter throws', ['docx', doc, 'posix',
      dw({ images: [{ index: 1, get contentType() { throw new Error('x'); }, bytes: PNG }] })]],
  ];
  for (const [name, args] of cases) {
    await t.test(name, async () => {
      assertResult(await engine.importCompareAsync(...args), BAD);
    });
  }
});

test('the limits resolve error "too-large" before the bytes are copied', async (t) => {
  const want = { text: '', skipped: 0, images: [] };
  await t.test('a document of 512 MiB + 1 bytes', async () => {
    assertResult(await engine.importCompareAsync('docx', Buffer.allocUnsafe(512 * MiB + 1), 'posix', want),
      TOO_LARGE);
  });
  const image = (bytes) => ({ index: 1, contentType: 'image/png', bytes });
  await t.test('one image over 256 MiB', async () => {
    assertResult(await engine.importCompareAsync('docx', PNG, 'posix',
      { ...want, images: [image(Buffer.allocUnsafe(256 * MiB + 1))] }), TOO_LARGE);
  });
  await t.test('images adding up past 256 MiB', async () => {
    const big = Buffer.allocUnsafe(128 * MiB);
    assertResult(await engine.importCompareAsync('docx', PNG, 'posix',
      { ...want, images: [image(big), image(big), image(Buffer.from('x'))] }), TOO_LARGE);
  });
});

test('each result shape has its keys in order', async () => {
  const { text, want } = pdfTrace();
  const cases = [
    [['pdf', text, want], AGREE],
    [['pdf', text, { ...want, skipped: 1 }], differ('skipped')],
    [['pdf', '[', want], { ok: false, skip: 'pdf-trace-json' }],
    [['pdf', `${text},`, want], { ok: false, skip: 'pdf-trace-json' }],
    [['pdf', `${text} \n\t`, want], AGREE],
    [['pdf', 0, want], BAD],
  ];
  for (const [args, expected] of cases) assertResult(await engine.importCompareAsync(...args), expected);
});

test('a PDF trace: the host\'s result agrees, each change differs', async (t) => {
  const { text, trace, want } = pdfTrace();
  await t.test('a lone surrogate reaches the comparison unchanged on both sides', async () => {
    assert.match(text, /\\ud800/);
    assertResult(await engine.importCompareAsync('pdf', text, want), AGREE);
  });
  const changed = (pages) => JSON.stringify({ ...trace, pages });
  const cases = [
    ['the text', text, { ...want, text: want.text.replace('\ud800', '\ufffd') }, differ('text')],
    ['an image size', text, { ...want, images: [[1, 5000], [2, 7000], [3, 7001]] }, differ('images')],
    ['an image left out', text, { ...want, images: want.images.slice(0, 2) }, differ('images')],
    ['the host failed', text, { err: 'pdf-error' }, differ('js-failed-only')],
    ['the host failed on XML', text, { err: 'xml-error' }, differ('engine-read-bad-xml')],
    ['a page not read', changed([{ t: [] }]), want, differ('pdf-page-not-read')],
    ['a scale not the plan', changed([{ t: [], o: [{ p: 1, x: 1,
      m: { d: 1, w: 4400, h: 1000, l: 4400000 }, e: { d: [2200, 501], n: 9 } }] }]), want, differ('pdf-scale')],
    ['a trace of no pages', '{}', want, differ('pdf-trace')],
  ];
  for (const [name, traceText, w, expected] of cases) {
    await t.test(name, async () => {
      assertResult(await engine.importCompareAsync('pdf', traceText, w), expected);
    });
  }
});

test('a DOCX written with the docx package: the host\'s result agrees, each change differs', async (t) => {
  const { bytes, want } = await madeDocx();
  await t.test('agrees', async () => {
    assertResult(await engine.importCompareAsync('docx', bytes, 'posix', want), AGREE);
    assertResult(await engine.importCompareAsync('docx', bytes, 'win32', want), AGREE);
  });
  const change = (f) => { const w = copyWant(want); f(w); return w; };
  const cases = [
    ['no contentType', change((w) => { delete w.images[1].contentType; }), differ('image-type')],
    ['contentType undefined', change((w) => { w.images[1].contentType = undefined; }), differ('image-type')],
    ['another contentType', change((w) => { w.images[1].contentType = 'image/jpeg'; }), differ('image-type')],
    ['the text', change((w) => { w.text = w.text.replace('A | B', 'A | B | C'); }), differ('text')],
    ['skipped', change((w) => { w.skipped = 1; }), differ('skipped')],
    ['an image left out', change((w) => { w.images.pop(); }), differ('image-count')],
    ['an index', change((w) => { w.images[2].index = 4; }), differ('image-index-size')],
    ['image bytes of another size', change((w) => { w.images[0].bytes = PNG2; }), differ('image-index-size')],
    ['image bytes', change((w) => { w.images[0].bytes = Buffer.from(PNG).fill(0, 0, 1); }), differ('image-bytes')],
    ['the host failed on XML', { err: 'xml-error' }, differ('engine-read-bad-xml')],
    ['the host failed', { err: 'damaged' }, differ('js-failed-only')],
  ];
  for (const [name, w, expected] of cases) {
    await t.test(name, async () => {
      assertResult(await engine.importCompareAsync('docx', bytes, 'posix', w), expected);
    });
  }
  await t.test('both sides failing with the same code agree', async () => {
    const junk = Buffer.from('this is no archive');
    assertResult(await engine.importCompareAsync('docx', junk, 'posix', { err: 'zip-not-zip' }), AGREE);
    assertResult(await engine.importCompareAsync('docx', junk, 'posix', { err: 'damaged' }),
      differ('error-category'));
  });
  await t.test('a document part that is not XML declines with the reader\'s code', async () => {
    const zip = await JSZip.loadAsync(bytes);
    zip.file('word/document.xml', '<w:document');
    const broken = await zip.generateAsync({ type: 'nodebuffer' });
    const got = await engine.importCompareAsync('docx', broken, 'posix', want);
    assert.equal(got.ok, false);
    assert.match(got.skip, /^xml-/);
  });
});

test('pooled and offset buffers are read from their own bytes', async () => {
  const { bytes, want } = await madeDocx();
  const junk = Buffer.alloc(333, 0x50);
  const view = Buffer.concat([junk, bytes, junk]).subarray(junk.length, junk.length + bytes.length);
  assert.notEqual(view.byteOffset, 0);
  const pooled = copyWant(want);
  for (const image of pooled.images) image.bytes = Buffer.from(image.bytes);
  assert.ok(pooled.images.every((i) => i.bytes.byteOffset !== 0), 'small Buffers come from the pool');
  assertResult(await engine.importCompareAsync('docx', view, 'posix', pooled), AGREE);
});

test('20 comparisons in flight each get their own verdict', async () => {
  const { bytes, want } = await madeDocx();
  const pdf = pdfTrace();
  const calls = Array.from({ length: 20 }, (_, i) => {
    const right = i % 3 !== 0;
    if (i % 2 === 0) {
      return engine.importCompareAsync('docx', bytes, 'posix',
        right ? want : { ...want, skipped: i + 1 });
    }
    return engine.importCompareAsync('pdf', pdf.text, right ? pdf.want : { ...pdf.want, text: `${i}` });
  });
  const results = await Promise.all(calls);
  results.forEach((r, i) => {
    const cat = i % 2 === 0 ? 'skipped' : 'text';
    assertResult(r, i % 3 !== 0 ? AGREE : differ(cat));
  });
});
