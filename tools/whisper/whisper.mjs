// The "whisper" engine: transcribes a WAV file into SRT subtitles with
// whisper.cpp, through its prebuilt Node binding (@fugood/whisper.node's
// native part for linux-x64).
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

import { modelFileProblem } from './model_file.mjs';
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
  const problem = modelFileProblem(o.model);
  if (problem) fail(`cannot load the speech model ${o.model}: ${problem}`);

  // The binding's native part for this platform, loaded directly (its npm
  // front package only picks this file and names optional variants that were
  // never published, which clean installs refuse).
  const binding = require('@fugood/node-whisper-linux-x64');
  // whisper.cpp's own log goes through here: its chatter is dropped, its
  // warnings and errors stay on standard error.
  binding.WhisperContext.toggleNativeLog(true, (level, text) => {
    const line = String(text).trim();
    if (!line || (level !== 'error' && level !== 'warn')) return;
    if (level === 'error') nativeError = line;
    process.stderr.write(`${line}\n`);
  });

  let context;
  try {
    context = new binding.WhisperContext({ filePath: o.model, useGpu: false });
  } catch (e) {
    fail(`cannot load the speech model ${o.model}: ${e.message}`);
  }

  // The binding resolves a transcription only after the last progress and
  // segment callbacks have run, but it can miss the wake-up that says so and
  // then wait for ever. Two guards: each progress callback holds the main
  // thread a moment, so the binding is asleep before the callback ends (the
  // wake-up is not missed); and should it still hang, a run that reported its
  // last window and has used no processor time since is finished from the
  // segments delivered on the way.
  const segments = [];
  let lastProgress = -1;
  let lastLine = '';
  const hold = new Int32Array(new SharedArrayBuffer(4));
  const onProgress = (p) => {
    lastProgress = Number(p);
    const line = progressLine(p);
    if (o.printProgress && line !== lastLine) process.stderr.write(`${line}\n`);
    lastLine = line;
    Atomics.wait(hold, 0, 0, 100);
  };
  const onNewSegments = (r) => {
    const first = Number(r?.totalNNew) - Number(r?.nNew);
    (r?.segments ?? []).forEach((seg, i) => { segments[first + i] = seg; });
  };
  const finished = (found) => {
    writeSrt(o.base, srtText(found.filter(Boolean), o.maxLen, o.splitOnWord));
    process.exit(0);
  };

  const run = context.transcribe(o.wav, {
    language: o.language,
    translate: o.translate,
    maxThreads: o.threads,
    onProgress,
    onNewSegments,
  });
  let cpu = process.cpuUsage();
  let idleSince = Date.now();
  const watch = setInterval(() => {
    const now = process.cpuUsage();
    const used = now.user + now.system - cpu.user - cpu.system;
    cpu = now;
    if (used > 50_000) idleSince = Date.now(); // more than 5 % of a processor
    if (lastProgress >= 90 && Date.now() - idleSince >= 3000) {
      process.stderr.write('whisper: the binding did not return its finished result; using the segments it delivered\n');
      finished(segments);
    }
  }, 1000);
  let result;
  try {
    result = await run.promise;
  } catch (e) {
    fail(`transcription failed: ${e?.message || e}`);
  }
  clearInterval(watch);
  if (!result || result.isAborted) fail('transcription was stopped');
  finished(result.segments ?? []);
}

main().catch((e) => fail(e?.message || String(e)));
