// What the document page knows before Start: which inputs and targets can
// work, and how the LibreOffice installer's progress reads.
import type { DocOptions } from '../generated/docsOptions';
import { formatSize } from '../services/helpers';
import { t } from '../services/texts';

export type DocTarget = DocOptions['format'];
export const DOC_TARGETS = ['pdf', 'docx', 'odt', 'md', 'html', 'epub', 'rtf', 'txt', 'xlsx', 'ods', 'csv'] as const satisfies readonly DocTarget[];

export const DOC_INPUTS = [
  'pdf', 'docx', 'doc', 'odt', 'md', 'markdown', 'html', 'htm', 'epub', 'rtf', 'txt',
  'csv', 'tsv', 'xlsx', 'xlsm', 'xls', 'ods', 'pptx', 'ppt', 'odp',
] as const;

const SHEET_INPUTS = new Set(['csv', 'tsv', 'xlsx', 'xlsm', 'xls', 'ods']);
const SHEET_TARGETS = new Set<string>(['xlsx', 'ods', 'csv']);
const ONLY_PDF = new Set(['doc', 'pptx', 'ppt', 'odp']);
const NEEDS_LO_FOR_PDF = new Set(['doc', 'ppt', 'pptx', 'odp']);
const PDF_REACHES = new Set<string>(['docx', 'odt', 'rtf', 'md', 'txt', 'xlsx', 'ods', 'csv']);

/** The text after the last "." in lower case (the whole path without one). */
export function inputExtension(path: string): string {
  const dot = path.lastIndexOf('.');
  return (dot < 0 ? path : path.slice(dot + 1)).toLowerCase();
}

/** The first problem of the inputs and target (a catalog key), or null. */
export function checkDocs(files: readonly string[], target: DocTarget, loFound: boolean): string | null {
  const exts = files.map(inputExtension);
  const any = (pred: (e: string) => boolean) => exts.some(pred);
  if (target === 'pdf' && !loFound && any((e) => NEEDS_LO_FOR_PDF.has(e))) return 'docs.needsLo';
  if (target !== 'pdf' && any((e) => ONLY_PDF.has(e))) return 'docs.officeOnlyPdf';
  if (!SHEET_TARGETS.has(target) && target !== 'pdf' && any((e) => SHEET_INPUTS.has(e))) return 'docs.sheetTargets';
  if (SHEET_TARGETS.has(target) && any((e) => !SHEET_INPUTS.has(e) && e !== 'pdf')) return 'docs.toSheetFrom';
  if (any((e) => e === 'pdf')) {
    if (!PDF_REACHES.has(target)) return 'docs.pdfTargets';
    if (!loFound && !SHEET_TARGETS.has(target)) return 'docs.pdfNeedsLo';
  }
  return null;
}

/** A chosen program counts when its last name part is soffice, bare or with .exe or .bin. */
export function isSofficeName(path: string): boolean {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return /^soffice(\.(exe|bin))?$/i.test(cut < 0 ? path : path.slice(cut + 1));
}

export interface LoProgress {
  phase: string;
  done: number;
  total: number;
}

export function loProgressText(p: LoProgress): string {
  if (p.phase === 'download')
    return t('docs.loDownloading', { done: formatSize(p.done), total: p.total > 0 ? formatSize(p.total) : '…' });
  if (p.phase === 'verify') return t('docs.loVerifying');
  return t('docs.loInstalling');
}

/** The bar's fill in percent: the download's share while its size is known, else full. */
export function loProgressPercent(p: LoProgress): number {
  if (p.phase === 'download' && p.total > 0) return Math.round((p.done / p.total) * 100);
  return 100;
}
