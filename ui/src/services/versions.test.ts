import { describe, expect, it } from 'vitest';
import { changesSince, compareVersions } from './versions';

describe('compareVersions', () => {
  it.each([
    ['1.0', '1.0.0', 0],
    ['1.10', '1.9', 1],
    ['1.9', '1.10', -1],
    ['1.0.0-beta', '1.0.0', 0],
    ['1.0.1', '1.0.0+build7', 1],
    ['2', '1.99.99', 1],
    ['v1', '0.0.1', -1],
    ['', '0', 0],
  ])('%s against %s gives %i', (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
  });
});

describe('changesSince', () => {
  const log = {
    '0.9.0': { '1': 'old' },
    '1.0.0': { '2': 'b', '1': 'a', '10': 'j' },
    '1.1.0': { '1': 'newer' },
  };

  it('lists the versions after the last seen up to the running one, newest first, entries by number', () => {
    expect(changesSince('0.9.0', '1.1.0', log)).toEqual([
      { version: '1.1.0', entries: ['newer'] },
      { version: '1.0.0', entries: ['a', 'b', 'j'] },
    ]);
    expect(changesSince('0.9.0', '1.0.0', log)).toEqual([{ version: '1.0.0', entries: ['a', 'b', 'j'] }]);
  });

  it('is empty for a first start, the same version or a downgrade', () => {
    expect(changesSince('', '1.0.0', log)).toEqual([]);
    expect(changesSince('1.0.0', '1.0.0', log)).toEqual([]);
    expect(changesSince('1.1.0', '1.0.0', log)).toEqual([]);
  });

  it("shows the four entries of this build's changelog after 0.9.0", () => {
    const [only, ...rest] = changesSince('0.9.0', '1.0.0');
    expect(rest).toEqual([]);
    expect(only.version).toBe('1.0.0');
    expect(only.entries).toHaveLength(4);
    expect(only.entries[0]).toMatch(/^PDF to Excel/);
    expect(only.entries[3]).toBe('AI summary and translation of PDFs, on your own computer.');
  });
});
