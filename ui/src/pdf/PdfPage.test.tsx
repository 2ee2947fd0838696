import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { useJobsStore, type JobInfo } from '../services/jobs';
import { useSettingsStore } from '../services/settings';
import { installFakeBridge, type Handler } from '../test/fakeBridge';
import { PdfPage } from './PdfPage';

const THUMBS = ['data:image/jpeg;base64,AQ==', 'data:image/jpeg;base64,Ag==', 'data:image/jpeg;base64,Aw=='];

function setup(overrides: Record<string, Handler> = {}) {
  const bridge = installFakeBridge({
    expand_inputs: (a) => a.paths as string[],
    default_output_dir: () => '/out',
    enqueue_jobs: () => ['11111111-1111-4111-8111-111111111111'],
    list_jobs: () => [],
    pdf_thumbnails: () => THUMBS,
    model_status: () => [{ id: 'assistant', bytes: 1_500_000_000, installed: true }],
    ...overrides,
  });
  render(<PdfPage />);
  return bridge;
}

type Bridge = ReturnType<typeof setup>;

const openCard = (name: string): void => void fireEvent.click(screen.getByRole('button', { name: new RegExp(`^${name}`) }));
const drop = (bridge: Bridge, ...paths: string[]) =>
  act(async () => bridge.emit('velk://drag-drop', { paths, position: { x: 1, y: 1 } }));
const startButton = () => screen.getByRole('button', { name: 'Start' }) as HTMLButtonElement;
const select = (label: string, value: string): void => void fireEvent.change(screen.getByLabelText(label), { target: { value } });
const type = (label: string, value: string): void => void fireEvent.change(screen.getByLabelText(label), { target: { value } });

/** Presses Start once it is allowed and answers the options the job was sent with. */
async function sentOptions(bridge: Bridge): Promise<unknown> {
  await waitFor(() => expect(startButton().disabled).toBe(false));
  await act(async () => fireEvent.click(startButton()));
  const call = bridge.calls.filter((c) => c.name === 'enqueue_jobs').at(-1);
  expect(call).toBeDefined();
  return call!.args.options;
}

