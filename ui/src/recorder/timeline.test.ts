import { describe, expect, it } from 'vitest';
import { formatClock } from './clock';
import { cardOption, cardSeconds, exportedLength, exportOptions, playbackTime, splitAt, type TimelinePart } from './timeline';

const part = (id: number, start: number, end: number, speed = 1, muted = false): TimelinePart => ({ id, start, end, speed, muted });

describe('formatClock', () => {
  it.each([
    [0, '0:00'],
    [5, '0:05'],
    [12.9, '0:12'],
    [754, '12:34'],
    [3599, '59:59'],
    [3600, '1:00:00'],
    [3725, '1:02:05'],
    [-4, '0:00'],
  ])('%s s reads %s', (s, text) => expect(formatClock(s)).toBe(text));
});

describe('splitting and lengths', () => {
  it('splits a 10 s recording at 5, but not again 0.05 s before its end', () => {
    const once = splitAt([part(900, 0, 10)], 5);
    expect(once.map((p) => [p.start, p.end])).toEqual([
      [0, 5],
      [5, 10],
    ]);
    expect(new Set(once.map((p) => p.id)).size).toBe(2);
    expect(once.some((p) => p.id === 900)).toBe(false);
    expect(splitAt(once, 4.95)).toEqual(once);
    expect(splitAt(once, 5.05)).toEqual(once);
  });

  it('keeps the speed and mute of the split part and its place in the list', () => {
    const split = splitAt([part(1, 0, 4), part(2, 4, 8, 2, true), part(3, 8, 9)], 6);
    expect(split.map((p) => [p.start, p.end, p.speed, p.muted])).toEqual([
      [0, 4, 1, false],
      [4, 6, 2, true],
      [6, 8, 2, true],
      [8, 9, 1, false],
    ]);
  });

  it('does nothing in a gap', () => {
    const parts = [part(1, 0, 2), part(2, 5, 9)];
    expect(splitAt(parts, 3)).toEqual(parts);
  });

  it('counts a part [2, 6] at speed 2 as 2 seconds', () => {
    expect(exportedLength([part(1, 2, 6, 2)])).toBe(2);
    expect(exportedLength([part(1, 0, 5), part(2, 8, 12, 0.5)])).toBe(13);
  });
});

describe('playback through the edit', () => {
  const parts = [part(2, 6, 9), part(1, 0, 3)];
  it.each<[number, number | null]>([
    [1, 1],
    [3, 6],
    [4.5, 6],
    [8.99, 8.99],
    [9, null],
    [12, null],
  ])('from %s goes to %s', (t, next) => expect(playbackTime(parts, t)).toBe(next));
});

describe('title cards', () => {
  it.each<[string, string | undefined]>([
    ['   ', undefined],
    ['\n \t', undefined],
    ['  Hello  ', 'Hello'],
    ['1\n2\n3\n4\n5\n6', '1\n2\n3\n4'],
    ['Thanks\r\nfor\r\nwatching', 'Thanks\nfor\nwatching'],
  ])('%j is sent as %j', (typed, sent) => expect(cardOption(typed, 3)?.text).toBe(sent));

  it.each([
    ['0', 3],
    ['', 3],
    ['abc', 3],
    ['25', 10],
    ['0.5', 1],
    ['-4', 1],
    ['7', 7],
    ['2.5', 2.5],
  ])('seconds typed %j become %s', (typed, value) => expect(cardSeconds(typed)).toBe(value));
});

describe('export options', () => {
  it('sends the parts in start order, without ids, and only the cards with text', () => {
    const options = exportOptions([part(3, 8, 12, 2, true), part(1, 0, 5)], 'low', 'Save 100%\nnow', '   ', 4);
    expect(options).toEqual({
      segments: [
        { start: 0, end: 5, speed: 1, muted: false },
        { start: 8, end: 12, speed: 2, muted: true },
      ],
      quality: 'low',
      intro: { text: 'Save 100%\nnow', seconds: 4 },
    });
    expect('outro' in options).toBe(false);
  });
});
