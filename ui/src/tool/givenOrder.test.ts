import { describe, expect, it } from 'vitest';
import { inGivenOrder } from './givenOrder';

describe('inGivenOrder', () => {
  it.each<[string, string[], string[], string[]]>([
    ['files keep the order given', ['/in/alpha.pdf', '/in/protected.pdf', '/in/gamma.pdf'], ['/in/alpha.pdf', '/in/gamma.pdf', '/in/protected.pdf'], ['/in/alpha.pdf', '/in/protected.pdf', '/in/gamma.pdf']],
    [
      "a folder's files stand together where the folder was, in the program's order",
      ['/in/z.pdf', '/in/scans', '/in/a.pdf'],
      ['/in/a.pdf', '/in/scans/1.pdf', '/in/scans/sub/2.pdf', '/in/z.pdf'],
      ['/in/z.pdf', '/in/scans/1.pdf', '/in/scans/sub/2.pdf', '/in/a.pdf'],
    ],
    // "/in/scans 2" is no file of "/in/scans".
    ['a folder holds only what lies under it', ['/in/scans 2/b.pdf', '/in/scans'], ['/in/scans/a.pdf', '/in/scans 2/b.pdf'], ['/in/scans 2/b.pdf', '/in/scans/a.pdf']],
    ['a file given twice stands at its first place', ['/in/b.pdf', '/in/a.pdf', '/in/b.pdf'], ['/in/a.pdf', '/in/b.pdf'], ['/in/b.pdf', '/in/a.pdf']],
  ])('%s', (_name, given, expanded, wanted) => {
    expect(inGivenOrder(given, expanded)).toEqual(wanted);
  });
});
