import { describe, expect, it } from 'vitest';
import { baseName, formatSize, moveItem } from './helpers';

describe('formatSize', () => {
  it.each([
    [0, '0 B'],
    [999, '999 B'],
    [1000, '1.0 KB'],
    [999_999, '1000.0 KB'],
    [1_500_000, '1.5 MB'],
    [1_500_000_000, '1.5 GB'],
    [2_048_000_000_000, '2048.0 GB'],
  ])('%d bytes -> %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe('baseName', () => {
  it.each([
    ['/home/u/a.pdf', 'a.pdf'],
    ['C:\\Users\\u\\b.pdf', 'b.pdf'],
    ['mixed/dir\\c.pdf', 'c.pdf'],
    ['plain', 'plain'],
  ])('%s -> %s', (path, name) => expect(baseName(path)).toBe(name));
});

describe('moveItem', () => {
  it.each<[number, number, string[]]>([
    [0, 1, ['b', 'a', 'c']],
    [2, 0, ['c', 'a', 'b']],
    [0, -1, ['a', 'b', 'c']],
    [2, 3, ['a', 'b', 'c']],
  ])('from %d to %d', (from, to, expected) => {
    const list = ['a', 'b', 'c'];
    expect(moveItem(list, from, to)).toEqual(expected);
    expect(list).toEqual(['a', 'b', 'c']);
  });
});
