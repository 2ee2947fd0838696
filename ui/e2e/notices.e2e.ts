// The notices of the main window against the real program: the review prompt
// after five successful merges, what's new after an update, the update banner.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, afterEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { closeBrowser, Harness, makePdf } from './harness';

let h: Harness | undefined;
afterEach(async () => {
  await h?.close();
  h = undefined;
});
afterAll(closeBrowser);

const REVIEW = 'Enjoying Velk Tools? A short review helps other people find it.';

async function doneJobs(): Promise<number> {
  const jobs = ((await h!.call('list_jobs')) as { ok: { status: { state: string } }[] }).ok;
  return jobs.filter((j) => j.status.state === 'done').length;
}

async function mergeOnce(page: Page, inputs: string[], expected: number) {
  await h!.emit('velk://drag-drop', { paths: inputs, position: { x: 300, y: 300 } });
  await page.getByRole('region', { name: 'Files' }).getByText(`${inputs.length} file`).waitFor();
  await page.getByRole('button', { name: 'Start' }).click();
  while ((await doneJobs()) < expected) await page.waitForTimeout(100);
  expect(await doneJobs()).toBe(expected);
}

describe('notices against the program', () => {
  it('asks for a review once after five successful merges; "Not now" hides it for good', async () => {
    h = await Harness.start();
    const dir = join(h.root, 'input');
    mkdirSync(dir, { recursive: true });
    const [a, b] = [join(dir, 'a.pdf'), join(dir, 'b.pdf')];
    writeFileSync(a, makePdf(1));
    writeFileSync(b, makePdf(2));
    const page = await h.open('/pdf');
    await page.getByRole('region', { name: 'What do you want to do?' }).getByRole('button', { name: /^Merge/ }).click();
    for (let n = 1; n <= 4; n++) await mergeOnce(page, [a, b], n);
    await page.waitForTimeout(300);
    expect(await page.getByText(REVIEW).count()).toBe(0);
    await mergeOnce(page, [a, b], 5);
    await page.getByText(REVIEW).waitFor();
    await h.screenshot(page, 'notice-review');

    await page.getByRole('button', { name: 'Not now' }).click();
    expect(await page.getByText(REVIEW).count()).toBe(0);
    await mergeOnce(page, [a, b], 6);
    await page.reload();
    await page.getByRole('region', { name: 'What do you want to do?' }).waitFor();
    await page.waitForTimeout(300);
    expect(await page.getByText(REVIEW).count()).toBe(0);
    expect(h.serviceCalls.some((c) => c.name === 'opener.openUrl')).toBe(false);
  });

  it("shows the banner of a found update once a day and what's new after an update", async () => {
    h = await Harness.start();
    h.serviceAnswers.set('updater.check', () => ({ ok: { version: '1.2.0', notes: '', pubDate: '' } }));
    const page = await h.open('/pdf');
    await page.getByText('Version 1.2.0 is ready.').waitFor();
    // The first start stores its version as seen and shows no notice.
    await page.waitForFunction(() => (localStorage.getItem('velk-settings') ?? '').includes('"lastSeenVersion":"1.0.0"'));
    expect(await page.getByRole('region', { name: /^What's new/ }).count()).toBe(0);
    await h.screenshot(page, 'notice-update-banner');
    await page.getByRole('button', { name: 'Later' }).click();
    expect(await page.getByText('Version 1.2.0 is ready.').count()).toBe(0);

    // As after an update from 0.9.0; the next load within a day does not check again.
    await page.evaluate(() =>
      localStorage.setItem('velk-settings', JSON.stringify({ state: { lastSeenVersion: '0.9.0' }, version: 0 })),
    );
    await page.reload();
    const notice = page.getByRole('region', { name: "What's new in version 1.0.0" });
    await notice.waitFor();
    expect(await notice.locator('li').count()).toBe(4);
    await h.screenshot(page, 'notice-whats-new');
    expect(h.serviceCalls.filter((c) => c.name === 'updater.check')).toHaveLength(1);
    expect(await page.getByText('Version 1.2.0 is ready.').count()).toBe(0);

    await page.getByRole('button', { name: 'Got it' }).click();
    expect(await notice.count()).toBe(0);
    await page.reload();
    await page.getByRole('region', { name: 'What do you want to do?' }).waitFor();
    expect(await page.getByRole('region', { name: /^What's new/ }).count()).toBe(0);
  });
});
