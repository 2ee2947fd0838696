// The recording editor's edit: parts of the source video, each with its speed
// and sound, and the export options built from them.
import type { ExportOptions as ExportJobOptions, Segment, TitleCard as JobTitleCard } from '../generated/recorderOptions';
import type { Given, NoNull } from '../services/optionTypes';

export const SPEEDS = [0.5, 0.75, 1, 1.25, 1.5, 2] as const;
export type Quality = NonNullable<ExportJobOptions['quality']>;

export interface TimelinePart {
  id: number;
  start: number;
  end: number;
  speed: number;
  muted: boolean;
}

let nextId = 1;
/** Ids come from one counter of the page that only grows. */
export function newPartId(): number {
  return nextId++;
}

export function wholePart(duration: number): TimelinePart {
  return { id: newPartId(), start: 0, end: duration, speed: 1, muted: false };
}

/** The part whose start ≤ t < end. */
export function partAt(parts: readonly TimelinePart[], t: number): TimelinePart | undefined {
  return parts.find((p) => p.start <= t && t < p.end);
}

const MIN_SPLIT_GAP = 0.1;

/** Splits the part at t in place into [start, t] and [t, end]; nothing changes
 * within 0.1 s of either end or outside every part. */
export function splitAt(parts: readonly TimelinePart[], t: number): TimelinePart[] {
  const part = partAt(parts, t);
  if (!part || t - part.start < MIN_SPLIT_GAP || part.end - t < MIN_SPLIT_GAP) return [...parts];
  const at = parts.indexOf(part);
  const left = { ...part, id: newPartId(), end: t };
  const right = { ...part, id: newPartId(), start: t };
  return [...parts.slice(0, at), left, right, ...parts.slice(at + 1)];
}

export function exportedLength(parts: readonly TimelinePart[]): number {
  return parts.reduce((sum, p) => sum + (p.end - p.start) / p.speed, 0);
}

/** Where playback goes from t: t itself inside a part, else the start of the
 * first later part, else null (pause). */
export function playbackTime(parts: readonly TimelinePart[], t: number): number | null {
  if (partAt(parts, t)) return t;
  const later = parts.filter((p) => p.start > t).sort((a, b) => a.start - b.start);
  return later.length > 0 ? later[0].start : null;
}

export const DEFAULT_CARD_SECONDS = 3;

/** The typed card seconds, held within 1..10; empty, zero or not a number gives 3. */
export function cardSeconds(typed: string): number {
  const n = Number(typed);
  if (typed.trim() === '' || !Number.isFinite(n) || n === 0) return DEFAULT_CARD_SECONDS;
  return Math.min(10, Math.max(1, n));
}

export type TitleCard = Given<JobTitleCard, 'seconds'>;

/** The card as sent: the trimmed text's first four lines joined by "\n"; none when blank. */
export function cardOption(text: string, seconds: number): TitleCard | undefined {
  const trimmed = text.trim();
  if (trimmed === '') return undefined;
  return { text: trimmed.split(/\r?\n/).slice(0, 4).join('\n'), seconds };
}

/** The program's export options as the page sends them: every value given, cards left out when blank. */
export interface ExportOptions extends Given<NoNull<ExportJobOptions, 'intro' | 'outro'>, 'quality'> {
  segments: Given<Segment, 'speed' | 'muted'>[];
  intro?: TitleCard;
  outro?: TitleCard;
}

export function exportOptions(
  parts: readonly TimelinePart[],
  quality: Quality,
  introText: string,
  outroText: string,
  seconds: number,
): ExportOptions {
  const segments = [...parts]
    .sort((a, b) => a.start - b.start)
    .map(({ start, end, speed, muted }) => ({ start, end, speed, muted }));
  const options: ExportOptions = { segments, quality };
  const intro = cardOption(introText, seconds);
  const outro = cardOption(outroText, seconds);
  if (intro) options.intro = intro;
  if (outro) options.outro = outro;
  return options;
}