describe('PdfPage', () => {
  beforeEach(() => {
    useJobsStore.setState({ jobs: new Map() });
    useSettingsStore.setState({ outputDir: null, recursiveFolders: true, libreofficePath: null });
  });

  it('shows the 24 cards in order; a card opens its page, and opened again after Back it has kept its options', () => {
    setup();
    const grid = screen.getByRole('region', { name: 'What do you want to do?' });
    const cards = within(grid).getAllByRole('button');
    expect(cards).toHaveLength(24);
    expect(cards.map((c) => c.querySelector('.pdf-card-name')?.textContent)).toEqual([
      'Merge', 'Split', 'Compress', 'Rotate & reorder', 'PDF to images', 'Images to PDF', 'Protect', 'Unlock', 'OCR',
      'Page numbers', 'Watermark', 'Sign', 'Fill & edit', 'PDF to Word', 'PDF to Excel', 'PDF to PowerPoint',
      'PDF/A (archive)', 'AI summary', 'AI translate', 'Scan to PDF', 'Redact', 'Crop pages', 'Repair', 'Compare',
    ]);
    expect(cards[0].textContent).toBe('MergeCombine PDFs into one, in the order you set');
    expect(cards[23].textContent).toBe('CompareSee what changed between two versions of a PDF.');
    openCard('Crop pages');
    expect(screen.getByRole('heading', { level: 2, name: 'Crop pages' })).toBeTruthy();
    type('Top', '9');
    fireEvent.click(screen.getByRole('button', { name: 'All PDF tools' }));
    openCard('Crop pages');
    expect((screen.getByLabelText('Top') as HTMLInputElement).value).toBe('9');
    // Another card starts from its own defaults.
    fireEvent.click(screen.getByRole('button', { name: 'All PDF tools' }));
    openCard('Watermark');
    expect(screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent)).toEqual(['Watermark']);
  });

  it('the focus goes into the opened card\'s page at its heading, and back onto the card that opened it', () => {
    setup();
    for (const name of ['Redact', 'Merge']) {
      const card = screen.getByRole('button', { name: new RegExp(`^${name}`) });
      card.focus();
      fireEvent.click(card);
      expect(document.activeElement).toBe(screen.getByRole('heading', { level: 2, name }));
      fireEvent.click(screen.getByRole('button', { name: 'All PDF tools' }));
      expect(document.activeElement?.querySelector('.pdf-card-name')?.textContent).toBe(name);
    }
  });

  it.each<[string, string[], (b: Bridge) => void | Promise<void>, unknown]>([
    ['Merge', ['/a.pdf', '/b.pdf'], () => {}, { op: 'merge' }],
    ['Split', ['/a.pdf'], () => select('Split into', 'everyN'), { op: 'split', mode: { kind: 'everyN', n: 2 } }],
    [
      'Split',
      ['/a.pdf'],
      () => {
        select('Split into', 'ranges');
        type('Page ranges', '1-3, 5');
      },
      { op: 'split', mode: { kind: 'ranges', ranges: '1-3, 5' } },
    ],
    [
      'Split',
      ['/a.pdf'],
      () => {
        select('Split into', 'ranges');
        type('Page ranges', '1-3');
        select('Split into', 'everyN');
        type('Pages per file', '3.7');
      },
      { op: 'split', mode: { kind: 'everyN', n: 3 } },
    ],
    ['Compress', ['/a.pdf'], () => select('Also shrink images', '72'), { op: 'compress', level: 'medium', dpi: 72 }],
    [
      'Compress',
      ['/a.pdf'],
      () => {
        select('Compression', 'low');
        select('Also shrink images', '72');
        select('Also shrink images', '0');
      },
      { op: 'compress', level: 'low' },
    ],
    [
      'PDF to images',
      ['/a.pdf'],
      () => {
        select('Format', 'jpg');
        select('Resolution (DPI)', '300');
      },
      { op: 'toImages', format: 'jpg', dpi: 300 },
    ],
    ['Images to PDF', ['/p/1.HEIC', '/p/2.png'], () => {}, { op: 'fromImages' }],
    [
      'OCR',
      ['/a.pdf'],
      () => {
        fireEvent.click(screen.getByLabelText('English'));
        fireEvent.click(screen.getByLabelText('English'));
        fireEvent.click(screen.getByLabelText('Also save the text (.txt)'));
      },
      { op: 'ocr', languages: ['amh', 'eng'], alsoText: true },
    ],
    ['Scan to PDF', ['/p/1.jpg'], () => {}, { op: 'scan', languages: ['eng', 'amh'] }],
    ['Page numbers', ['/a.pdf'], () => {}, { op: 'stamp', card: 'number', spec: { pageNumbers: { position: 'bottomCenter', format: '{n}', start: 1, skipFirst: false } } }],
    ['PDF to Word', ['/a.pdf'], () => select('Save as', 'rtf'), { op: 'toOffice', format: 'rtf' }],
    [
      'PDF to Word',
      ['/a.pdf'],
      () => void useSettingsStore.setState({ libreofficePath: '/opt/lo/soffice' }),
      { op: 'toOffice', format: 'docx', libreofficePath: '/opt/lo/soffice' },
    ],
    ['PDF to Excel', ['/a.pdf'], () => select('Save as', 'csv'), { op: 'toSheet', format: 'csv' }],
    ['PDF to PowerPoint', ['/a.pdf'], () => {}, { op: 'toSlides' }],
    ['PDF/A', ['/a.pdf'], () => {}, { op: 'toPdfa' }],
    ['AI summary', ['/a.md'], () => select('Summary', 'detailed'), { op: 'summarize', length: 'detailed' }],
    ['AI translate', ['/a.txt'], () => select('Translate into', 'Portuguese'), { op: 'translate', to: 'Portuguese' }],
    [
      'Redact',
      ['/a.pdf'],
      () => type('Words or phrases to black out (one per line)', Array.from({ length: 60 }, (_, i) => (i === 1 ? '' : `w${i}`)).join('\n')),
      { op: 'redact', terms: Array.from({ length: 50 }, (_, i) => (i === 1 ? '' : `w${i}`)) },
    ],
    ['Crop pages', ['/a.pdf'], () => type('Right', ''), { op: 'crop', margins: [5, 0, 5, 5] }],
    ['Repair', ['/a.pdf'], () => {}, { op: 'repair' }],
    ['Compare', ['/old.pdf', '/new.pdf'], () => {}, { op: 'compare' }],
    [
      'Unlock',
      ['/a.pdf'],
      () => type('Password', 'secret'),
      { op: 'unlock', password: 'secret' },
    ],
  ])('%s sends what its panel set', async (card, files, act_, expected) => {
    const bridge = setup();
    openCard(card);
    await drop(bridge, ...files);
    await act(async () => act_(bridge));
    expect(await sentOptions(bridge)).toEqual(expected);
    expect(bridge.calls.find((c) => c.name === 'enqueue_jobs')!.args.inputs).toEqual(files);
  });

  it.each<[string, string[], () => void]>([
    ['Crop pages', ['/a.pdf'], () => type('Top', '50')],
    ['OCR', ['/a.pdf'], () => ['English', 'Amharic (አማርኛ)'].forEach((l) => fireEvent.click(screen.getByLabelText(l)))],
    ['Compare', ['/a.pdf'], () => {}],
    ['Compare', ['/a.pdf', '/b.pdf', '/c.pdf'], () => {}],
    ['Rotate & reorder', ['/a.pdf', '/b.pdf'], () => {}],
    ['Split', ['/a.pdf'], () => (select('Split into', 'everyN'), type('Pages per file', ''))],
    ['Watermark', ['/a.pdf'], () => {}],
  ])('%s keeps Start disabled when its check fails', async (card, files, act_) => {
    const bridge = setup();
    openCard(card);
    await drop(bridge, ...files);
    await act(async () => act_());
    // The output folder is known, so only the card's check can hold Start back.
    await waitFor(() => expect(screen.getByTestId('output-folder').textContent).toContain('/out'));
    expect(startButton().disabled).toBe(true);
  });

  it('protect: mismatch shown only once a repeat is typed; equal texts send the password, never the repeat', async () => {
    const bridge = setup();
    openCard('Protect');
    await drop(bridge, '/a.pdf');
    type('Password', 'abc');
    expect(screen.queryByText('The passwords do not match.')).toBeNull();
    expect(startButton().disabled).toBe(true);
    type('Repeat password', 'abd');
    expect(screen.getByRole('alert').textContent).toBe('The passwords do not match.');
    expect(startButton().disabled).toBe(true);
    type('Repeat password', 'abc');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(await sentOptions(bridge)).toEqual({ op: 'protect', password: 'abc' });
  });

  it('the OCR panel warns while no language is checked', async () => {
    setup();
    openCard('OCR');
    fireEvent.click(screen.getByLabelText('English'));
    fireEvent.click(screen.getByLabelText('Amharic (አማርኛ)'));
    expect(screen.getByRole('alert').textContent).toBe('Choose at least one language.');
  });

  it('dropped files of other kinds are counted as skipped by the card', async () => {
    const bridge = setup();
    openCard('Images to PDF');
    await drop(bridge, '/p/a.pdf', '/p/b.webp');
    expect(screen.getByRole('status').textContent).toMatch(/^1 file was skipped/);
  });

  it('a compress job row shows its size and savings, or "already compact"', async () => {
    const sizes: Record<string, number> = { '/in/a.pdf': 1_000_000, '/out/a (compressed).pdf': 250_000, '/in/b.pdf': 1000, '/out/b (compressed).pdf': 1200 };
    setup({ file_size: (a) => sizes[a.path as string] });
    openCard('Compress');
    const job = (id: string, name: string, options: object = { op: 'compress', level: 'medium' }): JobInfo => ({
      id,
      tool: 'pdf',
      inputs: [`/in/${name}.pdf`],
      outputDir: '/out',
      options,
      status: { state: 'done', outputs: [`/out/${name} (compressed).pdf`] },
    });
    // A merge row listed on the same card makes no size comparison.
    act(() => useJobsStore.getState().sync([job('1', 'a'), job('m', 'b', { op: 'merge' }), job('2', 'b')]));
    await waitFor(() => expect(document.querySelectorAll('.compress-savings')).toHaveLength(2));
    const rows = screen.getAllByRole('listitem').map((li) => li.querySelector('.compress-savings')?.textContent);
    expect(rows).toEqual(['250.0 KB · 75% smaller', undefined, '1.2 KB · already compact']);
  });

  it('split ranges are checked as typed against each file\'s page count, and Start says why it waits', async () => {
    const pages: Record<string, number> = { '/a.pdf': 3, '/b.pdf': 10 };
    const bridge = setup({
      pdf_page_count: (a) => {
        const n = pages[a.path as string];
        if (n === undefined) throw 'Unsupported or damaged file: this file is not a valid PDF';
        return n;
      },
    });
    openCard('Split');
    await drop(bridge, '/b.pdf');
    select('Split into', 'ranges');
    const reason = () => screen.getByRole('status').textContent;
    expect(reason()).toBe('enter page ranges');
    type('Page ranges', '2-x');
    expect(reason()).toBe('"x" is not a page number');
    type('Page ranges', '4-9');
    await waitFor(() => expect(startButton().disabled).toBe(false));
    expect(screen.queryByRole('status')).toBeNull();
    await drop(bridge, '/a.pdf', '/broken.pdf');
    await waitFor(() => expect(reason()).toBe('a.pdf: "4-9" is outside pages 1-3'));
    expect(startButton().disabled).toBe(true);
    type('Page ranges', '1-z');
    expect(await sentOptions(bridge)).toEqual({ op: 'split', mode: { kind: 'ranges', ranges: '1-z' } });
    expect(bridge.calls.filter((c) => c.name === 'pdf_page_count').map((c) => c.args.path)).toEqual(['/b.pdf', '/a.pdf', '/broken.pdf']);
  });

  it.each(['AI summary', 'AI translate'])('%s: Start waits for the AI model, and starts once it is downloaded on the card', async (name) => {
    let installed = false;
    const bridge = setup({
      model_status: () => [{ id: 'assistant', bytes: 1_500_000_000, installed }],
      download_model: () => {
        installed = true;
        return null;
      },
    });
    openCard(name);
    await drop(bridge, '/notes.md');
    await waitFor(() => expect(screen.getByRole('status').textContent).toBe('Download the AI model above first. It is needed only once.'));
    expect(startButton().disabled).toBe(true);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /^Download/ })));
    await waitFor(() => expect(startButton().disabled).toBe(false));
    expect(screen.queryByRole('status')).toBeNull();
  });

});
