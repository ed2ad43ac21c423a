// The module under node, without the page: what the browser's process layer
// must keep of the host's promises, each case a fixture of a few bytes.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const createKelvaro = require(path.join(process.env.KELVARO_SITE, 'kelvaro.js'));

// Runs `kelvaro convert --json -j 1 -o /w/out ARGS... NAMES...` in /w/in over
// `files`, with `before` already in /w/out; the rows and the module.
async function convert(files, { before = {}, args = [] } = {}) {
  const lines = [];
  const M = await createKelvaro({ print: (l) => lines.push(l), printErr: () => {} });
  for (const [dir, list] of [['/w/in', files], ['/w/out', before]]) {
    M.FS.mkdirTree(dir);
    for (const [name, bytes] of Object.entries(list)) M.FS.writeFile(`${dir}/${name}`, Buffer.from(bytes));
  }
  M.FS.chdir('/w/in');
  const words = Buffer.from(['--json', '-j', '1', '-o', '/w/out', ...args, ...Object.keys(files).sort()].join('\0'));
  const at = M._malloc(words.length);
  M.HEAPU8.set(words, at);
  M._kelvaro_convert(at, words.length);
  const rows = lines.map((l) => JSON.parse(l)).filter((r) => !r.totals);
  return { rows, M };
}

const cases = [
  {
    name: "a converter's failure reaches the report with its messages",
    files: { 'NOTES#1a0000': 'not a word-processor file at all' },
    args: ['--as', 'appleworks-wp'],
    want: [{ status: 'failed', message: 'File is not a valid AppleWorks Word Processor file. Conversion terminated (unsuccessful).' }],
  },
  {
    name: 'a converted file is in place under its name',
    files: { 'LETTER.TXT': 'Dear Sir,\r\n' },
    want: [{ status: 'converted', message: '', output: '/w/out/LETTER#040000' }],
    kept: { 'LETTER#040000': 'Dear Sir,\r' },
  },
];

for (const c of cases) {
  test(c.name, async () => {
    const { rows, M } = await convert(c.files, c);
    assert.deepEqual(
      rows.map((r) => Object.fromEntries(Object.keys(c.want[0]).map((k) => [k, r[k]]))),
      c.want,
    );
    for (const [name, text] of Object.entries(c.kept || {}))
      assert.equal(Buffer.from(M.FS.readFile(`/w/out/${name}`)).toString('latin1'), text);
  });
}

// The host puts an output in place by a rename that must never replace a
// file: the module's C library lacks it, web/process.cpp gives it.
test('the rename that places an output never replaces a file', async () => {
  const { M } = await convert({});
  const AT_FDCWD = -100;
  const NOREPLACE = 1;
  const str = (s) => {
    const b = Buffer.from(s + '\0');
    const at = M._malloc(b.length);
    M.HEAPU8.set(b, at);
    return at;
  };
  M.FS.writeFile('/w/new', 'new');
  M.FS.writeFile('/w/old', 'old');
  assert.equal(M._renameat2(AT_FDCWD, str('/w/new'), AT_FDCWD, str('/w/old'), NOREPLACE), -1);
  assert.equal(M.FS.readFile('/w/old', { encoding: 'utf8' }), 'old');
  assert.equal(M._renameat2(AT_FDCWD, str('/w/new'), AT_FDCWD, str('/w/free'), NOREPLACE), 0);
  assert.equal(M.FS.readFile('/w/free', { encoding: 'utf8' }), 'new');
});
