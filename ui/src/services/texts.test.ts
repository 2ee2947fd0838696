import { describe, expect, it } from 'vitest';
import { TextCatalog, type TextTree } from '../texts';
import { fillText, lookupText } from './texts';

describe('lookupText', () => {
  it.each([
    ['files.count', '{n} files'],
    ['tools.pdf.name', 'PDF Toolkit'],
    ['jobs', 'jobs'],
    ['jobs.nothing', 'jobs.nothing'],
    ['jobs.title.more', 'jobs.title.more'],
    ['toString', 'toString'],
  ])('%s -> %s', (key, text) => expect(lookupText(key)).toBe(text));

  it('fills each placeholder and leaves unknown ones visible', () => {
    expect(fillText('{done} of {total} done', { done: 1, total: 3 })).toBe('1 of 3 done');
    expect(fillText('{n} files', {})).toBe('{n} files');
  });
});

describe('the texts', () => {
  /** Every text of the catalog, led by its key. */
  const all = (tree: TextTree, at = ''): [string, string][] =>
    Object.entries(tree).flatMap(([key, v]) => (typeof v === 'string' ? [[`${at}${key}`, v] as [string, string]] : all(v, `${at}${key}.`)));

  it('speak of this system as it is: no Windows, its settings or its tools', () => {
    expect(all(TextCatalog).filter(([, text]) => /\bWindows\b|Snipping Tool/.test(text))).toEqual([]);
  });
});
