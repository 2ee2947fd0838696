import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { listenerCount } from '../bridge';
import { useSettingsStore } from '../services/settings';
import { installFakeBridge, toolPageHandlers, type Handler } from '../test/fakeBridge';
import { dropPaths, sentOptions, startButton } from '../test/toolPage';
import { DocsPage } from './DocsPage';
import { checkDocs, isSofficeName, loProgressPercent, loProgressText, type DocTarget } from './docsCheck';
import { LibreOfficePanel } from './LibreOfficePanel';

beforeEach(() => {
  useSettingsStore.setState({ outputDir: null, recursiveFolders: true, libreofficePath: null });
});

describe('the page check', () => {
  it.each<[string[], DocTarget, boolean, string | null]>([
    [['/d/slides.pptx'], 'pdf', false, 'docs.needsLo'],
    [['/d/slides.pptx'], 'pdf', true, null],
    [['/d/old.DOC'], 'pdf', false, 'docs.needsLo'],
    [['/d/slides.pptx'], 'docx', true, 'docs.officeOnlyPdf'],
    [['/d/a.pdf'], 'docx', false, 'docs.pdfNeedsLo'],
    [['/d/a.pdf'], 'docx', true, null],
    [['/d/a.pdf'], 'pdf', true, 'docs.pdfTargets'],
    [['/d/a.pdf'], 'epub', true, 'docs.pdfTargets'],
    [['/d/a.pdf'], 'xlsx', false, null],
    [['/d/a.docx'], 'csv', true, 'docs.toSheetFrom'],
    [['/d/a.xlsx'], 'html', true, 'docs.sheetTargets'],
    [['/d/a.xlsx', '/d/b.csv'], 'ods', false, null],
    [['/d/a.tsv'], 'pdf', false, null],
    [['/d/notes.md'], 'pdf', false, null],
    // The first hit wins: a pptx among PDFs to docx is the office rule, not the PDF one.
    [['/d/a.pdf', '/d/s.pptx'], 'docx', false, 'docs.officeOnlyPdf'],
    [['/d/a.pdf', '/d/s.xls'], 'xlsx', false, null],
    [[], 'pdf', false, null],
  ])('%j to %s (LibreOffice %s) → %s', (files, target, found, expected) => {
    expect(checkDocs(files, target, found)).toBe(expected);
  });

  it.each([
    ['/opt/lo/program/soffice', true],
    ['C:\\LibreOffice\\program\\SOFFICE.EXE', true],
    ['/usr/lib/libreoffice/program/soffice.bin', true],
    ['C:\\LibreOffice\\program\\soffice.com', false],
    ['/usr/bin/libreoffice', false],
    ['soffice2', false],
  ])('%s is soffice: %s', (path, expected) => expect(isSofficeName(path)).toBe(expected));

  it.each([
    [{ phase: 'download', done: 1_234_567, total: 0 }, 'Downloading LibreOffice… 1.2 MB of …', 100],
    [{ phase: 'download', done: 50_000_000, total: 200_000_000 }, 'Downloading LibreOffice… 50.0 MB of 200.0 MB', 25],
    [{ phase: 'verify', done: 0, total: 0 }, 'Checking the download…', 100],
    [{ phase: 'install', done: 0, total: 0 }, 'Installing…', 100],
  ])('progress %j reads %s at %d %%', (p, text, percent) => {
    expect(loProgressText(p)).toBe(text);
    expect(loProgressPercent(p)).toBe(percent);
  });
});

/** The page with a LibreOffice lookup that answers `found` (a path or null). */
function setupPage(found: string | null, overrides: Record<string, Handler> = {}) {
  const bridge = installFakeBridge({ ...toolPageHandlers(), detect_libreoffice: () => found, ...overrides });
  render(<DocsPage />);
  return bridge;
}

const alertTexts = () => screen.queryAllByRole('alert').map((a) => a.textContent);
const installButton = () => screen.queryByRole('button', { name: 'Install LibreOffice for me (free, about 350 MB)' });

describe('DocsPage', () => {
  it('a pptx to PDF without LibreOffice needs it: alert, Start disabled, installer offered', async () => {
    const bridge = setupPage(null);
    await dropPaths(bridge, '/d/slides.pptx');
    await screen.findByText(/LibreOffice is not installed/);
    expect(alertTexts()).toContain(
      'Excel, PowerPoint and old .doc files need LibreOffice to become PDFs. Install it with the button above.',
    );
    expect(startButton().disabled).toBe(true);
    expect(installButton()).toBeTruthy();
  });

  it('a PDF to Word asks for LibreOffice only while it is missing, and keeps offering the installer', async () => {
    const bridge = setupPage(null);
    await dropPaths(bridge, '/d/a.pdf');
    fireEvent.change(screen.getByLabelText('Convert to'), { target: { value: 'docx' } });
    await waitFor(() => expect(alertTexts()).toContain('PDF to Word needs LibreOffice (free). Install it with one click above.'));
    expect(installButton()).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Convert to'), { target: { value: 'xlsx' } });
    expect(alertTexts()).toEqual([]);
    expect(installButton()).toBeNull();
    expect(startButton().disabled).toBe(false);
  });

  it('sends the target alone, or with the chosen soffice, which the lookup is asked about', async () => {
    const bridge = setupPage('/usr/lib/libreoffice/program/soffice');
    await dropPaths(bridge, '/d/a.docx');
    expect(await sentOptions(bridge)).toEqual({ format: 'pdf' });
    act(() => useSettingsStore.getState().setLibreofficePath('/opt/lo/soffice'));
    await waitFor(() =>
      expect(bridge.calls.filter((c) => c.name === 'detect_libreoffice').at(-1)?.args).toEqual({ custom: '/opt/lo/soffice' }),
    );
    await dropPaths(bridge, '/d/b.docx');
    expect(await sentOptions(bridge)).toEqual({ format: 'pdf', libreofficePath: '/opt/lo/soffice' });
    expect(bridge.calls.find((c) => c.name === 'detect_libreoffice')).toEqual({ name: 'detect_libreoffice', args: { custom: null } });
  });

  it('offers every target with its name, PDF first', () => {
    setupPage(null);
    const options = [...(screen.getByLabelText('Convert to') as HTMLSelectElement).options].map((o) => o.textContent);
    expect(options).toEqual([
      'PDF', 'Word (DOCX)', 'OpenDocument (ODT)', 'Markdown', 'Web page (HTML)', 'E-book (EPUB)',
      'Rich Text (RTF)', 'Plain text', 'Excel (XLSX)', 'OpenDocument sheet (ODS)', 'CSV',
    ]);
  });
});

