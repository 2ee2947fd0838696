// The window's zoom: Ctrl with plus, minus or 0, and Ctrl with the wheel, step through the levels
// of WebKit's page zoom; the level is kept in the settings and given back at the next start.
import { useEffect } from 'react';
import { inShell, service } from '../bridge';
import { useSettingsStore } from '../services/settings';

export const ZOOM_LEVELS = [0.5, 0.67, 0.75, 0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3] as const;

/** The level one step in or out from `level` (0 goes back to 100 %). */
export function nextZoom(level: number, step: 1 | -1 | 0): number {
  if (step === 0) return 1;
  if (step > 0) return ZOOM_LEVELS.find((l) => l > level + 0.001) ?? ZOOM_LEVELS[ZOOM_LEVELS.length - 1];
  return [...ZOOM_LEVELS].reverse().find((l) => l < level - 0.001) ?? ZOOM_LEVELS[0];
}

/** Which way a key press zooms, or null when it is no zoom key. */
export function zoomStep(e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'altKey' | 'metaKey'>): 1 | -1 | 0 | null {
  if (!e.ctrlKey || e.altKey || e.metaKey) return null;
  if (e.key === '+' || e.key === '=') return 1;
  if (e.key === '-' || e.key === '_') return -1;
  if (e.key === '0') return 0;
  return null;
}

function apply(level: number) {
  useSettingsStore.getState().setZoom(level);
  service('window.setZoom', { level }).catch(() => {});
}

/** Follows the zoom keys and the Ctrl wheel in this window, starting at the level kept. */
export function useWindowZoom(): void {
  useEffect(() => {
    if (!inShell()) return;
    const kept = useSettingsStore.getState().zoom;
    if (kept !== 1) apply(kept);
    const onKey = (e: KeyboardEvent) => {
      const step = zoomStep(e);
      if (step === null) return;
      e.preventDefault();
      apply(nextZoom(useSettingsStore.getState().zoom, step));
    };
    const onWheel = (e: WheelEvent) => {
      if (!e.ctrlKey || e.deltaY === 0) return;
      e.preventDefault();
      apply(nextZoom(useSettingsStore.getState().zoom, e.deltaY < 0 ? 1 : -1));
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('wheel', onWheel, { capture: true, passive: false });
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('wheel', onWheel, true);
    };
  }, []);
}
