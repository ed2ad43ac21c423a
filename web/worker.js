// The page's worker: runs `kelvaro convert` in the WebAssembly module over
// the files the page hands it, so the page itself never waits.
/* global createKelvaro, fflate */
'use strict';

// Started from the page's one-piece copy (offline.js), the module and the
// zip library are already here, and the module's bytes with them.
if (typeof createKelvaro === 'undefined') importScripts('kelvaro.js', 'fflate.js');

const IN = '/w/in';
const OUT = '/w/out';
const DISK = '/w/disk';
// The most entries a ProDOS volume directory holds.
const ROOT_ENTRIES = 51;

// The module is fetched and compiled once, when the page loads; every batch
// gets a fresh instance of it, so nothing of one batch reaches the next.
const compiled = self.KELVARO_WASM
  ? WebAssembly.compile(Uint8Array.from(atob(self.KELVARO_WASM), (c) => c.charCodeAt(0)))
  : WebAssembly.compileStreaming(fetch('kelvaro.wasm'));

// A module whose report lines go to `onLine`, its progress (as numbers) to
// `onProgress` and whatever else it says on standard error, line by line, to
// `onMessage`.
function fresh(onLine, onProgress, onMessage) {
  let pending = [];
  const stderr = (byte) => {
    if (byte === 10 || byte === 13) {
      const line = new TextDecoder().decode(new Uint8Array(pending));
      pending = [];
      if (line) onMessage(line);
    } else if (byte !== null) {
      pending.push(byte);
    }
  };
  return compiled.then((module) =>
    createKelvaro({
      print: onLine,
      printErr: onMessage,
      stderr,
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

// A dropped file's path inside the drop: no empty, "." or ".." parts.
const clean = (path) =>
  path
    .split('/')
    .filter((p) => p && p !== '.' && p !== '..')
    .join('/');

// Puts the dropped files in the module's file system under IN, each with
// the date it was modified (a disk's dates come from it), below `folder`
// when given; the top names.
function load(M, files, folder = '') {
  const tops = [];
  mkdirs(M.FS, IN);
  for (const f of files) {
    const inner = clean(f.path);
    if (!inner) continue;
    const path = folder ? folder + '/' + inner : inner;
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
// messages naming the files as they were dropped; lines that are no row
// are what kelvaro said.
function rowsOf(lines, out, messages) {
  const rows = [];
  let totals = null;
  for (const line of lines) {
    let r;
    try {
      r = JSON.parse(line);
    } catch {
      messages.push(line);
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
function baseName(volume) {
  return volume.replace(/[\x00-\x1f]/g, '').replace(/[/\\]/g, '.').replace(/^[.\s]+/, '').trim() || 'KELVARO';
}

// One run of `kelvaro convert` in a fresh module over `files`; the names
// come after "--", so that none is taken for an option. Its progress goes
// to the page unless `disk` is null.
async function run(files, words, out, folder, disk) {
  const lines = [];
  const messages = [];
  const M = await fresh(
    (line) => lines.push(line),
    (done, total, name) => disk !== null && postMessage({ type: 'progress', done, total, name, disk }),
    (line) => messages.push(line),
  );
  const tops = load(M, files, folder);
  mkdirs(M.FS, out);
  const code = runConvert(M, ['--json', '-j', '1', ...words, '--', ...tops]);
  return { M, code, messages, ...rowsOf(lines, out, messages) };
}

// The files that went towards the Apple, as one new ProDOS disk: the same
// inputs given to `kelvaro convert -o NAME.po --volume NAME` in a fresh
// module. More than the volume directory holds go into a folder on it.
async function makeDisk(files, options, volume) {
  // A dropped file lands in the root, and so does what a dropped folder
  // holds.
  const root = new Set(files.map((f) => clean(f.path).split('/').slice(0, 2).join('/')));
  const folder = root.size > ROOT_ENTRIES ? baseName(volume) : '';
  // Inside one folder given as the input, the folder of them all.
  const wrap = folder ? `drop/${folder}` : '';
  const name = baseName(volume) + '.po';
  const target = DISK + '/' + name;
  const words = ['-o', target, '--volume', volume, ...optionWords(options)];
  const { M, code, rows, totals, messages } = await run(files, words, DISK, wrap, true);
  if (wrap)
    for (const r of rows) {
      if (r.input.startsWith(wrap + '/')) r.input = r.input.slice(wrap.length + 1);
      r.message = r.message.split(wrap + '/').join('');
    }
  const image = M.FS.analyzePath(target).exists ? M.FS.readFile(target) : null;
  return { name, volume, folder, code, rows, totals, messages, image };
}

// A row whose output has a ProDOS type went towards the Apple.
const towardsApple = (r) => r.status === 'converted' && /#[0-9a-f]{6}$/i.test(r.output);

async function convert({ id, files, options }) {
  const { M, code, rows, totals, messages } = await run(files, ['-o', OUT, ...optionWords(options)], OUT, '', false);
  // What kelvaro put in the output folder, which starts empty: a converted
  // file, or the part of one it kept when the input was cut short.
  const outputs = {};
  for (const r of rows) {
    if (!r.output || r.status === 'skipped') continue;
    const at = OUT + '/' + r.output;
    const found = M.FS.analyzePath(at);
    if (!found.exists || !M.FS.isFile(found.object.mode)) continue;
    outputs[r.output] = M.FS.readFile(at);
    if (r.status !== 'converted') r.partial = true;
  }
  // Onto a disk go the dropped files themselves that became Apple files,
  // never what a dropped disk or archive holds.
  const apple = new Set(
    rows
      .filter(towardsApple)
      .map((r) => r.input)
      .filter((input) => {
        const found = M.FS.analyzePath(IN + '/' + input);
        return found.exists && M.FS.isFile(found.object.mode);
      }),
  );
  const chosen = files.filter((f) => apple.has(clean(f.path)));
  // The volume is named as the page asks, or after the first folder dropped.
  const folder = chosen.map((f) => clean(f.path).split('/')).find((p) => p.length > 1);
  const volume = options.volume || (folder ? folder[0] : 'KELVARO');
  const disk = chosen.length ? await makeDisk(chosen, options, volume) : null;
  const transfer = Object.values(outputs).map((b) => b.buffer);
  if (disk && disk.image) transfer.push(disk.image.buffer);
  postMessage({ type: 'done', id, code, rows, totals, messages, outputs, disk }, transfer);
}

// The zip of the outputs, built when the person asks for it.
function zip({ id, files }) {
  const tree = {};
  for (const [path, bytes] of Object.entries(files)) tree[path] = [bytes, { level: 6 }];
  const bytes = fflate.zipSync(tree);
  postMessage({ type: 'zipped', id, zip: bytes }, [bytes.buffer]);
}

// An Apple file as it would look: converted back towards DOS in a fresh
// module, documents and data bases to text; the first output.
async function look({ id, name, bytes, to }) {
  const { M, rows, messages } = await run([{ path: name, data: bytes }], ['-o', OUT, ...(to ? ['--to', to] : [])], OUT, '', null);
  const r = rows.find((x) => x.status === 'converted');
  if (!r) {
    const why = rows.map((x) => x.message).concat(messages).join('; ');
    postMessage({ type: 'looked', id, error: why || 'no preview' });
    return;
  }
  const out = M.FS.readFile(OUT + '/' + r.output);
  postMessage({ type: 'looked', id, output: r.output, bytes: out }, [out.buffer]);
}

// The content of an OpenDocument package, for its preview.
function unpack({ id, bytes }) {
  const files = fflate.unzipSync(bytes, { filter: (f) => f.name === 'content.xml' });
  if (!files['content.xml']) throw new Error('no content.xml in the package');
  postMessage({ type: 'unpacked', id, xml: fflate.strFromU8(files['content.xml']) });
}

onmessage = async (e) => {
  const msg = e.data;
  try {
    if (msg.type === 'convert') await convert(msg);
    else if (msg.type === 'zip') zip(msg);
    else if (msg.type === 'look') await look(msg);
    else if (msg.type === 'unpack') unpack(msg);
  } catch (err) {
    postMessage({ type: 'error', id: msg.id, message: String(err && err.message ? err.message : err) });
  }
};

compiled.then(
  () => postMessage({ type: 'ready' }),
  (err) => postMessage({ type: 'error', message: 'cannot load the converters: ' + err }),
);
