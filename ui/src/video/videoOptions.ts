// The converter's options as the page edits them, its check, and what Start sends.
import type {
  AutoSubtitles as JobAutoSubtitles,
  QualityQuality,
  Trim as JobTrim,
  VideoOptions,
} from '../generated/videoOptions';
import type { Given, NoNull } from '../services/optionTypes';

export type VideoFormat = VideoOptions['format'];
export const VIDEO_FORMATS = ['mp4', 'mkv', 'mov', 'webm', 'avi', 'gif'] as const satisfies readonly VideoFormat[];
export const AUDIO_FORMATS = ['mp3', 'm4a', 'wav', 'flac', 'ogg', 'opus'] as const satisfies readonly VideoFormat[];
export type Resolution = NonNullable<VideoOptions['resolution']>;
export const RESOLUTIONS = ['keep', '1080', '720', '480'] as const satisfies readonly Resolution[];
export const FRAME_RATES = [60, 30, 25, 24, 15, 10] as const;
export const AUDIO_RATES = [96, 128, 192, 256, 320] as const;
export const LANGUAGES = ['auto', 'en', 'am', 'ar', 'fr', 'es', 'de', 'pt', 'it', 'sw', 'so', 'ti', 'om', 'hi', 'zh', 'ja', 'ru', 'tr'] as const;

export type QualityLevel = QualityQuality['level'];
export type Codec = NonNullable<VideoOptions['codec']>;
/** Every choice of the automatic subtitles is shown, so every one is given. */
export type AutoSubtitles = Given<JobAutoSubtitles, 'language' | 'translate'>;
/** A trim time: seconds, or NaN while its text does not parse; an empty field is left out. */
export type Trim = NoNull<JobTrim, 'start' | 'end'>;

/**
 * The program's options as the page edits them: the values of its controls
 * always given, the choices that are off left out.
 */
export interface VideoPageOptions
  extends Given<
    NoNull<VideoOptions, 'fps' | 'subtitles' | 'autoSubtitles'>,
    'resolution' | 'quality' | 'audioKbps' | 'trim' | 'removeAudio' | 'merge' | 'normalize'
  > {
  trim: Trim;
  autoSubtitles?: AutoSubtitles;
}

export const initialVideoOptions = (): VideoPageOptions => ({
  format: 'mp4',
  resolution: 'keep',
  quality: { mode: 'quality', level: 'medium' },
  audioKbps: 192,
  trim: {},
  removeAudio: false,
  merge: false,
  normalize: false,
});

export const startingAutoSubtitles = (): AutoSubtitles => ({ model: 'standard', language: 'auto', translate: false, mode: 'file' });

export const isAudioFormat = (f: VideoFormat): boolean => (AUDIO_FORMATS as readonly string[]).includes(f);
export const hasAudioRateChoice = (f: VideoFormat): boolean => f !== 'wav' && f !== 'flac' && f !== 'gif';
export const hasCodecChoice = (f: VideoFormat): boolean => f === 'mp4' || f === 'mkv' || f === 'webm';

/** "1:30" → 90, "1:02:03" → 3723, "" → undefined, anything else → NaN. */
export function parseTime(text: string): number | undefined {
  const trimmed = text.trim();
  if (trimmed === '') return undefined;
  const parts = trimmed.split(':');
  if (parts.length > 3 || !parts.every((p) => /^\d+(\.\d+)?$/.test(p))) return NaN;
  return parts.reduce((value, part) => value * 60 + Number(part), 0);
}

/** The catalog key of the first problem, or null. */
export function checkVideoOptions(o: VideoPageOptions): string | null {
  const { start, end } = o.trim;
  if ((start !== undefined && !(start >= 0)) || (end !== undefined && !(end > 0))) return 'video.errors.time';
  if (start !== undefined && end !== undefined && !(end > start)) return 'video.errors.trimOrder';
  if (o.fps !== undefined && !(o.fps >= 1 && o.fps <= 120)) return 'video.errors.fps';
  if (o.quality.mode === 'bitrate' && !(o.quality.kbps >= 100 && o.quality.kbps <= 100000)) return 'video.errors.bitrate';
  if (o.autoSubtitles?.mode === 'burn' && o.subtitles) return 'video.errors.twoSubtitles';
  return null;
}

/** The options Start sends: hidden choices that cannot apply are dropped. */
export function optionsToSend(state: VideoPageOptions): VideoOptions {
  const o: VideoOptions = { ...state };
  if (o.merge) {
    o.trim = {};
    delete o.subtitles;
    delete o.autoSubtitles;
  }
  const audio = isAudioFormat(state.format);
  if (o.autoSubtitles && (audio || o.removeAudio)) o.autoSubtitles = { ...o.autoSubtitles, mode: 'file' };
  if (!hasCodecChoice(state.format)) delete o.codec;
  if (audio) {
    o.removeAudio = false;
    o.resolution = 'keep';
    delete o.fps;
    delete o.subtitles;
  }
  return o;
}

interface Probe {
  duration?: number | null;
  size?: number | null;
  video?: { codec: string; width: number; height: number; fps: number | null } | null;
  audio?: { codec: string } | null;
}

function clock(seconds: number): string {
  const s = Math.round(seconds);
  const two = (n: number) => String(n).padStart(2, '0');
  if (s >= 3600) return `${Math.floor(s / 3600)}:${two(Math.floor(s / 60) % 60)}:${two(s % 60)}`;
  return `${Math.floor(s / 60)}:${two(s % 60)}`;
}

/** "1:02:05 · 1920×1080 h264 29.97fps · aac · 12.3 MB" from a probe_media answer. */
export function mediaSummary(p: Probe, formatSize: (n: number) => string): string {
  const parts: string[] = [];
  if (p.duration) parts.push(clock(p.duration));
  if (p.video) {
    let v = `${p.video.width}×${p.video.height} ${p.video.codec}`;
    if (p.video.fps) v += ` ${Number(p.video.fps.toFixed(2))}fps`;
    parts.push(v);
  }
  if (p.audio) parts.push(p.audio.codec);
  if (p.size) parts.push(formatSize(p.size));
  return parts.join(' · ');
}
