import { describe, expect, it } from 'vitest';
import { pageRangesProblem } from './pageRanges';

describe('pageRangesProblem', () => {
  // The program's own cases on ten pages, with its messages.
  it.each<[string, string | null]>([
    [' 1-3, 5 ,z', null],
    ['-', null],
    ['8-', null],
    ['-3', null],
    ['+2-Z', null],
    ['3,3,1-2,,', null],
    ['\u00a010\u3000', null],
    ['3-2', '"3-2" is outside pages 1-10'],
    ['0', '"0" is outside pages 1-10'],
    ['11', '"11" is outside pages 1-10'],
    ['1, 4-12', '"4-12" is outside pages 1-10'],
    ['a-3', '"a" is not a page number'],
    ['1-2-3', '"2-3" is not a page number'],
    ['+', '"+" is not a page number'],
    ['1.5', '"1.5" is not a page number'],
    ['4294967296', '"4294967296" is not a page number'],
    [' , , ', 'enter page ranges'],
    ['', 'enter page ranges'],
  ])('%j on ten pages', (text, message) => expect(pageRangesProblem(text, 10)).toBe(message));

  it('judges only the grammar until the page count is known', () => {
    expect(pageRangesProblem('3-2, 0, 99')).toBeNull();
    expect(pageRangesProblem('1, x')).toBe('"x" is not a page number');
    expect(pageRangesProblem(',')).toBe('enter page ranges');
  });
});
