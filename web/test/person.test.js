// The page as a person meets it: nothing withheld or lost without a word,
// every action from the keyboard, a phone's width, results that read as a
// person would write them.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const kit = require('./kit.js');

const { fflate, KELVARO, ARTIFACTS, samples, images, native, openPage, dropFiles, dropMany, LATEST, ROWS, DISK_ROWS } = kit;
const { listed, pageOrder, asListed, download, downloadRow, clickIn, checkAgainstNative } = kit;
const scratch = () => kit.scratch();
kit.setup();

// A file of the scratch folder with these bytes.
function fixture(name, bytes) {
  const file = path.join(scratch(), name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, bytes);
  return { name: path.basename(name), file };
}
const letter = () => samples('appleworks-wp').find((f) => f.includes('APPLEWORKS.TEST'));
const status = (page) => page.$eval('#status-text', (e) => e.textContent);
const batches = (page) => page.$$eval('#batches .batch', (b) => b.map((e) => e.querySelector('.title').textContent));
const visible = (page, sel) =>
  page.$eval(sel, (e) => {
    const r = e.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden';
  });

test('a letter cut short is offered in part, marked, and in the zip', { skip: !letter() && 'no samples' }, async () => {
  const whole = fs.readFileSync(letter());
  const cut = fixture('CUT.LETTER#1a0000', whole.subarray(0, 1500));
  const good = fixture('NOTE.TXT', 'Dear Sir,\r\n');
  const ctx = await openPage();
  await dropFiles(ctx.page, [cut, good]);
  // The same bytes as the native part, the same zip.
  const want = await checkAgainstNative(ctx, [cut, good]);
  const row = want.rows.find((r) => r.input === cut.name);
  assert.equal(row.status, 'failed');
  assert.ok(fs.existsSync(path.join(want.out, row.output)), 'the native run keeps the part');
  const marked = await ctx.page.$eval(`${LATEST} tr[data-partial="1"]`, (tr) => ({
    input: tr.dataset.input,
    cls: tr.querySelector('td.partial') !== null,
    button: tr.querySelector('button.download').textContent,
  }));
  assert.deepEqual(marked, { input: cut.name, cls: true, button: 'Download the part' });
  assert.equal(await ctx.page.$eval(`${LATEST} .zip`, (b) => b.disabled), false);
  await ctx.page.close();
});

test('a name that starts with "-" is a name, and what kelvaro says shows on the page', async () => {
  const files = [fixture('-notes.txt', 'a note\r\n'), fixture('B.TXT', 'b\r\n'), fixture('C.TXT', 'c\r\n')];
  const ctx = await openPage();
  await dropFiles(ctx.page, files);
  const want = await checkAgainstNative(ctx, files);
  assert.deepEqual(want.rows.map((r) => r.status), ['converted', 'converted', 'converted']);
  // A choice the module does not know: kelvaro refuses the command, and the
  // page says so in kelvaro's words rather than "done".
  await ctx.page.evaluate(() => {
    const o = document.createElement('option');
    o.value = 'odx';
    document.getElementById('to').appendChild(o);
  });
  await ctx.page.select('#to', 'odx');
  await ctx.page.waitForFunction(() => /did not run/.test(document.getElementById('status-text').textContent));
  const said = await ctx.page.$$eval(`${LATEST} .messages li`, (li) => li.map((e) => e.textContent));
  // What the native program says to the same command line.
  let words = '';
  try {
    execFileSync(KELVARO, ['convert', '--to', 'odx', '-o', path.join(scratch(), 'odx'), '--', files[1].file], { stdio: 'pipe' });
  } catch (e) {
    words = e.stderr.toString().trim();
  }
  assert.match(words, /^kelvaro: --to takes /);
  assert.deepEqual(said, [words]);
  assert.ok((await status(ctx.page)).includes(words));
  await ctx.page.close();
});

