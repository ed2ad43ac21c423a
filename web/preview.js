// A look at a converted file: its text, or the table of a worksheet or a
// data base, drawn from the output's own bytes.
'use strict';

const Preview = (() => {
  const MAX_ROWS = 500;
  const MAX_COLS = 64;

  // AppleWorks files are looked at through their conversion back: the
  // format that conversion gives ("to") for the worker.
  const APPLE = { '1a': 'txt', 19: 'csv', '1b': '' };

  function kindOf(name) {
    name = name.toLowerCase();
    if (/#04[0-9a-f]{4}$/.test(name)) return 'apple-text';
    const t = /#([0-9a-f]{2})[0-9a-f]{4}$/.exec(name);
    if (t) return t[1] in APPLE ? 'appleworks' : null;
    const m = /\.(txt|csv|dbf|wk1|wpd|odt|ods)$/.exec(name);
    return m ? m[1] : null;
  }

  function latin1(bytes, from = 0, to = bytes.length) {
    let s = '';
    for (let k = from; k < to; k++) s += String.fromCharCode(bytes[k]);
    return s;
  }

  function pre(text) {
    const p = document.createElement('pre');
    p.textContent = text;
    return { node: p };
  }

  // A table of the first rows; the first is the heading. How many of how
  // many records it shows goes with it.
  function table(rows, total = rows.length - 1) {
    const t = document.createElement('table');
    rows.slice(0, MAX_ROWS + 1).forEach((cells, r) => {
      const tr = t.insertRow();
      for (const c of cells.slice(0, MAX_COLS)) {
        const td = document.createElement(r === 0 ? 'th' : 'td');
        td.textContent = typeof c === 'string' ? c : c.text;
        if (typeof c !== 'string') td.className = c.kind;
        tr.appendChild(td);
      }
    });
    return { node: t, shown: Math.min(rows.length - 1, MAX_ROWS), total, unit: 'record' };
  }

  // Delimited text: fields in double quotes, separated by commas.
  function csvRows(text) {
    const rows = [];
    let row = [];
    let field = '';
    let quoted = false;
    for (let k = 0; k < text.length; k++) {
      const c = text[k];
      if (quoted) {
        if (c === '"' && text[k + 1] === '"') {
          field += '"';
          k++;
        } else if (c === '"') quoted = false;
        else field += c;
      } else if (c === '"') quoted = true;
      else if (c === ',') {
        row.push(field);
        field = '';
      } else if (c === '\n' || c === '\r') {
        if (c === '\r' && text[k + 1] === '\n') k++;
        row.push(field);
        rows.push(row);
        row = [];
        field = '';
      } else field += c;
    }
    if (field || row.length) rows.push([...row, field]);
    return rows;
  }

  // dBase III: a 32-byte header, 32-byte field descriptors up to a CR, then
  // fixed-width records behind a deletion flag.
  function dbfRows(b) {
    const dv = new DataView(b.buffer, b.byteOffset, b.byteLength);
    if (b.length < 32) return pre('(too short to be a dBase file)');
    const count = dv.getUint32(4, true);
    const headerLen = dv.getUint16(8, true);
    const recLen = dv.getUint16(10, true);
    const fields = [];
    for (let at = 32; at + 32 <= headerLen && at < b.length && b[at] !== 0x0d; at += 32) {
      let end = at;
      while (end < at + 11 && b[end] !== 0) end++;
      fields.push({ name: latin1(b, at, end), type: String.fromCharCode(b[at + 11]), width: b[at + 16] });
    }
    const rows = [fields.map((f) => f.name)];
    for (let r = 0; r < count && rows.length <= MAX_ROWS; r++) {
      let at = headerLen + r * recLen + 1;
      if (at + recLen - 1 > b.length) break;
      rows.push(
        fields.map((f) => {
          const s = latin1(b, at, at + f.width).trim();
          at += f.width;
          return f.type === 'D' ? dateText(s) : s;
        }),
      );
    }
    return table(rows, count);
  }

  // A dBase date, YYYYMMDD, as a date; anything else as it is.
  function dateText(s) {
    const m = /^(\d{4})(\d{2})(\d{2})$/.exec(s);
    if (!m) return s;
    const d = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
    if (d.getUTCMonth() !== Number(m[2]) - 1) return s;
    return d.toLocaleDateString('en-GB', { day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' });
  }

  function colName(c) {
    let s = '';
    for (c += 1; c > 0; c = Math.floor((c - 1) / 26)) s = String.fromCharCode(65 + ((c - 1) % 26)) + s;
    return s;
  }

  // Lotus: records of type, length and data; the cells carry format,
  // column and row, then an integer, a double, a label or a formula's value.
  function wk1Rows(b) {
    const dv = new DataView(b.buffer, b.byteOffset, b.byteLength);
    const cells = new Map();
    let rows = 0;
    let cols = 0;
    let allRows = 0;
    for (let at = 0; at + 4 <= b.length; ) {
      const type = dv.getUint16(at, true);
      const len = dv.getUint16(at + 2, true);
      const d = at + 4;
      if (d + len > b.length || type === 1) break;
      if (type >= 0x0d && type <= 0x10 && len >= 5) {
        const col = dv.getUint16(d + 1, true);
        const row = dv.getUint16(d + 3, true);
        let v = { text: '', kind: 'number' };
        if (type === 0x0d && len >= 7) v.text = String(dv.getInt16(d + 5, true));
        else if ((type === 0x0e || type === 0x10) && len >= 13) {
          // A value that is no number is the error a formula gave.
          const x = dv.getFloat64(d + 5, true);
          v = Number.isNaN(x) ? { text: 'ERR', kind: 'error' } : { text: String(x), kind: 'number' };
        } else if (type === 0x0f) {
          let end = d + 6;
          while (end < d + len && b[end] !== 0) end++;
          v = { text: latin1(b, d + 6, end), kind: 'label' };
        }
        if (row < MAX_ROWS && col < MAX_COLS) {
          cells.set(row * MAX_COLS + col, v);
          rows = Math.max(rows, row + 1);
          cols = Math.max(cols, col + 1);
        }
        allRows = Math.max(allRows, row + 1);
      }
      at = d + len;
    }
    const out = [[''].concat([...Array(cols).keys()].map(colName))];
    for (let r = 0; r < rows; r++) {
      const line = [String(r + 1)];
      for (let c = 0; c < cols; c++) line.push(cells.get(r * MAX_COLS + c) || '');
      out.push(line);
    }
    return { ...table(out), total: allRows, unit: 'row' };
  }

  // WordPerfect 4.2: the text without its codes. A code from C0 to FE runs
  // to the next byte of the same value.
  function wpdText(b) {
    let s = '';
    for (let k = 0; k < b.length; k++) {
      const c = b[k];
      if (c === 0x0a || c === 0x0d) s += '\n';
      else if (c === 0x09) s += '\t';
      else if (c >= 0x20 && c < 0x7f) s += String.fromCharCode(c);
      else if (c >= 0xc0 && c <= 0xfe) {
        const end = b.indexOf(c, k + 1);
        if (end < 0) break;
        k = end;
      } else if (c === 0xa9 || c === 0xaa || c === 0xab) s += '-';
    }
    return s;
  }

  // OpenDocument: the paragraphs of a text, or the first sheet's rows, from
  // the package's content.xml.
  const TEXT_NS = 'urn:oasis:names:tc:opendocument:xmlns:text:1.0';
  const TABLE_NS = 'urn:oasis:names:tc:opendocument:xmlns:table:1.0';
  function odfText(doc) {
    const lines = [];
    const walk = (node, line) => {
      for (const c of node.childNodes) {
        if (c.nodeType === 3) line.push(c.data);
        else if (c.namespaceURI === TEXT_NS && c.localName === 'tab') line.push('\t');
        else if (c.namespaceURI === TEXT_NS && c.localName === 's') line.push(' '.repeat(Number(c.getAttributeNS(TEXT_NS, 'c') || 1)));
        else if (c.namespaceURI === TEXT_NS && c.localName === 'line-break') line.push('\n');
        else if (c.namespaceURI === TEXT_NS && (c.localName === 'p' || c.localName === 'h')) {
          const inner = [];
          walk(c, inner);
          lines.push(inner.join(''));
        } else if (c.nodeType === 1) walk(c, line);
      }
    };
    walk(doc.documentElement, []);
    return pre(lines.join('\n'));
  }
  function odsRows(doc) {
    const sheet = doc.getElementsByTagNameNS(TABLE_NS, 'table')[0];
    const rows = [];
    let count = 0;
    let filled = 0; // the rows up to the last that holds something
    for (const tr of sheet ? sheet.getElementsByTagNameNS(TABLE_NS, 'table-row') : []) {
      const cells = [];
      for (const td of tr.children) {
        if (td.namespaceURI !== TABLE_NS || !/^(covered-)?table-cell$/.test(td.localName)) continue;
        const n = Math.min(Number(td.getAttributeNS(TABLE_NS, 'number-columns-repeated') || 1), MAX_COLS);
        const text = [...td.getElementsByTagNameNS(TEXT_NS, 'p')].map((p) => p.textContent).join('\n');
        for (let k = 0; k < n && cells.length < MAX_COLS; k++) cells.push(text);
      }
      while (cells.length && cells[cells.length - 1] === '') cells.pop();
      const times = Number(tr.getAttributeNS(TABLE_NS, 'number-rows-repeated') || 1);
      for (let k = 0; k < times && (cells.length || k === 0); k++) {
        count += 1;
        if (cells.length) filled = count;
        if (rows.length <= MAX_ROWS) rows.push(cells);
      }
    }
    rows.length = Math.min(rows.length, filled);
    return { ...table(rows.length ? rows : [[]], Math.max(filled - 1, 0)), unit: 'row' };
  }

  return {
    can: (name) => kindOf(name) !== null,
    // An OpenDocument package, whose content.xml the worker unpacks.
    packed: (name) => kindOf(name) === 'odt' || kindOf(name) === 'ods',
    renderXml(name, xml) {
      const doc = new DOMParser().parseFromString(xml, 'application/xml');
      if (doc.getElementsByTagName('parsererror').length) return pre('(the package holds no readable content)');
      return kindOf(name) === 'odt' ? odfText(doc) : odsRows(doc);
    },
    // What the worker converts an AppleWorks file to for its look, or null
    // when the file is shown from its own bytes.
    lookTo(name) {
      if (kindOf(name) !== 'appleworks') return null;
      return APPLE[/#([0-9a-f]{2})[0-9a-f]{4}$/i.exec(name)[1].toLowerCase()];
    },
    // The node showing the file, and, when it holds more than is shown, how
    // much is: { node, shown, total, unit }.
    render(name, bytes) {
      switch (kindOf(name)) {
        case 'apple-text':
          return pre(latin1(bytes.map((c) => c & 0x7f)).replace(/\r/g, '\n'));
        case 'txt':
          return pre(latin1(bytes).replace(/\r\n/g, '\n'));
        case 'csv':
          return table(csvRows(latin1(bytes)));
        case 'dbf':
          return dbfRows(bytes);
        case 'wk1':
          return wk1Rows(bytes);
        case 'wpd':
          return pre(wpdText(bytes));
      }
      return pre('');
    },
  };
})();
