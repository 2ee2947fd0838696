import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useJobsStore, type JobInfo } from '../services/jobs';
import { useSettingsStore } from '../services/settings';
import { installFakeBridge, type Handler } from '../test/fakeBridge';
import { ToolPage } from './ToolPage';

const FOLDER = ['/d/B.PDF', '/d/a.pdf', '/d/notes.txt', '/d/sub/c.pdf'];

function setup(overrides: Record<string, Handler> = {}, props: Partial<Parameters<typeof ToolPage>[0]> = {}) {
  const bridge = installFakeBridge({
    expand_inputs: (a) => ((a.paths as string[])[0] === '/d' ? FOLDER : (a.paths as string[])),
    default_output_dir: () => '/home/u/Documents/Velk Tools Output',
    enqueue_jobs: () => ['11111111-1111-4111-8111-111111111111'],
    list_jobs: () => [],
    ...overrides,
  });
  render(<ToolPage tool="pdf" accept={['pdf']} options={{ op: 'merge' }} {...props} />);
  return bridge;
}

const drop = (bridge: ReturnType<typeof setup>, ...paths: string[]) =>
  act(async () => bridge.emit('velk://drag-drop', { paths, position: { x: 1, y: 1 } }));

const fileNames = () => [...document.querySelectorAll('.file-name')].map((name) => name.textContent);
/** The files marked as the ones a job or Start failed on. */
const markedNames = () => [...document.querySelectorAll('.file-row.failed .file-name')].map((name) => name.textContent);
const startButton = () => screen.getByRole('button', { name: 'Start' });

/** Drops the folder /d and presses Start, which the program refuses with `refusal`. */
async function refusedStart(refusal: string) {
  const bridge = setup({
    enqueue_jobs: () => {
      throw refusal;
    },
  });
  await drop(bridge, '/d');
  await waitFor(() => expect((startButton() as HTMLButtonElement).disabled).toBe(false));
  await act(async () => fireEvent.click(startButton()));
  return bridge;
}