test('a file the browser cannot read is reported, the rest converted, and the page goes on', async () => {
  const ctx = await openPage();
  // One the browser will not hand over, and one of 2.5 GB, more than the
  // page's memory holds, which must not be read at all.
  await ctx.page.evaluate(() => {
    const read = File.prototype.arrayBuffer;
    const size = Object.getOwnPropertyDescriptor(Blob.prototype, 'size').get;
    Object.defineProperty(File.prototype, 'size', {
      get() {
        return this.name === 'huge.2mg' ? 2.5 * 2 ** 30 : size.call(this);
      },
    });
    File.prototype.arrayBuffer = function () {
      if (this.name === 'huge.2mg') throw new Error('read past the limit');
      return this.name === 'locked.po' ? Promise.reject(new DOMException('cannot', 'NotReadableError')) : read.call(this);
    };
  });
  const good = fixture('GOOD.TXT', 'good\r\n');
  await dropFiles(ctx.page, [{ name: 'locked.po', text: 'x' }, { name: 'huge.2mg', text: 'x' }, good]);
  const rows = await listed(ctx.page);
  assert.deepEqual(
    rows.map((r) => [r.input, r.result]),
    [
      ['GOOD.TXT', 'converted'],
      ['locked.po', 'failed: the browser could not read it (NotReadableError); the other files are converted'],
      ['huge.2mg', 'failed: too large for the page (2560 MB; it takes files up to 512 MB): not read; the other files are converted'],
    ],
  );
  assert.match(await status(ctx.page), /^done, 2 failed,/);
  // A later drop is taken.
  await dropFiles(ctx.page, [fixture('LATER.TXT', 'later\r\n')]);
  assert.deepEqual((await listed(ctx.page)).map((r) => r.input), ['LATER.TXT']);
  await ctx.page.close();
});

test('a drop made during a conversion waits its turn, and earlier results stay until cleared', async () => {
  const ctx = await openPage();
  const first = [fixture('FIRST.TXT', 'first\r\n')];
  const second = [fixture('SECOND.TXT', 'second\r\n')];
  await dropMany(ctx.page, [first, second]);
  assert.deepEqual(await batches(ctx.page), ['SECOND.TXT', 'FIRST.TXT']);
  const seen = await ctx.page.evaluate(() => window.seenStatus);
  assert.ok(seen.some((s) => /1 more drop waiting/.test(s)), seen.join('\n'));
  // The earlier drop's download still works.
  const older = await ctx.page.$('#batches .batch:nth-child(2) button.download');
  const got = await download(ctx, () => older.click());
  assert.equal(got.toString('latin1'), 'first\r');
  await ctx.page.click('#clear');
  assert.deepEqual(await batches(ctx.page), []);
  await ctx.page.close();
});

test('opened as a file from a saved folder, the page converts, or says plainly how to serve it', async () => {
  // The site saved as a folder of its own.
  const saved = path.join(scratch(), 'saved page');
  fs.mkdirSync(saved);
  for (const f of fs.readdirSync(process.env.KELVARO_SITE)) {
    const from = path.join(process.env.KELVARO_SITE, f);
    if (fs.statSync(from).isFile()) fs.copyFileSync(from, path.join(saved, f));
  }
  const page = await kit.browser().newPage();
  await page.goto('file://' + path.join(saved, 'index.html'), { waitUntil: 'load' });
  await page.waitForSelector('body[data-ready="1"]', { timeout: 20000 });
  const note = fixture('NOTE.TXT', 'Dear Sir,\r\n');
  await dropFiles(page, [note]);
  const want = native([note]);
  assert.deepEqual(await listed(page), want.rows.map(asListed));
  assert.equal(await page.$eval('#served', (e) => e.hidden), true);
  await page.close();
  // Without the converters in one piece beside it, it says what to do.
  fs.rmSync(path.join(saved, 'offline.js'));
  const bare = await kit.browser().newPage();
  await bare.goto('file://' + path.join(saved, 'index.html'), { waitUntil: 'load' });
  await bare.waitForSelector('#served:not([hidden])', { timeout: 5000 });
  const text = await bare.$eval('#served', (e) => e.textContent);
  assert.match(text, /python3 -m http\.server/);
  assert.match(text, /http:\/\/localhost:8000\/index\.html/);
  assert.equal(await bare.$eval('#pick-files', (e) => e.disabled), true);
  await bare.close();
});

