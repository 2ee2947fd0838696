import type { ReactElement } from 'react';
import { describe, expect, it } from 'vitest';
import { chooseView, standbyPage } from './chooseView';
import { AppShell } from '../shell/AppShell';
import { CaptureOverlay, CursorRing, PreviewToast, RecordingBar, StandbyOverlay } from './windowViews';

/** The view inside the main part that a window other than the main one puts it in. */
const inner = (view: ReactElement): ReactElement => (view.props as { children?: ReactElement }).children ?? view;

describe('chooseView', () => {
  it.each<[string, unknown, string[], object]>([
    ['main', AppShell, [], {}],
    ['overlay-2', CaptureOverlay, ['capture-window'], { index: 2 }],
    ['preview', PreviewToast, ['capture-window'], {}],
    ['recbar', RecordingBar, ['capture-window'], {}],
    ['cursor-ring', CursorRing, ['capture-window', 'transparent-window'], {}],
    ['something-else', AppShell, ['capture-window'], {}],
  ])('%s', (label, type, classes, props) => {
    const { view, rootClasses } = chooseView(label);
    const shown = inner(view);
    expect(shown.type).toBe(type);
    expect(shown.props).toEqual(props);
    expect(rootClasses).toEqual(classes);
  });
});

describe('standby overlays', () => {
  it.each<[string, string, unknown]>([
    ['overlay-1', '?standby', StandbyOverlay],
    ['overlay-1', '', CaptureOverlay],
    ['main', '?standby', AppShell],
  ])('%s at "%s"', (label, search, type) => {
    expect(inner(chooseView(label, standbyPage(search)).view).type).toBe(type);
  });
});
