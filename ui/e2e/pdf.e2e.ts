// The PDF page against the real program: cards, panels and the page editor end to end.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, afterEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { closeBrowser, Harness, makePdf, pdfFromObjects } from './harness';

let h: Harness | undefined;
afterEach(async () => {
  await h?.close();
  h = undefined;
});
afterAll(closeBrowser);

interface Job {
  id: string;
  options: Record<string, unknown>;
  status: { state: string; outputs?: string[]; error?: string };
}

/** A PDF whose page i is 200 + 10·i points wide and shows its number, so order and turns can be read back. */
function numberedPdf(pages: number): Buffer {
  const objects: string[] = ['<< /Type /Catalog /Pages 2 0 R >>', '', '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'];
  const kids: string[] = [];
  for (let i = 1; i <= pages; i++) {
    const stream = `BT /F1 120 Tf 50 60 Td (${i}) Tj ET`;
    objects.push(`<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`);
    const contents = objects.length;
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${200 + 10 * i} 260] /Contents ${contents} 0 R /Resources << /Font << /F1 3 0 R >> >> >>`);
    kids.push(`${objects.length} 0 R`);
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${pages} >>`;
  return pdfFromObjects(objects);
}

/** Width and turn of every page, read by pdfinfo. */
function pagesOf(path: string, password?: string): { width: number; rotate: number }[] {
  const args = ['-f', '1', '-l', '999', ...(password ? ['-upw', password] : []), path];
  const text = execFileSync('pdfinfo', args).toString();
  const widths = [...text.matchAll(/^Page\s+\d+ size:\s+([\d.]+) x/gm)].map((m) => Number(m[1]));
  const turns = [...text.matchAll(/^Page\s+\d+ rot:\s+(\d+)/gm)].map((m) => Number(m[1]));
  return widths.map((width, i) => ({ width, rotate: turns[i] }));
}

/** One Letter page with a text field "name", a check box "agree" (on state "On") and a radio group "size". */
function formPdf(): Buffer {
  const ap = '<< /N << /On 8 0 R /Off 8 0 R >> >>';
  return pdfFromObjects([
    '<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] >> >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 7 0 R 9 0 R] >>',
    '<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) /Rect [50 700 250 720] /P 3 0 R >>',
    `<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Off /AS /Off /Rect [50 660 70 680] /P 3 0 R /AP ${ap} >>`,
    '<< /FT /Btn /Ff 49152 /T (size) /V /Small /Kids [7 0 R 9 0 R] >>',
    '<< /Type /Annot /Subtype /Widget /Parent 6 0 R /AS /Small /Rect [50 620 70 640] /P 3 0 R /AP << /N << /Small 8 0 R /Off 8 0 R >> >> >>',
    '<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 15 >>\nstream\n0 0 20 20 re f\n\nendstream',
    '<< /Type /Annot /Subtype /Widget /Parent 6 0 R /AS /Off /Rect [90 620 110 640] /P 3 0 R /AP << /N << /Large 8 0 R /Off 8 0 R >> >> >>',
  ]);
}

const pageText = (pdf: string, page: number) => execFileSync('pdftotext', ['-f', `${page}`, '-l', `${page}`, pdf, '-']).toString().trim();

const isEncrypted = (path: string) => spawnSync('qpdf', ['--is-encrypted', path]).status === 0;

async function jobs(): Promise<Job[]> {
  return ((await h!.call('list_jobs')) as { ok: Job[] }).ok;
}

async function openCard(name: string): Promise<Page> {
  const page = await h!.open('/pdf');
  await page.getByRole('region', { name: 'What do you want to do?' }).getByRole('button', { name: new RegExp(`^${name}`) }).click();
  await page.getByRole('heading', { level: 2, name }).waitFor();
  return page;
}

async function drop(page: Page, paths: string[]) {
  await h!.emit('velk://drag-drop', { paths, position: { x: 300, y: 300 } });
  await page.getByRole('region', { name: 'Files' }).getByText(`${paths.length} file`).waitFor();
}

