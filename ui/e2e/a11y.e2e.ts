// axe-core over every page of the PDF edition and of the suite, in the light and the dark theme,
// against the real program: no violation of any rule it checks. Every PDF card is checked before
// and after files are added (the card's editors read them); the recorder's editor is checked
// with a recording in recorder.e2e.ts.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, afterEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { axeBothThemes as checkBothThemes } from './axe';
import { closeBrowser, dropFiles, Harness, makePdf } from './harness';

const FFMPEG = resolve(fileURLToPath(new URL('..', import.meta.url)), '../build/ffmpeg');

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

/** The files a card is checked with once loaded: two PDFs to compare, a picture for the picture cards, else a PDF. */
function filesFor(card: string, dir: string): string[] {
  const pdf = (name: string) => {
    const path = join(dir, name);
    writeFileSync(path, makePdf(2));
    return path;
  };
  if (card === 'Compare') return [pdf('old.pdf'), pdf('new.pdf')];
  if (card === 'Images to PDF' || card === 'Scan to PDF') {
    const png = join(dir, 'scan.png');
    execFileSync('convert', ['-size', '60x80', 'xc:white', '-fill', 'black', '-draw', 'rectangle 10,10 50,20', png]);
    return [png];
  }
  return [pdf('two pages.pdf')];
}

/** Waits until what a card reads from its files is shown: the page pictures, the form. */
async function loaded(page: Page) {
  for (const text of ['Loading pages…', 'Reading the form…']) await page.getByText(text, { exact: true }).waitFor({ state: 'detached' });
}

describe('axe finds no violation', () => {
  it('on the PDF edition: the chooser, every operation card without and with its files, and the settings', async () => {
    h = await Harness.start();
    const dir = join(h.root, 'input');
    mkdirSync(dir, { recursive: true });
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
      await dropFiles(h, page, filesFor(card, dir));
      await loaded(page);
      if (card === 'Rotate & reorder') await page.locator('.page-card img').nth(1).waitFor();
      failed.push(...(await checkBothThemes(page, `${card} with files`, card === 'Rotate & reorder' ? (theme) => h!.screenshot(page, `a11y-pdf-pages-${theme}`) : undefined)));
      if (card === 'Rotate & reorder') {
        // A deleted page's caption stays readable.
        await page.getByRole('button', { name: 'Delete page: Page 1' }).click();
        failed.push(...(await checkBothThemes(page, `${card} with a page deleted`)));
      }
      await page.getByRole('button', { name: 'All PDF tools' }).click();
    }
    await openRoute(page, '/settings', 'Settings');
    failed.push(...(await checkBothThemes(page, 'settings', (theme) => h!.screenshot(page, `a11y-pdf-settings-${theme}`))));
    expect(failed).toEqual([]);
    // The lines of the video and screenshot tools belong to the editions that have them.
    expect(await page.getByRole('region', { name: 'Speed' }).getByText(/H\.264/).count()).toBe(0);
    expect(await page.getByRole('region', { name: 'About' }).getByText('Screenshots and text never leave your computer.').count()).toBe(0);
  });

  it('on every page of the suite, the file tools without and with a file', async () => {
    h = await Harness.start({ build: 'dist-suite' });
    const dir = join(h.root, 'input');
    mkdirSync(dir, { recursive: true });
    const clip = join(dir, 'clip.mp4');
    execFileSync(existsSync(FFMPEG) ? FFMPEG : 'ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=160x120:rate=10:duration=1', clip]);
    const picture = join(dir, 'picture.png');
    execFileSync('convert', ['-size', '60x40', 'xc:white', picture]);
    const notes = join(dir, 'notes.md');
    writeFileSync(notes, '# Notes\n\nOne line.\n');
    const withFile: Record<string, string> = { '/video': clip, '/compress': clip, '/image': picture, '/docs': notes };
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
      const file = withFile[route];
      if (!file) continue;
      await dropFiles(h, page, [file]);
      // The video tool reads its file's length and size for the row.
      if (route === '/video') await page.locator('.media-summary').waitFor();
      failed.push(...(await checkBothThemes(page, `${route} with a file`)));
    }
    expect(failed).toEqual([]);
    expect(await page.getByRole('region', { name: 'Speed' }).getByText('Use the graphics card for H.264 video (faster)').count()).toBe(1);
    expect(await page.getByRole('region', { name: 'About' }).getByText('Screenshots and text never leave your computer.').count()).toBe(1);
  });

  it('on the capture windows: the toast of each kind, the recording bar, the cursor ring, the overlay standing by and filled', async () => {
    h = await Harness.start({ build: 'dist-suite' });
    const failed: string[] = [];
    const toast = await h.open('', 'preview');
    await toast.setViewportSize({ width: 340, height: 250 });
    const previews: [string, object][] = [
      ['Saved, but not copied to the clipboard', { kind: 'image', path: '/nowhere/a.png', width: 4, height: 3, copied: false }],
      ['Colour copied', { kind: 'color', hex: '#1F6FEB' }],
      ['Recording saved', { kind: 'video', path: '/nowhere/r.mp4' }],
      ['Capture failed', { kind: 'error', message: 'screen capture failed: no X display' }],
      ['Velk All-in-One Tools', { kind: 'notice', message: 'Ctrl + Shift + X is taken.', action: 'shortcuts' }],
    ];
    for (const [title, preview] of previews) {
      await h.emit('preview://update', preview, toast);
      await toast.locator('.preview-title', { hasText: title }).waitFor();
      const kind = (preview as { kind: string }).kind;
      failed.push(...(await checkBothThemes(toast, `toast ${kind}`, (theme) => h!.screenshot(toast, `a11y-toast-${kind}-${theme}`))));
    }

    const bar = await h.open('', 'recbar');
    await bar.setViewportSize({ width: 300, height: 52 });
    for (const [state, shown] of [['recording', '1:02:05'], ['paused', '1:15']]) {
      await h.emit('recorder://tick', { state, elapsed: state === 'recording' ? 3725 : 75.2 }, bar);
      await bar.getByText(shown).waitFor();
      failed.push(...(await checkBothThemes(bar, `recording bar ${state}`, (theme) => h!.screenshot(bar, `a11y-recbar-${state}-${theme}`))));
    }

    const ring = await h.open('', 'cursor-ring');
    await ring.setViewportSize({ width: 64, height: 64 });
    await ring.locator('.cursor-ring-circle').waitFor();
    failed.push(...(await checkBothThemes(ring, 'cursor ring')));

    // The overlay made ahead of a capture is empty until the program fills it for one.
    const overlay = await h.open('', 'overlay-0', '?standby');
    await overlay.setViewportSize({ width: 960, height: 540 });
    await overlay.getByRole('main').waitFor();
    failed.push(...(await checkBothThemes(overlay, 'overlay standing by')));
    const started = await h.call('capture_start', { mode: 'image' });
    if ('err' in started) throw new Error(started.err);
    await h.emit('overlay://fill', null, overlay);
    await overlay.locator('.capture-hint').waitFor();
    failed.push(...(await checkBothThemes(overlay, 'overlay filled', (theme) => h!.screenshot(overlay, `a11y-overlay-${theme}`))));
    expect(failed).toEqual([]);
  });
});
