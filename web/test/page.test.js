// The page in headless Chromium, used as a person would: files dropped or
// picked, the listing read off the page, every output downloaded. What it
// lists and every byte it gives must be what `kelvaro convert --json`
// lists and writes natively.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const modules = process.env.KELVARO_NODE_MODULES;
const puppeteer = require(path.join(modules, 'puppeteer-core'));
const fflate = require(path.join(modules, 'fflate'));

const URL_BASE = process.env.KELVARO_WEB_URL;
const KELVARO = process.env.KELVARO_BIN;
const SAMPLES = process.env.KELVARO_SAMPLES;
const ARTIFACTS = process.env.KELVARO_ARTIFACTS;
const CHROMIUM = process.env.KELVARO_CHROMIUM || '/usr/bin/chromium';
// A disk's dates are local times: the browser and the native runs share a
// zone, one half an hour off the hour so that a wrong offset shows.
process.env.TZ = 'America/St_Johns';

const samples = (kind) => {
  const dir = path.join(SAMPLES, kind);
  return fs.existsSync(dir) ? fs.readdirSync(dir).sort().map((n) => path.join(dir, n)) : [];
};
const images = samples('disk-images');

let browser;
let scratch;

before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvaro-web-'));
  const args = [
    '--headless',
    '--disable-gpu',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    `--user-data-dir=${path.join(scratch, 'profile')}`,
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, args });
});

after(async () => {
  if (browser) await browser.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

// The native run over the same inputs, each given by its name in a folder
// of links, as the page gives them; into a folder, or with `disk` (a name
// and a volume name) onto a new disk image.
function native(files, options = [], disk = null) {
  const dir = fs.mkdtempSync(path.join(scratch, 'native-'));
  const target = path.join(dir, disk ? disk.name : 'out');
  const names = [];
  for (const f of files) {
    fs.symlinkSync(f.file, path.join(dir, f.name));
    names.push(f.name);
  }
  const onto = disk ? ['--volume', disk.volume] : [];
  let text;
  try {
    text = execFileSync(KELVARO, ['convert', '--json', '-j', '1', '-o', target, ...onto, ...options, ...names.sort()], {
      cwd: dir,
      encoding: 'utf8',
    });
  } catch (e) {
    text = e.stdout; // exit code 1: a conversion failed, the report is still there
  }
  // Onto a disk, an output is named from the disk's folder: NAME.po/...
  const out = disk ? dir : target;
  const rows = text
    .split('\n')
    .filter(Boolean)
    .map((l) => JSON.parse(l))
    .filter((r) => !r.totals)
    .map((r) => ({
      ...r,
      output: r.output && r.output.startsWith(out + '/') ? r.output.slice(out.length + 1) : r.output,
      // Messages that name an input name it from the folder the run is in.
      message: r.message.split(dir + '/').join(''),
    }));
  return { rows, out, target };
}

async function openPage() {
  const page = await browser.newPage();
  const requests = [];
  page.on('request', (r) => requests.push({ url: r.url(), ready: false }));
  await page.goto(URL_BASE, { waitUntil: 'load' });
  await page.waitForSelector('body[data-ready="1"]');
  requests.forEach((r) => (r.ready = true));
  const dir = fs.mkdtempSync(path.join(scratch, 'downloads-'));
  const cdp = await browser.target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: dir, eventsEnabled: true });
  return { page, requests, cdp, dir };
}

// Drops the files on the page as one drop, and waits for the listing.
async function dropFiles(page, files) {
  const before = await page.evaluate(() => {
    // Every status the page shows while it works.
    window.seenStatus = [];
    new MutationObserver(() => window.seenStatus.push(document.getElementById('status-text').textContent)).observe(
      document.getElementById('status-text'),
      { childList: true, characterData: true, subtree: true },
    );
    return Number(document.body.dataset.converted || 0);
  });
  // Each with its file's date, as a browser gives a dropped file.
  const payload = files.map((f) => ({
    name: f.name,
    data: fs.readFileSync(f.file).toString('base64'),
    modified: fs.statSync(f.file).mtimeMs,
  }));
  await page.evaluate((list) => {
    const dt = new DataTransfer();
    for (const f of list) {
      const bin = atob(f.data);
      const bytes = new Uint8Array(bin.length);
      for (let k = 0; k < bin.length; k++) bytes[k] = bin.charCodeAt(k);
      dt.items.add(new File([bytes], f.name, { lastModified: f.modified }));
    }
    document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true }));
  }, payload);
  await page.waitForFunction((n) => Number(document.body.dataset.converted || 0) > n, { timeout: 60000 }, before);
}

async function listed(page, rows = '#rows tr') {
  return page.$$eval(rows, (trs) =>
    trs.map((tr) => {
      const c = [...tr.cells].map((td) => td.textContent);
      return { input: c[0], kind: c[1], converter: c[2], output: c[3], result: c[4] };
    }),
  );
}

// A row as the page lists it: what the report leaves empty shown as "-".
const asListed = (r) => ({
  input: r.input,
  kind: r.kind ?? '-',
  converter: r.converter ?? '-',
  output: r.output ?? '-',
  result: r.status + (r.message ? ': ' + r.message : ''),
});

// Clicks a button and returns the bytes of the download it starts.
async function download(ctx, click) {
  const done = new Promise((resolve, reject) => {
    const on = (e) => {
      if (e.state === 'completed') {
        ctx.cdp.off('Browser.downloadProgress', on);
        resolve(fs.readFileSync(path.join(ctx.dir, e.guid)));
      } else if (e.state === 'canceled') reject(new Error('download canceled'));
    };
    ctx.cdp.on('Browser.downloadProgress', on);
  });
  // The browser lets a tab download again only once it has seen the click
  // after the last download: a moment between them.
  await new Promise((r) => setTimeout(r, 150));
  await click();
  return done;
}

