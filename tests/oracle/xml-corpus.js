#!/usr/bin/env node
// A seeded corpus of XML texts with libxml2's verdict on each (the xmllint program), for the
// engine's XML reader to be checked against. One JSON object a line:
//
//   {"label", "text", "accept", "content", "known"}
//
// "text" is the document; "accept" whether xmllint reads it without an error (xmllint exits 0
// on namespace errors, so a "namespace error" message counts as a refusal too); "content" is
// `xmllint --xpath 'string(/*)'` of an accepted text. "known" names a deliberate disagreement
// and the engine's own outcome there, "accept" or its code ("bom:xml-root"); libxml2 answers
// otherwise (another verdict, or another content). Mutations that make a namespace name an
// invalid URI are recorded as the known disagreement "namespace-uri". Bases are the parts of documents written by the npm `docx` package and hand
// fragments; mutations truncate them, insert "]]>", "&", "<!", "--", CR and CRLF, duplicate
// attributes plainly and through two prefixes of one namespace, use unbound prefixes and put
// character references at the limits into the root's content.
//
//   node tests/oracle/xml-corpus.js OUT.jsonl
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const root = path.resolve(__dirname, '..', '..');
const docx = require(path.join(root, 'node_modules', 'docx'));
const JSZip = require(path.join(root, 'node_modules', 'jszip'));
const { int, pick } = require('./seeded').seeded(0x3e1c5);

const out = process.argv[2];
if (!out) {
  console.error('usage: xml-corpus.js OUT.jsonl');
  process.exit(2);
}

