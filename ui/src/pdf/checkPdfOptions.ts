// The page-side checks of a PDF card: the catalog key of the first problem, or null.
// The options' keys come from the program's tables (generated types); these are
// the page's own early checks, so a job the page allows is one it accepts.
import type { FillSpec, StampSpec } from '../generated/pdfOptions';
import type { PdfOptions } from './pdfCards';

type Obj = Record<string, unknown>;

const obj = (v: unknown): Obj => (v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Obj) : {});
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const present = (v: unknown) => v !== undefined && v !== null;
const blank = (v: unknown) => typeof v !== 'string' || v.trim() === '';
const num = (v: unknown) => (typeof v === 'number' ? v : Number.NaN);

function checkFill(spec: FillSpec, files: readonly string[]): string | null {
  if (files.length > 1) return 'pdf.onlyOne';
  if (files.length === 0) return 'pdf.pickOne';
  const texts = list(spec.texts).map(obj);
  const images = list(spec.images).map(obj);
  const shapes = list(spec.shapes).map(obj);
  if (Object.keys(obj(spec.values)).length === 0 && texts.length === 0 && images.length === 0 && shapes.length === 0) {
    return 'pdf.fill.nothing';
  }
  if (images.some((i) => blank(i.path))) return 'pdf.fill.needPicture';
  if (shapes.some((s) => num(s.x) + num(s.w) > 1 || num(s.y) + num(s.h) > 1)) return 'pdf.fill.offPage';
  if (texts.some((x) => blank(x.text))) return 'pdf.why.fillText';
  return null;
}

function checkStamp(spec: StampSpec): string | null {
  if (present(spec.pageNumbers)) {
    const format = spec.pageNumbers?.format;
    if (typeof format !== 'string' || !format.includes('{n}')) return 'pdf.stamp.needN';
  }
  if ((present(spec.header) && blank(spec.header)) || (present(spec.footer) && blank(spec.footer))) {
    return 'pdf.why.headerFooter';
  }
  if (present(spec.watermark) && blank(spec.watermark?.text)) return 'pdf.why.watermark';
  if (present(spec.signature) && blank(spec.signature?.image)) return 'pdf.stamp.needSignature';
  return null;
}

function badCrop(margins: unknown): boolean {
  const m = list(margins);
  if (m.length !== 4) return true;
  if (m.some((v) => typeof v !== 'number' || !Number.isFinite(v) || v < 0 || v > 45)) return true;
  const [top, right, bottom, left] = m as number[];
  return top + bottom >= 90 || right + left >= 90;
}

export function checkPdfOptions(options: PdfOptions, files: readonly string[], repeatPassword: string): string | null {
  switch (options.op) {
    case 'fill':
      return checkFill(options.spec ?? {}, files);
    case 'stamp':
      return checkStamp(options.spec ?? {});
    case 'split': {
      const mode: Obj = obj(options.mode);
      if (mode.kind === 'everyN' && !(num(mode.n) >= 1)) return 'pdf.why.pagesPerFile';
      // Typed ranges are judged by their own check, against the files' page counts.
      return null;
    }
    case 'pages':
      if (files.length > 1) return 'pdf.onlyOne';
      if (files.length === 1 && list(options.pages).length === 0) return 'pdf.why.noPages';
      return list(options.pages).length === 0 ? 'pdf.pickOne' : null;
    case 'protect':
      if (!options.password) return 'pdf.why.password';
      if (repeatPassword === '') return 'pdf.why.repeat';
      return options.password !== repeatPassword ? 'pdf.mismatch' : null;
    case 'unlock':
      return options.password ? null : 'pdf.why.password';
    case 'ocr':
    case 'scan':
      return list(options.languages).length === 0 ? 'pdf.ocrNoLang' : null;
    case 'redact':
      return list(options.terms).some((term) => !blank(term)) ? null : 'pdf.redact.needTerms';
    case 'crop':
      return badCrop(options.margins) ? 'pdf.crop.range' : null;
    case 'compare':
      return files.length === 2 ? null : 'pdf.compare.two';
    default:
      return null;
  }
}