async function downloadRow(ctx, index) {
  return download(ctx, () => ctx.page.click(`#rows tr:nth-child(${index + 1}) button.download`));
}

// The page against the native run: the same rows, and every output and the
// zip of them all byte for byte the native files.
async function checkAgainstNative(ctx, files, options = []) {
  const want = native(files, options);
  const rows = await listed(ctx.page);
  assert.deepEqual(rows, want.rows.map(asListed));
  const converted = want.rows.filter((r) => r.status === 'converted');
  for (const [k, r] of want.rows.entries()) {
    if (r.status !== 'converted') continue;
    const got = await downloadRow(ctx, k);
    assert.ok(got.equals(fs.readFileSync(path.join(want.out, r.output))), `${r.output} differs from the native output`);
  }
  if (converted.length) {
    const zip = fflate.unzipSync(await download(ctx, () => ctx.page.click('#zip')));
    assert.deepEqual(Object.keys(zip).sort(), converted.map((r) => r.output).sort());
    for (const r of converted)
      assert.ok(Buffer.from(zip[r.output]).equals(fs.readFileSync(path.join(want.out, r.output))), r.output);
  }
  return want;
}

// The new disk the page offers against `kelvaro convert -o NAME --volume
// VOLUME` of the same inputs: the same rows, and the image byte for byte.
// A new volume is dated when it is made, to the minute: a run that crosses
// a minute is made again.
async function checkDisk(ctx, files, disk, drop) {
  for (let tries = 3; ; tries--) {
    const minute = Math.floor(Date.now() / 60000);
    await drop();
    const want = native(files, [], disk);
    if (Math.floor(Date.now() / 60000) !== minute && tries > 1) continue;
    assert.equal(await ctx.page.$eval('#disk', (e) => e.hidden), false, 'the page offers a disk');
    assert.equal(await ctx.page.$eval('#disk-name', (e) => e.textContent), disk.name);
    assert.deepEqual(await listed(ctx.page, '#disk-rows tr'), want.rows.map(asListed));
    const got = await download(ctx, () => ctx.page.click('#disk-download'));
    assert.ok(got.equals(fs.readFileSync(want.target)), `${disk.name} differs from the native image`);
    return want;
  }
}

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
      await ctx.page.click('#show-skipped');
      const base = (await listed(ctx.page)).findIndex((r) => r.converter === 'baseout');
      if (base >= 0) await ctx.page.click(`#rows tr:nth-child(${base + 1}) button.preview`);
      await ctx.page.evaluate(() => window.scrollTo(0, 0));
      await ctx.page.screenshot({ path: path.join(ARTIFACTS, 'page.png'), fullPage: true });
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
    assert.equal(await ctx.page.$eval('#disk', (e) => e.hidden), true);
    await ctx.page.close();
  }
});

test('a damaged image shows the message kelvaro convert gives', async () => {
  // A disk of the size of a 140K one whose volume directory is gone.
  const file = path.join(scratch, 'damaged.po');
  const disk = Buffer.alloc(143360);
  disk.write('not a volume', 1024);
  fs.writeFileSync(file, disk);
  // An archive cut short after its master header.
  const cut = path.join(scratch, 'cut.shk');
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
  const textRow = want.rows.findIndex((r) => r.converter === 'textout' && r.status === 'converted');
  const sheetRow = want.rows.findIndex((r) => r.converter === 'sheetout' && r.status === 'converted');
  assert.ok(textRow >= 0 && sheetRow >= 0, JSON.stringify(rows));
  await ctx.page.click(`#rows tr:nth-child(${textRow + 1}) button.preview`);
  const shown = await ctx.page.$eval('#preview-body pre', (p) => p.textContent);
  const native_text = fs.readFileSync(path.join(want.out, want.rows[textRow].output), 'latin1').replace(/\r\n/g, '\n');
  assert.equal(shown, native_text);
  await ctx.page.click(`#rows tr:nth-child(${sheetRow + 1}) button.preview`);
  const labels = await ctx.page.$$eval('#preview-body td.label', (tds) => tds.map((td) => td.textContent));
  // What Gnumeric reads in the native worksheet, where it is installed.
  let oracle = null;
  try {
    const csv = path.join(scratch, 'sheet.csv');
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
  const file = path.join(scratch, 'escape.txt');
  fs.writeFileSync(file, 'Dear Sir,\r\n');
  const ctx = await openPage();
  await dropFiles(ctx.page, [{ name: '../escape.txt', file }]);
  const rows = await listed(ctx.page);
  assert.deepEqual(rows.map((r) => [r.input, r.output, r.result]), [['escape.txt', 'ESCAPE#040000', 'converted']]);
  // Nor does it climb out onto the disk, named KELVARO when no folder was dropped.
  const onDisk = await listed(ctx.page, '#disk-rows tr');
  assert.deepEqual(onDisk.map((r) => [r.input, r.output]), [['escape.txt', 'KELVARO.po/ESCAPE#040000']]);
  await ctx.page.close();
});

test('a picked folder keeps its tree, as kelvaro convert gives it', async () => {
  const top = path.join(scratch, 'letters');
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
  assert.deepEqual(await listed(ctx.page), want.rows.map(asListed));
  const zip = fflate.unzipSync(await download(ctx, () => ctx.page.click('#zip')));
  for (const r of want.rows)
    assert.ok(Buffer.from(zip[r.output]).equals(fs.readFileSync(path.join(want.out, r.output))), r.output);
  await ctx.page.close();
});
