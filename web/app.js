// The page: takes what is dropped or picked, hands it to the worker, lists
// what `kelvaro convert` reports and offers the outputs. Each drop is a
// batch of its own, kept on the page until the person clears them; a drop
// made while one converts waits its turn.
/* global Preview */
'use strict';

const $ = (id) => document.getElementById(id);
const show = (el, on) => {
  el.hidden = !on;
};
const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

// ---- The worker, and the answers it owes ----
let worker = null;
// A page opened from a folder may not start a worker: it says how to serve it.
function cannotStart() {
  worker = null;
  show($('served'), true);
  $('drop').setAttribute('aria-disabled', 'true');
  for (const id of ['pick-files', 'pick-folder']) $(id).disabled = true;
  setStatus('');
}
const waiting = new Map(); // request id -> { resolve, reject }
let lastId = 0;
function ask(msg, transfer = []) {
  const id = ++lastId;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    worker.postMessage({ ...msg, id }, transfer);
  });
}
function answered(msg) {
  const w = waiting.get(msg.id);
  if (!w) return;
  waiting.delete(msg.id);
  if (msg.type === 'error') w.reject(new Error(msg.message));
  else w.resolve(msg);
}

// Opened as a file, the page may fetch nothing of its folder: it starts
// its worker from the one-piece copy offline.js holds, when it is there.
function offlineWorker() {
  return new Promise((resolve) => {
    const s = document.createElement('script');
    s.src = 'offline.js';
    s.onload = () => resolve(URL.createObjectURL(new Blob([self.KELVARO_OFFLINE], { type: 'text/javascript' })));
    s.onerror = () => resolve(null);
    document.head.appendChild(s);
  });
}

async function startWorker() {
  const url = location.protocol === 'file:' ? await offlineWorker() : 'worker.js';
  if (!url) return cannotStart();
  try {
    worker = new Worker(url);
  } catch {
    return cannotStart();
  }
  worker.onerror = () => {
    if (!document.body.dataset.ready) cannotStart();
  };
  worker.onmessage = (e) => {
    const msg = e.data;
    if (msg.type === 'ready') document.body.dataset.ready = '1';
    else if (msg.type === 'progress') progress(msg);
    else if (msg.type === 'error' && !msg.id) setStatus('cannot start the converters: ' + msg.message);
    else answered(msg);
  };
}

// ---- Status ----
function setStatus(text, done, total) {
  $('status-text').textContent = text;
  const bar = $('progress');
  show(bar, done !== undefined);
  if (total) {
    bar.max = total;
    bar.value = done;
  } else {
    bar.removeAttribute('value');
  }
}
const queue = []; // what waits its turn
let running = false;
let current = null; // what converts now
const waitNote = () => (queue.length ? ` (${plural(queue.length, 'more drop')} waiting)` : '');
function progress(msg) {
  setStatus(`${msg.disk ? 'onto the disk, ' : ''}${msg.done} of ${msg.total}: ${msg.name}${waitNote()}`, msg.done, msg.total);
}

// ---- How a person reads the report ----
const KINDS = {
  'appleworks-wp': 'AppleWorks word processor',
  'appleworks-db': 'AppleWorks data base',
  'appleworks-ss': 'AppleWorks spreadsheet',
  'apple-text': 'Apple II text',
  wordperfect: 'WordPerfect',
  dbase: 'dBase III',
  lotus: 'Lotus 1-2-3',
  csv: 'comma-separated text',
  'dos-text': 'DOS text',
  'wordperfect-5': 'WordPerfect 5 or later',
  works: 'Works or Word for DOS',
  'mac-wp': 'Macintosh word processor',
  docx: 'Word document',
  odt: 'LibreOffice document',
  xlsx: 'Excel workbook',
  ods: 'LibreOffice spreadsheet',
  'lotus-3': 'Lotus 1-2-3 release 3 or later',
};
const APPLE_TYPES = { '04': 'Apple II text', 19: 'AppleWorks data base', '1a': 'AppleWorks document', '1b': 'AppleWorks spreadsheet' };

