// An overlay window made before any capture: it stays empty and hidden until
// the program fills it for a capture ("overlay://fill"), then runs a fresh
// CaptureOverlay, and drops that capture when the program hides it again
// ("overlay://clear"), so the next capture starts from nothing.
import { useSyncExternalStore } from 'react';
import { listen } from '../bridge';
import { CaptureOverlay } from './CaptureOverlay';

let round = 0;
let filled = 0;
const watchers = new Set<() => void>();
let watching = false;

function set(value: number) {
  round = value;
  for (const w of [...watchers]) w();
}

/** Listens for the program's fill and clear; called before the first render, as the page is evaluated, so a fill sent once the page has loaded is never missed. */
export function watchStandby(): void {
  if (watching) return;
  watching = true;
  listen('overlay://fill', () => set(++filled));
  listen('overlay://clear', () => set(0));
}

function subscribe(w: () => void) {
  watchers.add(w);
  return () => watchers.delete(w);
}

export function StandbyOverlay({ index }: { index: number }) {
  const current = useSyncExternalStore(subscribe, () => round);
  return current > 0 ? <CaptureOverlay key={current} index={index} /> : null;
}
