import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { pdfJobOperation } from '../pdf/PdfPage';
import type { JobInfo, JobStatus } from '../services/jobs';
import { lookupText } from '../services/texts';
import { installFakeBridge } from '../test/fakeBridge';
import { formatOperation } from './formatOperation';
import { JobRow, type JobOperation } from './JobRow';

const job = (inputs: string[], options: unknown, status: JobStatus): JobInfo => ({
  id: 'j',
  tool: 'pdf',
  inputs,
  outputDir: '/out',
  options,
  status,
});

const row = (j: JobInfo, operation?: JobOperation) => {
  render(
    <ul>
      <JobRow job={j} operation={operation} />
    </ul>,
  );
  return screen.getByRole('listitem');
};

describe('JobRow', () => {
  it.each<[string, unknown, string[], JobOperation | undefined, string]>([
    ['a merge of two files', { op: 'merge' }, ['/in/alpha.pdf', '/in/b.pdf'], pdfJobOperation, 'Merge · 2 files'],
    ['a stamp by its card', { op: 'stamp', card: 'watermark', spec: {} }, ['/in/alpha.pdf'], pdfJobOperation, 'Watermark · 1 file'],
    ['a conversion by its card', { op: 'toOffice', format: 'docx' }, ['/in/alpha.pdf'], pdfJobOperation, 'PDF to Word · 1 file'],
    ['an op no card sends', { op: 'nothing' }, ['/in/alpha.pdf'], pdfJobOperation, '1 file'],
    ['a video by its format', { format: 'webm' }, ['/in/a.mov'], formatOperation('video'), 'To WebM (VP9) · 1 file'],
    ['a tool without operations', {}, ['/in/a', '/in/b', '/in/c'], undefined, '3 files'],
  ])('says what %s did and how many files it took', (_name, options, inputs, operation, what) => {
    const li = row(job(inputs, options, { state: 'done', outputs: [] }), operation);
    expect(li.querySelector('.job-what')!.textContent).toBe(what);
  });

  it.each<[string, string[], string, string]>([
    [
      'the locked input of a merge',
      ['/in/alpha.pdf', '/in/protected.pdf'],
      'Unsupported or damaged file: protected.pdf: this PDF is password-protected; unlock it first',
      `protected.pdf: ${lookupText('errors.password')}`,
    ],
    [
      'a name inside another is not taken for it',
      ['/in/a.pdf', '/in/alpha.pdf'],
      'Unsupported or damaged file: alpha.pdf: could not read it',
      `alpha.pdf: ${lookupText('errors.damaged')}`,
    ],
    ['no input named', ['/in/a.pdf', '/in/b.pdf'], 'qpdf failed: internal error', 'qpdf failed: internal error'],
    [
      'one input needs no name',
      ['/in/protected.pdf'],
      'Unsupported or damaged file: protected.pdf: this PDF is password-protected; unlock it first',
      lookupText('errors.password'),
    ],
    [
      'a text that shows the name already',
      ['/in/a.pdf', '/in/b.pdf'],
      'b.pdf: the pages could not be joined',
      'b.pdf: the pages could not be joined',
    ],
  ])('a failure names %s', (_name, inputs, error, shown) => {
    const li = row(job(inputs, { op: 'merge' }, { state: 'failed', error }));
    expect(li.querySelector('.job-error p')!.textContent).toBe(shown);
    // The row still starts with the first input.
    expect(li.querySelector('.job-name')!.textContent).toBe(inputs[0].split('/').pop());
  });

  it.each<[string, JobStatus, string | null]>([
    ['none', { state: 'done', outputs: ['/out/a.xlsx'] }, null],
    ['one', { state: 'done', outputs: ['/out/a.xlsx'], unreadable: 1 }, '1 character could not be read and shows as �'],
    [
      'several, no output kept',
      { state: 'done', outputs: [], unreadable: 12345 },
      '12345 characters could not be read and show as �',
    ],
  ])('says how many characters could not be read: %s', (_name, status, said) => {
    const li = row(job(['/in/a.csv'], {}, status));
    expect(li.querySelector('.job-unreadable')?.textContent ?? null).toBe(said);
    // The row still says the job is done.
    expect(li.querySelector('.job-status')!.textContent).toBe('Done');
  });

  it.each<[string, JobStatus, string[]]>([
    ['none', { state: 'done', outputs: ['/out/a (redacted).pdf'] }, []],
    [
      'two, under the outputs',
      {
        state: 'done',
        outputs: ['/out/a (redacted).pdf'],
        notes: ['"O\'Brien\'s" was not found in this PDF', '3 attached files were left out'],
      },
      ['"O\'Brien\'s" was not found in this PDF', '3 attached files were left out'],
    ],
    ['one, no output kept', { state: 'done', outputs: [], notes: ['page 3 could not be read'] }, ['page 3 could not be read']],
  ])('shows the notes a done job tells: %s', (_name, status, said) => {
    const li = row(job(['/in/a.pdf'], {}, status));
    const notes = [...li.querySelectorAll('.job-notes p')].map((n) => n.textContent);
    expect(notes).toEqual(said);
    if (said.length > 0 && status.state === 'done' && status.outputs.length > 0) {
      // Below the line of outputs.
      const outputs = li.querySelector('.job-outputs')!;
      expect(outputs.compareDocumentPosition(li.querySelector('.job-notes')!) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    }
    expect(li.querySelector('.job-status')!.textContent).toBe('Done');
  });

  describe('when its job ends while Cancel has the focus', () => {
    const running = job(['/in/a.pdf'], {}, { state: 'running', progress: 0.5 });
    const rows = (status: JobStatus) => (
      <ul>
        <JobRow job={{ ...running, status }} />
        <li>
          <button type="button">elsewhere</button>
        </li>
      </ul>
    );

    it.each<[string, JobStatus]>([
      ['cancelled', { state: 'cancelled' }],
      ['failed', { state: 'failed', error: 'Unsupported or damaged file: a.pdf' }],
    ])('keeps the focus on the row when %s', async (_name, ended) => {
      const bridge = installFakeBridge({ cancel_job: () => null });
      const { rerender } = render(rows(running.status));
      const cancel = screen.getByRole('button', { name: 'Cancel a.pdf' });
      cancel.focus();
      await act(async () => fireEvent.click(cancel));
      expect(bridge.calls).toEqual([{ name: 'cancel_job', args: { id: 'j' } }]);
      rerender(rows(ended));
      expect(screen.queryByRole('button', { name: 'Cancel a.pdf' })).toBeNull();
      expect(document.activeElement).toBe(document.querySelector('[data-job="j"]'));
    });

    it('leaves the focus alone when it was elsewhere', () => {
      const { rerender } = render(rows(running.status));
      const elsewhere = screen.getByRole('button', { name: 'elsewhere' });
      elsewhere.focus();
      rerender(rows({ state: 'cancelled' }));
      expect(document.activeElement).toBe(elsewhere);
    });
  });
});