// A name the host spells with its ProDOS type and aux type (NAME#1A0000,
// a fork as ...r, a disk inside an archive as ...i) and folders ending in
// "/", as a person writes it.
function spelled(path) {
  return path
    .replace(/\/+$/, '')
    .split('/')
    .map((part) => {
      const m = /^(.+)#[0-9a-f]{6}([a-z]?)$/i.exec(part);
      if (!m) return part;
      return m[1] + (m[2].toLowerCase() === 'r' ? ' (resource fork)' : '');
    })
    .join('/');
}
function spelledOutput(path) {
  const m = /#([0-9a-f]{2})[0-9a-f]{4}$/i.exec(path);
  const type = m && APPLE_TYPES[m[1].toLowerCase()];
  return spelled(path) + (type ? ` (${type})` : '');
}

// Text broken, when it must be, only after "/" and ".".
function breakable(el, text) {
  const parts = text.split(/(?<=[/.])/);
  parts.forEach((p, k) => {
    if (k) el.appendChild(document.createElement('wbr'));
    el.appendChild(document.createTextNode(p));
  });
}

function cell(tr, label, cls) {
  const td = document.createElement('td');
  if (label) td.dataset.label = label;
  if (cls) td.className = cls;
  tr.appendChild(td);
  return td;
}

function button(td, label, name, onClick, cls) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = label;
  b.setAttribute('aria-label', `${label} ${name}`);
  b.className = cls;
  b.addEventListener('click', onClick);
  td.appendChild(b);
}

// One row of a report; the report's own values stay on it as data.
function rowOf(r, actions) {
  const tr = document.createElement('tr');
  for (const k of ['input', 'kind', 'converter', 'output', 'status', 'message']) tr.dataset[k] = r[k] ?? '';
  if (r.partial) tr.dataset.partial = '1';
  breakable(cell(tr, 'file', 'name'), spelled(r.input));
  cell(tr, 'kind', 'kind').textContent = r.kind ? KINDS[r.kind] || r.kind : '—';
  breakable(cell(tr, 'becomes', 'name output'), r.output ? spelledOutput(r.output) : '—');
  const result = cell(tr, 'result', r.partial ? 'partial' : r.status);
  result.textContent = r.partial ? `${r.message}; the part before it is kept` : r.status + (r.message ? ': ' + r.message : '');
  const td = cell(tr, '', 'actions');
  if (actions) actions(r, td);
  return tr;
}

// Converted files first, then what was kept in part, then failures.
const RANK = (r) => (r.status === 'converted' ? 0 : r.partial ? 1 : r.status === 'failed' ? 2 : 3);
const ordered = (rows) => rows.map((r, k) => [r, k]).sort((a, b) => RANK(a[0]) - RANK(b[0]) || a[1] - b[1]).map((p) => p[0]);

function totalsText(t) {
  return `${plural(t.files, 'file')}: ${t.converted} converted, ${t.failed} failed, ${t.skipped} skipped`;
}
function totalsOf(rows) {
  const t = { files: rows.length, converted: 0, failed: 0, skipped: 0 };
  for (const r of rows) t[r.status] += 1;
  return t;
}

// Download names: the file's own, or its path where two share a name.
function downloadNames(paths) {
  const count = new Map();
  const base = (p) => p.split('/').pop();
  for (const p of paths) count.set(base(p), (count.get(base(p)) || 0) + 1);
  return new Map(paths.map((p) => [p, count.get(base(p)) > 1 ? p.split('/').join('-') : base(p)]));
}

function save(name, bytes) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// ---- Batches ----
const batches = []; // newest first

// The title of a drop: its one top name, or the first and how many more.
const topsOf = (paths) =>
  [...new Set(paths.map((p) => p.split('/').filter((x) => x && x !== '.' && x !== '..')[0]).filter(Boolean))].sort().map(spelled);
