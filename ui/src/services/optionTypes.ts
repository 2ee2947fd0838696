// Shapes the program's option types (generated from its tables into
// src/generated/) into the ones the page edits. Every key named here must be
// one of the program's, so a key renamed there fails the page's type check.
import type { CompressOptions } from '../generated/compressOptions';
import type { DocOptions } from '../generated/docsOptions';
import type { ImageOptions } from '../generated/imageOptions';
import type { PdfOptions } from '../generated/pdfOptions';
import type { ExportOptions } from '../generated/recorderOptions';
import type { VideoOptions } from '../generated/videoOptions';

/** Keys `K` always given by the page: never left out, never null. */
export type Given<T, K extends keyof T> = Omit<T, K> & { [P in K]-?: NonNullable<T[P]> };

/** Keys `K` left out rather than sent as null. */
export type NoNull<T, K extends keyof T> = Omit<T, K> & { [P in K]?: NonNullable<T[P]> };

/** The options object of each tool's jobs, as the program decodes it. */
export interface JobOptions {
  image: ImageOptions;
  video: VideoOptions;
  docs: DocOptions;
  pdf: PdfOptions;
  compress: CompressOptions;
  recorder: ExportOptions;
}
export type JobTool = keyof JobOptions;
