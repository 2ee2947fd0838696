// What a new user does in the PDF edition on a 1100 × 720 window, against the real program:
// getting back from the settings with the work kept, a header that stays, jobs that stay
// cleared, new rows in view and in order, the lines each row and Start show, failures that
// name their cause and their file and give the files back, every card opening at its top, and
// the keyboard's place kept when Cancel goes. Every screen shot here passes axe in both themes.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, afterEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { axeBothThemes } from './axe';
import { closeBrowser, dropFiles, Harness, makePdf, type JobRecord } from './harness';

let h: Harness | undefined;
afterEach(async () => {
  await h?.close();
  h = undefined;
});
afterAll(closeBrowser);

function pdfs(...specs: [string, number][]): string[] {
  const dir = join(h!.root, 'input');
  mkdirSync(dir, { recursive: true });
  return specs.map(([name, pages]) => {
    const path = join(dir, name);
    writeFileSync(path, makePdf(pages));
    return path;
  });
}

async function openCard(name: string): Promise<Page> {
  const page = await h!.open('/pdf');
  await chooseCard(page, name);
  return page;
}

async function chooseCard(page: Page, name: string) {
  await page.getByRole('region', { name: 'What do you want to do?' }).getByRole('button', { name: new RegExp(`^${name}`) }).click();
  await page.getByRole('heading', { level: 2, name }).waitFor();
}

const jobsPanel = (page: Page) => page.getByRole('region', { name: 'Jobs' });
const rows = (page: Page) => jobsPanel(page).locator('.job-row');

/** Presses Start and waits until the program has finished `count` more jobs and the page shows them so. */
async function startAndFinish(page: Page, count: number): Promise<JobRecord[]> {
  const before = new Set(((await h!.call('list_jobs')) as { ok: JobRecord[] }).ok.map((j) => j.id));
  await page.getByRole('button', { name: 'Start' }).click();
  for (;;) {
    const fresh = ((await h!.call('list_jobs')) as { ok: JobRecord[] }).ok.filter((j) => !before.has(j.id));
    if (fresh.length === count && fresh.every((j) => ['done', 'failed', 'cancelled'].includes(j.status.state))) {
      for (const job of fresh) await page.locator(`.job-row[data-job="${job.id}"] .job-status`).getByText(/Done|Failed|Cancelled/).waitFor();
      return fresh;
    }
    await page.waitForTimeout(100);
  }
}

/** Screenshots of the page as it stands in the light and the dark theme; axe finds nothing in either. */
async function shots(page: Page, name: string) {
  const failed = await axeBothThemes(page, name, (theme) => h!.screenshot(page, `journey-${name}-${theme}`));
  expect(failed).toEqual([]);
}

/** A copy of `pdf` that opens only with `password`. */
function locked(pdf: string, name: string, password: string): string {
  const out = join(h!.root, 'input', name);
  execFileSync('qpdf', ['--encrypt', password, password, '256', '--', pdf, out]);
  return out;
}

const rowOf = (page: Page, job: JobRecord) => page.locator(`.job-row[data-job="${job.id}"]`);

const route = (page: Page) => page.evaluate(() => window.location.hash);

const fileList = (page: Page) => page.getByRole('region', { name: 'Files' });
const listed = (page: Page) => fileList(page).locator('.file-name').allInnerTexts();
const marked = (page: Page) => fileList(page).locator('.file-row.failed .file-name').allInnerTexts();

/**
 * Keeps the program's one job slot (parallel jobs set to 1) busy with a long OCR job, so that the
 * jobs started next wait their turn; answers its id. Cancelling it lets them run.
 */
async function holdTheQueue(): Promise<string> {
  expect(await h!.call('set_app_prefs', { prefs: { parallelJobs: 1, hardwareEncoding: true } })).toHaveProperty('ok');
  const [long] = pdfs(['long.pdf', 40]);
  const outputDir = join(h!.root, 'held');
  const answer = (await h!.call('enqueue_jobs', { tool: 'pdf', inputs: [long], options: { op: 'ocr', languages: ['eng'] }, outputDir })) as { ok: string[] };
  return answer.ok[0];
}

/** The ids of the jobs the program holds now. */
async function jobIds(): Promise<Set<string>> {
  return new Set(((await h!.call('list_jobs')) as { ok: JobRecord[] }).ok.map((j) => j.id));
}