function titleOf(tops) {
  if (tops.length <= 1) return tops[0] || 'nothing';
  return `${tops[0]} and ${tops.length - 1} more`;
}
// The zip's name: the drop's one top name without its extension, or the
// first and how many more.
function zipName(tops) {
  const stem = (tops[0] || 'kelvaro').replace(/(.)\.[^.]*$/, '$1').replace(/[\\/:*?"<>|\x00-\x1f]/g, '-').trim();
  return (tops.length > 1 ? `${stem} and ${tops.length - 1} more` : stem || 'kelvaro') + '.zip';
}

function render(batch) {
  const el = batch.el || document.importNode($('batch').content, true).firstElementChild;
  batch.el = el;
  const q = (sel) => el.querySelector(sel);
  const id = `batch-${batch.n}`;
  q('.title').id = id;
  el.setAttribute('aria-labelledby', id);
  q('.title').textContent = '';
  breakable(q('.title'), batch.title);
  const rows = batch.unread.concat(batch.rows);
  q('.totals').textContent = totalsText(batch.unread.length ? totalsOf(rows) : batch.totals || totalsOf(rows));
  const names = downloadNames(Object.keys(batch.outputs));
  const actions = (r, td) => {
    if (!(r.output in batch.outputs)) return;
    const name = names.get(r.output);
    button(td, r.partial ? 'Download the part' : 'Download', spelled(r.input), () => save(name, batch.outputs[r.output]), 'download');
    if (Preview.can(r.output)) button(td, 'Preview', spelled(r.input), () => preview(batch, r), 'preview');
  };
  const main = q('.rows');
  const skipped = q('.skipped-rows');
  main.textContent = '';
  skipped.textContent = '';
  for (const r of ordered(rows)) (r.status === 'skipped' ? skipped : main).appendChild(rowOf(r, actions));
  q('details.skipped summary').textContent = `${plural(skipped.rows.length, 'skipped file')}: not a kind kelvaro converts, or left as it was`;
  show(q('details.skipped'), skipped.rows.length > 0);
  show(q('table.results'), main.rows.length > 0);
  const zip = q('.zip');
  zip.textContent = `Download all as ${zipName(batch.tops)}`;
  zip.disabled = Object.keys(batch.outputs).length === 0;
  zip.onclick = () => zipAll(batch);
  const onlyFailed = q('.only-failed');
  onlyFailed.checked = false;
  el.classList.remove('only-failed');
  onlyFailed.onchange = () => el.classList.toggle('only-failed', onlyFailed.checked);
  const messages = q('.messages');
  messages.textContent = '';
  for (const m of batch.messages) messages.appendChild(document.createElement('li')).textContent = m;
  show(messages, batch.messages.length > 0);
  renderDisk(batch);
  return el;
}

// What went towards the Apple, also as one new disk; what did not go onto
// it, one line for each reason.
function renderDisk(batch) {
  const q = (sel) => batch.el.querySelector(sel);
  const disk = batch.disk;
  show(q('.disk'), Boolean(disk));
  if (!disk) return;
  q('.disk-name').textContent = disk.name;
  q('.disk-totals').textContent = totalsText(disk.totals || totalsOf(disk.rows)) + (disk.folder ? `, in the folder ${disk.folder}` : '');
  const get = q('.disk-download');
  get.disabled = !disk.image;
  get.onclick = () => disk.image && save(disk.name, disk.image);
  const body = q('.disk-rows');
  body.textContent = '';
  for (const r of disk.rows) body.appendChild(rowOf(r));
  const why = new Map();
  for (const r of disk.rows) if (r.status !== 'converted') why.set(r.message, (why.get(r.message) || []).concat(spelled(r.input)));
  for (const m of disk.messages) why.set(m, []);
  const left = q('.disk-left');
  left.textContent = '';
  for (const [message, inputs] of why) {
    const li = left.appendChild(document.createElement('li'));
    // The first few names; the full list is in the fold below.
    const named = inputs.length > 5 ? `${inputs.slice(0, 5).join(', ')} and ${inputs.length - 5} more` : inputs.join(', ');
    li.textContent = inputs.length ? `${plural(inputs.length, 'file')} not on the disk: ${message} (${named})` : message;
  }
  show(left, why.size > 0);
}

async function zipAll(batch) {
  const b = batch.el.querySelector('.zip');
  b.disabled = true;
  setStatus('making the zip');
  try {
    const files = {};
    for (const [path, bytes] of Object.entries(batch.outputs)) files[path] = bytes;
    const { zip } = await ask({ type: 'zip', files });
    setStatus(`the zip is made: ${zipName(batch.tops)}`);
    save(zipName(batch.tops), zip);
  } catch (err) {
    setStatus('cannot make the zip: ' + err.message);
  } finally {
    b.disabled = false;
  }
}

// ---- The preview, over the list ----
async function preview(batch, r) {
  const dialog = $('preview');
  $('preview-name').textContent = spelledOutput(r.output);
  const body = $('preview-body');
  body.textContent = '';
  let name = r.output;
  let bytes = batch.outputs[r.output];
  const notes = [];
  if (r.partial) notes.push('This is the part of the file kelvaro kept: the input is damaged or cut short after it.');
  const to = Preview.lookTo(name);
  if (!dialog.open) dialog.showModal();
  if (to !== null) {
    notes.push('As it would look on the Apple, through its conversion back to ' + (to === 'txt' ? 'plain text' : to === 'csv' ? 'comma-separated text' : 'a Lotus worksheet') + '.');
    try {
      const looked = await ask({ type: 'look', name: name.split('/').pop(), bytes, to });
      if (looked.error) throw new Error(looked.error);
      name = looked.output;
      bytes = looked.bytes;
    } catch (err) {
      notes.push('No preview: ' + err.message);
      bytes = null;
    }
  }
  let shown = null;
  if (bytes && Preview.packed(name)) {
    try {
      shown = Preview.renderXml(name, (await ask({ type: 'unpack', bytes })).xml);
    } catch (err) {
      notes.push('No preview: ' + err.message);
    }
  } else if (bytes) {
    shown = Preview.render(name, bytes);
  }
  if (shown) {
    body.appendChild(shown.node);
    if (shown.total > shown.shown) notes.push(`Shows the first ${shown.shown.toLocaleString('en')} of ${shown.total.toLocaleString('en')} ${shown.unit}s.`);
  }
  $('preview-note').textContent = notes.join(' ');
  show($('preview-note'), notes.length > 0);
}
$('preview-close').addEventListener('click', () => $('preview').close());

// ---- Converting ----
function optionsNow() {
  return { to: $('to').value, as: $('as').value, volume: $('volume').value.trim() };
}

// The largest file the page takes: the module holds every input and output
// of a drop in its memory, which is at most 2 GB. (The largest ProDOS disk
// is 32 MB.)
const MAX_FILE = 512 * 1024 * 1024;

// Reads the dropped files; those the browser cannot read, or the page
// cannot hold, become rows.
async function read(found) {
  const files = [];
  const unread = [];
  const refuse = (path, why) =>
    unread.push({ input: path, kind: null, converter: null, output: null, status: 'failed', message: `${why}; the other files are converted` });
  for (const { path, file } of found) {
    if (file.size > MAX_FILE) {
      refuse(path, `too large for the page (${(file.size / 2 ** 20).toFixed(0)} MB; it takes files up to ${MAX_FILE / 2 ** 20} MB): not read`);
      continue;
    }
    try {
      files.push({ path, data: await file.arrayBuffer(), modified: file.lastModified });
    } catch (err) {
      refuse(path, `the browser could not read it (${err && err.name ? err.name : err})`);
    }
  }
  return { files, unread };
}

async function runOne(job) {
  const started = job.started;
  let batch = job.batch;
  if (!batch) {
    setStatus(`reading ${plural(job.found.length, 'file')}${waitNote()}`);
    const { files, unread } = await read(job.found);
    const tops = topsOf(job.found.map((f) => f.path));
    batch = { n: ++lastId, tops, title: titleOf(tops), files, unread };
    job.batch = batch;
  }
  batch.options = optionsNow();
  setStatus(`converting${waitNote()}`, 0, 0);
  // The files are copied to the worker, so that a change of option can
  // convert them again.
  const msg = batch.files.length
    ? await ask({ type: 'convert', files: batch.files, options: batch.options })
    : { rows: [], totals: null, messages: [], outputs: {}, disk: null, code: 0 };
  Object.assign(batch, { rows: msg.rows, totals: msg.totals, messages: msg.messages, outputs: msg.outputs, disk: msg.disk });
  const fresh = !batch.el;
  render(batch);
  if (fresh) {
    batches.unshift(batch);
    $('batches').prepend(batch.el);
  }
  show($('clear-bar'), true);
  const rows = batch.unread.concat(batch.rows);
  const failed = rows.filter((r) => r.status === 'failed').length;
  const secs = ((performance.now() - started) / 1000).toFixed(2);
  if (msg.code === 2 && !batch.rows.length) setStatus(`kelvaro did not run: ${batch.messages.join(' ') || 'the command was refused'}`);
  else setStatus(`${failed ? `done, ${failed} failed,` : 'done'} in ${secs} s: ${batch.title}, ${totalsText(totalsOf(rows))}`);
  document.body.dataset.ms = String(performance.now() - started);
}

async function pump() {
  if (running || !worker) return;
  running = true;
  while (queue.length) {
    const job = queue.shift();
    current = job;
    try {
      await runOne(job);
    } catch (err) {
      setStatus('error: ' + (err && err.message ? err.message : err));
    }
    current = null;
    // An option changed while it converted: once more, with it.
    if (job.again && job.batch && job.batch.el) queue.unshift({ batch: job.batch, started: performance.now() });
    document.body.dataset.converted = String(Number(document.body.dataset.converted || 0) + 1);
  }
  running = false;
}

function start(found) {
  if (!worker || found.length === 0) return;
  queue.push({ found, started: performance.now() });
  if (running) setStatus(`${$('status-text').textContent.replace(/ \(\d+ more drops? waiting\)$/, '')}${waitNote()}`);
  pump();
}

// A change of option converts the latest drop again, in place: the one
// converting now once it is done, or the last one listed. A drop still
// waiting takes the option when its turn comes.
function again() {
  if (queue.some((j) => !j.batch)) return;
  if (current) {
    current.again = true;
    return;
  }
  const batch = batches[0];
  if (!batch || queue.some((j) => j.batch === batch)) return;
  queue.push({ batch, started: performance.now() });
  pump();
}
for (const id of ['to', 'as', 'volume']) $(id).addEventListener('change', again);

$('clear').addEventListener('click', () => {
  for (const b of batches) b.el.remove();
  batches.length = 0;
  show($('clear-bar'), false);
  setStatus('');
  $('drop').focus();
});

// ---- Drops and picks ----
// Everything under a dropped folder, with its path.
async function entries(entry, prefix, out) {
  if (entry.isFile) {
    const file = await new Promise((res, rej) => entry.file(res, rej));
    out.push({ path: prefix + entry.name, file });
  } else if (entry.isDirectory) {
    const reader = entry.createReader();
    for (;;) {
      const batch = await new Promise((res, rej) => reader.readEntries(res, rej));
      if (batch.length === 0) break;
      for (const child of batch) await entries(child, prefix + entry.name + '/', out);
    }
  }
}

const drop = $('drop');
drop.addEventListener('dragover', (e) => {
  e.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', async (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  const items = [...(e.dataTransfer.items || [])];
  const roots = items.map((i) => (i.webkitGetAsEntry ? i.webkitGetAsEntry() : null));
  const files = [...e.dataTransfer.files];
  const found = [];
  if (roots.length && roots.every(Boolean)) {
    for (const [k, root] of roots.entries()) {
      try {
        await entries(root, '', found);
      } catch {
        // A file the browser will not hand over is reported when it is read.
        if (files[k]) found.push({ path: files[k].name, file: files[k] });
      }
    }
  } else {
    for (const file of files) found.push({ path: file.name, file });
  }
  start(found);
});
// Enter or Space on the drop zone picks files, as its buttons do.
drop.addEventListener('keydown', (e) => {
  if (e.target !== drop || (e.key !== 'Enter' && e.key !== ' ')) return;
  e.preventDefault();
  $('pick-files').click();
});

function picked(input) {
  const files = [...input.files].map((file) => ({ path: file.webkitRelativePath || file.name, file }));
  input.value = '';
  start(files);
}
$('pick-files').addEventListener('change', (e) => picked(e.target));
$('pick-folder').addEventListener('change', (e) => picked(e.target));

startWorker();
