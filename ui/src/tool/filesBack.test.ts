import { describe, expect, it } from 'vitest';
import type { JobInfo } from '../services/jobs';
import { failedInputs } from './failedInput';
import { withFilesBack } from './filesBack';

// a, b, c, d were started in this order.
const started = new Map(['a', 'b', 'c', 'd'].map((p, i) => [p, i]));

describe('withFilesBack', () => {
  it.each<[string, string[], string[], string[]]>([
    ['a whole job into an empty list, in its order', [], ['a', 'b', 'c'], ['a', 'b', 'c']],
    ['ahead of files added since', ['x', 'y'], ['b', 'a'], ['a', 'b', 'x', 'y']],
    ['between the files of its start that came back before', ['a', 'x', 'c'], ['b'], ['a', 'b', 'x', 'c']],
    ['after the last of its start when none came after it', ['x', 'a', 'y'], ['d'], ['x', 'a', 'd', 'y']],
    ['never twice, also when added again since', ['x', 'b'], ['b', 'c', 'c'], ['x', 'b', 'c']],
    ['files moved since keep their places', ['c', 'a'], ['b'], ['c', 'a', 'b']],
    ['before the first of its start when none came before it', ['x', 'c'], ['a'], ['x', 'a', 'c']],
  ])('brings files back %s', (_name, list, back, expected) => {
    expect(withFilesBack(list, back, started)).toEqual(expected);
  });
});

describe('failedInputs', () => {
  const failed = (inputs: string[], error: string): JobInfo => ({
    id: 'j',
    tool: 'pdf',
    inputs,
    outputDir: '/out',
    options: {},
    status: { state: 'failed', error },
  });
  it.each<[string, JobInfo, string[]]>([
    ['the one file of a one-file job', failed(['/in/a.pdf'], 'Unsupported or damaged file: wrong password'), ['/in/a.pdf']],
    ['the file a merge names', failed(['/in/a.pdf', '/in/gone.pdf'], 'Cannot read file: gone.pdf: No such file or directory'), ['/in/gone.pdf']],
    ['none when the error names none', failed(['/in/a.pdf', '/in/b.pdf'], 'qpdf failed: internal error'), []],
    ['none for options refused when the job came to run', failed(['/in/a.pdf'], 'Invalid options: "9" is outside pages 1-3'), []],
    ['the file refused options name', failed(['/in/a.pdf', '/in/b.pdf'], 'Invalid options: b.pdf has 3 pages'), ['/in/b.pdf']],
  ])('are %s', (_name, job, expected) => {
    expect(failedInputs(job)).toEqual(expected);
  });
});
