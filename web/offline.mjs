// Writes SITE/offline.js: the worker, its module and its zip library in
// one string, the module's bytes in base64 beside them. A page opened as a
// file loads it and starts its worker from that string, since a browser
// lets a saved page fetch nothing of its folder.
//
//   node web/offline.mjs SITE
import fs from 'node:fs';
import path from 'node:path';

const site = process.argv[2];
const read = (name) => fs.readFileSync(path.join(site, name));
const source = [
  `self.KELVARO_WASM = ${JSON.stringify(read('kelvaro.wasm').toString('base64'))};`,
  read('kelvaro.js').toString('utf8'),
  read('fflate.js').toString('utf8'),
  read('worker.js').toString('utf8'),
].join('\n');
fs.writeFileSync(path.join(site, 'offline.js'), `// The page's worker in one piece, for a page opened as a file.\nself.KELVARO_OFFLINE = ${JSON.stringify(source)};\n`);
