// The video page of the suite against the real program: the codec list names the codec the
// chosen format is really written with, and the output is that codec.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, afterEach, describe, expect, it } from 'vitest';
import { axeBothThemes } from './axe';
import { closeBrowser, dropFiles, Harness, runAllJobs } from './harness';

const UI_DIR = fileURLToPath(new URL('..', import.meta.url));
const tool = (name: string) => (existsSync(resolve(UI_DIR, '../build', name)) ? resolve(UI_DIR, '../build', name) : name);

let h: Harness | undefined;
afterEach(async () => {
  await h?.close();
  h = undefined;
});
afterAll(closeBrowser);

describe('video page against the program', () => {
  it('WebM shows and writes VP9; AV1 stays on offer', async () => {
    h = await Harness.start({ build: 'dist-suite' });
    const input = join(h.root, 'input');
    mkdirSync(input);
    const clip = join(input, 'clip.mp4');
    execFileSync(tool('ffmpeg'), ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=160x120:rate=10:duration=1', clip]);

    const page = await h.open('/video');
    await page.getByRole('heading', { level: 1, name: 'Video Converter' }).waitFor();
    const codec = page.getByLabel('Codec');
    const shown = () => codec.evaluate((s: HTMLSelectElement) => [...s.options].map((o) => o.textContent));
    expect(await shown()).toEqual(['Standard (H.264, plays everywhere)', 'Smaller file (AV1, slower)']);
    await page.getByLabel('Convert to').selectOption('webm');
    expect(await shown()).toEqual(['Standard (VP9, plays in browsers)', 'Smaller file (AV1, slower)']);
    expect(await codec.inputValue()).toBe('h264');

    await dropFiles(h, page, [clip]);
    const [job] = await runAllJobs(h, page);
    expect(job.status.state).toBe('done');
    const [output] = job.status.outputs!;
    expect(output.endsWith('.webm')).toBe(true);
    const probed = execFileSync(tool('ffprobe'), ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=codec_name', '-of', 'csv=p=0', output]);
    expect(probed.toString().trim()).toBe('vp9');
    const row = page.locator(`.job-row[data-job="${job.id}"]`);
    await row.getByText('Done').waitFor();
    expect(await row.locator('.job-what').innerText()).toBe('To WebM (VP9) · 1 file');
    const failed = await axeBothThemes(page, 'video', (theme) => h!.screenshot(page, `video-webm-${theme}`));
    expect(failed).toEqual([]);
  });

  it('a sound file at the default MP4 fails with a row that says it has no video', async () => {
    h = await Harness.start({ build: 'dist-suite' });
    const input = join(h.root, 'input');
    mkdirSync(input);
    // Half a second of a quiet tone: 8 kHz, mono, 16-bit PCM.
    const samples = Buffer.alloc(8000);
    for (let i = 0; i < 4000; i++) samples.writeInt16LE(Math.round(2000 * Math.sin(i / 4)), i * 2);
    const header = Buffer.alloc(44);
    header.write('RIFF', 0);
    header.writeUInt32LE(36 + samples.length, 4);
    header.write('WAVEfmt ', 8);
    header.writeUInt32LE(16, 16);
    header.writeUInt16LE(1, 20);
    header.writeUInt16LE(1, 22);
    header.writeUInt32LE(8000, 24);
    header.writeUInt32LE(16000, 28);
    header.writeUInt16LE(2, 32);
    header.writeUInt16LE(16, 34);
    header.write('data', 36);
    header.writeUInt32LE(samples.length, 40);
    const wav = join(input, 'voice memo.wav');
    writeFileSync(wav, Buffer.concat([header, samples]));

    const page = await h.open('/video');
    await page.getByRole('heading', { level: 1, name: 'Video Converter' }).waitFor();
    await dropFiles(h, page, [wav]);
    const [job] = await runAllJobs(h, page);
    expect(job.status.state).toBe('failed');
    const row = page.locator(`.job-row[data-job="${job.id}"]`);
    await row.locator('.job-error p').waitFor();
    expect(await row.locator('.job-error p').innerText()).toBe('This file has no video; choose an audio format such as MP3.');
  });
});
