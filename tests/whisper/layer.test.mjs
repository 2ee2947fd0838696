// The whisper layer's parts that run no transcription: its command line,
// progress lines, the cutting of long segments, the SRT it writes and the
// look at a model file before loading it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { modelFileProblem } from '../../tools/whisper/model_file.mjs';
import { parseArgs, progressLine, splitSegment, srtText, srtTime } from '../../tools/whisper/srt.mjs';

const full = ['-m', 'M', '-f', 'W', '-osrt', '-of', 'B', '-l', 'de', '-t', '8', '-pp', '-ml', '60', '-sow'];

test('the command line', () => {
  assert.deepEqual(parseArgs(full), {
    model: 'M', wav: 'W', base: 'B', language: 'de', threads: 8, maxLen: 60,
    srt: true, printProgress: true, splitOnWord: true, translate: false,
  });
  assert.equal(parseArgs([...full, '-tr']).translate, true);
  const refused = [
    [[...full, '-x'], 'unknown argument: -x'],
    [[...full, '--model'], 'unknown argument: --model'],
    [['-m', 'M', '-f', 'W', '-osrt', '-of'], 'missing value after -of'],
    [['-f', 'W', '-osrt', '-of', 'B'], 'missing -m'],
    [['-m', 'M', '-f', 'W', '-of', 'B'], 'missing -osrt (SRT is the only output)'],
    [['-m', 'M', '-f', 'W', '-osrt', '-of', 'B', '-t', '0'], '-t needs a whole number of at least 1, not: 0'],
    [['-m', 'M', '-f', 'W', '-osrt', '-of', 'B', '-ml', '6x'], '-ml needs a whole number of at least 0, not: 6x'],
  ];
  for (const [argv, message] of refused) assert.throws(() => parseArgs(argv), { message }, argv.join(' '));
});

test('progress lines hold 0..100', () => {
  assert.equal(progressLine(40), 'whisper_print_progress_callback: progress = 40%');
  assert.equal(progressLine(140), 'whisper_print_progress_callback: progress = 100%');
  assert.equal(progressLine(-3), 'whisper_print_progress_callback: progress = 0%');
  assert.equal(progressLine(NaN), 'whisper_print_progress_callback: progress = 0%');
});

test('SRT times', () => {
  assert.equal(srtTime(0), '00:00:00,000');
  assert.equal(srtTime(3723004), '01:02:03,004');
  assert.equal(srtTime(360000000), '100:00:00,000');
  assert.equal(srtTime(-5), '00:00:00,000');
});

test('long segments are cut on blanks, their time shared by characters', () => {
  const text = 'aaaa bbbb cccc dddd'; // 19 characters
  assert.deepEqual(splitSegment(text, 0, 1900, 10, true), [
    { text: 'aaaa bbbb', t0: 0, t1: 900 },
    { text: 'cccc dddd', t0: 1000, t1: 1900 },
  ]);
  // A blank right at the limit ends a piece of exactly the limit.
  assert.deepEqual(splitSegment('aaaa bbbb', 0, 900, 4, true).map((p) => p.text), ['aaaa', 'bbbb']);
  // A word longer than the limit stays whole.
  assert.deepEqual(splitSegment('tiny enormousword end', 0, 2100, 6, true).map((p) => p.text),
                   ['tiny', 'enormousword', 'end']);
  // Without -sow the cut falls at the limit itself; without -ml nothing is cut.
  assert.deepEqual(splitSegment('abcdefgh', 0, 800, 3, false).map((p) => p.text), ['abc', 'def', 'gh']);
  assert.deepEqual(splitSegment(' short ', 10, 20, 0, true), [{ text: 'short', t0: 10, t1: 20 }]);
  assert.deepEqual(splitSegment('   ', 10, 20, 60, true), []);
  // Characters, not UTF-16 units.
  assert.deepEqual(splitSegment('😀😀😀 😀', 0, 500, 3, true).map((p) => p.text), ['😀😀😀', '😀']);
  for (let n = 1; n < 80; n += 7) {
    const long = 'the quick brown fox jumps over the lazy dog '.repeat(5);
    for (const p of splitSegment(long, 0, 9000, n, true))
      assert.ok(p.text.length <= n || !p.text.includes(' '), `${n}: ${p.text}`);
  }
});

test('the SRT text numbers cues from 1 and leaves out empty segments', () => {
  const segments = [
    { text: ' Hello there.', t0: 0, t1: 1500 },
    { text: '   ', t0: 1500, t1: 2000 },
    { text: 'And goodbye.', t0: 2000, t1: 3250 },
  ];
  assert.equal(srtText(segments, 60, true),
    '1\n00:00:00,000 --> 00:00:01,500\nHello there.\n\n2\n00:00:02,000 --> 00:00:03,250\nAnd goodbye.\n\n');
  assert.equal(srtText([], 60, true), '');
  assert.equal(srtText([{ text: ' ', t0: 0, t1: 10 }], 60, true), '');
});

test('model files that end early are refused before whisper.cpp sees them', () => {
  const dir = mkdtempSync(join(tmpdir(), 'velk-whisper-test-'));
  try {
    const writer = fileURLToPath(new URL('../../tools/whisper/tiny-model.mjs', import.meta.url));
    const model = join(dir, 'tiny.bin');
    execFileSync(process.execPath, [writer, model]);
    assert.equal(modelFileProblem(model), null);
    const padded = join(dir, 'padded.bin');
    execFileSync(process.execPath, [writer, padded, '--bytes', '12345678']);
    assert.equal(statSync(padded).size, 12345678);
    assert.equal(modelFileProblem(padded), null);

    const whole = readFileSync(model);
    const cases = [
      [Buffer.alloc(4096), 'it is not a whisper model'],
      [whole.subarray(0, 50), 'the file ends inside its header'],
      [whole.subarray(0, 5000), 'the file ends before its vocabulary'],
      [whole.subarray(0, 300000), 'the file ends inside its vocabulary'],
    ];
    for (const [bytes, problem] of cases) {
      writeFileSync(join(dir, 'cut.bin'), bytes);
      assert.equal(modelFileProblem(join(dir, 'cut.bin')), problem);
    }
    // Cut where the vocabulary ends, before the first tensor's header (its
    // dims, name length, type and two sizes come before its name).
    const vocabularyEnd = whole.indexOf('encoder.positional_embedding') - 20;
    for (const cut of [vocabularyEnd, vocabularyEnd + 11]) {
      writeFileSync(join(dir, 'cut.bin'), whole.subarray(0, cut));
      assert.equal(modelFileProblem(join(dir, 'cut.bin')), 'the file ends before its weights');
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
