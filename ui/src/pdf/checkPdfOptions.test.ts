import { describe, expect, it } from 'vitest';
import { checkPdfOptions } from './checkPdfOptions';
import { initialPdfOptions, PdfOpCards, type PdfOptions } from './pdfCards';

const ONE = ['/in/a.pdf'];
const TWO = ['/in/a.pdf', '/in/b.pdf'];
const page = { page: 1, rotate: 0 };
// Options as a half-edited card may hold them: items not yet complete.
type HalfEdited = { op: PdfOptions['op'] } & Record<string, unknown>;

describe('checkPdfOptions', () => {
  it.each<[string, HalfEdited, string[], string, string | null]>([
    // fill: files first, then content, pictures, shapes, texts
    ['fill with two files', { op: 'fill', spec: { values: { a: 'x' }, texts: [] } }, TWO, '', 'pdf.onlyOne'],
    ['fill with no file', { op: 'fill', spec: { values: { a: 'x' }, texts: [] } }, [], '', 'pdf.pickOne'],
    ['fill with nothing to do', { op: 'fill', spec: { values: {}, texts: [] } }, ONE, '', 'pdf.fill.nothing'],
    ['fill picture without path', { op: 'fill', spec: { values: {}, texts: [], images: [{ path: '' }] } }, ONE, '', 'pdf.fill.needPicture'],
    ['fill shape past the right edge', { op: 'fill', spec: { values: {}, texts: [], shapes: [{ x: 0.6, y: 0, w: 0.5, h: 0 }] } }, ONE, '', 'pdf.fill.offPage'],
    ['fill shape touching the edge', { op: 'fill', spec: { values: {}, texts: [], shapes: [{ x: 0.5, y: 0.5, w: 0.5, h: 0.5 }] } }, ONE, '', null],
    ['fill blank text', { op: 'fill', spec: { values: {}, texts: [{ text: '  ' }] } }, ONE, '', 'pdf.why.fillText'],
    // stamp: one rule for the three cards
    ['number style without {n}', { op: 'stamp', card: 'number', spec: { pageNumbers: { format: 'Page' } } }, ONE, '', 'pdf.stamp.needN'],
    ['empty header', { op: 'stamp', spec: { pageNumbers: { format: '{n}' }, header: '' } }, ONE, '', 'pdf.why.headerFooter'],
    ['null footer is absent', { op: 'stamp', spec: { pageNumbers: { format: '{n}' }, footer: null } }, ONE, '', null],
    ['blank watermark', { op: 'stamp', spec: { watermark: { text: ' ', opacity: 0.15 } } }, ONE, '', 'pdf.why.watermark'],
    ['signature without image', { op: 'stamp', spec: { signature: { image: '' } } }, ONE, '', 'pdf.stamp.needSignature'],
    ['signature with image', { op: 'stamp', spec: { signature: { image: '/s.png' } } }, ONE, '', null],
    // split
    ['everyN 0', { op: 'split', mode: { kind: 'everyN', n: 0 } }, ONE, '', 'pdf.why.pagesPerFile'],
    ['everyN 1', { op: 'split', mode: { kind: 'everyN', n: 1 } }, ONE, '', null],
    ['ranges text', { op: 'split', mode: { kind: 'ranges', ranges: '1-3' } }, ONE, '', null],
    // pages
    ['pages with two files', { op: 'pages', pages: [page] }, TWO, '', 'pdf.onlyOne'],
    ['pages empty, its file not read yet', { op: 'pages', pages: [] }, ONE, '', 'pdf.why.noPages'],
    ['pages kept', { op: 'pages', pages: [page] }, ONE, '', null],
    // passwords
    ['protect empty', { op: 'protect', password: '' }, ONE, '', 'pdf.why.password'],
    ['protect repeat empty', { op: 'protect', password: 'abc' }, ONE, '', 'pdf.why.repeat'],
    ['protect repeat differs', { op: 'protect', password: 'abc' }, ONE, 'abd', 'pdf.mismatch'],
    ['protect repeat equal', { op: 'protect', password: 'abc' }, ONE, 'abc', null],
    ['unlock empty', { op: 'unlock', password: '' }, ONE, '', 'pdf.why.password'],
    ['unlock ignores the repeat', { op: 'unlock', password: 'x' }, ONE, 'y', null],
    // languages, terms, margins, compare
    ['ocr no language', { op: 'ocr', languages: [], alsoText: false }, ONE, '', 'pdf.ocrNoLang'],
    ['scan no language', { op: 'scan', languages: [] }, ONE, '', 'pdf.ocrNoLang'],
    ['redact only blank terms', { op: 'redact', terms: ['', '  '] }, ONE, '', 'pdf.redact.needTerms'],
    ['redact one term', { op: 'redact', terms: ['', 'Jane'] }, ONE, '', null],
    ['crop 50', { op: 'crop', margins: [50, 0, 0, 0] }, ONE, '', 'pdf.crop.range'],
    ['crop negative', { op: 'crop', margins: [0, -1, 0, 0] }, ONE, '', 'pdf.crop.range'],
    ['crop top+bottom 90', { op: 'crop', margins: [45, 0, 45, 0] }, ONE, '', 'pdf.crop.range'],
    ['crop right+left 90', { op: 'crop', margins: [0, 45, 0, 45] }, ONE, '', 'pdf.crop.range'],
    ['crop not a number', { op: 'crop', margins: [Number.NaN, 0, 0, 0] }, ONE, '', 'pdf.crop.range'],
    ['crop just under 90', { op: 'crop', margins: [45, 0, 44.9, 0] }, ONE, '', null],
    ['compare one file', { op: 'compare' }, ONE, '', 'pdf.compare.two'],
    ['compare three files', { op: 'compare' }, [...TWO, '/in/c.pdf'], '', 'pdf.compare.two'],
    ['compare two files', { op: 'compare' }, TWO, '', null],
    ['merge has no rule', { op: 'merge' }, [], '', null],
  ])('%s', (_, options, files, repeat, key) => expect(checkPdfOptions(options as PdfOptions, files, repeat)).toBe(key));

  it('answers for each card as it starts, with one file', () => {
    const blocked = Object.fromEntries(PdfOpCards.map((c) => [c.id, checkPdfOptions(initialPdfOptions(c.id), ONE, '')]));
    expect(blocked).toEqual({
      merge: null,
      split: null,
      compress: null,
      pages: 'pdf.why.noPages',
      toImages: null,
      fromImages: null,
      protect: 'pdf.why.password',
      unlock: 'pdf.why.password',
      ocr: null,
      number: null,
      watermark: 'pdf.why.watermark',
      sign: 'pdf.stamp.needSignature',
      fill: 'pdf.fill.nothing',
      toWord: null,
      toExcel: null,
      toPowerPoint: null,
      pdfa: null,
      summarize: null,
      translate: null,
      scan: null,
      redact: 'pdf.redact.needTerms',
      crop: null,
      repair: null,
      compare: 'pdf.compare.two',
    });
  });
});