/** Waits until the program holds `count` jobs besides those `before`, all waiting their turn; answers them. */
async function waiting(before: Set<string>, count: number): Promise<JobRecord[]> {
  for (;;) {
    const jobs = ((await h!.call('list_jobs')) as { ok: JobRecord[] }).ok.filter((j) => !before.has(j.id));
    if (jobs.length === count && jobs.every((j) => j.status.state === 'queued')) return jobs;
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Presses Tab until the control of that name has the focus. */
async function tabTo(page: Page, name: string) {
  for (let i = 0; i < 100; i++) {
    await page.keyboard.press('Tab');
    const at = await page.evaluate(() => {
      const e = document.activeElement;
      return e?.getAttribute('aria-label') ?? e?.textContent?.trim() ?? '';
    });
    if (at === name) return;
  }
  throw new Error(`Tab never reached ${name}`);
}

const focused = (page: Page) =>
  page.evaluate(() => {
    const e = document.activeElement as HTMLElement | null;
    return { job: e?.dataset.job ?? null, label: e?.getAttribute('aria-label') ?? null, ring: e?.matches(':focus-visible') ?? false };
  });

describe('PDF edition journeys', () => {
  it('settings lead back to the tool by Escape, by the gear and by the edition name', async () => {
    h = await Harness.start();
    const page = await h.open('/pdf');
    const tool = page.getByRole('heading', { level: 1, name: 'PDF Toolkit' });
    const settings = page.getByRole('heading', { level: 1, name: 'Settings' });
    const gear = page.getByRole('link', { name: 'Settings' });
    await tool.waitFor();

    await gear.click();
    await settings.waitFor();
    await page.getByText('LibreOffice', { exact: false }).first().waitFor();
    await shots(page, '1-settings');
    await page.keyboard.press('Escape');
    await tool.waitFor();

    await gear.click();
    await settings.waitFor();
    await gear.click();
    await tool.waitFor();

    await gear.click();
    await settings.waitFor();
    await page.getByRole('link', { name: 'Velk PDF Toolkit' }).click();
    await tool.waitFor();
    expect(await route(page)).toBe('#/pdf');
  });

  it('the header stays put and only the main area scrolls, whatever the page holds', async () => {
    h = await Harness.start();
    const inputs = pdfs(...Array.from({ length: 8 }, (_, i) => [`p${i}.pdf`, 1] as [string, number]));
    const page = await openCard('Repair');
    await dropFiles(h, page, inputs);
    await startAndFinish(page, 8);
    // The job summary's hidden line is there, and the page is far taller than the window.
    await expect.poll(() => page.locator('.visually-hidden').innerText()).toBe('8 of 8 done');
    const main = page.locator('.app-main');
    expect(await main.evaluate((m) => m.scrollHeight > m.clientHeight)).toBe(true);

    await main.evaluate((m) => m.scrollTo(0, m.scrollHeight));
    await page.mouse.wheel(0, 2000);
    await page.evaluate(() => window.scrollTo(0, 5000));
    const documentScroll = await page.evaluate(() => ({
      scrollY: window.scrollY,
      height: document.documentElement.scrollHeight,
      window: window.innerHeight,
    }));
    expect(documentScroll.scrollY).toBe(0);
    expect(documentScroll.height).toBe(documentScroll.window);
    expect((await page.locator('.app-header').boundingBox())!.y).toBe(0);
    await shots(page, '2-scrolled');
  });

  it('cleared jobs stay cleared when the next start lists the program\'s jobs again', async () => {
    h = await Harness.start();
    const [a, b, c] = pdfs(['a.pdf', 1], ['b.pdf', 2], ['c.pdf', 3]);
    const page = await openCard('Repair');
    await dropFiles(h, page, [a, b]);
    await startAndFinish(page, 2);
    expect(await rows(page).count()).toBe(2);
    await jobsPanel(page).getByRole('button', { name: 'Clear finished' }).click();
    await jobsPanel(page).waitFor({ state: 'detached' });

    await dropFiles(h, page, [c]);
    const [fresh] = await startAndFinish(page, 1);
    // The program still holds all three records; the page shows only the new one.
    expect(((await h.call('list_jobs')) as { ok: JobRecord[] }).ok).toHaveLength(3);
    expect(await rows(page).evaluateAll((list) => list.map((r) => (r as HTMLElement).dataset.job))).toEqual([fresh.id]);
    await shots(page, '3-after-clear');
  });

  it('a started job\'s row is brought into view, and rows keep the order the jobs were started', async () => {
    h = await Harness.start();
    const names = ['e.pdf', 'a.pdf', 'd.pdf', 'b.pdf', 'c.pdf', 'f.pdf'];
    const inputs = pdfs(...names.map((n) => [n, 2] as [string, number]));
    const page = await openCard('Compress');
    for (const path of inputs) await h.emit('velk://drag-drop', { paths: [path], position: { x: 300, y: 300 } });
    await page.getByRole('region', { name: 'Files' }).getByText('6 files').waitFor();
    const started = await startAndFinish(page, 6);
    const main = page.locator('.app-main');
    const visible = async (id: string) => {
      const view = (await main.boundingBox())!;
      const row = (await page.locator(`.job-row[data-job="${id}"]`).boundingBox())!;
      return row.y >= view.y && row.y + row.height <= view.y + view.height;
    };
    expect(started).toHaveLength(6);
    const shown = await rows(page).locator('.job-name').allInnerTexts();
    expect(shown).toEqual(names);

    // From the top of the page: the next start scrolls down to its row, and keeps its result in view.
    await main.evaluate((m) => m.scrollTo(0, 0));
    await dropFiles(h, page, [inputs[0]]);
    const [again] = await startAndFinish(page, 1);
    await expect.poll(() => visible(again.id)).toBe(true);
    expect(await rows(page).locator('.job-name').allInnerTexts()).toEqual([...names, names[0]]);
    await shots(page, '4-new-row');
  });

  it('only compress rows show the size comparison', async () => {
    h = await Harness.start();
    const [a, b] = pdfs(['a.pdf', 2], ['b.pdf', 3]);
    const page = await openCard('Merge');
    await dropFiles(h, page, [a, b]);
    const [merged] = await startAndFinish(page, 1);
    await page.getByRole('button', { name: 'All PDF tools' }).click();
    await chooseCard(page, 'Compress');
    await dropFiles(h, page, [a]);
    const [compressed] = await startAndFinish(page, 1);
    await page.locator(`.job-row[data-job="${compressed.id}"] .compress-savings`).waitFor();
    const mergeRow = page.locator(`.job-row[data-job="${merged.id}"]`);
    await mergeRow.getByText('Show in folder').waitFor();
    expect(await mergeRow.locator('.compress-savings').count()).toBe(0);
    expect(await page.locator('.compress-savings').count()).toBe(1);
    await shots(page, '5-rows');
  });

  it('Start says why it waits; the split ranges are labelled and checked as typed against the file', async () => {
    h = await Harness.start();
    const [three] = pdfs(['three.pdf', 3]);
    const page = await openCard('Watermark');
    await dropFiles(h, page, [three]);
    await page.getByRole('status').getByText('Type the watermark text.').waitFor();
    await shots(page, '6-watermark');

    await page.getByRole('button', { name: 'All PDF tools' }).click();
    await chooseCard(page, 'Split');
    await dropFiles(h, page, [three]);
    await page.getByLabel('Split into').selectOption('ranges');
    const ranges = page.getByLabel('Page ranges');
    const reason = (text: string) => page.getByRole('status').getByText(text, { exact: true }).waitFor();
    await reason('enter page ranges');
    await ranges.fill('1-2, x');
    await reason('"x" is not a page number');
    await ranges.fill('1-2, 9');
    await reason('"9" is outside pages 1-3');
    expect(await page.getByRole('button', { name: 'Start' }).isDisabled()).toBe(true);
    await shots(page, '8-split');
    await ranges.fill('1-2, z');
    const [job] = await startAndFinish(page, 1);
    expect(job.status.state).toBe('done');
    expect(job.status.outputs).toHaveLength(2);
  });
  it('a visit to the settings keeps the open card, its files and its options', async () => {
    h = await Harness.start();
    const [three] = pdfs(['three.pdf', 3]);
    const page = await openCard('Split');
    await dropFiles(h, page, [three]);
    await page.getByLabel('Split into').selectOption('ranges');
    await page.getByLabel('Page ranges').fill('1-2, z');
    const gear = page.getByRole('link', { name: 'Settings' });
    const settings = page.getByRole('heading', { level: 1, name: 'Settings' });
    const kept = async () => {
      await page.getByRole('heading', { level: 2, name: 'Split' }).waitFor();
      expect(await page.getByRole('region', { name: 'Files' }).locator('.file-name').allInnerTexts()).toEqual(['three.pdf']);
      expect(await page.getByLabel('Split into').inputValue()).toBe('ranges');
      expect(await page.getByLabel('Page ranges').inputValue()).toBe('1-2, z');
      expect(await route(page)).toBe('#/pdf');
    };
    await shots(page, '9-split-kept');

    // Back by Escape after a theme change, by the edition name, and by the gear pressed again.
    await gear.click();
    await settings.waitFor();
    await page.getByRole('radio', { name: 'Dark' }).check();
    await page.keyboard.press('Escape');
    await kept();
    await gear.click();
    await settings.waitFor();
    await page.getByRole('radio', { name: 'Light' }).check();
    await page.getByRole('link', { name: 'Velk PDF Toolkit' }).click();
    await kept();
    await gear.click();
    await settings.waitFor();
    await gear.click();
    await kept();

    // The kept files and options are the ones Start sends.
    const [job] = await startAndFinish(page, 1);
    expect(job.options).toEqual({ op: 'split', mode: { kind: 'ranges', ranges: '1-2, z' } });
    expect(job.status.outputs).toHaveLength(2);
  });

  it('a wrong password in Unlock says so and keeps the file for the next try', async () => {
    h = await Harness.start();
    const [letter] = pdfs(['letter.pdf', 2]);
    const lockedLetter = locked(letter, 'locked letter.pdf', 'right one');
    const page = await openCard('Unlock');
    await dropFiles(h, page, [lockedLetter]);
    await page.getByLabel('Password').fill('wrong one');
    const [failed] = await startAndFinish(page, 1);
    expect(failed.status.error).toBe('Unsupported or damaged file: wrong password');
    const row = rowOf(page, failed);
    await row.getByText('The password is wrong. Type it again and press Start.').waitFor();
    expect(await row.getByText(/Remove the password first/).count()).toBe(0);
    // The file is back in the list: a retry needs no new drop.
    await page.getByRole('region', { name: 'Files' }).getByText('1 file').waitFor();
    await shots(page, '10-unlock-wrong');

    await page.getByLabel('Password').fill('right one');
    const [done] = await startAndFinish(page, 1);
    expect(done.status.state).toBe('done');
    expect(spawnSync('qpdf', ['--is-encrypted', done.status.outputs![0]]).status).not.toBe(0);
    expect(await page.getByRole('region', { name: 'Files' }).count()).toBe(0);
  });

  it('a merge that fails on a protected file names it, and gives the files back in their order with it marked', async () => {
    h = await Harness.start();
    const [alpha, beta, gamma] = pdfs(['alpha.pdf', 1], ['beta.pdf', 1], ['gamma.pdf', 1]);
    const page = await openCard('Merge');
    await dropFiles(h, page, [alpha, locked(beta, 'protected.pdf', 'secret'), gamma]);
    // Listed in the order given, not by name: the order of a merge.
    expect(await listed(page)).toEqual(['alpha.pdf', 'protected.pdf', 'gamma.pdf']);
    const [failed] = await startAndFinish(page, 1);
    await fileList(page).getByText('3 files').waitFor();
    expect(await listed(page)).toEqual(['alpha.pdf', 'protected.pdf', 'gamma.pdf']);
    expect(await marked(page)).toEqual(['protected.pdf']);
    const row = rowOf(page, failed);
    expect(await row.locator('.job-name').innerText()).toBe('alpha.pdf');
    await row
      .getByText('protected.pdf: This file is protected with a password. Remove the password first, then try again.')
      .waitFor();
    await row.getByText('Details').click();
    expect(await row.locator('.error-details').innerText()).toBe(
      'Unsupported or damaged file: protected.pdf: this PDF is password-protected; unlock it first',
    );
    await shots(page, '11-merge-names-the-file');
  });

  it('rows of one file through several operations say what each did and how many files it took', async () => {
    h = await Harness.start();
    const [alpha, beta] = pdfs(['alpha.pdf', 2], ['beta.pdf', 1]);
    const page = await openCard('Merge');
    await dropFiles(h, page, [alpha, beta]);
    await startAndFinish(page, 1);
    for (const card of ['Split', 'Compress', 'Repair']) {
      await page.getByRole('button', { name: 'All PDF tools' }).click();
      await chooseCard(page, card);
      await dropFiles(h, page, [alpha]);
      await startAndFinish(page, 1);
    }
    expect(await rows(page).locator('.job-name').allInnerTexts()).toEqual(['alpha.pdf', 'alpha.pdf', 'alpha.pdf', 'alpha.pdf']);
    expect(await rows(page).locator('.job-what').allInnerTexts()).toEqual([
      'Merge · 2 files',
      'Split · 1 file',
      'Compress · 1 file',
      'Repair · 1 file',
    ]);
    await shots(page, '12-rows-differ');
  });

  it('a file gone since it was added: Start names and marks it, a failed merge gives every file back in order, a batch only its failures', async () => {
    h = await Harness.start();
    const [a, b, c] = pdfs(['a.pdf', 1], ['b.pdf', 2], ['c.pdf', 3]);
    const page = await openCard('Merge');

    // Not there at all: a path typed into the open dialog, which hands it on as it was, is said
    // the same way; the next files given take the line away.
    h.dialogAnswers.push([join(h.root, 'input', 'report-')]);
    await page.getByRole('button', { name: 'Browse files' }).click();
    await page.getByRole('alert').getByText('report-: The file was moved or deleted. Add it again.', { exact: true }).waitFor();

    // Gone before Start: the program takes nothing, and the list says which file to look at.
    await dropFiles(h, page, [a, b, c]);
    expect(await page.getByRole('alert').count()).toBe(0);
    rmSync(b);
    await page.getByRole('button', { name: 'Start' }).click();
    await page.getByRole('alert').getByText('b.pdf: The file was moved or deleted. Add it again.', { exact: true }).waitFor();
    expect(await listed(page)).toEqual(['a.pdf', 'b.pdf', 'c.pdf']);
    expect(await marked(page)).toEqual(['b.pdf']);
    await fileList(page).getByRole('listitem').filter({ hasText: 'b.pdf' }).getByText('Failed', { exact: true }).waitFor();
    await shots(page, '13-start-names-the-file');

    // Put back and added again: the line and the mark go with it, and the list keeps its order.
    writeFileSync(b, makePdf(2));
    await h.emit('velk://drag-drop', { paths: [b], position: { x: 300, y: 300 } });
    await page.getByRole('alert').waitFor({ state: 'detached' });
    expect(await listed(page)).toEqual(['a.pdf', 'b.pdf', 'c.pdf']);
    expect(await marked(page)).toEqual([]);

    // Then gone while the merge waited its turn: the job fails on it, and its files come back in
    // their order with that one marked.
    const held = await holdTheQueue();
    const before = await jobIds();
    await page.getByRole('button', { name: 'Start' }).click();
    const [merge] = await waiting(before, 1);
    // The page empties its list once it has the answer, which may come after the job is listed.
    await fileList(page).waitFor({ state: 'detached' });
    rmSync(b);
    expect(await h.call('cancel_job', { id: held })).toEqual({ ok: true });
    const row = rowOf(page, merge);
    await row.locator('.job-status').getByText('Failed').waitFor();
    await row.getByText('b.pdf: The file was moved or deleted. Add it again.', { exact: true }).waitFor();
    await fileList(page).getByText('3 files').waitFor();
    expect(await listed(page)).toEqual(['a.pdf', 'b.pdf', 'c.pdf']);
    expect(await marked(page)).toEqual(['b.pdf']);
    await shots(page, '14-merge-gives-files-back');

    // Removing it and pressing Start is all a retry takes.
    await fileList(page).getByRole('button', { name: 'Remove b.pdf' }).click();
    expect(await marked(page)).toEqual([]);
    const [merged] = await startAndFinish(page, 1);
    expect(merged.status.state).toBe('done');
    expect(execFileSync('qpdf', ['--show-npages', merged.status.outputs![0]]).toString().trim()).toBe('4');
    expect(await fileList(page).count()).toBe(0);

    // A batch of one-file jobs gives back only the file whose job failed.
    await page.getByRole('button', { name: 'All PDF tools' }).click();
    await chooseCard(page, 'Repair');
    const [x, y, z] = pdfs(['x.pdf', 1], ['y.pdf', 1], ['z.pdf', 1]);
    await dropFiles(h, page, [x, y, z]);
    const heldAgain = await holdTheQueue();
    const beforeBatch = await jobIds();
    await page.getByRole('button', { name: 'Start' }).click();
    const batch = await waiting(beforeBatch, 3);
    rmSync(y);
    await h.call('cancel_job', { id: heldAgain });
    for (const job of batch) await rowOf(page, job).locator('.job-status').getByText(/Done|Failed/).waitFor();
    await fileList(page).getByText('1 file').waitFor();
    expect(await listed(page)).toEqual(['y.pdf']);
    expect(await marked(page)).toEqual(['y.pdf']);

    // Started again while still gone, Start says so; removing the file takes the line with it.
    await page.getByRole('button', { name: 'Start' }).click();
    const line = page.getByRole('alert').getByText('The file was moved or deleted. Add it again.', { exact: false });
    await line.waitFor();
    await fileList(page).getByRole('button', { name: 'Remove y.pdf' }).click();
    await line.waitFor({ state: 'detached' });
    expect(await page.getByRole('alert').count()).toBe(0);
  });

  it('a card of the last row opens at its top; back in the chooser the person is where they were', async () => {
    h = await Harness.start();
    const page = await h.open('/pdf');
    const main = page.locator('.app-main');
    const chooser = page.getByRole('region', { name: 'What do you want to do?' });
    await chooser.waitFor();
    const cards = chooser.getByRole('button');
    const tops = await cards.evaluateAll((list) => list.map((card) => card.getBoundingClientRect().top));
    const lastRow = (await cards.locator('.pdf-card-name').allInnerTexts()).filter((_, i) => tops[i] === Math.max(...tops));
    expect(lastRow).toContain('Redact');

    await main.evaluate((m) => m.scrollTo(0, m.scrollHeight));
    const chooserTop = await main.evaluate((m) => m.scrollTop);
    expect(chooserTop).toBeGreaterThan(0);
    await chooseCard(page, 'Redact');
    expect(await main.evaluate((m) => m.scrollTop)).toBe(0);
    const view = (await main.boundingBox())!;
    for (const seen of [page.getByRole('heading', { level: 2, name: 'Redact' }), page.getByRole('button', { name: 'Browse files' })]) {
      const box = (await seen.boundingBox())!;
      expect(box.y).toBeGreaterThanOrEqual(view.y);
      expect(box.y + box.height).toBeLessThanOrEqual(view.y + view.height);
    }
    await shots(page, '15-card-at-top');

    await page.getByRole('button', { name: 'All PDF tools' }).click();
    await chooser.waitFor();
    expect(await main.evaluate((m) => m.scrollTop)).toBe(chooserTop);
  });

  it('by the keyboard: a card opens with the focus on its heading, and back in the chooser the focus is on that card', async () => {
    h = await Harness.start();
    const page = await h.open('/pdf');
    const main = page.locator('.app-main');
    const chooser = page.getByRole('region', { name: 'What do you want to do?' });
    await chooser.waitFor();
    const at = () =>
      page.evaluate(() => {
        const e = document.activeElement as HTMLElement | null;
        return {
          tag: e?.tagName.toLowerCase() ?? null,
          name: (e?.querySelector('.pdf-card-name') ?? e)?.textContent?.trim() ?? null,
          ring: e?.matches(':focus-visible') ?? false,
        };
      });
    for (let i = 0; (await at()).name !== 'Redact'; i++) {
      expect(i).toBeLessThan(100);
      await page.keyboard.press('Tab');
    }
    const chooserTop = await main.evaluate((m) => m.scrollTop);
    expect(chooserTop).toBeGreaterThan(0);

    await page.keyboard.press('Enter');
    await page.getByRole('heading', { level: 2, name: 'Redact' }).waitFor();
    expect(await at()).toEqual({ tag: 'h2', name: 'Redact', ring: true });
    expect(await main.evaluate((m) => m.scrollTop)).toBe(0);
    await shots(page, '17-card-opened-by-keyboard');
    // The next Tab goes on into the page; going back is one Shift+Tab away.
    await page.keyboard.press('Tab');
    expect((await at()).name).toBe('Browse files');
    await page.keyboard.press('Shift+Tab');
    expect((await at()).name).toBe('All PDF tools');

    await page.keyboard.press('Enter');
    await chooser.waitFor();
    expect(await at()).toEqual({ tag: 'button', name: 'Redact', ring: true });
    expect(await main.evaluate((m) => m.scrollTop)).toBe(chooserTop);
    await shots(page, '18-back-on-the-card');
    // The next Tab goes to the card after it, not to the top of the chooser.
    await page.keyboard.press('Tab');
    expect((await at()).name).toBe('Crop pages');
    expect(await main.evaluate((m) => m.scrollTop)).toBe(chooserTop);
  });

  it('in the suite, a tool shown again keeps its place and a card opens at its top', async () => {
    h = await Harness.start({ build: 'dist-suite' });
    const page = await h.open('/pdf');
    const main = page.locator('.app-main');
    const nav = page.getByRole('navigation', { name: 'Tools' });
    const chooser = page.getByRole('region', { name: 'What do you want to do?' });
    await chooser.waitFor();
    await main.evaluate((m) => m.scrollTo(0, m.scrollHeight));
    const chooserTop = await main.evaluate((m) => m.scrollTop);
    expect(chooserTop).toBeGreaterThan(0);

    await nav.getByRole('link', { name: 'Image Converter' }).click();
    await page.getByRole('heading', { level: 1, name: 'Image Converter' }).waitFor();
    expect(await main.evaluate((m) => m.scrollTop)).toBe(0);
    await nav.getByRole('link', { name: 'PDF Toolkit' }).click();
    await chooser.waitFor();
    expect(await main.evaluate((m) => m.scrollTop)).toBe(chooserTop);
    await chooseCard(page, 'Redact');
    expect(await main.evaluate((m) => m.scrollTop)).toBe(0);
  });

  it('Cancel and Cancel all pressed from the keyboard leave the focus on the jobs, not at the top of the page', async () => {
    h = await Harness.start();
    const [long] = pdfs(['long.pdf', 40]);
    const page = await openCard('OCR');
    const addAndStart = async () => {
      h!.dialogAnswers.push([long]);
      await tabTo(page, 'Browse files');
      await page.keyboard.press('Enter');
      await fileList(page).getByText('1 file').waitFor();
      await tabTo(page, 'Start');
      await page.keyboard.press('Enter');
    };

    await addAndStart();
    const row = rows(page).first();
    await row.locator('.job-status').getByText(/^\d+%$/).waitFor();
    const id = await row.getAttribute('data-job');
    await tabTo(page, 'Cancel long.pdf');
    await page.keyboard.press('Enter');
    await row.locator('.job-status').getByText('Cancelled').waitFor();
    expect(await focused(page)).toEqual({ job: id, label: null, ring: true });
    await shots(page, '16-cancelled-row-focused');

    await addAndStart();
    const second = rows(page).nth(1);
    await second.locator('.job-status').getByText(/^\d+%$/).waitFor();
    await tabTo(page, 'Cancel all');
    await page.keyboard.press('Enter');
    await second.locator('.job-status').getByText('Cancelled').waitFor();
    expect(await focused(page)).toEqual({ job: null, label: 'Jobs', ring: true });
  });
});

describe('the keyboard, the lists and the lines stay with the person', () => {
  it('Start, Remove and Escape from the settings hand the focus on: to the new row, the next file, the gear', async () => {
    h = await Harness.start();
    const [a, b, c, d] = pdfs(['a.pdf', 1], ['b.pdf', 1], ['c.pdf', 1], ['d.pdf', 1]);
    const page = await openCard('Repair');
    const at = () => page.evaluate(() => {
      const e = document.activeElement as HTMLElement | null;
      return { name: e?.getAttribute('aria-label') ?? e?.textContent?.trim() ?? null, ring: e?.matches(':focus-visible') ?? false };
    });

    // Remove takes the keyboard to the row that took its place, then to the row before, then out
    // of the emptied list to Browse.
    await dropFiles(h, page, [a, b, c]);
    await tabTo(page, 'Remove b.pdf');
    await page.keyboard.press('Enter');
    await fileList(page).getByText('2 files').waitFor();
    expect(await at()).toEqual({ name: 'Remove c.pdf', ring: true });
    await page.keyboard.press('Enter');
    await fileList(page).getByText('1 file').waitFor();
    expect(await at()).toEqual({ name: 'Remove a.pdf', ring: true });
    await page.keyboard.press('Enter');
    await fileList(page).waitFor({ state: 'detached' });
    expect(await at()).toEqual({ name: 'Browse files', ring: true });

    // A Start that starts nothing leaves the keyboard on Start; one that starts a job, on its row.
    await dropFiles(h, page, [d]);
    rmSync(d);
    await tabTo(page, 'Start');
    await page.keyboard.press('Enter');
    await page.getByRole('alert').waitFor();
    expect(await at()).toEqual({ name: 'Start', ring: true });
    writeFileSync(d, makePdf(1));
    const before = await jobIds();
    await page.keyboard.press('Enter');
    let job: JobRecord | undefined;
    while (!job) job = ((await h.call('list_jobs')) as { ok: JobRecord[] }).ok.find((j) => !before.has(j.id));
    await rowOf(page, job).waitFor();
    await expect.poll(() => focused(page)).toEqual({ job: job.id, label: null, ring: true });
    await shots(page, '19-row-focused-after-start');

    // Escape from the settings: back on the gear that opened them.
    await tabTo(page, 'Settings');
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { level: 1, name: 'Settings' }).waitFor();
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => !!document.activeElement?.closest('.app-main'))).toBe(true);
    await page.keyboard.press('Escape');
    await page.getByRole('heading', { level: 2, name: 'Repair' }).waitFor();
    await expect.poll(at).toEqual({ name: 'Settings', ring: true });
  });

  it('a card keeps its files, options and last line while another card is used; Start names every file gone', async () => {
    h = await Harness.start();
    const [alpha, beta, gamma, delta] = pdfs(['alpha.pdf', 1], ['beta.pdf', 1], ['gamma.pdf', 1], ['delta.pdf', 1]);
    const page = await openCard('Merge');
    await dropFiles(h, page, [alpha, beta, gamma, delta]);
    rmSync(beta);
    rmSync(delta);
    await page.getByRole('button', { name: 'Start' }).click();
    const line = page.getByRole('alert').getByText('beta.pdf and delta.pdf were moved or deleted. Add them again.', { exact: true });
    await line.waitFor();
    expect(await marked(page)).toEqual(['beta.pdf', 'delta.pdf']);
    await shots(page, '20-start-names-every-file');

    // To Unlock and back: the Merge list, its marks and its line are as they were.
    await page.getByRole('button', { name: 'All PDF tools' }).click();
    await chooseCard(page, 'Unlock');
    expect(await fileList(page).count()).toBe(0);
    await page.getByRole('button', { name: 'All PDF tools' }).click();
    await chooseCard(page, 'Merge');
    expect(await listed(page)).toEqual(['alpha.pdf', 'beta.pdf', 'gamma.pdf', 'delta.pdf']);
    expect(await marked(page)).toEqual(['beta.pdf', 'delta.pdf']);
    await line.waitFor();

    // Mended there, the merge takes what is listed.
    for (const gone of ['beta.pdf', 'delta.pdf']) await fileList(page).getByRole('button', { name: `Remove ${gone}` }).click();
    const [merged] = await startAndFinish(page, 1);
    expect(merged.status.state).toBe('done');
    expect(execFileSync('qpdf', ['--show-npages', merged.status.outputs![0]]).toString().trim()).toBe('2');
  });

  it('a drop on the cards waits for the card opened next, which takes what it reads and names the rest', async () => {
    h = await Harness.start();
    const [report] = pdfs(['report.pdf', 2]);
    const notes = join(h.root, 'input', 'notes.txt');
    writeFileSync(notes, 'notes\n');
    const page = await h.open('/pdf');
    await page.getByRole('region', { name: 'What do you want to do?' }).waitFor();
    await h.emit('velk://drag-drop', { paths: [report, notes], position: { x: 300, y: 300 } });
    await page.getByRole('status').getByText('Choose what to do with report.pdf and 1 more: they go to the card you open.').waitFor();
    await chooseCard(page, 'Compress');
    await fileList(page).getByText('1 file').waitFor();
    expect(await listed(page)).toEqual(['report.pdf']);
    await page.getByRole('status').getByText("1 file was skipped because this tool can't open it: notes.txt.").waitFor();
    // Taken once: back in the chooser and in the card again, nothing is added twice.
    await fileList(page).getByRole('button', { name: 'Remove report.pdf' }).click();
    await page.getByRole('button', { name: 'All PDF tools' }).click();
    expect(await page.getByText(/^Choose what to do with/).count()).toBe(0);
    await chooseCard(page, 'Compress');
    expect(await fileList(page).count()).toBe(0);
  });

  it('a second drop on the cards adds to the first; a drop on the settings is refused with a line', async () => {
    h = await Harness.start();
    const [report, budget, minutes] = pdfs(['report.pdf', 1], ['budget.pdf', 1], ['minutes.pdf', 1]);
    const page = await h.open('/pdf');
    await page.getByRole('region', { name: 'What do you want to do?' }).waitFor();
    await h.emit('velk://drag-drop', { paths: [report], position: { x: 300, y: 300 } });
    await page.getByRole('status').getByText('Choose what to do with report.pdf: it goes to the card you open.').waitFor();
    await h.emit('velk://drag-drop', { paths: [budget, report], position: { x: 300, y: 300 } });
    await page.getByRole('status').getByText('Choose what to do with report.pdf and 1 more: they go to the card you open.').waitFor();
    await chooseCard(page, 'Merge');
    await fileList(page).getByText('2 files').waitFor();
    expect(await listed(page)).toEqual(['report.pdf', 'budget.pdf']);

    await page.getByRole('link', { name: 'Settings' }).click();
    await page.getByRole('heading', { level: 1, name: 'Settings' }).waitFor();
    await h.emit('velk://drag-drop', { paths: [minutes], position: { x: 300, y: 300 } });
    await page.getByRole('status').getByText("Files can't be added in the settings. Go back to a tool and drop them there.").waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('heading', { level: 2, name: 'Merge' }).waitFor();
    expect(await listed(page)).toEqual(['report.pdf', 'budget.pdf']);
  });

  it('the video tools list only what they can read, and say what they skipped', async () => {
    h = await Harness.start({ build: 'dist-suite' });
    const dir = join(h.root, 'folder');
    mkdirSync(dir, { recursive: true });
    for (const name of ['clip.mp4', 'archive.zip', 'letter.docx', 'notes.txt']) writeFileSync(join(dir, name), 'x');
    const page = await h.open('/video');
    for (const [route, heading] of [['/video', 'Video Converter'], ['/compress', 'Video Compressor']]) {
      await page.evaluate((r) => (window.location.hash = r), route);
      await page.getByRole('heading', { level: 1, name: heading }).waitFor();
      await h.emit('velk://drag-drop', { paths: [dir], position: { x: 300, y: 300 } });
      await page.getByRole('status').getByText("3 files were skipped because this tool can't open them: archive.zip, letter.docx, notes.txt.").waitFor();
      expect(await listed(page)).toEqual(['clip.mp4']);
    }
  });

  it('a failed job shows its reason below the files it gives back; a job that ends leaves alone the page the person works on', async () => {
    h = await Harness.start();
    const inputs = pdfs(...Array.from({ length: 8 }, (_, i) => [`part ${i}.pdf`, 1] as [string, number]));
    const page = await openCard('Merge');
    const main = page.locator('.app-main');
    const inView = async (what: ReturnType<Page['locator']>) => {
      const view = (await main.boundingBox())!;
      const box = (await what.boundingBox())!;
      return box.y >= view.y && box.y + box.height <= view.y + view.height;
    };

    // A merge waits its turn, one of its files goes, and it fails: its eight files come back above
    // its row, and the row is brought into view with its reason.
    await dropFiles(h, page, inputs);
    const held = await holdTheQueue();
    const before = await jobIds();
    await page.getByRole('button', { name: 'Start' }).click();
    const [merge] = await waiting(before, 1);
    await fileList(page).waitFor({ state: 'detached' });
    rmSync(inputs[3]);
    await h.call('cancel_job', { id: held });
    const reason = rowOf(page, merge).getByText('part 3.pdf: The file was moved or deleted. Add it again.', { exact: true });
    await reason.waitFor();
    await fileList(page).getByText('8 files').waitFor();
    await expect.poll(() => inView(reason)).toBe(true);
    await shots(page, '21-reason-in-view');

    // Started again, the person goes back to the top and adds files while the merge waits: its end
    // leaves the page where it is.
    writeFileSync(inputs[3], makePdf(1));
    const heldAgain = await holdTheQueue();
    const again = await jobIds();
    await page.getByRole('button', { name: 'Start' }).click();
    const [second] = await waiting(again, 1);
    await fileList(page).waitFor({ state: 'detached' });
    await page.mouse.move(500, 400);
    await page.mouse.wheel(0, -5000);
    await expect.poll(() => main.evaluate((m) => m.scrollTop)).toBe(0);
    const more = pdfs(...Array.from({ length: 8 }, (_, i) => [`more ${i}.pdf`, 1] as [string, number]));
    await dropFiles(h, page, more);
    expect(await inView(rowOf(page, second))).toBe(false);
    await h.call('cancel_job', { id: heldAgain });
    await rowOf(page, second).locator('.job-status').getByText('Done').waitFor();
    expect(await main.evaluate((m) => m.scrollTop)).toBe(0);
  });
  it('a dropped folder\'s hidden and empty files are left out; such files given by name are taken', async () => {
    h = await Harness.start();
    const dir = join(h.root, 'scans');
    mkdirSync(join(dir, '.git'), { recursive: true });
    for (const name of ['report.pdf', '.draft.pdf', '.git/old.pdf']) writeFileSync(join(dir, name), makePdf(1));
    writeFileSync(join(dir, 'empty.pdf'), '');
    const page = await openCard('Merge');
    await h.emit('velk://drag-drop', { paths: [dir], position: { x: 300, y: 300 } });
    await fileList(page).getByText('report.pdf').waitFor();
    expect(await listed(page)).toEqual(['report.pdf']);
    await h.emit('velk://drag-drop', { paths: [join(dir, '.draft.pdf')], position: { x: 300, y: 300 } });
    await fileList(page).getByText('2 files').waitFor();
    expect(await listed(page)).toEqual(['report.pdf', '.draft.pdf']);
  });

  it('the AI cards hold Start while their model is missing, and say why', async () => {
    h = await Harness.start();
    const notes = join(h.root, 'notes.md');
    writeFileSync(notes, '# Notes\n\nOne line.\n');
    const page = await h.open('/pdf');
    for (const card of ['AI summary', 'AI translate']) {
      await chooseCard(page, card);
      await dropFiles(h, page, [notes]);
      await page.getByRole('status').getByText('Download the AI model above first. It is needed only once.').waitFor();
      expect(await page.getByRole('button', { name: 'Start' }).isDisabled()).toBe(true);
      expect(await page.getByRole('button', { name: /^Download/ }).isVisible()).toBe(true);
      await page.getByRole('button', { name: 'All PDF tools' }).click();
    }
  });
});

