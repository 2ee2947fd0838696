// An overlay window made before any capture: it stays empty and hidden until
// the program fills it for a capture ("overlay://fill"), then runs a fresh
// CaptureOverlay, and drops that capture when the program hides it again
// ("overlay://clear"), so the next capture starts from nothing. A fill may
// carry the capture's answer ([mode, shot]), which spares the page asking.
import { useSyncExternalStore } from 'react';
import { listen } from '../bridge';
import { CaptureOverlay, type CaptureAnswer } from './CaptureOverlay';

// The capture held (round 0: none) and the answer its fill carried.
interface Held {
  round: number;
  answer: CaptureAnswer | null;
}
let held: Held = { round: 0, answer: null };
let filled = 0;
const watchers = new Set<() => void>();
let watching = false;

function set(round: number, answer: CaptureAnswer | null = null) {
  held = { round, answer };
  for (const w of [...watchers]) w();
}

/** Listens for the program's fill and clear; called before the first render, as the page is evaluated, so a fill sent once the page has loaded is never missed. */
export function watchStandby(): void {
  if (watching) return;
  watching = true;
  listen<unknown>('overlay://fill', (payload) =>
    set(++filled, Array.isArray(payload) && payload.length === 2 ? (payload as CaptureAnswer) : null),
  );
  listen('overlay://clear', () => set(0));
}

function subscribe(w: () => void) {
  watchers.add(w);
  return () => watchers.delete(w);
}

export function StandbyOverlay({ index }: { index: number }) {
  const { round, answer } = useSyncExternalStore(subscribe, () => held);
  return round > 0 ? <CaptureOverlay key={round} index={index} given={answer} /> : null;
}
