import { describe, expect, it } from 'vitest';
import { filterByExtension } from './filterByExtension';

describe('filterByExtension', () => {
  it.each<[string, string[], string[] | undefined, string[], number]>([
    ['no list keeps everything', ['/a/x.txt', '/a/README'], undefined, ['/a/x.txt', '/a/README'], 0],
    ['extension compared in lower case', ['/d/a.pdf', '/d/B.PDF', '/d/notes.txt'], ['pdf'], ['/d/a.pdf', '/d/B.PDF'], 1],
    ['a name without a dot is skipped', ['/d/Makefile', '/d/c.pdf'], ['pdf'], ['/d/c.pdf'], 1],
    ['a dot in a folder name does not count', ['/d/v1.pdf/readme'], ['pdf'], [], 1],
    ['only the last extension counts', ['/d/x.pdf.txt', '/d/y.tar.pdf'], ['pdf'], ['/d/y.tar.pdf'], 1],
    ['accepted extensions in capitals still match', ['/d/a.jpg'], ['JPG'], ['/d/a.jpg'], 0],
  ])('%s', (_name, files, accept, kept, skipped) => {
    expect(filterByExtension(files, accept)).toEqual({ kept, skipped });
  });
});