test('the status says how many failed, times the whole wait, and the zip is made only when asked', async () => {
  const ctx = await openPage();
  // What the page asks of its worker; reading made slow, as a big file is.
  await ctx.page.evaluate(() => {
    window.asked = [];
    const post = Worker.prototype.postMessage;
    Worker.prototype.postMessage = function (msg, ...rest) {
      window.asked.push(msg.type);
      return post.call(this, msg, ...rest);
    };
    const read = File.prototype.arrayBuffer;
    File.prototype.arrayBuffer = function () {
      return new Promise((r) => setTimeout(r, 700)).then(() => read.call(this));
    };
  });
  const damaged = fixture('damaged.po', Buffer.alloc(143360));
  const good = fixture('GOOD.TXT', 'good\r\n');
  await dropFiles(ctx.page, [damaged, good]);
  const said = await status(ctx.page);
  const m = /^done, 1 failed, in (\d+\.\d+) s/.exec(said);
  assert.ok(m, said);
  assert.ok(Number(m[1]) >= 0.7, `the wait of at least 0.7 s shows as ${m[1]} s`);
  assert.equal(await visible(ctx.page, '#progress'), false, 'no full bar over a failure');
  assert.deepEqual(await ctx.page.evaluate(() => window.asked), ['convert']);
  const zip = await download(ctx, () => ctx.page.click(`${LATEST} .zip`));
  assert.deepEqual(await ctx.page.evaluate(() => window.asked), ['convert', 'zip']);
  assert.deepEqual(Object.keys(fflate.unzipSync(zip)), ['GOOD#040000']);
  await ctx.page.close();
});

test('a disk is offered only of what went towards the Apple', { skip: !images.length && 'no samples' }, async () => {
  const ctx = await openPage();
  // Apple disks alone: their files go towards DOS, and no disk is made.
  await dropFiles(ctx.page, images.map((file) => ({ name: path.basename(file), file })));
  assert.equal(await ctx.page.$eval(`${LATEST} .disk`, (e) => e.hidden), true);
  // With a DOS file beside them, the disk holds that file alone.
  await dropFiles(ctx.page, [{ name: path.basename(images[0]), file: images[0] }, fixture('NOTE.TXT', 'note\r\n')]);
  assert.deepEqual((await listed(ctx.page, DISK_ROWS)).map((r) => [r.input, r.result]), [['NOTE.TXT', 'converted']]);
  await ctx.page.close();
});

test('more files than a volume directory holds go into a folder on the disk', async () => {
  const ctx = await openPage();
  const many = Array.from({ length: 60 }, (_, k) => ({ name: `N${String(k).padStart(2, '0')}.TXT`, text: `note ${k}\r\n` }));
  await dropFiles(ctx.page, many);
  const rows = await listed(ctx.page, DISK_ROWS);
  assert.equal(rows.length, 60);
  assert.deepEqual([...new Set(rows.map((r) => r.result))], ['converted']);
  assert.match(await ctx.page.$eval(`${LATEST} .disk-totals`, (e) => e.textContent), /60 files: 60 converted.*in the folder KELVARO/);
  const image = await download(ctx, () => ctx.page.$eval(`${LATEST} .disk-download`, (b) => b.click()));
  const file = path.join(scratch(), 'many.po');
  fs.writeFileSync(file, image);
  const catalog = execFileSync(KELVARO, ['list', file], { encoding: 'utf8' });
  assert.match(catalog, /KELVARO\/N59 /);
  await ctx.page.close();
});