// ---- bases ------------------------------------------------------------------------------------
async function docxParts() {
  const { Document, Packer, Paragraph, TextRun, Table, TableRow, TableCell, HeadingLevel,
    ExternalHyperlink, FootnoteReferenceRun } = docx;
  const cell = (t) => new TableCell({ children: [new Paragraph(t)] });
  const doc = new Document({
    creator: 'Ünïcode créateur',
    title: 'Import & <check>',
    footnotes: { 1: { children: [new Paragraph('A footnote "quoted"')] } },
    sections: [{
      children: [
        new Paragraph({ text: 'Procédure 1 – start', heading: HeadingLevel.HEADING_1 }),
        new Paragraph({ children: [new TextRun('Open the valve & wait '), new TextRun({ text: 'bold', bold: true }),
          new FootnoteReferenceRun(1)] }),
        new Paragraph({ children: [new TextRun('  spaced   text  '), new TextRun({ text: 'tab', break: 1 })] }),
        new Paragraph({ children: [new ExternalHyperlink({ link: 'https://example.com/?a=1&b=2',
          children: [new TextRun('a link')] })] }),
        new Table({ rows: [new TableRow({ children: [cell('A1'), cell('B1 <x>')] }),
          new TableRow({ children: [cell('A2'), cell('😀 emoji')] })] }),
      ],
    }],
  });
  const zip = await JSZip.loadAsync(await Packer.toBuffer(doc));
  const parts = [];
  for (const name of Object.keys(zip.files).sort()) {
    if (!/\.(xml|rels)$/.test(name)) continue;
    parts.push({ label: `docx:${name}`, text: await zip.file(name).async('string') });
  }
  return parts;
}

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
const nest = (n, inner = '') => '<e>'.repeat(n) + inner + '</e>'.repeat(n);
const fragments = [
  '<a/>',
  '<a>text</a>',
  '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<a b="1" c=\'2\'>x<b/>y</a>\n',
  `<w:document ${W}><w:body><w:p><w:r><w:t xml:space="preserve"> a </w:t></w:r></w:p></w:body></w:document>`,
  '<a>&lt;&gt;&amp;&apos;&quot;&#65;&#x42;&#x1F600;</a>',
  '<a><![CDATA[<not markup> & ]]]]><![CDATA[>]]></a>',
  '<a><![CDATA[]]>x</a>',
  '<a>x<!-- comment -->y<?pi data?>z</a>',
  '<!-- before --><?pi?><a/><!-- after --><?pi x?>\n',
  '<a xmlns="urn:d" xmlns:p="urn:p" p:x="1" x="2"><p:b p:y="3"/><c xmlns=""/></a>',
  '<a b="x&#9;y&#10;z&#13;w" c="tab\there" d="cr\r\nlf"/>',
  '<a>line\r\nbreak\rand\n</a>',
  '<a> </a>',
  '<a><b/><c/></a>',
  '<a>é ü ß 中文</a>',
  '<a xml:lang="en" xml:space="preserve">x</a>',
  `<r>${'<e a="1">t</e>'.repeat(20)}</r>`,
  nest(256, 'deep'),
  '<a>]]></a>',
  '<a b="]]>"/>',
  '<a>&#0;</a>',
  '<a>&#xD800;</a>',
  '<a>&#x110000;</a>',
  '<a>&#x10FFFF;&#xFFFD;&#xE000;&#xD7FF;&#x20;</a>',
  '<a>&#xFFFE;</a>',
  '<a>&nbsp;</a>',
  '<a>&#x0010FFFF;&#00000065;</a>',
  '<a>&abcdefghijklmn;</a>',
  '<a>&abcdefghijklmnop;</a>',
  '<a>\u0001</a>',
  '<a b="<"/>',
  '<a b=1/>',
  '<a b="1"c="2"/>',
  '<a b="1" b="2"/>',
  '<a xmlns:p="u" xmlns:q="u" p:b="1" q:b="2"/>',
  '<p:a/>',
  '<a xmlns:p=""/>',
  '<a xmlns:xmlns="u"/>',
  '<a><!-- x -- y --></a>',
  '<a><!-- x</a>',
  '<a><![CDATA[x</a>',
  '<a><!DOCTYPE x></a>',
  '<a><?xml x?></a>',
  '<a><?p:q x?></a>',
  '<a><?p x</a>',
  '<a/><b/>',
  '<a/>text',
  '',
  '<?xml version="1.0"?><!-- only -->',
  '<?xml version="1.0" standalone="maybe"?><a/>',
  '<?xml version="1.0"encoding="UTF-8"?><a/>',
  '<?xml encoding="UTF-8"?><a/>',
  '<?xml version="1.0" standalone="yes" encoding="UTF-8"?><a/>',
  ' <?xml version="1.0"?><a/>',
  '<a>x</b>',
  '<a>x</a',
  '<a:b:c xmlns:a="u"/>',
];
// Deliberate disagreements, with the engine's own outcome ("accept" or its code).
const known = [
  ['bom', 'xml-root', '\uFEFF<a>x</a>'],
  ['doctype', 'xml-root', '<!DOCTYPE a><a>x</a>'],
  ['doctype', 'xml-root', '<?xml version="1.0"?>\n<!DOCTYPE a [<!ELEMENT a (#PCDATA)>]><a/>'],
  ['non-ascii-name', 'xml-name', '<café>x</café>'],
  ['non-ascii-name', 'xml-name', '<a é="1"/>'],
  ['non-ascii-name', 'xml-name', '<é/>'],
  ['xmlns-xml', 'xml-namespace', '<a xmlns:xml="http://www.w3.org/XML/1998/namespace"/>'],
  ['version', 'xml-decl', '<?xml version="1."?><a/>'],
  ['encoding', 'accept', '<?xml version="1.0" encoding="foo"?><a/>'],
  ['encoding', 'accept', '<?xml version="1.0" encoding="UTF-16"?><a/>'],
  ['encoding', 'accept', '<?xml version="1.0" encoding="latin1"?><a>é</a>'],
  ['depth', 'xml-depth', nest(257, 'x')],
  ['reference-digits', 'xml-entity', '<a>&#000000065;</a>'],
  ['reference-digits', 'xml-entity', '<a>&#x0000000041;</a>'],
  ['namespace-uri', 'accept', '<a xmlns:p="not a uri" p:b="1"/>'],
  ['reserved-namespace-name', 'accept', '<a xmlns:foo="http://www.w3.org/XML/1998/namespace"/>'],
  ['reserved-namespace-name', 'accept', '<a xmlns="http://www.w3.org/XML/1998/namespace"/>'],
  ['reserved-namespace-name', 'accept', '<a xmlns:foo="http://www.w3.org/2000/xmlns/"/>'],
  ['reserved-namespace-name', 'accept', '<a xmlns="http://www.w3.org/2000/xmlns/"/>'],
];

