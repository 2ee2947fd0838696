// Writes the spreadsheet reader's test workbook as xlsb, with a writer that
// shares nothing with the reader: node write_xlsb.mjs OUT.xlsb
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../../npm/package.json'));
const XLSX = require('xlsx');

const values = {
  A1: { t: 's', v: 'name' },
  B1: { t: 'b', v: true },
  C1: { t: 'b', v: false },
  D1: { t: 'e', v: 0x07, f: '1/0' },
  A2: { t: 's', v: ' 12 ' },
  B2: { t: 'n', v: 1.5 },
  C2: { t: 'n', v: -42 },
  D2: { t: 'n', v: 5, f: '2+3' },
  A3: { t: 'n', v: 45292, z: 'yyyy-mm-dd' },
  B3: { t: 'n', v: 45292.5, z: 'm/d/yy h:mm' },
  C3: { t: 's', v: 'two\nlines' },
  D3: { t: 'n', v: 18.5 / 24, z: 'hh:mm:ss' },
  '!ref': 'A1:D3',
};
const fromC3 = {
  C3: { t: 's', v: 'x' },
  D3: { t: 'n', v: 1 },
  C4: { t: 'n', v: 2 },
  D4: { t: 's', v: 'y' },
  '!ref': 'C3:D4',
};
const book = XLSX.utils.book_new();
XLSX.utils.book_append_sheet(book, values, 'Values');
XLSX.utils.book_append_sheet(book, {}, 'Empty');
XLSX.utils.book_append_sheet(book, fromC3, 'From C3');
XLSX.writeFile(book, process.argv[2], { bookType: 'xlsb' });
