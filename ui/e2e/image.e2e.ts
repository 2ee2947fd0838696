// The image page of the suite build against the real program: Start's
// options object, a PNG becoming a JPG, and the crop editor's picture.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, afterEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { closeBrowser, dropFiles, Harness, runAllJobs } from './harness';

let h: Harness | undefined;
afterEach(async () => {
  await h?.close();
  h = undefined;
});
afterAll(closeBrowser);

const drop = (page: Page, paths: string[]) => dropFiles(h!, page, paths);
const runAll = (page: Page) => runAllJobs(h!, page);

describe('Image page against the program', () => {
  it('Start sends the options object, a PNG becomes a JPG, crop and watermark show', async () => {
    h = await Harness.start({ build: 'dist-suite' });
    const dir = join(h.root, 'input');
    mkdirSync(dir, { recursive: true });
    const png = join(dir, 'sunset.png');
    execFileSync('convert', ['-size', '320x240', 'gradient:#ff8000-#2040a0', '-fill', 'white', '-draw', 'circle 160,120 160,170', png]);
    const page = await h.open('/image');
    await page.getByRole('heading', { level: 1, name: 'Image Converter' }).waitFor();
    await drop(page, [png]);

    await page.getByRole('button', { name: 'Crop' }).click();
    const picture = page.getByTestId('crop-box').locator('img');
    await picture.waitFor();
    expect(await picture.getAttribute('src')).toMatch(/^data:image\/png;base64,/);
    await page.getByRole('button', { name: '16:9' }).click();
    await page.getByLabel('Watermark').selectOption('text');
    await page.getByRole('textbox', { name: 'Text', exact: true }).fill('© Velk');
    await h.screenshot(page, 'image-crop-watermark');

    // Back to the start values, then JPG.
    await page.getByRole('button', { name: 'Crop' }).click();
    await page.getByLabel('Watermark').selectOption('none');
    await page.getByLabel('Convert to').selectOption('jpg');
    const [job] = await runAll(page);
    expect(job.options).toEqual({
      format: 'jpg',
      quality: 85,
      resize: { mode: 'none' },
      background: '#ffffff',
      pdfMode: 'perImage',
      autoOrient: true,
      keepMetadata: false,
    });
    expect(job.status.state).toBe('done');
    const out = job.status.outputs![0];
    expect(out.endsWith('sunset.jpg')).toBe(true);
    expect(execFileSync('identify', ['-format', '%m %w %h', out]).toString()).toBe('JPEG 320 240');
    await h.screenshot(page, 'image-done');
  });
});
