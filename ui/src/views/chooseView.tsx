import type { ReactElement, ReactNode } from 'react';
import { t } from '../services/texts';
import { AppShell, preloadStartPage } from '../shell/AppShell';
import { CaptureOverlay, CursorRing, PreviewToast, RecordingBar, StandbyOverlay, watchStandby } from './windowViews';

const OVERLAY_PREFIX = 'overlay-';

/** Whether the program opened this window ahead of a capture (its address asks "?standby"). */
export function standbyPage(search: string): boolean {
  return new URLSearchParams(search).has('standby');
}

/**
 * A window of its own is a page of its own to assistive technology: its view is the page's main
 * part, under a heading that names the window.
 */
function WindowPage({ name, children }: { name: string; children: ReactNode }) {
  return (
    <main className="window-page">
      <h1 className="visually-hidden">{t(`capture.windows.${name}`)}</h1>
      {children}
    </main>
  );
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
    view = <WindowPage name="overlay">{standby ? <StandbyOverlay index={index} /> : <CaptureOverlay index={index} />}</WindowPage>;
  } else if (label === 'preview') view = <WindowPage name="preview"><PreviewToast /></WindowPage>;
  else if (label === 'recbar') view = <WindowPage name="recbar"><RecordingBar /></WindowPage>;
  else if (label === 'cursor-ring') view = <WindowPage name="cursorRing"><CursorRing /></WindowPage>;
  else {
    preloadStartPage(location.hash);
    view = <AppShell />;
  }
  return { view, rootClasses };
}
