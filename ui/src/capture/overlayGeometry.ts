// Geometry of the capture overlay: the page works in CSS pixels of its window,
// the back end in physical pixels of the monitor's frozen picture.
import type { Rect } from '../services/commandApi';

export interface Point {
  x: number;
  y: number;
}

export interface CaptureWindow extends Rect {
  title: string;
}

export interface MonitorShot {
  index: number;
  x: number;
  y: number;
  width: number;
  height: number;
  image: string;
  windows: CaptureWindow[];
}

/** A CSS rectangle in the monitor's physical pixels, clipped to the monitor. */
export function toPhysical(r: Rect, scale: number, monitor: { width: number; height: number }): Rect {
  const x0 = Math.max(0, Math.round(r.x * scale));
  const y0 = Math.max(0, Math.round(r.y * scale));
  const x1 = Math.min(monitor.width, Math.round((r.x + r.width) * scale));
  const y1 = Math.min(monitor.height, Math.round((r.y + r.height) * scale));
  return { x: x0, y: y0, width: Math.max(0, x1 - x0), height: Math.max(0, y1 - y0) };
}

/** A physical rectangle in CSS pixels (for drawing only, so not rounded). */
export function toCss(r: Rect, scale: number): Rect {
  return { x: r.x / scale, y: r.y / scale, width: r.width / scale, height: r.height / scale };
}

/** The rectangle between two points. */
export function spanRect(a: Point, b: Point): Rect {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(a.x - b.x), height: Math.abs(a.y - b.y) };
}

/** Small enough to count as a click: both sides under 4 pixels. */
export function isSmall(r: Rect): boolean {
  return r.width < 4 && r.height < 4;
}

/** The front-most listed window under a physical point, clipped to the monitor; null when none contains it. */
export function hoveredWindow(windows: readonly Rect[], p: Point, monitor: { width: number; height: number }): Rect | null {
  const w = windows.find((r) => p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height);
  if (!w) return null;
  const x = Math.max(0, w.x);
  const y = Math.max(0, w.y);
  return {
    x,
    y,
    width: Math.min(monitor.width, w.x + w.width) - x,
    height: Math.min(monitor.height, w.y + w.height) - y,
  };
}

export const LOUPE_SIZE = 150;
export const LOUPE_GAP = 24;
export const LOUPE_ZOOM = 10;

/** Top-left corner of the loupe: right of and below the pointer, flipped where it would leave the window. */
export function loupePosition(pointer: Point, inner: { width: number; height: number }): Point {
  const place = (p: number, limit: number) =>
    p + LOUPE_GAP + LOUPE_SIZE > limit ? p - LOUPE_GAP - LOUPE_SIZE : p + LOUPE_GAP;
  return { x: place(pointer.x, inner.width), y: place(pointer.y, inner.height) };
}