// ---- mutations --------------------------------------------------------------------------------
const insertAt = (s, at, what) => s.slice(0, at) + what + s.slice(at);
const anywhere = (what) => (s) => insertAt(s, int(s.length + 1), what);
// Just after the root's start tag, where a reference is content.
function rootContent(s) {
  const m = /<[A-Za-z_][^<>]*?(\/?)>/.exec(s.replace(/<\?[\s\S]*?\?>|<!--[\s\S]*?-->/g, (x) => ' '.repeat(x.length)));
  if (!m || m[1] === '/') return null;
  return m.index + m[0].length;
}
const ATTR = /(<[A-Za-z_][\w.:-]*)((?:\s+[A-Za-z_][\w.:-]*\s*=\s*(?:"[^"<]*"|'[^'<]*'))+)/g;
function tags(s) {
  return [...s.matchAll(ATTR)];
}
const mutations = {
  truncate: (s) => s.slice(0, int(s.length)),
  cdataEnd: anywhere(']]>'),
  amp: anywhere('&'),
  bang: anywhere('<!'),
  dashes: anywhere('--'),
  cr: anywhere('\r'),
  crlf: anywhere('\r\n'),
  duplicate(s) {
    const all = tags(s);
    if (!all.length) return null;
    const m = pick(all);
    const first = /\s+[A-Za-z_][\w.:-]*\s*=\s*(?:"[^"<]*"|'[^'<]*')/.exec(m[2])[0];
    const at = m.index + m[0].length;
    return insertAt(s, at, first);
  },
  nsDuplicate(s) {
    const all = tags(s);
    if (!all.length) return null;
    const m = all[0];
    const at = m.index + m[1].length;
    return insertAt(s, at, ' xmlns:zq="urn:same" xmlns:zr="urn:same" zq:dup="1" zr:dup="2"');
  },
  unboundElement(s) {
    const at = rootContent(s);
    return at === null ? null : insertAt(s, at, '<zz:u/>');
  },
  unboundAttribute(s) {
    const all = tags(s);
    if (!all.length) return null;
    const m = pick(all);
    return insertAt(s, m.index + m[1].length, ' zz:a="1"');
  },
  reference(s) {
    const at = rootContent(s);
    if (at === null) return null;
    return insertAt(s, at, pick(['&#x10FFFF;', '&#x110000;', '&#xD800;', '&#xDFFF;', '&#0;', '&#9;',
      '&#65;', '&#x0010FFFF;', '&#99999999;', '&#xFFFFFFFF;', '&#1114111;', '&#1114112;', '&#x;', '&#;']));
  },
};

// ---- libxml2's verdict ---------------------------------------------------------------------------
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'xml-corpus-'));
const file = path.join(tmp, 'case.xml');
function xmllint(text) {
  fs.writeFileSync(file, text, 'utf8');
  const r = spawnSync('xmllint', ['--xpath', 'string(/*)', file], { encoding: 'utf8' });
  if (r.error) throw r.error;
  const accept = r.status === 0 && !/namespace error|parser error/.test(r.stderr);
  // libxml2 also calls a namespace name that is not a valid URI a namespace error; XML with
  // namespaces does not, and neither does the engine.
  const errors = r.stderr.split('\n').filter((l) => /namespace error|parser error/.test(l));
  const uriOnly = r.status === 0 && errors.length > 0 && errors.every((l) => /namespace error : xmlns(:\w+)?: '.*' is not a valid URI$/.test(l));
  return { accept, uriOnly, content: r.status === 0 ? r.stdout.replace(/\n$/, '') : null };
}

(async () => {
  const bases = [...(await docxParts()), ...fragments.map((text, i) => ({ label: `fragment ${i}`, text }))];
  const lines = [];
  const add = (label, text, knownAs = null) => {
    const v = xmllint(text);
    if (v.uriOnly && !knownAs) knownAs = 'namespace-uri:accept';
    lines.push(JSON.stringify({ label, text, accept: v.accept, content: v.content, known: knownAs }));
  };
  for (const b of bases) {
    add(b.label, b.text);
    // Every mutation of each written part; three chosen ones of each fragment.
    const names = Object.keys(mutations);
    const chosen = b.label.startsWith('docx:') ? names : [pick(names), pick(names), pick(names)];
    for (const name of chosen) {
      const m = mutations[name](b.text);
      if (m !== null && m !== b.text) add(`${b.label} ${name}`, m);
    }
  }
  for (const [k, engine, text] of known) add(`known ${k}`, text, `${k}:${engine}`);
  add('depth 258', nest(258));
  fs.rmSync(tmp, { recursive: true, force: true });
  fs.writeFileSync(out, lines.join('\n') + '\n');
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
