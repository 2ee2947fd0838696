// The image page's options object and the small rules of its controls.
import type {
  ImageOptions,
  ResizeExact,
  ResizeMax,
  ResizeNone,
  ResizePercent,
  WatermarkImage,
  WatermarkText,
} from '../generated/imageOptions';
import type { Given, NoNull } from '../services/optionTypes';

export type ImageFormat = ImageOptions['format'];
export const IMAGE_FORMATS = ['jpg', 'png', 'webp', 'avif', 'bmp', 'tiff', 'ico', 'pdf'] as const satisfies readonly ImageFormat[];
export const QUALITY_FORMATS: readonly ImageFormat[] = ['jpg', 'webp', 'avif', 'pdf'];
export const OPAQUE_FORMATS: readonly ImageFormat[] = ['jpg', 'bmp', 'pdf'];
export const METADATA_FORMATS: readonly ImageFormat[] = ['jpg', 'png', 'avif'];
export const IMAGE_EXTENSIONS = ['jpg', 'jpeg', 'png', 'webp', 'gif', 'bmp', 'tif', 'tiff', 'ico', 'avif', 'avifs', 'heic', 'heif'] as const;
export type Position = NonNullable<WatermarkText['position']>;
export const POSITIONS = ['bottomRight', 'bottomLeft', 'topRight', 'topLeft', 'center'] as const satisfies readonly Position[];
export const ASPECTS = ['free', '1:1', '4:3', '3:2', '16:9', '9:16'] as const;
export type Aspect = (typeof ASPECTS)[number];

/** The program's resize as the page keeps it: an empty side of "max" is left out. */
export type Resize = ResizeNone | ResizePercent | NoNull<ResizeMax, 'width' | 'height'> | ResizeExact;
export type Fit = ResizeExact['fit'];

/** The program's watermark as the page keeps it: every value shown, so every value given. */
export type Watermark =
  | Given<WatermarkText, 'size' | 'opacity' | 'position' | 'color'>
  | Given<WatermarkImage, 'size' | 'opacity' | 'position'>;

export type Crop = NonNullable<ImageOptions['crop']>;

/**
 * The program's options as the page edits and sends them: the values of its
 * controls always given, the steps that are off left out.
 */
export interface ImagePageOptions
  extends Given<
    NoNull<ImageOptions, 'watermark' | 'rename' | 'crop' | 'upscale'>,
    'quality' | 'resize' | 'background' | 'pdfMode' | 'autoOrient' | 'keepMetadata'
  > {
  resize: Resize;
  watermark?: Watermark;
  upscale?: 2 | 4;
}

export const initialImageOptions = (): ImagePageOptions => ({
  format: 'webp',
  quality: 85,
  resize: { mode: 'none' },
  background: '#ffffff',
  pdfMode: 'perImage',
  autoOrient: true,
  keepMetadata: false,
});

export const PRESETS = {
  web: { format: 'webp', quality: 80, resize: { mode: 'none' } },
  email: { format: 'jpg', quality: 80, resize: { mode: 'max', width: 1600, height: 1600 } },
  print: { format: 'tiff', quality: 100, resize: { mode: 'none' } },
} as const satisfies Record<string, Pick<ImagePageOptions, 'format' | 'quality' | 'resize'>>;
export type Preset = keyof typeof PRESETS;

export function applyPreset(o: ImagePageOptions, preset: Preset): ImagePageOptions {
  const p = PRESETS[preset];
  return { ...o, format: p.format, quality: p.quality, resize: { ...p.resize } as Resize };
}

/** Pressed while applying the preset would change nothing. */
export const presetPressed = (o: ImagePageOptions, preset: Preset) =>
  JSON.stringify(o) === JSON.stringify(applyPreset(o, preset));