test('what did not go onto the disk is said in one line for each reason', async () => {
  const ctx = await openPage();
  // Six texts larger than a ProDOS file can be, and a small one: one line,
  // naming the first five.
  const line = 'x'.repeat(70) + '\r\n';
  const big = Array.from({ length: 6 }, (_, k) => ({ name: `BIG${k + 1}.TXT`, text: line, times: 240000 }));
  await dropFiles(ctx.page, [...big, { name: 'SMALL.TXT', text: 'small\r\n' }]);
  const left = await ctx.page.$$eval(`${LATEST} .disk-left li`, (li) => li.map((e) => e.textContent));
  assert.deepEqual(left, [
    '6 files not on the disk: larger than a ProDOS file can be (16 MB) (BIG1.TXT, BIG2.TXT, BIG3.TXT, BIG4.TXT, BIG5.TXT and 1 more)',
  ]);
  // Each is still listed, in the fold.
  assert.equal((await listed(ctx.page, DISK_ROWS)).filter((r) => r.result.startsWith('failed')).length, 6);
  await ctx.page.close();
});

test('every action works from the keyboard, and roles and names pass an accessibility check', async () => {
  const ctx = await openPage();
  const page = ctx.page;
  // The tab order from the top of the page.
  const order = [];
  for (let k = 0; k < 6; k++) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => document.activeElement.id));
  }
  assert.deepEqual(order, ['drop', 'pick-files', 'pick-folder', 'to', 'as', 'volume']);
  // Enter or Space on the drop zone and on each pick opens the chooser.
  for (const [id, key] of [
    ['drop', 'Enter'],
    ['drop', ' '],
    ['pick-files', 'Enter'],
    ['pick-folder', ' '],
  ]) {
    await page.focus('#' + id);
    // The browser is told to hand over its chooser before the key goes.
    const opened = page.waitForFileChooser({ timeout: 5000 }).catch((e) => assert.fail(`${JSON.stringify(key)} on ${id}: ${e.message}`));
    await new Promise((r) => setTimeout(r, 200));
    await page.keyboard.press(key);
    const chooser = await opened;
    assert.equal(chooser.isMultiple(), true, id);
    await chooser.cancel();
    assert.equal(await page.evaluate(() => document.activeElement.id), id, `${id} keeps the focus`);
  }
  // Both picks are buttons named as they read, in the accessibility tree.
  const tree = await page.accessibility.snapshot({ interestingOnly: true });
  const nodes = [];
  const walk = (n) => {
    nodes.push(`${n.role}:${n.name}`);
    (n.children || []).forEach(walk);
  };
  walk(tree);
  for (const name of ['Pick files', 'Pick a folder']) assert.ok(nodes.includes(`button:${name}`), nodes.join('\n'));
  // Progress and results are announced.
  assert.equal(await page.$eval('#status-text', (e) => e.getAttribute('role')), 'status');
  await dropFiles(page, [fixture('NOTE.TXT', 'note\r\n'), fixture('damaged.po', Buffer.alloc(143360))]);
  assert.match(await status(page), /^done, 1 failed/);
  // A preview by the keyboard, closed by Escape.
  await page.focus(`${LATEST} button.preview`);
  await page.keyboard.press('Enter');
  await page.waitForSelector('#preview[open]');
  await checkAxe(page, 'with the preview open');
  await page.keyboard.press('Escape');
  assert.equal(await page.$eval('#preview', (d) => d.open), false);
  await checkAxe(page, 'with results');
  await page.close();
});

// axe-core's rules of roles, names and contrast over the page as it is.
async function checkAxe(page, when) {
  const axe = fs.readFileSync(path.join(process.env.KELVARO_NODE_MODULES, 'axe-core', 'axe.min.js'), 'utf8');
  await page.evaluate(axe);
  const found = await page.evaluate(async () => {
    const r = await window.axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21aa', 'best-practice'] } });
    return r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
  assert.deepEqual(found, [], when);
}

// The fields of one line of comma-separated text, quotes taken off.
function csvFields(line) {
  const out = [];
  const re = /\s*(?:"((?:[^"]|"")*)"|([^,]*))\s*(?:,|$)/g;
  for (let m; (m = re.exec(line)) && m[0] !== ''; ) out.push(m[1] !== undefined ? m[1].replace(/""/g, '"') : m[2]);
  return out;
}

