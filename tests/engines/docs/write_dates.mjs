// Writes workbooks of dates with a writer that shares nothing with the
// reader: node write_dates.mjs DIR makes dates.{xlsx,xls,xlsb} (days counted
// from 1900) and dates-1904.{xlsx,xls,xlsb}. Each has one sheet "Dates",
// one row: 15 March 2024 as m/d/yy and as yyyy-mm-dd, noon of that day,
// noon alone, the plain number 42 and the text 2024-03-15.
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import fs from 'node:fs';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../../npm/package.json'));
const XLSX = require('xlsx');

const dir = process.argv[2];
for (const date1904 of [false, true]) {
  const day = date1904 ? 45366 - 1462 : 45366;
  const sheet = {
    A1: { t: 'n', v: day, z: 'm/d/yy' },
    B1: { t: 'n', v: day, z: 'yyyy-mm-dd' },
    C1: { t: 'n', v: day + 0.5, z: 'yyyy-mm-dd hh:mm:ss' },
    D1: { t: 'n', v: 0.5, z: 'hh:mm:ss' },
    E1: { t: 'n', v: 42 },
    F1: { t: 's', v: '2024-03-15' },
    '!ref': 'A1:F1',
  };
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, sheet, 'Dates');
  book.Workbook = { ...(book.Workbook || {}), WBProps: { date1904 } };
  const stem = path.join(dir, date1904 ? 'dates-1904' : 'dates');
  for (const [ext, type] of [['xlsx', 'xlsx'], ['xls', 'biff8']])
    XLSX.writeFile(book, `${stem}.${ext}`, { bookType: type });
  fs.writeFileSync(`${stem}.xlsb`, date1904 ? mark1904(XLSX.write(book, { bookType: 'xlsb', type: 'buffer' }))
                                            : XLSX.write(book, { bookType: 'xlsb', type: 'buffer' }));
}

// The writer leaves the 1904 flag of xlsb's workbook properties (record
// 0x99, first bit of its flags) unset: it is set here, in the written part.
function mark1904(xlsb) {
  const zip = XLSX.CFB.read(xlsb, { type: 'buffer' });
  const entry = XLSX.CFB.find(zip, '/xl/workbook.bin');
  const bytes = Buffer.from(entry.content);
  for (let at = 0; at < bytes.length;) {
    let type = bytes[at++];
    if (type & 0x80) type = (type & 0x7f) | (bytes[at++] << 7);
    let size = 0;
    for (let shift = 0; shift < 28; shift += 7) {
      const b = bytes[at++];
      size |= (b & 0x7f) << shift;
      if (!(b & 0x80)) break;
    }
    if (type === 0x99) bytes[at] |= 1;
    at += size;
  }
  entry.content = bytes;
  return XLSX.CFB.write(zip, { fileType: 'zip', type: 'buffer' });
}
