import type { ReactElement } from 'react';
import { AppShell } from '../shell/AppShell';
import { CaptureOverlay, CursorRing, PreviewToast, RecordingBar } from './windowViews';

const OVERLAY_PREFIX = 'overlay-';

/** The view a window shows, chosen once from its label, and the classes its document root takes. */
export function chooseView(label: string): { view: ReactElement; rootClasses: string[] } {
  const rootClasses: string[] = [];
  if (label !== 'main') rootClasses.push('capture-window');
  if (label === 'cursor-ring') rootClasses.push('transparent-window');
  let view: ReactElement;
  if (label.startsWith(OVERLAY_PREFIX)) view = <CaptureOverlay index={Number(label.slice(OVERLAY_PREFIX.length))} />;
  else if (label === 'preview') view = <PreviewToast />;
  else if (label === 'recbar') view = <RecordingBar />;
  else if (label === 'cursor-ring') view = <CursorRing />;
  else view = <AppShell />;
  return { view, rootClasses };
}