// A name whose line breaks fall only after "/" or ".".
async function breaksOnlyAtSeparators(page, sel) {
  return page.$$eval(sel, (cells) =>
    cells.flatMap((td) => {
      const bad = [];
      const range = document.createRange();
      let lastTop = null;
      let prev = '';
      for (const node of td.childNodes) {
        if (node.nodeType !== Node.TEXT_NODE) continue;
        for (let k = 0; k < node.length; k++) {
          range.setStart(node, k);
          range.setEnd(node, k + 1);
          const rect = range.getClientRects()[0];
          if (!rect) continue;
          if (lastTop !== null && rect.top > lastTop + 2 && prev !== '/' && prev !== '.') bad.push(`${td.textContent} breaks after "${prev}"`);
          lastTop = rect.top;
          prev = node.data[k];
        }
      }
      return bad;
    }),
  );
}

test('on a phone the results fit its width, one card per file, names broken at / and .', async (t) => {
  const sdk = images.find((f) => f.endsWith('test-files.sdk'));
  if (!sdk) return t.skip('no samples');
  const ctx = await openPage();
  await ctx.page.setViewport({ width: 390, height: 844 });
  const long = fixture('A.RATHER.LONG.LETTER.NAME.FROM.THE.APPLE.TXT', 'Dear Sir,\r\n');
  await dropFiles(ctx.page, [{ name: 'test-files.sdk', file: sdk }, long]);
  const width = await ctx.page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(width <= 390, `the page is ${width} pixels wide`);
  const cards = await ctx.page.$$eval(`${LATEST} tbody.rows tr`, (trs) =>
    trs.map((tr) => {
      const r = tr.getBoundingClientRect();
      const b = tr.querySelector('button.download').getBoundingClientRect();
      return { left: r.left, right: r.right, display: getComputedStyle(tr).display, button: b.right };
    }),
  );
  assert.ok(cards.length > 5);
  for (const c of cards) {
    assert.equal(c.display, 'block');
    assert.ok(c.left >= 0 && c.right <= 390 && c.button <= 390, JSON.stringify(c));
  }
  assert.deepEqual(await breaksOnlyAtSeparators(ctx.page, `${LATEST} tbody.rows td.name`), []);
  if (ARTIFACTS) {
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    await ctx.page.screenshot({ path: path.join(ARTIFACTS, 'phone.png'), fullPage: true });
  }
  await ctx.page.close();
});

test('a fresh page shows no progress bar', async () => {
  const ctx = await openPage();
  assert.equal(await visible(ctx.page, '#progress'), false);
  assert.equal(await status(ctx.page), '');
  await ctx.page.close();
});