/** The panel alone, with a lookup and an installer the test settles. */
function setupPanel(found: string | null, overrides: Record<string, Handler> = {}) {
  let answer: string | null = found;
  let settle: { resolve: (v: string | null) => void; reject: (e: string) => void } | null = null;
  const bridge = installFakeBridge({
    detect_libreoffice: () => answer,
    install_libreoffice: () =>
      new Promise<string | null>((resolve, reject) => {
        settle = { resolve, reject };
      }),
    ...overrides,
  });
  let redetects = 0;
  const view = (detected: string | null | undefined, canInstall = true) => (
    <LibreOfficePanel detected={detected} onRedetect={() => (redetects += 1)} offerInstall canInstall={canInstall} />
  );
  const r = render(view(found));
  return {
    bridge,
    rerender: (d: string | null | undefined, canInstall = true) => r.rerender(view(d, canInstall)),
    redetects: () => redetects,
    setAnswer: (a: string | null) => (answer = a),
    finish: async (error?: string) =>
      act(async () => {
        if (error) settle!.reject(error);
        else settle!.resolve('/home/u/.local/share/lo/soffice');
      }),
  };
}

describe('LibreOfficePanel', () => {
  it('shows nothing before the first answer, then where LibreOffice is', () => {
    const panel = setupPanel(null);
    panel.rerender(undefined);
    expect(screen.queryByText(/LibreOffice/)).toBeNull();
    panel.rerender('/usr/bin/soffice');
    const found = screen.getByText('LibreOffice found: PDF output and Excel/PowerPoint files are available.');
    expect(found.getAttribute('title')).toBe('/usr/bin/soffice');
    expect(installButton()).toBeNull();
  });

  it('follows the installer through its phases, then reads installed and looks again', async () => {
    const panel = setupPanel(null);
    fireEvent.click(installButton()!);
    expect(screen.getByRole('status').textContent).toBe('Downloading LibreOffice… 0 B of …');
    expect(listenerCount('libreoffice://progress')).toBe(1);
    act(() => panel.bridge.emit('libreoffice://progress', { phase: 'download', done: 500, total: 1000 }));
    expect(screen.getByRole('status').textContent).toBe('Downloading LibreOffice… 500 B of 1.0 KB');
    act(() => panel.bridge.emit('libreoffice://progress', { phase: 'install', done: 0, total: 0 }));
    expect(screen.getByRole('status').textContent).toBe('Installing…');
    await panel.finish();
    expect(panel.redetects()).toBe(1);
    expect(screen.queryByRole('status')).toBeNull();
    panel.rerender('/home/u/.local/share/lo/soffice');
    expect(screen.getByText('LibreOffice is installed.')).toBeTruthy();
  });

  it.each([
    ['another installation is running; try again when it has finished', ['another installation is running; try again when it has finished']],
    ['Cancelled', []],
  ])('a failed installation (%s) shows its text unless cancelled', async (error, alerts) => {
    const panel = setupPanel(null);
    fireEvent.click(installButton()!);
    await panel.finish(error);
    expect(alertTexts()).toEqual(alerts);
    expect(installButton()).toBeTruthy();
    expect(panel.redetects()).toBe(0);
  });

  it('keeps a chosen soffice, refuses other programs, and goes back to automatic', async () => {
    let picked = 'C:\\LO\\soffice.com';
    setupPanel('/usr/bin/soffice', { 'dialog.open': () => picked });
    const choose = screen.getByRole('button', { name: 'Choose soffice…' });
    await act(async () => fireEvent.click(choose));
    expect(alertTexts()).toEqual(['Pick the soffice program from your LibreOffice folder.']);
    expect(useSettingsStore.getState().libreofficePath).toBeNull();
    expect(screen.queryByRole('button', { name: 'Use automatic' })).toBeNull();
    picked = '/opt/lo/program/SOFFICE.EXE';
    await act(async () => fireEvent.click(choose));
    expect(alertTexts()).toEqual([]);
    expect(useSettingsStore.getState().libreofficePath).toBe('/opt/lo/program/SOFFICE.EXE');
    fireEvent.click(screen.getByRole('button', { name: 'Use automatic' }));
    expect(useSettingsStore.getState().libreofficePath).toBeNull();
  });

  it('in a build that cannot install, says how to install by hand and looks again on request', () => {
    const panel = setupPanel(null);
    panel.rerender(null, false);
    expect(installButton()).toBeNull();
    expect(screen.getByText(/from your system's software store/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Check again' }));
    expect(panel.redetects()).toBe(1);
  });
});
