// Drops one image on the page five times and prints the median time of the
// conversion the page reports (from the drop to the listing).
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require(path.join(process.env.KELVARO_NODE_MODULES, 'puppeteer-core'));

(async () => {
  const image = process.argv[2];
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvaro-bench-'));
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: process.env.KELVARO_CHROMIUM || '/usr/bin/chromium', args });
  const page = await browser.newPage();
  await page.goto(process.env.KELVARO_WEB_URL, { waitUntil: 'load' });
  await page.waitForSelector('body[data-ready="1"]');
  const data = fs.readFileSync(image).toString('base64');
  const times = [];
  for (let k = 1; k <= 5; k++) {
    const ms = await page.evaluate(async (d, name, n) => {
      const bin = atob(d);
      const bytes = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
      const dt = new DataTransfer();
      dt.items.add(new File([bytes], name));
      const t0 = performance.now();
      document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true }));
      while (Number(document.body.dataset.converted || 0) < n) await new Promise((r) => setTimeout(r, 5));
      return performance.now() - t0;
    }, data, path.basename(image), k);
    times.push(ms);
  }
  times.sort((a, b) => a - b);
  const rows = await page.$$eval('#batches .batch:first-child tbody tr', (t) => t.length);
  console.log(`${path.basename(image)} (${fs.statSync(image).size} bytes, ${rows} files listed): ` +
    `median ${(times[2] / 1000).toFixed(3)} s from drop to listing in the page`);
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
})();
