import { describe, expect, it } from 'vitest';
import { chooseView } from './chooseView';
import { AppShell } from '../shell/AppShell';
import { CaptureOverlay, CursorRing, PreviewToast, RecordingBar } from './windowViews';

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
    expect(view.type).toBe(type);
    expect(view.props).toEqual(props);
    expect(rootClasses).toEqual(classes);
  });
});
