import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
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

const hash = (page: Page) => page.evaluate(() => location.hash);
const isDark = (page: Page) => page.evaluate(() => document.documentElement.classList.contains('dark'));

async function waitFor<T>(probe: () => T | Promise<T>, what: string, timeoutMs = 600_000): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

function pageCount(path: string): number {
  return Number(execFileSync('qpdf', ['--show-npages', path]).toString().trim());
}

describe('page shell', () => {
  it('the PDF edition replaces an unknown tool route by #/pdf and shows no side navigation', async () => {
    h = await Harness.start();
    const page = await h.open('/video');
    await page.getByRole('heading', { name: 'PDF Toolkit' }).waitFor();
    expect(await hash(page)).toBe('#/pdf');
    expect(await page.locator('.app-header').innerText()).toContain('Velk PDF Toolkit');
    expect(await page.getByRole('navigation', { name: 'Tools' }).count()).toBe(0);
    expect(await page.title()).toBe('Velk PDF Toolkit');
    // The page's own fonts are in use, not the fall-back.
    const fonts = await page.evaluate(async () => {
      await document.fonts.ready;
      return document.fonts.check('15px "Manrope Variable"');
    });
    expect(fonts).toBe(true);
    await h.screenshot(page, 'pdf-light');
  });

  it('the suite build reaches every tool page from its side navigation', async () => {
    h = await Harness.start({ build: 'dist-suite' });
    const page = await h.open('');
    await page.waitForURL(/#\/video$/);
    const nav = page.getByRole('navigation', { name: 'Tools' });
    const tools: [string, string][] = [
      ['Video Converter', 'video'],
      ['Image Converter', 'image'],
      ['Document Converter', 'docs'],
      ['PDF Toolkit', 'pdf'],
      ['Video Compressor', 'compress'],
      ['Screen Recorder', 'recorder'],
      ['Screenshot', 'screenshot'],
    ];
    expect(await nav.getByRole('link').allInnerTexts()).toEqual(tools.map(([name]) => name));
    for (const [name, id] of tools) {
      await nav.getByRole('link', { name }).click();
      await page.getByRole('heading', { level: 1, name }).waitFor();
      expect(await hash(page)).toBe(`#/${id}`);
    }
    await h.screenshot(page, 'suite-light');
  });

  // 366 px: the 1,100-pixel window at its largest zoom (300 %).
  it.each([550, 366])('at %i px every screen of the suite reflows: the side menu folds, nothing is cut off, long names wrap', async (width) => {
    h = await Harness.start({ build: 'dist-suite' });
    const dir = join(h.root, 'input');
    mkdirSync(dir, { recursive: true });
    const page = await h.open('/video');
    await page.setViewportSize({ width, height: 720 });
    /** What reaches past the window's right edge, or makes the main area scroll sideways. */
    const overflow = (screen: string) =>
      page.evaluate((screen) => {
        const main = document.querySelector<HTMLElement>('.app-main')!;
        const out: string[] = [];
        if (main.scrollWidth > main.clientWidth + 1 || document.documentElement.scrollWidth > window.innerWidth + 1) out.push(`${screen}: scrolls sideways`);
        for (const e of document.querySelectorAll<HTMLElement>('.app button, .app input, .app select, .app textarea, .app a, .app p, .app label')) {
          const r = e.getBoundingClientRect();
          if (r.width > 0 && r.right > window.innerWidth + 1) out.push(`${screen}: ${e.outerHTML.slice(0, 100)}`);
        }
        return out;
      }, screen);
    const nav = page.getByRole('navigation', { name: 'Tools' });
    expect((await nav.boundingBox())!.width).toBeLessThan(80);
    const found: string[] = [];
    for (const name of await nav.getByRole('link').evaluateAll((links) => links.map((l) => l.textContent!.trim()))) {
      await nav.getByRole('link', { name }).click();
      await page.getByRole('heading', { level: 1, name }).waitFor();
      found.push(...(await overflow(name)));
    }
    await page.getByRole('link', { name: 'Settings' }).click();
    await page.getByRole('heading', { level: 1, name: 'Settings' }).waitFor();
    await page.getByRole('heading', { name: 'Speed' }).waitFor();
    found.push(...(await overflow('Settings')));

    await nav.getByRole('link', { name: 'PDF Toolkit' }).click();
    const chooser = page.getByRole('region', { name: 'What do you want to do?' });
    const cards = await chooser.getByRole('button').locator('.pdf-card-name').allInnerTexts();
    for (const card of cards) {
      await chooser.getByRole('button', { name: new RegExp(`^${card.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`) }).click();
      await page.getByRole('heading', { level: 2, name: card }).waitFor();
      found.push(...(await overflow(card)));
      await page.getByRole('button', { name: 'All PDF tools' }).click();
    }

    // A long name without a space, in the lines that name files.
    await chooser.getByRole('button', { name: /^Merge/ }).click();
    const long = join(dir, `${'quarterly-report-'.repeat(8)}final.txt`);
    writeFileSync(long, 'not a PDF\n');
    await h.emit('velk://drag-drop', { paths: [long], position: { x: 300, y: 300 } });
    await page.getByRole('status').getByText(/1 file was skipped/).waitFor();
    found.push(...(await overflow('the skipped line')));
    expect(found).toEqual([]);
  });

  it('the theme applies at once and follows another window', async () => {
    h = await Harness.start();
    const main = await h.open('/settings');
    const preview = await h.open('', 'preview');
    await main.getByRole('radio', { name: 'Dark' }).check();
    expect(await isDark(main)).toBe(true);
    await waitFor(() => isDark(preview), 'the other window to turn dark');
    expect(await preview.evaluate(() => document.documentElement.classList.contains('capture-window'))).toBe(true);
    await h.screenshot(main, 'settings-dark');

    await main.getByRole('radio', { name: 'Light' }).check();
    expect(await isDark(main)).toBe(false);
    await waitFor(async () => !(await isDark(preview)), 'the other window to turn light');

    await main.emulateMedia({ colorScheme: 'dark' });
    await main.getByRole('radio', { name: 'Same as the system' }).check();
    expect(await isDark(main)).toBe(true);
    await main.emulateMedia({ colorScheme: 'light' });
    await waitFor(async () => !(await isDark(main)), 'the system scheme to be followed');
  });
});

describe('shared tool page against the program', () => {
  it('a dropped folder lists its PDFs, a merge runs to Done and its output can be shown', async () => {
    h = await Harness.start();
    const input = join(h.root, 'input');
    mkdirSync(join(input, 'sub'), { recursive: true });
    writeFileSync(join(input, 'a.pdf'), makePdf(1));
    writeFileSync(join(input, 'B.PDF'), makePdf(2));
    writeFileSync(join(input, 'notes.txt'), 'not a pdf\n');
    writeFileSync(join(input, 'sub', 'c.pdf'), makePdf(3));
    const out = join(h.root, 'out');
    mkdirSync(out);

    const page = await h.open('/pdf');
    await page.getByRole('heading', { level: 1, name: 'PDF Toolkit' }).waitFor();
    // The PDF page first asks for an operation; the shared tool page below it is the same.
    const mergeCard = page.getByRole('button', { name: /^Merge\b/ });
    if ((await mergeCard.count()) > 0) await mergeCard.click();
    await page.getByText('Drop files or folders here').waitFor();
    await h.emit('velk://drag-enter', { paths: [input], position: { x: 300, y: 300 } });
    await page.locator('.dropzone.over').waitFor();
    await h.emit('velk://drag-drop', { paths: [input], position: { x: 300, y: 300 } });
    const files = page.getByRole('region', { name: 'Files' });
    await files.getByText('3 files').waitFor();
    expect(await files.locator('.file-name').allInnerTexts()).toEqual(['B.PDF', 'a.pdf', 'c.pdf']);
    expect(await page.getByRole('status').innerText()).toBe("1 file was skipped because this tool can't open it: notes.txt.");
    expect(await page.locator('.dropzone.over').count()).toBe(0);

    // Browsing offers the card's kind of file first, then every file; a cancelled dialog adds nothing.
    await page.getByRole('button', { name: 'Browse files' }).click();
    await expect.poll(() => h!.serviceCalls.filter((c) => c.name === 'dialog.open').length).toBe(1);
    expect(h.serviceCalls.find((c) => c.name === 'dialog.open')!.args).toEqual({
      multiple: true,
      directory: false,
      filters: [
        { name: 'PDF files', extensions: ['pdf'] },
        { name: 'All files', extensions: ['*'] },
      ],
    });
    h.serviceCalls.length = 0;

    h.dialogAnswers.push(out);
    await page.getByRole('button', { name: 'Change' }).click();
    await page.getByTestId('output-folder').getByText(out).waitFor();
    expect(h.serviceCalls.find((c) => c.name === 'dialog.open')!.args).toMatchObject({ directory: true });

    await page.getByRole('button', { name: 'Start' }).click();
    const jobs = page.getByRole('region', { name: 'Jobs' });
    const row = jobs.locator('.job-row');
    await row.first().waitFor();
    expect(await row.count()).toBe(1);
    expect(await files.count()).toBe(0);
    expect(await row.locator('.job-status').innerText()).toMatch(/^(Waiting|\d+%|Done)$/);
    await row.getByText('Done').waitFor();

    const [{ status }] = ((await h.call('list_jobs')) as { ok: { status: { outputs: string[] } }[] }).ok;
    expect(status.outputs).toHaveLength(1);
    const output = status.outputs[0];
    expect(output.startsWith(out)).toBe(true);
    expect(existsSync(output)).toBe(true);
    expect(pageCount(output)).toBe(6);
    expect(await row.locator('.job-output-names').innerText()).toContain('→ ');
    await h.screenshot(page, 'pdf-job-done');

    await row.getByRole('button', { name: 'Show in folder' }).click();
    await waitFor(() => h!.serviceCalls.find((c) => c.name === 'opener.revealItemInDir'), 'the reveal call');
    expect(h.serviceCalls.find((c) => c.name === 'opener.revealItemInDir')!.args).toEqual({ path: output });
  });
});

describe('settings view against the program', () => {
  it('choosing 2 parallel jobs writes app.json with 2, Automatic writes null', async () => {
    h = await Harness.start();
    const page = await h.open('/settings');
    const list = page.getByRole('combobox');
    await list.waitFor();
    expect(await list.inputValue()).toBe('0');
    // The PDF edition sets where LibreOffice is found here, for PDF to Word.
    expect(await page.getByText('Documents', { exact: true }).count()).toBe(1);
    const appJson = join(h.configHome, 'com.zurozovad.pdf', 'app.json');

    await list.selectOption('2');
    await waitFor(() => existsSync(appJson) && JSON.parse(readFileSync(appJson, 'utf8')).parallelJobs === 2, 'parallelJobs 2');
    await list.selectOption('0');
    await waitFor(() => JSON.parse(readFileSync(appJson, 'utf8')).parallelJobs === null, 'parallelJobs null');
    expect(await page.getByRole('alert').count()).toBe(0);
    expect(await page.getByText('version 1.0.0').count()).toBe(1);
    await h.screenshot(page, 'settings-light');
  });
});
