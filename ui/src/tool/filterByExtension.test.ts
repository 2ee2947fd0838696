import { describe, expect, it } from 'vitest';
import { filterByExtension } from './filterByExtension';

describe('filterByExtension', () => {
  it.each<[string, string[], string[] | undefined, string[], string[]]>([
    ['no list keeps everything', ['/a/x.txt', '/a/README'], undefined, ['/a/x.txt', '/a/README'], []],
    ['extension compared in lower case', ['/d/a.pdf', '/d/B.PDF', '/d/notes.txt'], ['pdf'], ['/d/a.pdf', '/d/B.PDF'], ['/d/notes.txt']],
    ['a name without a dot is skipped', ['/d/Makefile', '/d/c.pdf'], ['pdf'], ['/d/c.pdf'], ['/d/Makefile']],
    ['a dot in a folder name does not count', ['/d/v1.pdf/readme'], ['pdf'], [], ['/d/v1.pdf/readme']],
    ['only the last extension counts', ['/d/x.pdf.txt', '/d/y.tar.pdf'], ['pdf'], ['/d/y.tar.pdf'], ['/d/x.pdf.txt']],
    ['accepted extensions in capitals still match', ['/d/a.jpg'], ['JPG'], ['/d/a.jpg'], []],
  ])('%s', (_name, files, accept, kept, skipped) => {
    expect(filterByExtension(files, accept)).toEqual({ kept, skipped });
  });
});
