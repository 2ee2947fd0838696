import { describe, expect, it } from 'vitest';
import { hoveredWindow, isSmall, loupePosition, spanRect, toCss, toPhysical } from './overlayGeometry';

const FHD = { width: 1920, height: 1080 };

describe('toPhysical', () => {
  it.each([
    ['150 % scale', { x: 10, y: 10, width: 100, height: 50 }, 1.5, { width: 2880, height: 1620 }, { x: 15, y: 15, width: 150, height: 75 }],
    ['scale 1', { x: 300, y: 200, width: 300, height: 200 }, 1, FHD, { x: 300, y: 200, width: 300, height: 200 }],
    ['a thin drag stays thin', { x: 10, y: 10, width: 3, height: 50 }, 1, FHD, { x: 10, y: 10, width: 3, height: 50 }],
    ['run off the right and bottom', { x: 1800, y: 1000, width: 400, height: 300 }, 1, FHD, { x: 1800, y: 1000, width: 120, height: 80 }],
    ['run off the left and top', { x: -20, y: -5, width: 50, height: 25 }, 1, FHD, { x: 0, y: 0, width: 30, height: 20 }],
    ['wholly outside', { x: 2000, y: 10, width: 50, height: 50 }, 1, FHD, { x: 2000, y: 10, width: 0, height: 50 }],
    ['rounds each edge', { x: 0.4, y: 0.6, width: 10.3, height: 10 }, 1.25, FHD, { x: 1, y: 1, width: 12, height: 12 }],
  ])('%s', (_, css, scale, monitor, physical) => expect(toPhysical(css, scale, monitor)).toEqual(physical));

  it('shows a physical rectangle in CSS pixels without rounding', () => {
    expect(toCss({ x: 15, y: 3, width: 100, height: 7 }, 1.5)).toEqual({ x: 10, y: 2, width: 100 / 1.5, height: 7 / 1.5 });
  });
});

describe('hoveredWindow', () => {
  const windows = [
    { x: 100, y: 100, width: 200, height: 100 }, // front-most
    { x: 0, y: 0, width: 1000, height: 800 },
    { x: -300, y: 900, width: 500, height: 400 }, // reaches past the left and bottom edges
  ];
  it.each([
    ['the front-most of two', { x: 150, y: 150 }, { x: 100, y: 100, width: 200, height: 100 }],
    ['left edge is inside', { x: 100, y: 100 }, { x: 100, y: 100, width: 200, height: 100 }],
    ['right edge is outside', { x: 300, y: 150 }, { x: 0, y: 0, width: 1000, height: 800 }],
    ['clipped to the monitor', { x: 10, y: 1000 }, { x: 0, y: 900, width: 200, height: 180 }],
    ['no window there', { x: 1500, y: 900 }, null],
  ])('%s', (_, point, hovered) => expect(hoveredWindow(windows, point, FHD)).toEqual(hovered));
});

describe('drags and the loupe', () => {
  it.each([
    [{ width: 3, height: 50 }, false],
    [{ width: 50, height: 3 }, false],
    [{ width: 3, height: 3 }, true],
    [{ width: 4, height: 0 }, false],
  ])('%o small: %s', (size, small) => expect(isSmall({ x: 0, y: 0, ...size })).toBe(small));

  it('spans two points either way round', () => {
    expect(spanRect({ x: 110, y: 60 }, { x: 10, y: 10 })).toEqual({ x: 10, y: 10, width: 100, height: 50 });
  });

  it.each([
    ['right and below', { x: 100, y: 100 }, { x: 124, y: 124 }],
    ['flips left within 174 of the right edge', { x: 1920 - 174 + 1, y: 100 }, { x: 1920 - 174 + 1 - 174, y: 124 }],
    ['stays right at exactly 174', { x: 1920 - 174, y: 100 }, { x: 1920 - 150, y: 124 }],
    ['flips above near the bottom', { x: 100, y: 1000 }, { x: 124, y: 1000 - 174 }],
  ])('loupe %s', (_, pointer, at) => expect(loupePosition(pointer, FHD)).toEqual(at));
});
