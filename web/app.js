// The page: takes what is dropped or picked, hands it to the worker, lists
// what `kelvaro convert` reports and offers the outputs.
/* global Preview */
'use strict';

const worker = new Worker('worker.js');
const $ = (id) => document.getElementById(id);
let busy = false;
let last = { files: {}, zip: null, disk: null }; // the outputs of the last batch

function show(el, on) {
  el.hidden = !on;
}

function setStatus(text, done, total) {
  show($('status'), true);
  $('status-text').textContent = text;
  const bar = $('progress');
  if (total) {
    bar.max = total;
    bar.value = done;
  } else {
    bar.removeAttribute('value');
  }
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

function cell(tr, text, cls) {
  const td = document.createElement('td');
  td.textContent = text;
  if (cls) td.className = cls;
  tr.appendChild(td);
  return td;
}

function button(td, label, onClick, cls) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = label;
  if (cls) b.className = cls;
  b.addEventListener('click', onClick);
  td.appendChild(b);
}

// The rows of a report, as `kelvaro convert` lists them, into `body`.
function fill(body, rows, actions) {
  body.textContent = '';
  for (const r of rows) {
    const tr = document.createElement('tr');
    tr.dataset.status = r.status;
    cell(tr, r.input, 'input');
    // What the report leaves empty shows as in the command's table.
    cell(tr, r.kind ?? '-', 'kind');
    cell(tr, r.converter ?? '-', 'converter');
    cell(tr, r.output ?? '-', 'output');
    cell(tr, r.status + (r.message ? ': ' + r.message : ''), r.status);
    if (actions) actions(r, cell(tr, ''));
    body.appendChild(tr);
  }
}

function totals(msg) {
  const t = msg.totals || { files: msg.rows.length, converted: 0, failed: 0, skipped: 0 };
  return `${t.files} files: ${t.converted} converted, ${t.failed} failed, ${t.skipped} skipped`;
}

function list(msg) {
  fill($('rows'), msg.rows, (r, actions) => {
    if (r.status !== 'converted') return;
    const name = r.output.split('/').pop();
    button(actions, 'Download', () => save(name, last.files[r.output]), 'download');
    if (Preview.can(r)) button(actions, 'Preview', () => preview(r, last.files[r.output]), 'preview');
  });
  $('totals').textContent = totals(msg);
  $('zip').disabled = msg.rows.every((r) => r.status !== 'converted');
  show($('results'), true);
  // What went towards the Apple, also as one new disk.
  const disk = msg.disk;
  show($('disk'), Boolean(disk));
  if (!disk) return;
  $('disk-name').textContent = disk.name;
  $('disk-totals').textContent = totals(disk);
  $('disk-download').disabled = !disk.image;
  fill($('disk-rows'), disk.rows);
}

function preview(row, bytes) {
  $('preview-name').textContent = row.output;
  const body = $('preview-body');
  body.textContent = '';
  body.appendChild(Preview.render(row, bytes));
  show($('preview'), true);
  $('preview').scrollIntoView({ block: 'nearest' });
}

worker.onmessage = (e) => {
  const msg = e.data;
  if (msg.type === 'ready') {
    document.body.dataset.ready = '1';
  } else if (msg.type === 'progress') {
    setStatus(`${msg.disk ? 'onto the disk, ' : ''}${msg.done} of ${msg.total}: ${msg.name}`, msg.done, msg.total);
  } else if (msg.type === 'done') {
    busy = false;
    setStatus(`done in ${(msg.ms / 1000).toFixed(2)} s`, 1, 1);
    last = { files: msg.files, zip: msg.zip, disk: msg.disk };
    list(msg);
    document.body.dataset.converted = String(Number(document.body.dataset.converted || 0) + 1);
    document.body.dataset.ms = String(msg.ms);
  } else if (msg.type === 'error') {
    busy = false;
    setStatus('error: ' + msg.message, 0, 1);
  }
};

async function start(files) {
  if (busy || files.length === 0) return;
  busy = true;
  show($('preview'), false);
  setStatus(`reading ${files.length} file${files.length === 1 ? '' : 's'}`);
  const list = await Promise.all(
    files.map(async ({ path, file }) => ({ path, data: await file.arrayBuffer(), modified: file.lastModified })),
  );
  setStatus('converting');
  worker.postMessage(
    { type: 'convert', files: list, options: { to: $('to').value, as: $('as').value, volume: $('volume').value.trim() } },
    list.map((f) => f.data),
  );
}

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
  const found = [];
  const roots = items.map((i) => (i.webkitGetAsEntry ? i.webkitGetAsEntry() : null));
  if (roots.length && roots.every(Boolean)) {
    for (const root of roots) await entries(root, '', found);
  } else {
    for (const file of e.dataTransfer.files) found.push({ path: file.name, file });
  }
  start(found);
});

function picked(input) {
  const files = [...input.files].map((file) => ({ path: file.webkitRelativePath || file.name, file }));
  input.value = '';
  start(files);
}
$('pick-files').addEventListener('change', (e) => picked(e.target));
$('pick-folder').addEventListener('change', (e) => picked(e.target));
$('zip').addEventListener('click', () => {
  if (last.zip) save('kelvaro.zip', last.zip);
});
$('disk-download').addEventListener('click', () => {
  if (last.disk && last.disk.image) save(last.disk.name, last.disk.image);
});
$('show-skipped').addEventListener('change', (e) => $('results').classList.toggle('hide-skipped', !e.target.checked));
$('preview-close').addEventListener('click', () => show($('preview'), false));