export function resizeStart(mode: Resize['mode']): Resize {
  switch (mode) {
    case 'percent':
      return { mode, percent: 50 };
    case 'max':
      return { mode, width: 1920, height: 1920 };
    case 'exact':
      return { mode, width: 1080, height: 1080, fit: 'contain' };
    default:
      return { mode: 'none' };
  }
}

export function watermarkStart(kind: Watermark['kind']): Watermark {
  return kind === 'text'
    ? { kind, text: '', size: 4, opacity: 0.6, position: 'bottomRight', color: '#ffffff' }
    : { kind, path: '', size: 20, opacity: 0.6, position: 'bottomRight' };
}

/** A resize field's text: nothing when empty, else its whole part, at least 1. */
export function fieldNumber(text: string): number | undefined {
  if (text.trim() === '') return undefined;
  const n = Math.trunc(Number(text));
  return Number.isFinite(n) ? Math.max(1, n) : 1;
}

/** Turning by ±90 keeps "rotate" in 0..359. */
export const turned = (rotate: number | undefined, by: 90 | -90) => (((rotate ?? 0) + by) % 360 + 360) % 360;

const WHITE = /^[\s\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+|[\s\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+$/g;
export const trimWhite = (s: string) => s.replace(WHITE, '');

/** Start stays disabled while any of these holds. */
export function checkImageOptions(o: ImagePageOptions): boolean {
  if (o.resize.mode === 'max' && o.resize.width === undefined && o.resize.height === undefined) return false;
  if (o.watermark?.kind === 'text' && trimWhite(o.watermark.text) === '') return false;
  if (o.watermark?.kind === 'image' && !o.watermark.path) return false;
  if (o.rename !== undefined && trimWhite(o.rename) === '') return false;
  return true;
}

/** The example name of a rename pattern (the engine's names are its own). */
export function namePreview(pattern: string, name: string, index: number, count: number): string {
  const width = String(Math.max(count, 1)).length;
  let s = pattern.split('{name}').join(name);
  s = s.split('{n}').join(String(index + 1).padStart(width, '0'));
  // eslint-disable-next-line no-control-regex
  s = s.replace(/[<>:"/\\|?*\u0000-\u001f]/g, '_');
  s = trimWhite(s).replace(/\.+$/, '');
  return s === '' ? name : s;
}

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

/** The largest centred area of ratio `r` (width / height) on a picture of ratio `p`. */
export function aspectCrop(r: number, p: number): Crop {
  if (r > p) {
    const h = p / r;
    return { x: 0, y: (1 - h) / 2, w: 1, h };
  }
  const w = r / p;
  return { x: (1 - w) / 2, y: 0, w, h: 1 };
}

export const aspectRatio = (a: Aspect): number | null => {
  if (a === 'free') return null;
  const [w, h] = a.split(':').map(Number);
  return w / h;
};

export interface Point {
  x: number;
  y: number;
}

export const insideCrop = (c: Crop, p: Point) => p.x >= c.x && p.x <= c.x + c.w && p.y >= c.y && p.y <= c.y + c.h;

/** Moving keeps the size and holds the area on the picture. */
export function movedCrop(start: Crop, from: Point, to: Point): Crop {
  return {
    ...start,
    x: Math.min(Math.max(start.x + (to.x - from.x), 0), 1 - start.w),
    y: Math.min(Math.max(start.y + (to.y - from.y), 0), 1 - start.h),
  };
}

/** A new area from `from` to `to`; none while either side is at most 0.01. */
export function drawnCrop(from: Point, to: Point, ratio: number | null, p: number): Crop | null {
  let w = Math.abs(to.x - from.x);
  let h = Math.abs(to.y - from.y);
  if (ratio !== null) h = Math.min((w * p) / ratio, 1);
  const x = clamp01(Math.min(from.x, to.x));
  const y = clamp01(to.y >= from.y ? from.y : from.y - h);
  w = Math.min(w, 1 - x);
  h = Math.min(h, 1 - y);
  return w > 0.01 && h > 0.01 ? { x, y, w, h } : null;
}
