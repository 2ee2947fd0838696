// The compressor's options as the page edits and sends them, its presets and its check.
import type { CompressOptions as CompressJobOptions, ModeQuality } from '../generated/compressOptions';
import type { Given, NoNull } from '../services/optionTypes';

export type QualityLevel = ModeQuality['level'];
export type CompressMode = CompressJobOptions['mode'];
export type Codec = NonNullable<CompressJobOptions['codec']>;

/** The program's options as the page fills them: the sound's rate always given, caps left out when off. */
export type CompressOptions = Given<NoNull<CompressJobOptions, 'maxHeight' | 'maxFps'>, 'audioKbps'>;

export const initialCompressOptions = (): CompressOptions => ({ mode: { kind: 'target', mb: 50 }, audioKbps: 128 });

export const TARGET_SIZES = [25, 50, 100] as const;
export const LEVELS: readonly QualityLevel[] = ['high', 'medium', 'low'];
export const MAX_HEIGHTS = [1080, 720, 480, 360] as const;
export const MAX_FPS = [60, 30, 24] as const;
export const AUDIO_RATES = [64, 96, 128, 192] as const;

export type CompressPreset = 'telegram' | 'whatsapp' | 'email' | 'youtube' | 'instagram';

export const PRESETS: readonly { id: CompressPreset; options: CompressOptions }[] = [
  { id: 'telegram', options: { mode: { kind: 'quality', level: 'medium' }, maxHeight: 1080, audioKbps: 128 } },
  { id: 'whatsapp', options: { mode: { kind: 'target', mb: 15 }, maxHeight: 720, maxFps: 30, audioKbps: 96 } },
  { id: 'email', options: { mode: { kind: 'target', mb: 24 }, maxHeight: 720, maxFps: 30, audioKbps: 96 } },
  { id: 'youtube', options: { mode: { kind: 'quality', level: 'high' }, audioKbps: 192 } },
  { id: 'instagram', options: { mode: { kind: 'quality', level: 'medium' }, maxHeight: 1080, maxFps: 30, audioKbps: 128 } },
];

function sameMode(a: CompressMode, b: CompressMode): boolean {
  if (a.kind === 'target' && b.kind === 'target') return a.mb === b.mb;
  if (a.kind === 'quality' && b.kind === 'quality') return a.level === b.level;
  return false;
}

/** The first preset equal to the options in all but the codec. */
export function activePreset(o: CompressOptions): CompressPreset | null {
  const found = PRESETS.find(
    ({ options: p }) =>
      sameMode(p.mode, o.mode) && p.maxHeight === o.maxHeight && p.maxFps === o.maxFps && p.audioKbps === o.audioKbps,
  );
  return found ? found.id : null;
}

/** The catalog key of the page's problem, or null when Start may go ahead. */
export function checkCompressOptions(o: CompressOptions): string | null {
  if (o.mode.kind === 'target' && !(o.mode.mb >= 0.5 && o.mode.mb <= 100000)) return 'compress.errors.target';
  return null;
}

/** Sets or removes one optional key. */
export function withOptional<K extends 'maxHeight' | 'maxFps'>(o: CompressOptions, key: K, value: number | undefined): CompressOptions {
  const next = { ...o };
  if (value === undefined) delete next[key];
  else next[key] = value;
  return next;
}
