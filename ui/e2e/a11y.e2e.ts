// axe-core over every page of the PDF edition and of the suite, in the light and the dark theme,
// against the real program: no violation of any rule it checks.
import { afterAll, afterEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { axeBothThemes as checkBothThemes } from './axe';
import { closeBrowser, Harness } from './harness';

let h: Harness | undefined;
afterEach(async () => {
  await h?.close();
  h = undefined;
});
afterAll(closeBrowser);

/** Goes to a route and waits until its lazily loaded page has drawn its heading. */
async function openRoute(page: Page, route: string, heading: string) {
  await page.evaluate((r) => (window.location.hash = r), route);
  await page.getByRole('heading', { level: 1, name: heading, exact: true }).waitFor();
  // Settings draw their Speed section once the program answered.
  if (route === '/settings') await page.getByRole('heading', { name: 'Speed' }).waitFor();
}

describe('axe finds no violation', () => {
  it('on the PDF edition: the chooser, every operation card and the settings', async () => {
    h = await Harness.start();
    const page = await h.open('/pdf');
    await page.getByRole('heading', { level: 1, name: 'PDF Toolkit' }).waitFor();
    const chooser = page.getByRole('region', { name: 'What do you want to do?' });
    const cards = await chooser.getByRole('button').locator('.pdf-card-name').allInnerTexts();
    expect(cards).toHaveLength(24);
    const failed = await checkBothThemes(page, 'chooser');
    for (const card of cards) {
      await chooser.getByRole('button', { name: new RegExp(`^${card.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`) }).click();
      await page.getByRole('heading', { level: 2, name: card }).waitFor();
      failed.push(...(await checkBothThemes(page, card)));
      await page.getByRole('button', { name: 'All PDF tools' }).click();
    }
    await openRoute(page, '/settings', 'Settings');
    failed.push(...(await checkBothThemes(page, 'settings', (theme) => h!.screenshot(page, `a11y-pdf-settings-${theme}`))));
    expect(failed).toEqual([]);
    // The lines of the video and screenshot tools belong to the editions that have them.
    expect(await page.getByRole('region', { name: 'Speed' }).getByText(/H\.264/).count()).toBe(0);
    expect(await page.getByRole('region', { name: 'About' }).getByText('Screenshots and text never leave your computer.').count()).toBe(0);
  });

  it('on every page of the suite', async () => {
    h = await Harness.start({ build: 'dist-suite' });
    const page = await h.open('/video');
    const failed: string[] = [];
    const routes: [string, string][] = [
      ['/video', 'Video Converter'],
      ['/image', 'Image Converter'],
      ['/docs', 'Document Converter'],
      ['/pdf', 'PDF Toolkit'],
      ['/compress', 'Video Compressor'],
      ['/recorder', 'Screen Recorder'],
      ['/screenshot', 'Screenshot'],
      ['/settings', 'Settings'],
    ];
    for (const [route, heading] of routes) {
      await openRoute(page, route, heading);
      failed.push(...(await checkBothThemes(page, route, (theme) => h!.screenshot(page, `a11y-suite${route.replace('/', '-')}-${theme}`))));
    }
    expect(failed).toEqual([]);
    expect(await page.getByRole('region', { name: 'Speed' }).getByText('Use the graphics card for H.264 video (faster)').count()).toBe(1);
    expect(await page.getByRole('region', { name: 'About' }).getByText('Screenshots and text never leave your computer.').count()).toBe(1);
  });
});
