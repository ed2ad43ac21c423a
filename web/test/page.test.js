// The page in headless Chromium, used as a person would: files dropped or
// picked, the listing read off the page, every output downloaded. What it
// lists and every byte it gives must be what `kelvaro convert --json`
// lists and writes natively.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const kit = require('./kit.js');

const { fflate, URL_BASE, ARTIFACTS, samples, images, native, openPage, dropFiles, LATEST, DISK_ROWS, listed, pageOrder, asListed, download, clickIn, checkAgainstNative, checkDisk } = kit;
const scratch = () => kit.scratch();
kit.setup();

test('every disk image and archive lists and converts as kelvaro convert does', { skip: !images.length && 'no samples in ../shared/samples' }, async () => {
  const origin = new URL(URL_BASE).origin;
  for (const file of images) {
    // A tab of its own for each: the browser holds back a tab's downloads
    // after some number of them.
    const ctx = await openPage();
    const f = { name: path.basename(file), file };
    await dropFiles(ctx.page, [f]);
    const want = await checkAgainstNative(ctx, [f]);
    // The progress reaches the last of the conversions run, named as listed.
    const ran = want.rows.filter((r) => r.converter && r.status !== 'skipped');
    if (ran.length) {
      const seen = await ctx.page.evaluate(() => window.seenStatus);
      assert.ok(seen.includes(`${ran.length} of ${ran.length}: ${ran[ran.length - 1].input}`), seen.join('\n'));
    }
    if (f.name === 'test-files.sdk' && ARTIFACTS) {
      // The converted files and the preview of a data base, as a person sees them.
      fs.mkdirSync(ARTIFACTS, { recursive: true });
      await ctx.page.setViewport({ width: 1100, height: 1000 });
      await ctx.page.evaluate(() => window.scrollTo(0, 0));
      await ctx.page.screenshot({ path: path.join(ARTIFACTS, 'page.png'), fullPage: true });
      const base = (await listed(ctx.page)).find((r) => r.converter === 'baseout');
      if (base) {
        await clickIn(ctx.page, base.input, 'button.preview');
        await ctx.page.waitForSelector('#preview-body table');
        await ctx.page.screenshot({ path: path.join(ARTIFACTS, 'preview.png') });
      }
    }
    // Nothing leaves the machine: every request is the page's own, made while it loaded.
    assert.deepEqual(ctx.requests.filter((r) => !r.ready && !r.url.startsWith('blob:')).map((r) => r.url), []);
    assert.deepEqual(ctx.requests.filter((r) => !r.url.startsWith(origin)).map((r) => r.url), []);
    await ctx.page.close();
  }
});

