// Today's documents dropped on the page: WordPerfect 5, a Word DOCX and an
// Excel XLSX become AppleWorks files byte for byte as `kelvaro convert`
// makes them; a kind whose library the page leaves out fails with a word
// saying so.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const kit = require('./kit.js');

const { samples, native, openPage, dropFiles, listed, checkAgainstNative } = kit;
kit.setup();

// A DOCX and an XLSX made by Debian's python3-docx and python3-openpyxl;
// null where they are not installed.
function made(dir) {
  const script = `
import sys, docx, openpyxl
from docx.enum.text import WD_ALIGN_PARAGRAPH
d = docx.Document()
p = d.add_paragraph('Dear Mama, ')
p.add_run('the letter').bold = True
p.add_run(' came ')
p.add_run('today').underline = True
c = d.add_paragraph('A centred line')
c.alignment = WD_ALIGN_PARAGRAPH.CENTER
d.add_paragraph('Love,\\tAnn')
d.save(sys.argv[1])
w = openpyxl.Workbook()
s = w.active
s.append(['Item', 'Cost', 'Count'])
s.append(['Paper', 2.5, 4])
s.append(['Ink', 12.25, 1])
s['B4'] = '=B2*C2+B3*C3'
w.save(sys.argv[2])
`;
  const docxFile = path.join(dir, 'letter.docx');
  const xlsxFile = path.join(dir, 'budget.xlsx');
  try {
    execFileSync('/usr/bin/python3', ['-c', script, docxFile, xlsxFile], { stdio: 'ignore' });
  } catch {
    return null;
  }
  return [
    { name: 'letter.docx', file: docxFile },
    { name: 'budget.xlsx', file: xlsxFile },
  ];
}

test('WordPerfect 5, DOCX and XLSX become the AppleWorks files kelvaro convert makes', async (t) => {
  const wp5 = samples('wordperfect')
    .filter((f) => /^WP5/.test(path.basename(f)))
    .map((file) => ({ name: path.basename(file), file }));
  const office = made(kit.scratch());
  if (!office) return t.skip('python3-docx or python3-openpyxl is not installed');
  const files = [...wp5, ...office];
  const ctx = await openPage();
  await dropFiles(ctx.page, files);
  const want = await checkAgainstNative(ctx, files);
  const converted = (c) => want.rows.filter((r) => r.converter === c && r.status === 'converted').length;
  assert.equal(converted('docin'), wp5.length + 1, JSON.stringify(want.rows));
  assert.equal(converted('calcin'), 1, JSON.stringify(want.rows));
  await ctx.page.close();
  // A sheet towards a data base, as --to adb asks.
  const base = await openPage();
  await base.page.select('#to', 'adb');
  await dropFiles(base.page, [office[1]]);
  const db = await checkAgainstNative(base, [office[1]], ['--to', 'adb']);
  assert.deepEqual(db.rows.map((r) => [r.converter, r.status]), [['calcdb', 'converted']]);
  await base.page.close();
});

// Headers the host routes to a reader whose library the page leaves out:
// what libwps or libmwaw would make of the rest does not matter here.
function header(size, at) {
  const b = Buffer.alloc(size);
  for (const [off, bytes] of at) b.set(bytes, off);
  return b;
}
const LEFT_OUT = [
  {
    name: 'LIST.WPS', // Works: an OLE file with its text stream
    bytes: header(1024, [[0, [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]], [600, [...Buffer.from('MatOST', 'utf16le')]]]),
    converter: 'docin',
    reader: 'Works or DOS word processor (libwps)',
  },
  {
    name: 'NOTE.CWK', // ClarisWorks
    bytes: header(512, [[0, [5, 0, 0, 0, 0x42, 0x4f, 0x42, 0x4f]]]),
    converter: 'docin',
    reader: 'Macintosh word processor (libmwaw)',
  },
  {
    name: 'PLAN.WK3', // Lotus 1-2-3 release 3: its longer BOF
    bytes: header(64, [[0, [0, 0, 26, 0, 0, 0x10]], [30, [1, 0, 0, 0]]]),
    converter: 'calcin',
    reader: 'Lotus, Quattro Pro or Works (libwps)',
  },
];

test('a kind whose library the page leaves out fails saying so, where kelvaro convert runs its reader', async () => {
  const files = LEFT_OUT.map((c) => {
    const file = path.join(kit.scratch(), c.name);
    fs.writeFileSync(file, c.bytes);
    return { name: c.name, file };
  });
  const ctx = await openPage();
  await dropFiles(ctx.page, files);
  const rows = await listed(ctx.page);
  const want = native(files);
  for (const c of LEFT_OUT) {
    const row = rows.find((r) => r.input === c.name);
    assert.equal(want.rows.find((r) => r.input === c.name).converter, c.converter, c.name);
    assert.equal(row.converter, c.converter, c.name);
    assert.ok(row.result.startsWith(`failed: This build leaves out the reader of ${c.reader} files`), `${c.name}: ${row.result}`);
  }
  await ctx.page.close();
});
