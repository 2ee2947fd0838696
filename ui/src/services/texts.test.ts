import { describe, expect, it } from 'vitest';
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
