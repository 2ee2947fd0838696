// The "whisper" engine: transcribes a WAV file into SRT subtitles with
// whisper.cpp, through its prebuilt Node binding (@fugood/whisper.node).
//
//   whisper -m MODEL -f WAV -osrt -of BASE -l LANG -t N -pp -ml N -sow [-tr]
//
// Writes BASE.srt (empty when nothing was said); with -pp, progress lines
// "whisper_print_progress_callback: progress = N%" on standard error. Exit 0
// on success; any failure ends with one line "error: ..." on standard error
// and exit 1 (2 for a wrong command line). Nothing is ever downloaded: the
// model is the file given.
import { closeSync, openSync, renameSync, rmSync, statSync, writeSync } from 'node:fs';
import { createRequire } from 'node:module';

import { parseArgs, progressLine, srtText, UsageError } from './srt.mjs';

const require = createRequire(import.meta.url);

// The last error whisper.cpp logged: it says why a model or a run failed,
// where the binding only says that it did.
let nativeError = '';
let partFile = null;

function fail(message, code = 1) {
  if (partFile) rmSync(partFile, { force: true });
  const why = nativeError && !message.includes(nativeError) ? `${message} (${nativeError})` : message;
  process.stderr.write(`error: ${why.replace(/\s+/g, ' ').trim()}\n`);
  // The binding's callbacks keep the event loop alive: leave explicitly.
  process.exit(code);
}

process.on('uncaughtException', (e) => fail(e?.message || String(e)));
process.on('unhandledRejection', (e) => fail(e?.message || String(e)));

function readable(path, what) {
  let st;
  try {
    st = statSync(path);
  } catch (e) {
    fail(`cannot read the ${what} ${path}: ${e.code === 'ENOENT' ? 'no such file' : e.message}`);
  }
  if (!st.isFile()) fail(`the ${what} ${path} is not a file`);
}

function writeSrt(base, text) {
  const target = `${base}.srt`;
  partFile = `${target}.${process.pid}.part`;
  const fd = openSync(partFile, 'w');
  try {
    writeSync(fd, text);
  } finally {
    closeSync(fd);
  }
  renameSync(partFile, target);
  partFile = null;
}

async function main() {
  let o;
  try {
    o = parseArgs(process.argv.slice(2));
  } catch (e) {
    if (e instanceof UsageError) fail(e.message, 2);
    throw e;
  }
  readable(o.model, 'model');
  readable(o.wav, 'sound file');

  const { loadWhisperModule } = require('@fugood/whisper.node');
  const binding = await loadWhisperModule();
  // whisper.cpp's own log goes through here: its chatter is dropped, its
  // warnings and errors stay on standard error.
  binding.WhisperContext.toggleNativeLog(true, (level, text) => {
    if (level !== 'error' && level !== 'warn') return;
    const line = String(text).trim();
    if (!line) return;
    if (level === 'error') nativeError = line;
    process.stderr.write(`${line}\n`);
  });

  let context;
  try {
    context = new binding.WhisperContext({ filePath: o.model, useGpu: false });
  } catch (e) {
    fail(`cannot load the speech model ${o.model}: ${e.message}`);
  }

  let last = -1;
  const onProgress = (p) => {
    if (!o.printProgress) return;
    const line = progressLine(p);
    if (line === last) return;
    last = line;
    process.stderr.write(`${line}\n`);
  };
  let result;
  try {
    result = await context.transcribe(o.wav, {
      language: o.language,
      translate: o.translate,
      maxThreads: o.threads,
      onProgress,
    }).promise;
  } catch (e) {
    fail(`transcription failed: ${e?.message || e}`);
  }
  if (!result || result.isAborted) fail('transcription was stopped');
  writeSrt(o.base, srtText(result.segments ?? [], o.maxLen, o.splitOnWord));
  process.exit(0);
}

main().catch((e) => fail(e?.message || String(e)));