test('DOS files and the txt and csv options give what the native program gives', async (t) => {
  const dos = ['dos-text', 'dbase', 'lotus', 'wordperfect']
    .map((k) => samples(k)[0])
    .filter(Boolean)
    .map((file) => ({ name: path.basename(file), file }));
  if (!dos.length) return t.skip('no samples in ../shared/samples');
  let ctx = await openPage();
  // A volume name of the person's own, made a valid ProDOS name as the
  // command makes it; the image's file takes it without its folders.
  const volume = '../My Disk/1989';
  await ctx.page.type('#volume', volume);
  // Leaving the field sets it; a later change would convert the drop again.
  await ctx.page.$eval('#volume', (e) => e.blur());
  await checkDisk(ctx, dos, { name: 'My Disk.1989.po', volume }, () => dropFiles(ctx.page, dos));
  const want = await checkAgainstNative(ctx, dos);
  assert.ok(want.rows.some((r) => /#[0-9a-f]{6}$/.test(r.output)), 'DOS files become Apple files with a type');
  await ctx.page.close();
  const apple = ['appleworks-wp', 'appleworks-db']
    .map((k) => samples(k)[0])
    .filter(Boolean)
    .map((file) => ({ name: path.basename(file), file }));
  for (const to of ['txt', 'csv']) {
    ctx = await openPage();
    await ctx.page.select('#to', to);
    await dropFiles(ctx.page, apple);
    await checkAgainstNative(ctx, apple, ['--to', to]);
    // Files that went towards DOS make no disk.
    assert.equal(await ctx.page.$eval(`${LATEST} .disk`, (e) => e.hidden), true);
    await ctx.page.close();
  }
});

test('a damaged image shows the message kelvaro convert gives', async () => {
  // A disk of the size of a 140K one whose volume directory is gone.
  const file = path.join(scratch(), 'damaged.po');
  const disk = Buffer.alloc(143360);
  disk.write('not a volume', 1024);
  fs.writeFileSync(file, disk);
  // An archive cut short after its master header.
  const cut = path.join(scratch(), 'cut.shk');
  fs.writeFileSync(cut, Buffer.from([0x4e, 0xf5, 0x46, 0xe9, 0x6c, 0xe5, 1, 2, 3]));
  const ctx = await openPage();
  const files = [
    { name: 'damaged.po', file },
    { name: 'cut.shk', file: cut },
  ];
  await dropFiles(ctx.page, files);
  const want = await checkAgainstNative(ctx, files);
  assert.deepEqual(want.rows.map((r) => r.status), ['failed', 'failed']);
  await ctx.page.close();
});

test('the preview shows a converted worksheet as a table and a text as its text', async (t) => {
  const sheet = samples('appleworks-ss')[0];
  const text = samples('apple-text')[0];
  if (!sheet || !text) return t.skip('no samples in ../shared/samples');
  const ctx = await openPage();
  const files = [
    { name: path.basename(sheet), file: sheet },
    { name: path.basename(text), file: text },
  ];
  await dropFiles(ctx.page, files);
  const want = native(files);
  const rows = await listed(ctx.page);
  const textRow = want.rows.find((r) => r.converter === 'textout' && r.status === 'converted');
  const sheetRow = want.rows.find((r) => r.converter === 'sheetout' && r.status === 'converted');
  assert.ok(textRow && sheetRow, JSON.stringify(rows));
  await clickIn(ctx.page, textRow.input, 'button.preview');
  const shown = await ctx.page.$eval('#preview-body pre', (p) => p.textContent);
  const native_text = fs.readFileSync(path.join(want.out, textRow.output), 'latin1').replace(/\r\n/g, '\n');
  assert.equal(shown, native_text);
  await ctx.page.click('#preview-close');
  await clickIn(ctx.page, sheetRow.input, 'button.preview');
  await ctx.page.waitForSelector('#preview-body td.label');
  const labels = await ctx.page.$$eval('#preview-body td.label', (tds) => tds.map((td) => td.textContent));
  // What Gnumeric reads in the native worksheet, where it is installed.
  let oracle = null;
  try {
    const csv = path.join(scratch(), 'sheet.csv');
    execFileSync('ssconvert', [path.join(want.out, want.rows[sheetRow].output), csv], { stdio: 'ignore' });
    oracle = fs.readFileSync(csv, 'latin1');
  } catch {
    oracle = null;
  }
  assert.ok(labels.some((l) => /[A-Za-z]{3}/.test(l)), 'the worksheet shows its labels');
  if (oracle) for (const l of labels) assert.ok(oracle.includes(l.trim()), `${l} is not in the worksheet`);
  await ctx.page.close();
});

test('a dropped name that climbs out of its folder stays in the folder of the drop', async () => {
  const file = path.join(scratch(), 'escape.txt');
  fs.writeFileSync(file, 'Dear Sir,\r\n');
  const ctx = await openPage();
  await dropFiles(ctx.page, [{ name: '../escape.txt', file }]);
  const rows = await listed(ctx.page);
  assert.deepEqual(rows.map((r) => [r.input, r.output, r.result]), [['escape.txt', 'ESCAPE#040000', 'converted']]);
  // Nor does it climb out onto the disk, named KELVARO when no folder was dropped.
  const onDisk = await listed(ctx.page, DISK_ROWS);
  assert.deepEqual(onDisk.map((r) => [r.input, r.output]), [['escape.txt', 'KELVARO.po/ESCAPE#040000']]);
  await ctx.page.close();
});

test('a picked folder keeps its tree, as kelvaro convert gives it', async () => {
  const top = path.join(scratch(), 'letters');
  fs.mkdirSync(path.join(top, 'old', 'deep'), { recursive: true });
  fs.writeFileSync(path.join(top, 'NOTE.TXT'), 'Dear Sir,\r\nThank you.\r\n');
  fs.writeFileSync(path.join(top, 'old', 'deep', 'TO.MAMA.TXT'), 'Dear Mama,\r\n');
  fs.writeFileSync(path.join(top, 'old', 'ADDRESSES.CSV'), '"Name","Town"\r\n"Ann","Paris"\r\n');
  // Dates of their own, which the disk's entries must carry.
  for (const [k, f] of ['NOTE.TXT', 'old/deep/TO.MAMA.TXT', 'old/ADDRESSES.CSV'].entries()) {
    const when = new Date(1989, 4, 4 + k, 10, 30 + k);
    fs.utimesSync(path.join(top, f), when, when);
  }
  const ctx = await openPage();
  const input = await ctx.page.$('#pick-folder');
  const pick = async () => {
    const before = await ctx.page.evaluate(() => Number(document.body.dataset.converted || 0));
    await input.uploadFile(top);
    await ctx.page.waitForFunction((n) => Number(document.body.dataset.converted || 0) > n, {}, before);
  };
  // The disk is named after the folder.
  await checkDisk(ctx, [{ name: 'letters', file: top }], { name: 'letters.po', volume: 'letters' }, pick);
  const want = native([{ name: 'letters', file: top }]);
  assert.deepEqual(await listed(ctx.page), pageOrder(want).map(asListed));
  const zip = fflate.unzipSync(await download(ctx, () => ctx.page.click(`${LATEST} .zip`)));
  for (const r of want.rows)
    assert.ok(Buffer.from(zip[r.output]).equals(fs.readFileSync(path.join(want.out, r.output))), r.output);
  await ctx.page.close();
});