test('results read as a person would: converted first, skipped folded, a failure filter, inputs as written', async (t) => {
  const sdk = images.find((f) => f.endsWith('test-files.sdk'));
  if (!sdk) return t.skip('no samples');
  const ctx = await openPage();
  const damaged = fixture('damaged.po', Buffer.alloc(143360));
  await dropFiles(ctx.page, [{ name: 'test-files.sdk', file: sdk }, damaged]);
  const want = native([{ name: 'test-files.sdk', file: sdk }, damaged]);
  assert.deepEqual(await listed(ctx.page), pageOrder(want).map(asListed));
  const shown = await ctx.page.$$eval(`${LATEST} tbody.rows tr`, (trs) => trs.map((tr) => tr.dataset.status));
  const converted = want.rows.filter((r) => r.status === 'converted').length;
  assert.deepEqual(shown, [...Array(converted).fill('converted'), 'failed']);
  // The skipped ones folded away, with their count.
  const skipped = want.rows.filter((r) => r.status === 'skipped').length;
  const fold = await ctx.page.$eval(`${LATEST} details.skipped`, (d) => ({ open: d.open, summary: d.querySelector('summary').textContent }));
  assert.equal(fold.open, false);
  assert.match(fold.summary, new RegExp(`^${skipped} skipped files`));
  // Only the failures, when asked.
  await ctx.page.click(`${LATEST} .only-failed`);
  const left = await ctx.page.$$eval(`${LATEST} tbody tr`, (trs) => trs.filter((tr) => tr.getBoundingClientRect().height > 0).map((tr) => tr.dataset.input));
  assert.deepEqual(left, want.rows.filter((r) => r.status === 'failed').map((r) => r.input));
  // Inputs as a person writes them: no type suffixes, no trailing "/".
  const names = await ctx.page.$$eval(`${LATEST} tbody td.name:first-child`, (tds) => tds.map((td) => td.textContent));
  assert.ok(names.includes('damaged.po'), names.join('\n'));
  assert.ok(names.includes('test-files.sdk/NEW.DISK/DOCS/APPLEWORKS.TEST'), names.join('\n'));
  for (const n of names) assert.doesNotMatch(n, /#[0-9a-f]{6}|\/$/i);
  // One file is "1 file".
  await dropFiles(ctx.page, [fixture('ONE.TXT', 'one\r\n')]);
  assert.match(await ctx.page.$eval(`${LATEST} .totals`, (e) => e.textContent), /^1 file: 1 converted/);
  await ctx.page.close();
});

test('the preview opens over the list, says when it shows a part, shows dates, and shows Apple files', async (t) => {
  const base = samples('appleworks-db')[0];
  const counties = samples('dbase').find((f) => f.includes('county'));
  const wp = samples('wordperfect').find((f) => /WP42-PCSIG1664/.test(f));
  if (!base || !counties || !wp) return t.skip('no samples');
  const ctx = await openPage();
  const page = ctx.page;
  // The data base of a person's own AppleWorks, three thousand records:
  // made from the dBase one by the native program.
  const made = native([{ name: 'counties.dbf', file: counties }]);
  const adb = made.rows[0].output;
  const files = [
    { name: path.basename(base), file: base },
    { name: adb, file: path.join(made.out, adb) },
    { name: path.basename(wp), file: wp },
  ];
  await dropFiles(page, files);
  const want = native(files);
  const byInput = (name) => want.rows.find((r) => r.input === name);
  // Dates of the AppleWorks data base's dBase output as dates.
  await clickIn(page, path.basename(base), 'button.preview');
  await page.waitForSelector('#preview[open] #preview-body table');
  const inView = await page.$eval('#preview', (d) => {
    const r = d.getBoundingClientRect();
    return r.top >= 0 && r.bottom <= innerHeight && r.height > 100;
  });
  assert.ok(inView, 'the preview is over the list, in view');
  const cells = await page.$$eval('#preview-body td', (tds) => tds.map((td) => td.textContent));
  assert.ok(cells.some((c) => /^\d{1,2} [A-Z][a-z]+ \d{4}$/.test(c)), 'dates show as dates');
  assert.ok(!cells.some((c) => /^\d{8}$/.test(c)), 'no date as eight digits');
  await page.click('#preview-close');
  // Three thousand records: the preview says it shows only some.
  await clickIn(page, adb, 'button.preview');
  await page.waitForFunction(() => !document.getElementById('preview-note').hidden);
  const total = fs.readFileSync(path.join(want.out, byInput(adb).output)).readUInt32LE(4);
  assert.match(await page.$eval('#preview-note', (e) => e.textContent), new RegExp(`first 500 of ${total.toLocaleString('en')} records`));
  await page.click('#preview-close');
  // A WordPerfect letter going to the Apple, as its AppleWorks document would read.
  const apple = byInput(path.basename(wp));
  assert.match(apple.output, /#1a[0-9a-f]{4}$/);
  await clickIn(page, path.basename(wp), 'button.preview');
  await page.waitForSelector('#preview[open] #preview-body pre');
  const text = await page.$eval('#preview-body pre', (e) => e.textContent);
  const plain = execFileSync(KELVARO, ['convert', '--json', '-j', '1', '--to', 'txt', '-o', path.join(scratch(), 'look'), path.join(want.out, apple.output)], {
    encoding: 'utf8',
  });
  const looked = JSON.parse(plain.split('\n')[0]).output;
  assert.equal(text, fs.readFileSync(looked, 'latin1').replace(/\r\n/g, '\n'));
  assert.ok(text.length > 100);
  if (ARTIFACTS) await page.screenshot({ path: path.join(ARTIFACTS, 'preview-apple.png') });
  await page.close();
});

test('options read in a person\'s words, and a change converts the drop again', async (t) => {
  const wp = letter();
  const db = samples('appleworks-db')[0];
  if (!wp || !db) return t.skip('no samples');
  const ctx = await openPage();
  const words = await ctx.page.$$eval('#options option', (os) => os.map((o) => [o.value, o.textContent]));
  for (const [value, text] of words) {
    assert.doesNotMatch(text, /--|^[a-z]+-[a-z]+$/, `"${text}" reads as a command line`);
    if (value) assert.notEqual(text, value);
  }
  assert.ok(words.some(([v, text]) => v === 'appleworks-wp' && text === 'AppleWorks word processor'));
  const files = [
    { name: path.basename(wp), file: wp },
    { name: path.basename(db), file: db },
  ];
  await dropFiles(ctx.page, files);
  for (const to of ['txt', 'csv']) {
    const before = await ctx.page.evaluate(() => Number(document.body.dataset.converted));
    await ctx.page.select('#to', to);
    await ctx.page.waitForFunction((n) => Number(document.body.dataset.converted) > n, {}, before);
    await checkAgainstNative(ctx, files, ['--to', to]);
  }
  assert.equal((await batches(ctx.page)).length, 1, 'the drop converted again in place');
  // An option changed while a drop converts: that drop converts again once
  // it is done. The worker is made slow to hear, so that the change falls
  // inside the conversion.
  await ctx.page.evaluate(() => {
    const post = Worker.prototype.postMessage;
    Worker.prototype.postMessage = function (...args) {
      setTimeout(() => post.apply(this, args), 500);
    };
  });
  const before = await ctx.page.evaluate(() => Number(document.body.dataset.converted));
  await ctx.page.evaluate((data, name) => {
    const dt = new DataTransfer();
    dt.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name));
    document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true }));
  }, fs.readFileSync(wp).toString('base64'), path.basename(wp));
  await ctx.page.waitForFunction(() => /^converting/.test(document.getElementById('status-text').textContent));
  await ctx.page.select('#to', 'txt');
  await ctx.page.waitForFunction((n) => Number(document.body.dataset.converted) >= n + 2, {}, before);
  assert.deepEqual((await listed(ctx.page)).map((r) => path.extname(r.output)), ['.txt']);
  await ctx.page.close();
});

