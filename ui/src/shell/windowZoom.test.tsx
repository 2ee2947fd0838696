import { render } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { useSettingsStore } from '../services/settings';
import { installFakeBridge } from '../test/fakeBridge';
import { nextZoom, useWindowZoom } from './windowZoom';

function Zoom() {
  useWindowZoom();
  return null;
}

describe('window zoom', () => {
  beforeEach(() => useSettingsStore.setState({ zoom: 1 }));

  it.each<[number, 1 | -1 | 0, number]>([
    [1, 1, 1.1],
    [1, -1, 0.9],
    [1.05, 1, 1.1],
    [3, 1, 3],
    [0.5, -1, 0.5],
    [2.5, 0, 1],
  ])('from %s a step of %s gives %s', (level, step, want) => {
    expect(nextZoom(level, step)).toBe(want);
  });

  it('Ctrl with plus, minus and 0 and Ctrl with the wheel set the window zoom and keep it; other keys pass', () => {
    const bridge = installFakeBridge({ 'window.setZoom': () => null });
    const view = render(<Zoom />);
    const key = (key: string, ctrlKey = true) => window.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey, cancelable: true }));
    expect(key('+')).toBe(false);
    key('=');
    key('-');
    expect(key('+', false)).toBe(true);
    expect(key('a')).toBe(true);
    expect(window.dispatchEvent(new WheelEvent('wheel', { deltaY: 100, ctrlKey: true, cancelable: true }))).toBe(false);
    window.dispatchEvent(new WheelEvent('wheel', { deltaY: 100, cancelable: true }));
    key('0');
    const levels = bridge.calls.filter((c) => c.name === 'window.setZoom').map((c) => c.args.level);
    expect(levels).toEqual([1.1, 1.25, 1.1, 1, 1]);
    expect(useSettingsStore.getState().zoom).toBe(1);
    view.unmount();
  });

  it('gives the window the level kept at the last start', () => {
    useSettingsStore.setState({ zoom: 1.5 });
    const bridge = installFakeBridge({ 'window.setZoom': () => null });
    const view = render(<Zoom />);
    expect(bridge.calls).toEqual([{ name: 'window.setZoom', args: { level: 1.5 } }]);
    view.unmount();
  });
});