const start = (page: Page) => page.getByRole('button', { name: 'Start' });

/** Presses Start and waits for every job of the request to finish; answers the new jobs. */
async function run(page: Page, count = 1): Promise<Job[]> {
  const before = new Set((await jobs()).map((j) => j.id));
  await start(page).click();
  const rows = page.getByRole('region', { name: 'Jobs' }).locator('.job-row');
  await rows.nth(before.size + count - 1).waitFor();
  for (;;) {
    const fresh = (await jobs()).filter((j) => !before.has(j.id));
    if (fresh.length === count && fresh.every((j) => ['done', 'failed', 'cancelled'].includes(j.status.state))) return fresh;
    await page.waitForTimeout(100);
  }
}

function inputFolder(): string {
  const dir = join(h!.root, 'input');
  mkdirSync(dir, { recursive: true });
  return dir;
}

describe('PDF page against the program', () => {
  it('chooser, merge in the set order, and split by ranges', async () => {
    h = await Harness.start();
    const dir = inputFolder();
    const [a, b] = [join(dir, 'a.pdf'), join(dir, 'b.pdf')];
    writeFileSync(a, numberedPdf(1));
    writeFileSync(b, numberedPdf(3));
    const chooser = await h.open('/pdf');
    await chooser.getByRole('region', { name: 'What do you want to do?' }).getByRole('button').nth(23).waitFor();
    await h.screenshot(chooser, 'pdf-chooser');
    await chooser.close();

    const page = await openCard('Merge');
    await drop(page, [a, b]);
    await page.getByRole('button', { name: 'Move down a.pdf' }).click();
    const [merged] = await run(page);
    expect(merged.status.state).toBe('done');
    expect(merged.options).toEqual({ op: 'merge' });
    expect(pagesOf(merged.status.outputs![0]).map((p) => p.width)).toEqual([210, 220, 230, 210]);

    await page.getByRole('button', { name: 'All PDF tools' }).click();
    await page.getByRole('button', { name: /^Split/ }).click();
    await drop(page, [b]);
    await page.getByLabel('Split into').selectOption('ranges');
    expect(await start(page).isDisabled()).toBe(true);
    await page.getByLabel('Page ranges').fill('1-2, 3');
    await h.screenshot(page, 'pdf-split-panel');
    const [split] = await run(page);
    expect(split.status.state).toBe('done');
    expect(split.options).toEqual({ op: 'split', mode: { kind: 'ranges', ranges: '1-2, 3' } });
    expect(split.status.outputs!.map((o) => pagesOf(o).length)).toEqual([2, 1]);
  });

  it('compress shows the output size with its savings in the job row', async () => {
    h = await Harness.start();
    const input = join(inputFolder(), 'big.pdf');
    writeFileSync(input, numberedPdf(3));
    const page = await openCard('Compress');
    await drop(page, [input]);
    await page.getByLabel('Compression').selectOption('low');
    const [job] = await run(page);
    expect(job.status.state).toBe('done');
    expect(job.options).toEqual({ op: 'compress', level: 'low' });
    const savings = page.locator('.compress-savings');
    await savings.waitFor();
    expect(await savings.innerText()).toMatch(/^\d+(\.\d)? (B|KB) · (\d+% smaller|already compact)$/);
  });

  it('protect refuses mismatched passwords, then encrypts; unlock removes the password again', async () => {
    h = await Harness.start();
    const input = join(inputFolder(), 'plain.pdf');
    writeFileSync(input, numberedPdf(2));
    const page = await openCard('Protect');
    await drop(page, [input]);
    await page.getByLabel('Password', { exact: true }).fill('s3cret');
    await page.getByLabel('Repeat password').fill('s3cre');
    await page.getByRole('alert').getByText('The passwords do not match.').waitFor();
    expect(await start(page).isDisabled()).toBe(true);
    await h.screenshot(page, 'pdf-protect-mismatch');
    await page.getByLabel('Repeat password').fill('s3cret');
    expect(await page.getByRole('alert').count()).toBe(0);
    const [locked] = await run(page);
    expect(locked.status.state).toBe('done');
    // The job list never shows the password itself.
    expect(locked.options).toMatchObject({ op: 'protect' });
    expect(JSON.stringify(locked.options)).not.toContain('s3cret');
    const protectedPath = locked.status.outputs![0];
    expect(isEncrypted(protectedPath)).toBe(true);
    expect(pagesOf(protectedPath, 's3cret')).toHaveLength(2);

    await page.getByRole('button', { name: 'All PDF tools' }).click();
    await page.getByRole('button', { name: /^Unlock/ }).click();
    await drop(page, [protectedPath]);
    // Protect, kept out of sight with its fields, has a Password too.
    await page.getByLabel('Password', { exact: true }).filter({ visible: true }).fill('s3cret');
    const [unlocked] = await run(page);
    expect(unlocked.status.state).toBe('done');
    expect(isEncrypted(unlocked.status.outputs![0])).toBe(false);
  });

  it('the page editor deletes, turns and moves pages of one PDF; an encrypted PDF shows the password text', async () => {
    h = await Harness.start();
    const dir = inputFolder();
    const input = join(dir, 'three.pdf');
    writeFileSync(input, numberedPdf(3));
    const locked = join(dir, 'locked.pdf');
    execFileSync('qpdf', ['--encrypt', 'u', 'o', '256', '--', input, locked]);

    const page = await openCard('Rotate & reorder');
    await page.getByText('Add one PDF to edit its pages.').first().waitFor();
    await drop(page, [input]);
    await page.getByText('3 of 3 pages kept').waitFor();
    expect(await start(page).isDisabled()).toBe(false);
    await page.getByRole('button', { name: 'Delete page: Page 2' }).click();
    await page.getByRole('button', { name: 'Rotate right: Page 3' }).click();
    await page.getByRole('button', { name: 'Move earlier: Page 3' }).click();
    await page.getByRole('button', { name: 'Move earlier: Page 3' }).click();
    expect(await page.locator('.page-caption').allInnerTexts()).toEqual(['Page 3', 'Page 1', 'Page 2']);
    await page.getByText('2 of 3 pages kept').waitFor();
    // Every thumbnail arrived as a picture of its page.
    expect(await page.locator('.page-thumb img').evaluateAll((imgs) => imgs.map((i) => (i as HTMLImageElement).naturalWidth))).toEqual([140, 140, 140]);
    await h.screenshot(page, 'pdf-page-editor');

    const [job] = await run(page);
    expect(job.options).toEqual({
      op: 'pages',
      pages: [
        { page: 3, rotate: 90 },
        { page: 1, rotate: 0 },
      ],
    });
    expect(job.status.state).toBe('done');
    expect(pagesOf(job.status.outputs![0])).toEqual([
      { width: 230, rotate: 90 },
      { width: 210, rotate: 0 },
    ]);

    await drop(page, [locked]);
    await page.getByRole('region', { name: 'Files' }).getByText('1 file').waitFor();
    await page.getByRole('alert').getByText(/protected with a password/).waitFor();
    expect(await start(page).isDisabled()).toBe(true);
  });

  it('the page editor by keyboard: the moved page keeps the focus wherever it lands, and every change is said', async () => {
    h = await Harness.start();
    const input = join(inputFolder(), 'three.pdf');
    writeFileSync(input, numberedPdf(3));
    const page = await openCard('Rotate & reorder');
    await drop(page, [input]);
    await page.getByText('3 of 3 pages kept').waitFor();
    const focusedName = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? null);
    const said = () => page.locator('.page-editor [aria-live="polite"]').innerText();
    const press = async (name: string) => {
      await page.getByRole('button', { name }).focus();
      await page.keyboard.press('Enter');
    };

    const captions = () => page.locator('.page-caption').allInnerTexts();
    await press('Move earlier: Page 2');
    expect(await captions()).toEqual(['Page 2', 'Page 1', 'Page 3']);
    expect(await focusedName()).toBe('Move earlier: Page 2');
    expect(await said()).toBe('Page 2 moved to place 1 of 3');
    // At the first place the arrow keeps the keyboard, and a second press moves nothing back.
    await page.keyboard.press('Enter');
    expect(await captions()).toEqual(['Page 2', 'Page 1', 'Page 3']);
    expect(await focusedName()).toBe('Move earlier: Page 2');

    await press('Move later: Page 1');
    expect(await focusedName()).toBe('Move later: Page 1');
    expect(await said()).toBe('Page 1 moved to place 3 of 3');
    await page.keyboard.press('Enter');
    expect(await captions()).toEqual(['Page 2', 'Page 3', 'Page 1']);
    expect(await focusedName()).toBe('Move later: Page 1');

    await press('Rotate right: Page 3');
    expect(await said()).toBe('Page 3 turned to 90 degrees');
    await press('Delete page: Page 3');
    expect(await focusedName()).toBe('Restore page: Page 3');
    expect(await said()).toBe('Page 3 deleted');
    await page.keyboard.press('Enter');
    expect(await said()).toBe('Page 3 restored');
  });

  it('the page editor of a 30-page PDF is one Tab stop between Browse and Start, and the arrows walk its pages', async () => {
    h = await Harness.start();
    const input = join(inputFolder(), 'thirty.pdf');
    writeFileSync(input, numberedPdf(30));
    const page = await openCard('Rotate & reorder');
    await drop(page, [input]);
    await page.getByText('30 of 30 pages kept').waitFor();
    const focusedName = () =>
      page.evaluate(() => {
        const e = document.activeElement;
        return e?.getAttribute('aria-label') ?? e?.textContent?.trim() ?? null;
      });
    await page.getByRole('button', { name: 'Browse files' }).focus();
    const passed: string[] = [];
    while ((await focusedName()) !== 'Start') {
      expect(passed.length, passed.join(' → ')).toBeLessThan(15);
      await page.keyboard.press('Tab');
      passed.push(String(await focusedName()));
    }
    // Every other PDF operation takes 2 to 12 presses; the grid is one of them.
    expect(passed.length, passed.join(' → ')).toBeLessThan(15);
    expect(passed.filter((name) => /: Page \d+$/.test(name))).toEqual(['Move earlier: Page 1']);

    // Into the grid, Down goes a row of the grid down, to the same button, and Tab leaves it.
    await page.getByRole('button', { name: 'Move earlier: Page 1', exact: true }).focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    expect(await focusedName()).toBe('Rotate right: Page 1');
    const columns = await page.locator('.page-card').evaluateAll((cards) => cards.filter((c) => c.getBoundingClientRect().top === cards[0].getBoundingClientRect().top).length);
    expect(columns).toBeGreaterThan(1);
    await page.keyboard.press('ArrowDown');
    expect(await focusedName()).toBe(`Rotate right: Page ${columns + 1}`);
    await page.keyboard.press('Enter');
    await page.keyboard.press('ArrowUp');
    expect(await focusedName()).toBe('Rotate right: Page 1');
    await page.keyboard.press('Tab');
    expect(await focusedName()).not.toMatch(/: Page \d+$/);
    await page.keyboard.press('Shift+Tab');
    expect(await focusedName()).toBe('Rotate right: Page 1');
    const [job] = await run(page);
    expect((job.options.pages as { rotate: number }[]).map((p) => p.rotate)).toEqual(Array.from({ length: 30 }, (_, i) => (i === columns ? 90 : 0)));
  });

  it('an AI card with an empty models folder offers the one-time download', async () => {
    const models = mkdtempSync(join(process.env.TMPDIR ?? '/tmp', 'velk-models-'));
    const saved = process.env.VELK_MODELS_DIR;
    process.env.VELK_MODELS_DIR = models;
    try {
      h = await Harness.start();
      const page = await openCard('AI summary');
      const offer = page.getByRole('button', { name: /^Download the AI model \(\d+(\.\d)? GB, once\)$/ });
      await offer.waitFor();
      expect(await page.getByText('It runs on this computer: your documents never leave it.').count()).toBe(1);
      await h.screenshot(page, 'pdf-summary-model');
    } finally {
      if (saved === undefined) delete process.env.VELK_MODELS_DIR;
      else process.env.VELK_MODELS_DIR = saved;
      rmSync(models, { recursive: true, force: true });
    }
  });

  it('the number card started at once numbers the pages; the three stamp layouts', async () => {
    h = await Harness.start();
    const input = join(inputFolder(), 'three.pdf');
    writeFileSync(input, makePdf(3));
    const page = await openCard('Page numbers');
    await drop(page, [input]);
    const [job] = await run(page);
    expect(job.status.state).toBe('done');
    expect(job.options).toEqual({
      op: 'stamp',
      card: 'number',
      spec: { pageNumbers: { position: 'bottomCenter', format: '{n}', start: 1, skipFirst: false } },
    });
    const out = job.status.outputs![0];
    expect(out.endsWith('/three (numbered).pdf')).toBe(true);
    expect([1, 2, 3].map((p) => pageText(out, p))).toEqual(['1', '2', '3']);
    await page.getByRole('checkbox', { name: 'Header' }).check();
    await page.getByRole('textbox', { name: 'Header' }).fill('Quarterly report');
    await h.screenshot(page, 'pdf-stamp-number');

    await page.getByRole('button', { name: 'All PDF tools' }).click();
    await page.getByRole('button', { name: /^Watermark/ }).click();
    await page.getByLabel('Text').fill('DRAFT');
    await page.getByLabel('Strength').fill('30');
    await page.getByText('30%').waitFor();
    await h.screenshot(page, 'pdf-stamp-watermark');

    await page.getByRole('button', { name: 'All PDF tools' }).click();
    await page.getByRole('button', { name: /^Sign/ }).click();
    h.dialogAnswers.push('/home/me/Pictures/signature.png');
    await page.getByRole('button', { name: 'Choose signature image…' }).click();
    await page.getByRole('button', { name: 'signature.png' }).waitFor();
    await page.getByLabel('Page', { exact: true }).selectOption('2');
    // Page numbers, kept out of sight with its fields, has a Where too.
    await page.getByLabel('Where').filter({ visible: true }).selectOption('middleRight');
    await h.screenshot(page, 'pdf-stamp-sign');
  });

  it('the fill editor lists the form; ticking the box sends "true" and the output reads back checked', async () => {
    h = await Harness.start();
    const input = join(inputFolder(), 'form.pdf');
    writeFileSync(input, formPdf());
    const page = await openCard('Fill & edit');
    await drop(page, [input]);
    const agree = page.getByRole('group', { name: 'agree' });
    await agree.waitFor();
    expect(await page.getByRole('textbox', { name: 'name' }).inputValue()).toBe('Ada');
    expect(await page.getByRole('radiogroup', { name: 'size' }).getByLabel('Small').isChecked()).toBe(true);
    await agree.getByLabel('Checked').check();
    await page.getByRole('button', { name: '+ Add text' }).click();
    await page.getByRole('textbox', { name: 'Text' }).fill('Signed in Addis Ababa');
    await page.getByRole('button', { name: '+ Add shape' }).click();
    await h.screenshot(page, 'pdf-fill-editor');
    await page.getByRole('button', { name: 'Remove' }).last().click();

    const [job] = await run(page);
    expect(job.status.state).toBe('done');
    expect(job.options).toEqual({
      op: 'fill',
      spec: { values: { agree: 'true' }, texts: [{ page: 1, x: 0.08, y: 0.06, text: 'Signed in Addis Ababa', size: 12, color: '#000000' }], shapes: [] },
    });
    const out = job.status.outputs![0];
    const fields = ((await h.call('pdf_form_fields', { path: out })) as { ok: { name: string; value: string | null }[] }).ok;
    expect(fields.map((f) => [f.name, f.value])).toEqual([
      ['name', 'Ada'],
      ['agree', 'true'],
      ['size', 'Small'],
    ]);
    expect(pageText(out, 1)).toContain('Signed in Addis Ababa');
  });
});