describe('a document batch', () => {
  it('says its rows are converting while LibreOffice works on them, never "0%"', async () => {
    h = await Harness.start({ build: 'dist-suite' });
    const dir = join(h.root, 'sheets');
    mkdirSync(dir, { recursive: true });
    const sheets = ['north', 'south', 'east'].map((name) => {
      const path = join(dir, `${name}.csv`);
      writeFileSync(path, `Region,Units\n${name},120\n`);
      return path;
    });
    const page = await h.open('/docs');
    await page.getByText(/^LibreOffice found/).waitFor();
    await dropFiles(h, page, sheets);
    await page.getByLabel('Convert to').selectOption('pdf');
    // Every status a row shows, as it shows it.
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { seenStatus: string[] }).seenStatus = seen;
      new MutationObserver(() => {
        for (const s of document.querySelectorAll('.job-row .job-status')) if (seen.at(-1) !== s.textContent) seen.push(s.textContent ?? '');
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    const jobs = await startAndFinish(page, sheets.length);
    expect(jobs.map((j) => j.status.state)).toEqual(['done', 'done', 'done']);
    const seen = await page.evaluate(() => (window as unknown as { seenStatus: string[] }).seenStatus);
    expect(seen).toContain('Converting…');
    expect(seen).not.toContain('0%');
  });
});
