import type { ReactElement } from 'react';
import { AppShell, preloadStartPage } from '../shell/AppShell';
import { CaptureOverlay, CursorRing, PreviewToast, RecordingBar, StandbyOverlay, watchStandby } from './windowViews';

const OVERLAY_PREFIX = 'overlay-';

/** Whether the program opened this window ahead of a capture (its address asks "?standby"). */
export function standbyPage(search: string): boolean {
  return new URLSearchParams(search).has('standby');
}

/** The view a window shows, chosen once from its label, and the classes its document root takes. */
export function chooseView(label: string, standby = false): { view: ReactElement; rootClasses: string[] } {
  const rootClasses: string[] = [];
  if (label !== 'main') rootClasses.push('capture-window');
  if (label === 'cursor-ring') rootClasses.push('transparent-window');
  let view: ReactElement;
  if (label.startsWith(OVERLAY_PREFIX)) {
    const index = Number(label.slice(OVERLAY_PREFIX.length));
    if (standby) watchStandby();
    view = standby ? <StandbyOverlay index={index} /> : <CaptureOverlay index={index} />;
  } else if (label === 'preview') view = <PreviewToast />;
  else if (label === 'recbar') view = <RecordingBar />;
  else if (label === 'cursor-ring') view = <CursorRing />;
  else {
    preloadStartPage(location.hash);
    view = <AppShell />;
  }
  return { view, rootClasses };
}
