// The parts of the whisper layer that need no model: its command line, the
// progress line, the cutting of long segments and the SRT text.

export class UsageError extends Error {}

const VALUE_FLAGS = new Map([
  ['-m', 'model'],
  ['-f', 'wav'],
  ['-of', 'base'],
  ['-l', 'language'],
  ['-t', 'threads'],
  ['-ml', 'maxLen'],
]);
const SWITCHES = new Map([
  ['-osrt', 'srt'],
  ['-pp', 'printProgress'],
  ['-sow', 'splitOnWord'],
  ['-tr', 'translate'],
]);

function wholeNumber(flag, text, least) {
  if (!/^[0-9]{1,9}$/.test(text) || Number(text) < least)
    throw new UsageError(`${flag} needs a whole number of at least ${least}, not: ${text}`);
  return Number(text);
}

// whisper -m MODEL -f WAV -osrt -of BASE -l LANG -t N -pp -ml N -sow [-tr]
export function parseArgs(argv) {
  const o = {
    model: null, wav: null, base: null, language: 'en', threads: 4, maxLen: 0,
    srt: false, printProgress: false, splitOnWord: false, translate: false,
  };
  for (let i = 0; i < argv.length; ++i) {
    const arg = argv[i];
    if (SWITCHES.has(arg)) {
      o[SWITCHES.get(arg)] = true;
    } else if (VALUE_FLAGS.has(arg)) {
      const value = argv[++i];
      if (value === undefined) throw new UsageError(`missing value after ${arg}`);
      const key = VALUE_FLAGS.get(arg);
      if (key === 'threads') o.threads = wholeNumber(arg, value, 1);
      else if (key === 'maxLen') o.maxLen = wholeNumber(arg, value, 0);
      else o[key] = value;
    } else {
      throw new UsageError(`unknown argument: ${arg}`);
    }
  }
  for (const [flag, key] of [['-m', 'model'], ['-f', 'wav'], ['-of', 'base']])
    if (!o[key]) throw new UsageError(`missing ${flag}`);
  if (!o.srt) throw new UsageError('missing -osrt (SRT is the only output)');
  return o;
}

// The line the reader of the progress looks for; the percentage held to 0..100.
export function progressLine(percent) {
  const n = Number.isFinite(percent) ? Math.min(100, Math.max(0, Math.round(percent))) : 0;
  return `whisper_print_progress_callback: progress = ${n}%`;
}

// "HH:MM:SS,mmm" from milliseconds (hours may take more digits).
export function srtTime(ms) {
  const t = Math.max(0, Math.round(Number.isFinite(ms) ? ms : 0));
  const pad = (v, w) => String(v).padStart(w, '0');
  return `${pad(Math.floor(t / 3600000), 2)}:${pad(Math.floor(t / 60000) % 60, 2)}:` +
         `${pad(Math.floor(t / 1000) % 60, 2)},${pad(t % 1000, 3)}`;
}

// A segment cut into pieces of at most maxLen characters (0: no limit). With
// splitOnWord a cut falls on the last blank within the limit and a single
// longer word stays whole; without it, at exactly maxLen characters. The
// segment's time is shared out in proportion to characters.
export function splitSegment(text, t0, t1, maxLen, splitOnWord) {
  const chars = Array.from(text.trim());
  if (chars.length === 0) return [];
  if (!(maxLen > 0) || chars.length <= maxLen) return [{ text: chars.join(''), t0, t1 }];
  const total = chars.length;
  const at = (pos) => Math.round(t0 + ((t1 - t0) * pos) / total);
  const pieces = [];
  let start = 0;
  while (start < total) {
    while (start < total && chars[start] === ' ') ++start;
    if (start >= total) break;
    let end = Math.min(total, start + maxLen);
    if (end < total && splitOnWord) {
      // The last blank at or before the limit ends the piece...
      let blank = -1;
      for (let i = end; i > start; --i) {
        if (chars[i] === ' ') { blank = i; break; }
      }
      if (blank < 0) {
        // ...or, for a word longer than the limit, the first blank after it.
        blank = end;
        while (blank < total && chars[blank] !== ' ') ++blank;
      }
      end = blank;
    }
    const piece = chars.slice(start, end).join('').trim();
    if (piece) pieces.push({ text: piece, t0: at(start), t1: at(end) });
    start = end;
  }
  return pieces;
}

// The SRT text of whisper's segments ({text, t0, t1} in milliseconds): cues
// numbered from 1, empty segments left out; "" when nothing was said.
export function srtText(segments, maxLen, splitOnWord) {
  let out = '';
  let n = 0;
  for (const s of segments) {
    for (const p of splitSegment(String(s.text ?? ''), Number(s.t0), Number(s.t1), maxLen, splitOnWord)) {
      out += `${++n}\n${srtTime(p.t0)} --> ${srtTime(p.t1)}\n${p.text}\n\n`;
    }
  }
  return out;
}
