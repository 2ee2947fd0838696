// The PDF page's operation cards: what each one sends, accepts and starts with.
import type { LucideIcon } from 'lucide-react';
import {
  Archive,
  Camera,
  Crop,
  Diff,
  Droplets,
  Eraser,
  FileImage,
  FileStack,
  FileText,
  Hash,
  Images,
  Languages,
  Lock,
  LockOpen,
  Minimize2,
  PenLine,
  Presentation,
  RotateCw,
  ScanText,
  Scissors,
  Sheet,
  Sparkles,
  TextCursorInput,
  Wrench,
} from 'lucide-react';
import type { PdfOptions as PdfJobOptions } from '../generated/pdfOptions';

export type PdfCardId =
  | 'merge'
  | 'split'
  | 'compress'
  | 'pages'
  | 'toImages'
  | 'fromImages'
  | 'protect'
  | 'unlock'
  | 'ocr'
  | 'number'
  | 'watermark'
  | 'sign'
  | 'fill'
  | 'toWord'
  | 'toExcel'
  | 'toPowerPoint'
  | 'pdfa'
  | 'summarize'
  | 'translate'
  | 'scan'
  | 'redact'
  | 'crop'
  | 'repair'
  | 'compare';

/**
 * The options object of a "pdf" job, as the page builds it: the program's own
 * options (generated from its tables), and for a stamp the card it came from,
 * which the program ignores.
 */
export type PdfOptions = PdfJobOptions & { card?: PdfCardId };
export type PdfOp = PdfOptions['op'];
/** One operation's options. */
export type PdfOptionsOf<K extends PdfOp> = Extract<PdfOptions, { op: K }>;

export interface PdfCard {
  id: PdfCardId;
  op: PdfOp;
  accept: readonly string[];
  reorderable: boolean;
  icon: LucideIcon;
  /** The model the card's jobs need: its page offers the download, and Start waits for it. */
  model?: string;
}

export const imageInputExtensions = ['jpg', 'jpeg', 'png', 'webp', 'gif', 'bmp', 'tif', 'tiff', 'avif', 'avifs', 'heic', 'heif'] as const;

const PDF = ['pdf'] as const;
const IMAGES = imageInputExtensions;
const PDF_AND_IMAGES = [...PDF, ...IMAGES];
const PDF_AND_TEXT = ['pdf', 'txt', 'md'];

const card = (id: PdfCardId, op: PdfOp, accept: readonly string[], reorderable: boolean, icon: LucideIcon, model?: string): PdfCard => ({
  id,
  op,
  accept,
  reorderable,
  icon,
  ...(model ? { model } : {}),
});

/** In grid order. */
export const PdfOpCards: readonly PdfCard[] = [
  card('merge', 'merge', PDF, true, FileStack),
  card('split', 'split', PDF, false, Scissors),
  card('compress', 'compress', PDF, false, Minimize2),
  card('pages', 'pages', PDF, false, RotateCw),
  card('toImages', 'toImages', PDF, false, Images),
  card('fromImages', 'fromImages', IMAGES, true, FileImage),
  card('protect', 'protect', PDF, false, Lock),
  card('unlock', 'unlock', PDF, false, LockOpen),
  card('ocr', 'ocr', PDF_AND_IMAGES, false, ScanText),
  card('number', 'stamp', PDF, false, Hash),
  card('watermark', 'stamp', PDF, false, Droplets),
  card('sign', 'stamp', PDF, false, PenLine),
  card('fill', 'fill', PDF, false, TextCursorInput),
  card('toWord', 'toOffice', PDF, false, FileText),
  card('toExcel', 'toSheet', PDF, false, Sheet),
  card('toPowerPoint', 'toSlides', PDF, false, Presentation),
  card('pdfa', 'toPdfa', PDF, false, Archive),
  card('summarize', 'summarize', PDF_AND_TEXT, false, Sparkles, 'assistant'),
  card('translate', 'translate', PDF_AND_TEXT, false, Languages, 'assistant'),
  card('scan', 'scan', IMAGES, true, Camera),
  card('redact', 'redact', PDF, false, Eraser),
  card('crop', 'crop', PDF, false, Crop),
  card('repair', 'repair', PDF, false, Wrench),
  card('compare', 'compare', PDF, true, Diff),
];

export function pdfCard(id: PdfCardId): PdfCard {
  return PdfOpCards.find((c) => c.id === id)!;
}

/** The card a job's options came from: a stamp names its card, every other op has one card of its own. */
export function cardOfOptions(options: unknown): PdfCardId | null {
  const { op, card } = (options ?? {}) as { op?: unknown; card?: unknown };
  if (op === 'stamp') return PdfOpCards.some((c) => c.id === card && c.op === 'stamp') ? (card as PdfCardId) : null;
  return PdfOpCards.find((c) => c.op === op)?.id ?? null;
}

/** A fresh options object for the card (nothing shared with an earlier one). */
export function initialPdfOptions(id: PdfCardId): PdfOptions {
  switch (id) {
    case 'split':
      return { op: 'split', mode: { kind: 'every' } };
    case 'compress':
      return { op: 'compress', level: 'medium' };
    case 'pages':
      return { op: 'pages', pages: [] };
    case 'toImages':
      return { op: 'toImages', format: 'png', dpi: 150 };
    case 'protect':
    case 'unlock':
      return { op: id, password: '' };
    case 'ocr':
      return { op: 'ocr', languages: ['eng', 'amh'], alsoText: false };
    case 'number':
      return {
        op: 'stamp',
        card: 'number',
        spec: { pageNumbers: { position: 'bottomCenter', format: '{n}', start: 1, skipFirst: false } },
      };
    case 'watermark':
      return { op: 'stamp', card: 'watermark', spec: { watermark: { text: '', opacity: 0.15 } } };
    case 'sign':
      return { op: 'stamp', card: 'sign', spec: { signature: { image: '', page: 0, x: 0.62, y: 0.82, width: 0.25 } } };
    case 'fill':
      return { op: 'fill', spec: { values: {}, texts: [] } };
    case 'toWord':
      return { op: 'toOffice', format: 'docx' };
    case 'toExcel':
      return { op: 'toSheet', format: 'xlsx' };
    case 'toPowerPoint':
      return { op: 'toSlides' };
    case 'pdfa':
      return { op: 'toPdfa' };
    case 'summarize':
      return { op: 'summarize', length: 'short' };
    case 'translate':
      return { op: 'translate', to: 'English' };
    case 'redact':
      return { op: 'redact', terms: [] };
    case 'scan':
      return { op: 'scan', languages: ['eng', 'amh'] };
    case 'crop':
      return { op: 'crop', margins: [5, 5, 5, 5] };
    case 'merge':
    case 'fromImages':
    case 'repair':
    case 'compare':
      return { op: id };
  }
}

/** The 20 target languages, shown and sent by their English names. */
export const TranslateLanguages = [
  'English',
  'Amharic',
  'Arabic',
  'Chinese',
  'Dutch',
  'French',
  'German',
  'Hindi',
  'Indonesian',
  'Italian',
  'Japanese',
  'Korean',
  'Polish',
  'Portuguese',
  'Russian',
  'Spanish',
  'Swahili',
  'Turkish',
  'Ukrainian',
  'Vietnamese',
] as const;