describe('ToolPage', () => {
  beforeEach(() => {
    useJobsStore.setState({ jobs: new Map(), cleared: new Set() });
    useSettingsStore.setState({ outputDir: null, recursiveFolders: true });
  });

  it('a long list offers a skip to Start, a short one does not', async () => {
    const bridge = setup();
    await drop(bridge, ...Array.from({ length: 9 }, (_, i) => `/e/${i}.pdf`));
    expect(screen.queryByRole('button', { name: 'Skip to Start' })).toBeNull();
    await drop(bridge, '/e/9.pdf');
    await waitFor(() => expect((startButton() as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(screen.getByRole('button', { name: 'Skip to Start' }));
    expect(document.activeElement).toBe(startButton());
  });

  it('keeps accepted files of a dropped folder once, counts the skipped ones of the last drop only', async () => {
    const bridge = setup();
    await drop(bridge, '/d');
    expect(fileNames()).toEqual(['B.PDF', 'a.pdf', 'c.pdf']);
    expect(screen.getByRole('status').textContent).toBe("1 file was skipped because this tool can't open it: notes.txt.");
    expect(screen.getByText('3 files')).toBeTruthy();
    expect(bridge.calls.find((c) => c.name === 'expand_inputs')!.args).toEqual({ paths: ['/d'], recursive: true });

    await drop(bridge, '/d');
    expect(fileNames()).toEqual(['B.PDF', 'a.pdf', 'c.pdf']);
    await drop(bridge, '/e/only.pdf');
    expect(fileNames()).toEqual(['B.PDF', 'a.pdf', 'c.pdf', 'only.pdf']);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('says what the dropped folders left out: hidden and empty files, folders with no file', async () => {
    const answers = [
      { hidden: 2, empty: 1, emptyFolders: [] },
      { hidden: 1, empty: 0, emptyFolders: ['/e/nothing', '/e/other'] },
      { hidden: 0, empty: 0, emptyFolders: [] },
    ];
    const bridge = setup({
      inputs_left_out: () => answers.shift(),
      expand_inputs: (a) => ((a.paths as string[])[0] === '/d' ? FOLDER : (a.paths as string[]).filter((p) => p.endsWith('.pdf'))),
    });
    const statuses = () => screen.queryAllByRole('status').map((s) => s.textContent);
    await drop(bridge, '/d');
    await waitFor(() => expect(statuses()).toContain('Left out of the dropped folders: 2 hidden files and 1 empty file.'));
    expect(bridge.calls.find((c) => c.name === 'inputs_left_out')!.args).toEqual({ paths: ['/d'], recursive: true });
    await drop(bridge, '/e/nothing', '/e/other');
    await waitFor(() =>
      expect(statuses()).toEqual(['Left out of the dropped folders: 1 hidden file. nothing and other hold no file to add.']),
    );
    await drop(bridge, '/e/only.pdf');
    await waitFor(() => expect(statuses()).toEqual([]));
  });

  it('says a path given from the open dialog that is not there, as it says a file gone before Start', async () => {
    // Typed into the dialog's location field, a path is handed on whether or not it is there.
    const there = new Set(['/e/set/report-1.pdf', '/e/set']);
    const bridge = setup({
      expand_inputs: (a) => (a.paths as string[]).filter((p) => there.has(p) && p.endsWith('.pdf')),
      file_size: (a) => {
        if (!there.has(a.path as string)) throw `File not found: ${a.path as string}`;
        if (!(a.path as string).endsWith('.pdf')) throw `Not a file: ${a.path as string}`;
        return 10;
      },
    });
    const picks: string[][] = [['/e/set/report-'], ['/e/set/report-1.pdf', '/e/gone/a.pdf', '/e/gone/b.pdf'], ['/e/set'], ['/e/nowhere/']];
    bridge.calls.length = 0;
    const browse = async (paths: string[]) => {
      (window.__VELK__ as { service: unknown }).service = async (name: string) => (name === 'dialog.open' ? paths : null);
      await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Browse files' })));
    };
    const alert = () => screen.queryByRole('alert')?.textContent ?? null;
    const said = [
      'report-: The file was moved or deleted. Add it again.',
      'a.pdf and b.pdf were moved or deleted. Add them again.',
      null, // a folder with nothing to add is there
      'nowhere: The file was moved or deleted. Add it again.',
    ];
    for (const [i, paths] of picks.entries()) {
      await browse(paths);
      await waitFor(() => expect(alert()).toBe(said[i]));
    }
    // The files that are there are listed either way.
    expect(fileNames()).toEqual(['report-1.pdf']);
  });

  it('Start waits for an output folder', async () => {
    let answer: (dir: string) => void = () => {};
    const bridge = setup({ default_output_dir: () => new Promise<string>((r) => (answer = r)) });
    await drop(bridge, '/e/one.pdf');
    expect((startButton() as HTMLButtonElement).disabled).toBe(true);
    await act(async () => answer('/out'));
    expect((startButton() as HTMLButtonElement).disabled).toBe(false);
  });

  it.each<[string, string, string, string[]]>([
    ['options', 'Invalid options: unknown variant `mrge`', 'unknown variant `mrge`', []],
    ['a file gone since it was added', 'File not found: /d/a.pdf', 'a.pdf: The file was moved or deleted. Add it again.', ['a.pdf']],
  ])('a failed enqueue for %s keeps the files and shows the friendly text, naming and marking the file it names', async (_name, refusal, alert, marked) => {
    await refusedStart(refusal);
    expect(screen.getByRole('alert').textContent).toBe(alert);
    expect(fileNames()).toEqual(['B.PDF', 'a.pdf', 'c.pdf']);
    expect(markedNames()).toEqual(marked);
  });

  it.each<[string, string, (bridge: ReturnType<typeof setup>) => Promise<unknown>, boolean]>([
    ['the file it names is removed', 'File not found: /d/a.pdf', () => act(async () => fireEvent.click(screen.getByRole('button', { name: 'Remove a.pdf' }))), false],
    ['the file it names is added again', 'File not found: /d/a.pdf', (bridge) => drop(bridge, '/d/a.pdf'), false],
    ['the list is cleared', 'File not found: /d/a.pdf', () => act(async () => fireEvent.click(screen.getByRole('button', { name: 'Clear all' }))), false],
    ['another file is removed', 'File not found: /d/a.pdf', () => act(async () => fireEvent.click(screen.getByRole('button', { name: 'Remove c.pdf' }))), true],
    ['a file is removed, the error naming none', 'Invalid options: unknown variant `mrge`', () => act(async () => fireEvent.click(screen.getByRole('button', { name: 'Remove a.pdf' }))), true],
  ])('a refused Start\'s line goes when %s, and only then', async (_name, refusal, action, stays) => {
    const bridge = await refusedStart(refusal);
    const line = screen.getByRole('alert').textContent;
    await action(bridge);
    expect(screen.queryByRole('alert')?.textContent ?? null).toBe(stays ? line : null);
    if (!stays) expect(markedNames()).toEqual([]);
  });

  it('after a successful enqueue the list is emptied even when list_jobs fails', async () => {
    const bridge = setup({
      list_jobs: () => {
        throw 'Permission denied';
      },
    });
    await drop(bridge, '/d');
    await waitFor(() => expect((startButton() as HTMLButtonElement).disabled).toBe(false));
    await act(async () => fireEvent.click(startButton()));
    const enqueue = bridge.calls.filter((c) => c.name === 'enqueue_jobs');
    expect(enqueue).toHaveLength(1);
    expect(enqueue[0].args).toEqual({
      tool: 'pdf',
      inputs: ['/d/B.PDF', '/d/a.pdf', '/d/sub/c.pdf'],
      options: { op: 'merge' },
      outputDir: '/home/u/Documents/Velk Tools Output',
    });
    expect(fileNames()).toEqual([]);
    expect(screen.getByRole('alert').textContent).toMatch(/don't have permission/);
    expect((startButton() as HTMLButtonElement).disabled).toBe(true);
  });

  it('lists only this tool\'s jobs with their status, output and failure details', async () => {
    const job = (id: string, tool: string, status: JobInfo['status']): JobInfo => ({
      id,
      tool,
      inputs: [`/in/${id}.pdf`],
      outputDir: '/out',
      options: {},
      status,
    });
    const bridge = setup({ 'opener.revealItemInDir': () => null });
    act(() =>
      useJobsStore.getState().sync([
        job('q', 'pdf', { state: 'queued' }),
        job('r', 'pdf', { state: 'running', progress: 0.426 }),
        job('d', 'pdf', { state: 'done', outputs: ['/out/d (merged).pdf'] }),
        job('f', 'pdf', { state: 'failed', error: 'Unsupported or damaged file: /in/f.pdf' }),
        job('v', 'video', { state: 'queued' }),
      ]),
    );
    const rows = screen.getAllByRole('listitem').map((li) => li.textContent);
    expect(rows).toHaveLength(4);
    expect(rows[0]).toContain('Waiting');
    expect(rows[1]).toContain('43%');
    expect(rows[2]).toContain('→ d (merged).pdf');
    expect(rows[3]).toContain('This file looks damaged');
    expect(screen.getByText('Details')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Cancel all' })).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Show in folder' })));
    expect(bridge.calls.at(-1)).toEqual({ name: 'opener.revealItemInDir', args: { path: '/out/d (merged).pdf' } });
  });

  it('names same-named files by their folder in Cancel, progress, Remove and Move', async () => {
    const job = (id: string, input: string): JobInfo => ({
      id,
      tool: 'pdf',
      inputs: [input],
      outputDir: '/out',
      options: {},
      status: { state: 'running', progress: 0.5 },
    });
    const bridge = setup({}, { reorderable: true });
    act(() => useJobsStore.getState().sync([job('a', '/in/one/clip00.pdf'), job('b', '/in/two/clip00.pdf'), job('c', '/in/one/other.pdf')]));
    const names = (role: 'button' | 'progressbar', prefix: string) =>
      screen
        .getAllByRole(role)
        .map((e) => e.getAttribute('aria-label') ?? '')
        .filter((n) => n.startsWith(prefix));
    expect(names('button', 'Cancel ')).toEqual(['Cancel clip00.pdf in /in/one', 'Cancel clip00.pdf in /in/two', 'Cancel other.pdf']);
    expect(names('progressbar', '')).toEqual(['clip00.pdf in /in/one', 'clip00.pdf in /in/two', 'other.pdf']);
    await drop(bridge, '/x/a.pdf', '/y/a.pdf', '/y/b.pdf');
    await waitFor(() => expect(fileNames()).toHaveLength(3));
    expect(names('button', 'Remove ')).toEqual(['Remove a.pdf in /x', 'Remove a.pdf in /y', 'Remove b.pdf']);
    expect(names('button', 'Move down ')).toEqual(['Move down a.pdf in /x', 'Move down a.pdf in /y', 'Move down b.pdf']);
  });

  it('Clear finished from the keyboard hands the focus to Start, or to Browse when no file is listed', async () => {
    const done = (id: string): JobInfo => ({ id, tool: 'pdf', inputs: [`/in/${id}.pdf`], outputDir: '/out', options: {}, status: { state: 'done', outputs: [] } });
    const bridge = setup();
    act(() => useJobsStore.getState().sync([done('a')]));
    const clear = () => screen.getByRole('button', { name: 'Clear finished' });
    clear().focus();
    act(() => fireEvent.click(clear()));
    expect(screen.queryByRole('button', { name: 'Clear finished' })).toBeNull();
    expect(document.activeElement?.closest('.dropzone')).not.toBeNull();

    await drop(bridge, '/in/x.pdf');
    await waitFor(() => expect((startButton() as HTMLButtonElement).disabled).toBe(false));
    act(() => useJobsStore.getState().sync([done('b')]));
    clear().focus();
    act(() => fireEvent.click(clear()));
    expect(document.activeElement).toBe(startButton());
  });

  it('a file moved to the end of the list keeps the keyboard on its arrow, and a second press moves nothing', async () => {
    const bridge = setup({}, { reorderable: true });
    await drop(bridge, '/in/a.pdf', '/in/b.pdf', '/in/c.pdf');
    await waitFor(() => expect(fileNames()).toHaveLength(3));
    const down = () => screen.getByRole('button', { name: 'Move down b.pdf' });
    down().focus();
    act(() => fireEvent.click(down()));
    expect(fileNames()).toEqual(['a.pdf', 'c.pdf', 'b.pdf']);
    expect(document.activeElement).toBe(down());
    act(() => fireEvent.click(down()));
    expect(fileNames()).toEqual(['a.pdf', 'c.pdf', 'b.pdf']);
    expect(document.activeElement).toBe(down());
  });

  it('says beside Start why it is disabled, once there are files to start', async () => {
    const bridge = setup({}, { canStart: false, blockedBecause: 'Type the watermark text.' });
    expect(screen.queryByText('Type the watermark text.')).toBeNull();
    await drop(bridge, '/e/one.pdf');
    await waitFor(() => expect(screen.getByText('1 file')).toBeTruthy());
    expect(screen.getByRole('status').textContent).toBe('Type the watermark text.');
    expect((startButton() as HTMLButtonElement).disabled).toBe(true);
  });

  it('brings the first new row into view, and gives back the files of failed jobs with the file each failed on marked', async () => {
    const [a, b, c] = ['aaaaaaaa-1111-4111-8111-111111111111', 'bbbbbbbb-1111-4111-8111-111111111111', 'cccccccc-1111-4111-8111-111111111111'];
    const record = (id: string, input: string): JobInfo => ({
      id,
      tool: 'pdf',
      inputs: [input],
      outputDir: '/out',
      options: {},
      status: { state: 'queued' },
    });
    const older = record('00000000-1111-4111-8111-111111111111', '/old.pdf');
    const shown: HTMLElement[] = [];
    const spy = vi.spyOn(Element.prototype, 'scrollIntoView').mockImplementation(function (this: Element) {
      shown.push(this as HTMLElement);
    });
    let starts = 0;
    const bridge = setup({
      enqueue_jobs: () => (starts++ === 0 ? [a, b, c] : ['dddddddd-1111-4111-8111-111111111111']),
      list_jobs: () => [older, record(a, '/e/a.pdf'), record(b, '/e/b.pdf'), record(c, '/e/c.pdf')],
    });
    await drop(bridge, '/e/a.pdf', '/e/b.pdf', '/e/c.pdf');
    await waitFor(() => expect((startButton() as HTMLButtonElement).disabled).toBe(false));
    await act(async () => fireEvent.click(startButton()));
    expect(fileNames()).toEqual([]);
    // The last new row, then the first: the first stays in view when not all fit.
    expect(shown.map((row) => row.dataset.job)).toEqual([c, a]);
    // b failed on its file: its result is brought into view, and the file comes back marked.
    act(() => useJobsStore.getState().applyStatus(b, { state: 'failed', error: 'Unsupported or damaged file: b.pdf' }));
    expect(shown.map((row) => row.dataset.job)).toEqual([c, a, b]);
    expect(fileNames()).toEqual(['b.pdf']);
    expect(markedNames()).toEqual(['b.pdf']);
    // The next files are added while the jobs run: the person works at the top of the page now,
    // and a job that ends leaves it where it is.
    await drop(bridge, '/e/next.pdf');
    // a was refused for its options when it came to run: back in its place, but no file is to blame.
    act(() => useJobsStore.getState().applyStatus(a, { state: 'failed', error: 'Invalid options: "9" is outside pages 1-3' }));
    expect(shown.map((row) => row.dataset.job)).toEqual([c, a, b]);
    spy.mockRestore();
    expect(fileNames()).toEqual(['a.pdf', 'b.pdf', 'next.pdf']);
    expect(markedNames()).toEqual(['b.pdf']);
    // A cancelled job gives nothing back.
    act(() => useJobsStore.getState().applyStatus(c, { state: 'cancelled' }));
    expect(fileNames()).toEqual(['a.pdf', 'b.pdf', 'next.pdf']);
    expect(screen.getAllByRole('listitem').filter((li) => li.dataset.job).map((li) => li.dataset.job)).toEqual([
      older.id,
      a,
      b,
      c,
    ]);

    // Removing the file it failed on takes its mark with it; the rest start again.
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Remove b.pdf' })));
    expect(fileNames()).toEqual(['a.pdf', 'next.pdf']);
    expect(markedNames()).toEqual([]);
    await act(async () => fireEvent.click(startButton()));
    expect(bridge.calls.filter((call) => call.name === 'enqueue_jobs').at(-1)!.args.inputs).toEqual(['/e/a.pdf', '/e/next.pdf']);
  });
});
