// The page's worker: runs `kelvaro convert` in the WebAssembly module over
// the files the page hands it, so the page itself never waits.
/* global createKelvaro, fflate */
'use strict';

importScripts('kelvaro.js', 'fflate.js');

const IN = '/w/in';
const OUT = '/w/out';
const DISK = '/w/disk';

// The module is fetched and compiled once, when the page loads; every batch
// gets a fresh instance of it, so nothing of one batch reaches the next.
const compiled = WebAssembly.compileStreaming(fetch('kelvaro.wasm'));

function fresh(onLine, onProgress) {
  return compiled.then((module) =>
    createKelvaro({
      print: onLine,
      printErr: () => {},
      // The host hands its progress over as numbers.
      onProgress,
      instantiateWasm(imports, done) {
        WebAssembly.instantiate(module, imports).then((instance) => done(instance, module));
        return {};
      },
    }),
  );
}

function mkdirs(FS, path) {
  let at = '';
  for (const part of path.split('/').filter(Boolean)) {
    at += '/' + part;
    try {
      FS.mkdir(at);
    } catch (e) {
      if (!FS.analyzePath(at).exists) throw e;
    }
  }
}

function runConvert(M, words) {
  const bytes = new TextEncoder().encode(words.join('\0'));
  const at = M._malloc(bytes.length + 1);
  M.HEAPU8.set(bytes, at);
  try {
    return M._kelvaro_convert(at, bytes.length);
  } finally {
    M._free(at);
  }
}

// Puts the dropped files in the module's file system under IN, each with
// the date it was modified (a disk's dates come from it); the top names.
function load(M, files) {
  const tops = [];
  mkdirs(M.FS, IN);
  for (const f of files) {
    const path = f.path.split('/').filter((p) => p && p !== '.' && p !== '..').join('/');
    if (!path) continue;
    const slash = path.lastIndexOf('/');
    if (slash > 0) mkdirs(M.FS, IN + '/' + path.slice(0, slash));
    M.FS.writeFile(IN + '/' + path, new Uint8Array(f.data));
    if (f.modified) M.FS.utime(IN + '/' + path, f.modified, f.modified);
    const top = path.split('/')[0];
    if (!tops.includes(top)) tops.push(top);
  }
  M.FS.chdir(IN);
  return tops.sort();
}

// The report's lines as rows, outputs named from the output folder and
// messages naming the files as they were dropped.
function rowsOf(lines, out) {
  const rows = [];
  let totals = null;
  for (const line of lines) {
    let r;
    try {
      r = JSON.parse(line);
    } catch {
      continue;
    }
    if (r.totals) {
      totals = r.totals;
      continue;
    }
    if (r.output && r.output.startsWith(out + '/')) r.output = r.output.slice(out.length + 1);
    r.message = r.message.split(IN + '/').join('');
    rows.push(r);
  }
  return { rows, totals };
}

function optionWords(options) {
  const words = [];
  if (options.to) words.push('--to', options.to);
  if (options.as) words.push('--as', options.as);
  return words;
}

// A file name for the disk image of a volume name: in the disk's folder,
// not hidden.
function imageName(volume) {
  const name = volume.replace(/[\x00-\x1f]/g, '').replace(/[/\\]/g, '.').replace(/^[.\s]+/, '').trim();
  return (name || 'KELVARO') + '.po';
}

// The files that went towards the Apple, as one new ProDOS disk: the same
// inputs given to `kelvaro convert -o NAME.po --volume NAME` in a fresh module.
async function makeDisk(files, options, volume) {
  const lines = [];
  const M = await fresh(
    (line) => lines.push(line),
    (done, total, name) => postMessage({ type: 'progress', done, total, name, disk: true }),
  );
  const tops = load(M, files);
  mkdirs(M.FS, DISK);
  const name = imageName(volume);
  const target = DISK + '/' + name;
  const code = runConvert(M, ['--json', '-j', '1', '-o', target, '--volume', volume, ...optionWords(options), ...tops]);
  const { rows, totals } = rowsOf(lines, DISK);
  const image = M.FS.analyzePath(target).exists ? M.FS.readFile(target) : null;
  return { name, volume, code, rows, totals, image };
}

// A row whose output has a ProDOS type went towards the Apple.
const towardsApple = (r) => r.status === 'converted' && /#[0-9a-f]{6}$/i.test(r.output);

async function convert({ files, options }) {
  const lines = [];
  const started = performance.now();
  const M = await fresh(
    (line) => lines.push(line),
    (done, total, name) => postMessage({ type: 'progress', done, total, name }),
  );
  const tops = load(M, files);
  const code = runConvert(M, ['--json', '-j', '1', '-o', OUT, ...optionWords(options), ...tops]);
  const { rows, totals } = rowsOf(lines, OUT);
  const outputs = new Map(); // output path -> bytes
  for (const r of rows) if (r.status === 'converted') outputs.set(r.output, M.FS.readFile(OUT + '/' + r.output));
  // The volume is named as the page asks, or after the first folder dropped.
  const folder = files.map((f) => f.path.split('/').filter((p) => p && p !== '.' && p !== '..')).find((p) => p.length > 1);
  const volume = options.volume || (folder ? folder[0] : 'KELVARO');
  const disk = rows.some(towardsApple) ? await makeDisk(files, options, volume) : null;
  const ms = performance.now() - started;
  // The outputs go to the page at once, with their zip keeping the folders,
  // so that a click saves them straight away.
  const tree = {};
  for (const [path, bytes] of outputs) tree[path] = [bytes, { level: 6 }];
  const zip = outputs.size ? fflate.zipSync(tree) : null;
  const saved = Object.fromEntries(outputs);
  const transfer = [...outputs.values()].map((b) => b.buffer);
  if (zip) transfer.push(zip.buffer);
  if (disk && disk.image) transfer.push(disk.image.buffer);
  postMessage({ type: 'done', code, rows, totals, ms, files: saved, zip, disk }, transfer);
}

onmessage = async (e) => {
  const msg = e.data;
  try {
    if (msg.type === 'convert') {
      await convert(msg);
    }
  } catch (err) {
    postMessage({ type: 'error', message: String(err && err.message ? err.message : err) });
  }
};

compiled.then(
  () => postMessage({ type: 'ready' }),
  (err) => postMessage({ type: 'error', message: 'cannot load the converters: ' + err }),
);
