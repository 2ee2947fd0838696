// The shapes of the picture editor with their undo and redo, and the crop
// (which undo and redo leave alone).
import type { Rect } from '../services/commandApi';
import { spanRect, type Point } from './overlayGeometry';

export const ANNOTATE_TOOLS = ['arrow', 'rect', 'ellipse', 'line', 'pen', 'highlight', 'text', 'step', 'blur', 'crop'] as const;
export type AnnotateTool = (typeof ANNOTATE_TOOLS)[number];
export type ShapeTool = Exclude<AnnotateTool, 'crop'>;

export interface Annotation {
  id: number;
  tool: ShapeTool;
  color: string;
  width: number;
  points: Point[];
  n?: number;
  text?: string;
}

export interface AnnotationHistory {
  past: Annotation[][];
  present: Annotation[];
  future: Annotation[][];
  crop: Rect | null;
}

export const emptyHistory = (): AnnotationHistory => ({ past: [], present: [], future: [], crop: null });

export function addShape(h: AnnotationHistory, shape: Annotation): AnnotationHistory {
  return { ...h, past: [...h.past, h.present], present: [...h.present, shape], future: [] };
}

export function undo(h: AnnotationHistory): AnnotationHistory {
  if (h.past.length === 0) return h;
  return { ...h, past: h.past.slice(0, -1), present: h.past[h.past.length - 1], future: [h.present, ...h.future] };
}

export function redo(h: AnnotationHistory): AnnotationHistory {
  if (h.future.length === 0) return h;
  return { ...h, past: [...h.past, h.present], present: h.future[0], future: h.future.slice(1) };
}

export function setCrop(h: AnnotationHistory, crop: Rect | null): AnnotationHistory {
  return { ...h, crop };
}

export function nextStepNumber(h: AnnotationHistory): number {
  return h.present.reduce((max, s) => (s.tool === 'step' ? Math.max(max, s.n ?? 0) : max), 0) + 1;
}

let lastId = 0;
/** Shape ids count up across every editor of the page. */
export function nextShapeId(): number {
  lastId += 1;
  return lastId;
}

/** A finished drag becomes a shape when it has more than two points or its ends lie more than 3 pixels apart. */
export function keepsShape(points: readonly Point[]): boolean {
  if (points.length > 2) return true;
  if (points.length < 2) return false;
  return Math.hypot(points[1].x - points[0].x, points[1].y - points[0].y) > 3;
}

/** A crop drag from a to b: the rectangle, or null (no crop) when either side is under 4 pixels. */
export function cropFromDrag(a: Point, b: Point): Rect | null {
  const r = spanRect(a, b);
  return r.width >= 4 && r.height >= 4 ? r : null;
}
