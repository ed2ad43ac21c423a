// The page's worker: runs `kelvaro convert` in the WebAssembly module over
// the files the page hands it, so the page itself never waits.
/* global createKelvaro, fflate */
'use strict';

importScripts('kelvaro.js', 'fflate.js');

const IN = '/w/in';
const OUT = '/w/out';

// The module is fetched and compiled once, when the page loads; every batch
// gets a fresh instance of it, so nothing of one batch reaches the next.
const compiled = WebAssembly.compileStreaming(fetch('kelvaro.wasm'));

function fresh(onLine, onProgress) {
  // The host writes its progress as "\r\e[KDONE/TOTAL NAME" on standard error.
  let pending = [];
  const stderr = (byte) => {
    if (byte === 13) {
      const text = new TextDecoder().decode(new Uint8Array(pending)).replace(/^\x1b\[K/, '');
      pending = [];
      const m = /^(\d+)\/(\d+) (.*)$/s.exec(text);
      if (m) onProgress(Number(m[1]), Number(m[2]), m[3]);
    } else if (byte !== null) {
      pending.push(byte);
    }
  };
  return compiled.then((module) =>
    createKelvaro({
      print: onLine,
      printErr: () => {},
      stderr,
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

function relativeOut(path) {
  return path.startsWith(OUT + '/') ? path.slice(OUT.length + 1) : path;
}

async function convert({ files, options }) {
  const lines = [];
  const started = performance.now();
  const M = await fresh(
    (line) => lines.push(line),
    (done, total, name) => postMessage({ type: 'progress', done, total, name }),
  );
  const tops = [];
  for (const f of files) {
    const path = f.path.split('/').filter((p) => p && p !== '.' && p !== '..').join('/');
    if (!path) continue;
    const slash = path.lastIndexOf('/');
    if (slash > 0) mkdirs(M.FS, IN + '/' + path.slice(0, slash));
    else mkdirs(M.FS, IN);
    M.FS.writeFile(IN + '/' + path, new Uint8Array(f.data));
    const top = path.split('/')[0];
    if (!tops.includes(top)) tops.push(top);
  }
  mkdirs(M.FS, IN);
  M.FS.chdir(IN);
  const words = ['--json', '-j', '1', '-o', OUT];
  if (options.to) words.push('--to', options.to);
  if (options.as) words.push('--as', options.as);
  const code = runConvert(M, words.concat(tops.sort()));
  const rows = [];
  let totals = null;
  const outputs = new Map(); // output path -> bytes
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
    if (r.output) r.output = relativeOut(r.output);
    // A message naming a file the page was given names it as it was dropped.
    r.message = r.message.split(IN + '/').join('');
    if (r.status === 'converted') outputs.set(r.output, M.FS.readFile(OUT + '/' + r.output));
    rows.push(r);
  }
  const ms = performance.now() - started;
  // The outputs go to the page at once, with their zip keeping the folders,
  // so that a click saves them straight away.
  const tree = {};
  for (const [path, bytes] of outputs) tree[path] = [bytes, { level: 6 }];
  const zip = outputs.size ? fflate.zipSync(tree) : null;
  const saved = Object.fromEntries(outputs);
  const transfer = [...outputs.values()].map((b) => b.buffer);
  if (zip) transfer.push(zip.buffer);
  postMessage({ type: 'done', code, rows, totals, ms, files: saved, zip }, transfer);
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
