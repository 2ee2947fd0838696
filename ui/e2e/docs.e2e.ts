// The document page of the suite build against the real program: a CSV
// becomes an Excel workbook, and without LibreOffice slides to PDF are held
// back with the one-click offer.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, describe, expect, it } from 'vitest';
import { closeBrowser, dropFiles, Harness, runAllJobs, withoutLibreOfficeCommand } from './harness';

let h: Harness | undefined;
afterEach(async () => {
  await h?.close();
  h = undefined;
});
afterAll(closeBrowser);

describe('Document page against the program', () => {
  it('a CSV becomes an Excel workbook holding its cells', async () => {
    h = await Harness.start({ build: 'dist-suite' });
    const dir = join(h.root, 'input');
    mkdirSync(dir, { recursive: true });
    const csv = join(dir, 'sales.csv');
    writeFileSync(csv, 'Region,Units\nNorth,120\nSouth,95\n');
    const page = await h.open('/docs');
    await page.getByRole('heading', { level: 1, name: 'Document Converter' }).waitFor();
    await page.getByText(/^LibreOffice found/).waitFor();
    await dropFiles(h, page, [csv]);
    await page.getByLabel('Convert to').selectOption('xlsx');
    await h.screenshot(page, 'docs-csv-to-xlsx');
    const [job] = await runAllJobs(h, page);
    expect(job.options).toEqual({ format: 'xlsx' });
    expect(job.status).toMatchObject({ state: 'done' });
    const out = job.status.outputs![0];
    expect(out.endsWith('sales.xlsx')).toBe(true);
    const sheet = execFileSync('unzip', ['-p', out]).toString();
    for (const text of ['Region', 'North', 'South', '<v>120</v>', '<v>95</v>']) expect(sheet).toContain(text);
  });

  it.skipIf(withoutLibreOfficeCommand(join(tmpdir(), 'velk-e2e-empty')) === null)(
    'without LibreOffice, slides to PDF show the one-click offer and keep Start disabled',
    async () => {
      h = await Harness.start({ build: 'dist-suite', withoutLibreOffice: true });
      const pptx = join(h.root, 'slides.pptx');
      writeFileSync(pptx, 'not opened');
      const page = await h.open('/docs');
      await page.getByText(/^LibreOffice is not installed/).waitFor();
      await dropFiles(h, page, [pptx]);
      await page
        .getByRole('alert')
        .getByText('Excel, PowerPoint and old .doc files need LibreOffice to become PDFs. Install it with the button above.')
        .waitFor();
      expect(await page.getByRole('button', { name: 'Start' }).isDisabled()).toBe(true);
      expect(await page.getByRole('button', { name: 'Install LibreOffice for me (free, about 350 MB)' }).isVisible()).toBe(true);
      await h.screenshot(page, 'docs-needs-libreoffice');
    },
  );
});