test('the zip is named after the drop, names that clash download apart, a favicon, a drop zone that shows', async (t) => {
  const sdk = images.find((f) => f.endsWith('test-files.sdk'));
  if (!sdk) return t.skip('no samples');
  const ctx = await openPage();
  const failed = [];
  ctx.page.on('response', (r) => r.status() >= 400 && failed.push(r.url()));
  await ctx.page.reload({ waitUntil: 'load' });
  await ctx.page.waitForSelector('body[data-ready="1"]');
  assert.deepEqual(failed, []);
  const icon = await ctx.page.evaluate(
    () =>
      new Promise((resolve) => {
        const link = document.querySelector('link[rel="icon"]');
        if (!link) return resolve(false);
        const img = new Image();
        img.onload = () => resolve(img.width > 0);
        img.onerror = () => resolve(false);
        img.src = link.href;
      }),
  );
  assert.equal(icon, true, 'a favicon that loads');
  // The drop zone's border against the page and its own background.
  const contrast = await ctx.page.evaluate(() => {
    const rgb = (c) => c.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
    const lum = (c) => {
      const [r, g, b] = rgb(c).map((v) => {
        v /= 255;
        return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const ratio = (a, b) => (Math.max(lum(a), lum(b)) + 0.05) / (Math.min(lum(a), lum(b)) + 0.05);
    const drop = getComputedStyle(document.getElementById('drop'));
    const page = getComputedStyle(document.body).backgroundColor;
    return Math.min(ratio(drop.borderTopColor, page), ratio(drop.borderTopColor, drop.backgroundColor));
  });
  assert.ok(contrast >= 3, `the border's contrast is ${contrast.toFixed(2)}`);
  await dropFiles(ctx.page, [{ name: 'test-files.sdk', file: sdk }]);
  assert.equal((await download(ctx, () => ctx.page.click(`${LATEST} .zip`))).name, 'test-files.zip');
  // Two notes of one name from two folders.
  const top = path.join(scratch(), 'two');
  for (const d of ['A', 'B']) fixture(`two/${d}/NOTE.TXT`, `from ${d}\r\n`);
  const before = await ctx.page.evaluate(() => Number(document.body.dataset.converted));
  await (await ctx.page.$('#pick-folder')).uploadFile(top);
  await ctx.page.waitForFunction((n) => Number(document.body.dataset.converted) > n, {}, before);
  const got = [];
  for (const input of ['two/A/NOTE.TXT', 'two/B/NOTE.TXT']) got.push((await downloadRow(ctx, input)).name);
  assert.deepEqual(got, ['A-NOTE#040000', 'B-NOTE#040000']);
  await ctx.page.close();
});

test('AppleWorks files become LibreOffice / Word documents and sheets, as kelvaro convert --to odf makes them', async (t) => {
  const files = [letter(), samples('appleworks-ss')[0], samples('appleworks-db')[0]].filter(Boolean).map((file) => ({ name: path.basename(file), file }));
  if (files.length < 3) return t.skip('no samples');
  const ctx = await openPage();
  const choice = await ctx.page.$eval('#to option[value="odf"]', (o) => o.textContent);
  assert.match(choice, /^LibreOffice \/ Word/);
  await ctx.page.select('#to', 'odf');
  await dropFiles(ctx.page, files);
  const want = await checkAgainstNative(ctx, files, ['--to', 'odf']);
  assert.deepEqual(want.rows.map((r) => [r.converter, path.extname(r.output)]), [
    ['wordsodt', '.odt'],
    ['sheetods', '.ods'],
    ['baseods', '.ods'],
  ]);
  // Their previews: the letter's words, as its plain-text conversion has
  // them, and the data base's first row as Gnumeric reads the native
  // package, where it is installed.
  const plain = native(files, ['--to', 'txt']);
  // plainout marks where a page number, date or time prints; the document
  // holds fields there.
  const words = fs
    .readFileSync(path.join(plain.out, plain.rows[0].output), 'latin1')
    .replace(/\[(Page|Date|Time)\]/g, ' ')
    .match(/[A-Za-z]{4,}/g);
  await clickIn(ctx.page, files[0].name, 'button.preview');
  await ctx.page.waitForSelector('#preview[open] #preview-body pre');
  const text = await ctx.page.$eval('#preview-body pre', (e) => e.textContent);
  assert.ok(words.length > 20);
  for (const w of words) assert.ok(text.includes(w), `"${w}" is not in the preview`);
  await ctx.page.click('#preview-close');
  await clickIn(ctx.page, files[2].name, 'button.preview');
  await ctx.page.waitForSelector('#preview[open] #preview-body table');
  const first = await ctx.page.$$eval('#preview-body tr:first-child th', (ths) => ths.map((th) => th.textContent));
  assert.ok(first.length > 3, JSON.stringify(first));
  let oracle = null;
  try {
    const csv = path.join(scratch(), 'base.csv');
    execFileSync('ssconvert', [path.join(want.out, want.rows[2].output), csv], { stdio: 'ignore' });
    oracle = fs.readFileSync(csv, 'utf8').split(/\r?\n/)[0];
  } catch {
    oracle = null;
  }
  if (oracle) assert.deepEqual(first, csvFields(oracle));
  await ctx.page.close();
});
