// What the page's browser tests share: the browser, the native run over
// the same inputs, the page opened, files dropped on it, its rows read and
// its downloads caught.
'use strict';

const { before, after } = require('node:test');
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

// The browser and a scratch folder for the tests of one file.
function setup() {
  before(launch);
  after(async () => {
    if (browser) await browser.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  });
}

async function launch() {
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
}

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
    text = execFileSync(KELVARO, ['convert', '--json', '-j', '1', '-o', target, ...onto, ...options, '--', ...names.sort()], {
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
  return dropMany(page, [files]);
}

// Drops each list of files as a drop of its own, one straight after the
// other, and waits until the page has listed them all. A file is a native
// one ({ name, file }) or made in the page ({ name, text, times }: the text
// that many times).
async function dropMany(page, drops) {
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
  const payload = drops.map((files) =>
    files.map((f) =>
      f.file
        ? { name: f.name, data: fs.readFileSync(f.file).toString('base64'), modified: fs.statSync(f.file).mtimeMs }
        : f,
    ),
  );
  await page.evaluate((lists) => {
    for (const list of lists) {
      const dt = new DataTransfer();
      for (const f of list) {
        if (f.text !== undefined) {
          dt.items.add(new File([f.text.repeat(f.times || 1)], f.name));
          continue;
        }
        const bin = atob(f.data);
        const bytes = new Uint8Array(bin.length);
        for (let k = 0; k < bin.length; k++) bytes[k] = bin.charCodeAt(k);
        dt.items.add(new File([bytes], f.name, { lastModified: f.modified }));
      }
      document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true }));
    }
  }, payload);
  await page.waitForFunction((n) => Number(document.body.dataset.converted || 0) >= n, { timeout: 120000 }, before + drops.length);
}

// The latest drop's part of the page, and its rows.
const LATEST = '#batches .batch:first-child';
const ROWS = `${LATEST} tbody.rows tr, ${LATEST} tbody.skipped-rows tr`;
const DISK_ROWS = `${LATEST} .disk-rows tr`;

// The rows as the page lists them, with the report's values each keeps.
async function listed(page, rows = ROWS) {
  return page.$$eval(rows, (trs) =>
    trs.map((tr) => {
      const d = tr.dataset;
      const nul = (v) => (v === '' ? '-' : v);
      return {
        input: d.input,
        kind: nul(d.kind),
        converter: nul(d.converter),
        output: nul(d.output),
        result: d.status + (d.message ? ': ' + d.message : ''),
      };
    }),
  );
}

// The native rows in the page's order: converted files first, then those
// kept in part (a failure whose output is there), then failures, then
// what was skipped.
function pageOrder(want) {
  const rank = (r) =>
    r.status === 'converted' ? 0 : r.status === 'failed' && r.output && fs.existsSync(path.join(want.out, r.output)) ? 1 : r.status === 'failed' ? 2 : 3;
  return want.rows.map((r, k) => [r, k]).sort((a, b) => rank(a[0]) - rank(b[0]) || a[1] - b[1]).map((p) => p[0]);
}

// A row as the page lists it: what the report leaves empty shown as "-".
const asListed = (r) => ({
  input: r.input,
  kind: r.kind ?? '-',
  converter: r.converter ?? '-',
  output: r.output ?? '-',
  result: r.status + (r.message ? ': ' + r.message : ''),
});

// Clicks a button and returns the bytes of the download it starts, with
// the name the page gave it as `name`.
async function download(ctx, click) {
  let name = null;
  const done = new Promise((resolve, reject) => {
    const begin = (e) => {
      name = e.suggestedFilename;
    };
    const on = (e) => {
      if (e.state === 'completed') {
        ctx.cdp.off('Browser.downloadProgress', on);
        ctx.cdp.off('Browser.downloadWillBegin', begin);
        const bytes = fs.readFileSync(path.join(ctx.dir, e.guid));
        bytes.name = name;
        resolve(bytes);
      } else if (e.state === 'canceled') reject(new Error('download canceled'));
    };
    ctx.cdp.on('Browser.downloadWillBegin', begin);
    ctx.cdp.on('Browser.downloadProgress', on);
  });
  // The browser lets a tab download again only once it has seen the click
  // after the last download: a moment between them.
  await new Promise((r) => setTimeout(r, 150));
  await click();
  return done;
}

// The download of the latest drop's row of `input`.
async function downloadRow(ctx, input) {
  const rows = await ctx.page.$$(ROWS);
  for (const tr of rows) {
    if ((await tr.evaluate((e) => e.dataset.input)) !== input) continue;
    const b = await tr.$('button.download');
    return download(ctx, () => b.click());
  }
  throw new Error(`no row of ${input}`);
}

// Clicks the button `sel` of the latest drop's row of `input`.
async function clickIn(page, input, sel) {
  const rows = await page.$$(ROWS);
  for (const tr of rows) if ((await tr.evaluate((e) => e.dataset.input)) === input) return (await tr.$(sel)).click();
  throw new Error(`no row of ${input}`);
}

// The outputs the native run put in place: converted files, and the part
// of a file kept when its input was cut short.
const placed = (want) =>
  want.rows.filter((r) => r.output && r.status !== 'skipped' && fs.existsSync(path.join(want.out, r.output)));

// The page against the native run: the same rows, and every output and the
// zip of them all byte for byte the native files.
async function checkAgainstNative(ctx, files, options = []) {
  const want = native(files, options);
  const rows = await listed(ctx.page);
  assert.deepEqual(rows, pageOrder(want).map(asListed));
  const kept = placed(want);
  for (const r of kept) {
    const got = await downloadRow(ctx, r.input);
    assert.ok(got.equals(fs.readFileSync(path.join(want.out, r.output))), `${r.output} differs from the native output`);
  }
  if (kept.length) {
    const zip = fflate.unzipSync(await download(ctx, () => ctx.page.click(`${LATEST} .zip`)));
    assert.deepEqual(Object.keys(zip).sort(), kept.map((r) => r.output).sort());
    for (const r of kept)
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
    assert.equal(await ctx.page.$eval(`${LATEST} .disk`, (e) => e.hidden), false, 'the page offers a disk');
    assert.equal(await ctx.page.$eval(`${LATEST} .disk-name`, (e) => e.textContent), disk.name);
    assert.deepEqual(await listed(ctx.page, DISK_ROWS), want.rows.map(asListed));
    const got = await download(ctx, () => ctx.page.$eval(`${LATEST} .disk-download`, (b) => b.click()));
    assert.ok(got.equals(fs.readFileSync(want.target)), `${disk.name} differs from the native image`);
    return want;
  }
}


module.exports = {
  setup,
  browser: () => browser,
  scratch: () => scratch,
  puppeteer,
  fflate,
  URL_BASE,
  KELVARO,
  ARTIFACTS,
  samples,
  images,
  native,
  openPage,
  dropFiles,
  dropMany,
  LATEST,
  ROWS,
  DISK_ROWS,
  listed,
  pageOrder,
  asListed,
  download,
  downloadRow,
  clickIn,
  placed,
  checkAgainstNative,
  checkDisk,
};
