import { describe, expect, it } from 'vitest';
import {
  addShape,
  cropFromDrag,
  emptyHistory,
  keepsShape,
  nextStepNumber,
  redo,
  setCrop,
  undo,
  type Annotation,
  type AnnotationHistory,
} from './annotationHistory';

const shape = (id: number, extra: Partial<Annotation> = {}): Annotation => ({
  id,
  tool: 'rect',
  color: '#e5484d',
  width: 4,
  points: [
    { x: 0, y: 0 },
    { x: 10, y: 10 },
  ],
  ...extra,
});
const step = (id: number, n: number) => shape(id, { tool: 'step', n, points: [{ x: 5, y: 5 }] });
const ids = (h: AnnotationHistory) => h.present.map((s) => s.id);

describe('AnnotationHistory', () => {
  it('undoes and redoes shapes in order; a new shape empties the redo list', () => {
    let h = [1, 2, 3].reduce((acc, id) => addShape(acc, shape(id)), emptyHistory());
    expect(ids(h)).toEqual([1, 2, 3]);
    h = undo(undo(h));
    expect(ids(h)).toEqual([1]);
    expect(h.future.map((f) => f.map((s) => s.id))).toEqual([[1, 2], [1, 2, 3]]);
    h = redo(h);
    expect(ids(h)).toEqual([1, 2]);
    h = addShape(h, shape(4));
    expect(ids(h)).toEqual([1, 2, 4]);
    expect(h.future).toEqual([]);
    expect(redo(h)).toBe(h);
  });

  it('does nothing past either end', () => {
    const empty = emptyHistory();
    expect(undo(empty)).toBe(empty);
    expect(redo(empty)).toBe(empty);
    const one = addShape(empty, shape(1));
    expect(ids(undo(undo(one)))).toEqual([]);
  });

  it('keeps the crop out of undo and redo', () => {
    const crop = { x: 1, y: 2, width: 30, height: 40 };
    let h = setCrop(addShape(emptyHistory(), shape(1)), crop);
    h = addShape(h, shape(2));
    h = undo(h);
    expect(ids(h)).toEqual([1]);
    expect(h.crop).toEqual(crop);
    expect(redo(h).crop).toEqual(crop);
    expect(setCrop(h, null).present).toBe(h.present);
  });

  it.each<[string, Annotation[], number]>([
    ['no steps', [shape(1)], 1],
    ['after steps 1 and 2', [step(1, 1), step(2, 2)], 3],
    ['the largest number, not the count', [step(1, 1), step(2, 5)], 6],
    ['steps keep their numbers when one before is gone', [step(2, 2)], 3],
  ])('next step number with %s', (_, present, n) => {
    expect(nextStepNumber({ ...emptyHistory(), present })).toBe(n);
  });

  it('numbers step 3 again after step 3 is undone', () => {
    const h = [1, 2, 3].reduce((acc, n) => addShape(acc, step(n, nextStepNumber(acc))), emptyHistory());
    expect(h.present.map((s) => s.n)).toEqual([1, 2, 3]);
    expect(nextStepNumber(undo(h))).toBe(3);
  });
});

describe('finished drags', () => {
  it.each<[string, { x: number; y: number }[], boolean]>([
    ['a click', [{ x: 5, y: 5 }, { x: 5, y: 5 }], false],
    ['3 pixels', [{ x: 5, y: 5 }, { x: 8, y: 5 }], false],
    ['4 pixels', [{ x: 5, y: 5 }, { x: 9, y: 5 }], true],
    ['a diagonal over 3', [{ x: 0, y: 0 }, { x: 3, y: 1 }], true],
    ['a short pen stroke of three points', [{ x: 5, y: 5 }, { x: 5, y: 6 }, { x: 6, y: 6 }], true],
  ])('%s', (_, points, kept) => expect(keepsShape(points)).toBe(kept));

  it.each<[string, { x: number; y: number }, { x: number; y: number }, object | null]>([
    ['a drag up and left', { x: 50, y: 60 }, { x: 10, y: 20 }, { x: 10, y: 20, width: 40, height: 40 }],
    ['3 by 100 clears the crop', { x: 0, y: 0 }, { x: 3, y: 100 }, null],
    ['a click clears the crop', { x: 7, y: 7 }, { x: 7, y: 7 }, null],
    ['4 by 4 is a crop', { x: 0, y: 0 }, { x: 4, y: 4 }, { x: 0, y: 0, width: 4, height: 4 }],
  ])('crop: %s', (_, a, b, crop) => expect(cropFromDrag(a, b)).toEqual(crop));
});
