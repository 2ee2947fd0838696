// A big batch through the page alone: the program's part stands in (its list of jobs, and each
// job's three events sent one task apart as the window's shell sends them), so that what is
// measured is the page's own work per event. Then a big batch of quick real jobs, whose first
// ones end while the rest are still being added: every job keeps its row and its outcome.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, afterEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { closeBrowser, dropFiles, Harness } from './harness';

let h: Harness | undefined;
afterEach(async () => {
  await h?.close();
  h = undefined;
});
afterAll(closeBrowser);

const jobsOf = (n: number) =>
  Array.from({ length: n }, (_, i) => ({
    id: `job-${n}-${i}`,
    tool: 'pdf',
    inputs: [`/in/file ${i}.pdf`],
    outputDir: '/out',
    options: { op: 'repair' },
    status: { state: 'queued' },
  }));

/** Sends every job's events and answers the page's time from the first event to the frame that shows them all done. */
async function runBatch(page: Page, n: number): Promise<{ ms: number; afterLastMs: number; settingsSaves: number }> {
  return page.evaluate(async (n) => {
    let settingsSaves = 0;
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (key: string, value: string) {
      if (key === 'velk-settings') settingsSaves++;
      return setItem.call(this, key, value);
    };
    const send = (window as unknown as { __VELK_EVENT__: (e: string, p: unknown) => void }).__VELK_EVENT__;
    const nextTask = () =>
      new Promise<void>((r) => {
        const c = new MessageChannel();
        c.port1.onmessage = () => r();
        c.port2.postMessage(0);
      });
    const start = performance.now();
    for (let i = 0; i < n; i++) {
      const id = `job-${n}-${i}`;
      send('job://status', { id, status: { state: 'running', progress: 0 } });
      await nextTask();
      send('job://progress', { id, progress: 0.5 });
      await nextTask();
      send('job://status', { id, status: { state: 'done', outputs: [`/out/file ${i} (repaired).pdf`] } });
      await nextTask();
    }
    const last = performance.now();
    const summary = () => document.querySelector('.jobs-panel p[aria-live]')?.textContent;
    while (summary() !== `${n} of ${n} done`) await new Promise((r) => requestAnimationFrame(r));
    const end = performance.now();
    Storage.prototype.setItem = setItem;
    return { ms: end - start, afterLastMs: end - last, settingsSaves };
  }, n);
}

async function measure(n: number) {
  h!.invokeAnswers.set('list_jobs', () => ({ ok: jobsOf(n) }));
  const page = await h!.open('/pdf');
  await page.getByRole('region', { name: 'What do you want to do?' }).getByRole('button', { name: /^Repair/ }).click();
  await page.locator('.job-row').nth(n - 1).waitFor();
  const result = await runBatch(page, n);
  await page.close();
  console.log(`${n} jobs: ${Math.round(result.ms)} ms in the page, ${Math.round(result.afterLastMs)} ms after the last event, ${result.settingsSaves} settings saves`);
  return result;
}

describe('a big batch', () => {
  it('costs the page the same work per event whatever its size, and saves the settings once', async () => {
    h = await Harness.start();
    const extra = (process.env.VELK_BATCH_SIZES ?? '').split(',').filter(Boolean).map(Number);
    for (const n of extra) await measure(n);
    const small = await measure(100);
    const big = await measure(1000);
    // Successes are saved when the batch ends, and every 2 s while it still runs: a busy machine
    // may stretch the batch past one such wait, never the saves past one for each.
    expect(big.settingsSaves).toBeGreaterThanOrEqual(1);
    expect(big.settingsSaves).toBeLessThanOrEqual(1 + Math.floor(big.ms / 2000));
    // Ten times the jobs: work that grows with each event over every row would take a hundred times as long.
    expect(big.ms / small.ms).toBeLessThan(30);
  });
});

describe('a big batch of real jobs', () => {
  it('keeps a row for each of 1,000 quick jobs, says the first ten failed and gives their files back', async () => {
    h = await Harness.start({ build: 'dist-suite' });
    const dir = join(h.root, 'pictures');
    mkdirSync(dir, { recursive: true });
    const sample = join(h.root, 'sample.png');
    execFileSync('convert', ['-size', '8x8', 'xc:#2060a0', sample]);
    const paths = Array.from({ length: 1000 }, (_, i) => join(dir, `p${String(i).padStart(4, '0')}.png`));
    const damaged = paths.slice(0, 10);
    for (const p of paths) {
      if (damaged.includes(p)) writeFileSync(p, 'not a picture\n');
      else copyFileSync(sample, p);
    }
    const page = await h.open('/image');
    await page.getByRole('heading', { level: 1, name: 'Image Converter' }).waitFor();
    await dropFiles(h, page, paths);
    await page.getByLabel('Convert to').selectOption('webp');
    await page.getByRole('button', { name: 'Start', exact: true }).click();
    // Only the page lists the jobs: a list from the test would let the program drop them.
    const summary = page.locator('.jobs-panel p[aria-live]');
    // Every row shown has ended: its Cancel is gone.
    await page.waitForFunction(
      () =>
        /^\d+ of \d+ done/.test(document.querySelector('.jobs-panel p[aria-live]')?.textContent ?? '') &&
        !document.querySelector('.job-row button[aria-label^="Cancel "]'),
      undefined,
      { timeout: 600_000, polling: 200 },
    );
    expect(await summary.textContent()).toBe('990 of 1000 done, 10 failed');
    expect(await page.locator('.job-row').count()).toBe(1000);
    const files = page.getByRole('region', { name: 'Files' });
    expect(await files.locator('.file-name').allInnerTexts()).toEqual(damaged.map((p) => p.slice(dir.length + 1)));
    expect(await files.locator('.file-row.failed').count()).toBe(10);
  });
});
