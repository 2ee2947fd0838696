import { act, fireEvent, render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import { StandbyOverlay, watchStandby } from './StandbyOverlay';

const shot = { index: 0, x: 0, y: 0, width: 1920, height: 1080, image: '/tmp/monitor0.png', windows: [] };

describe('StandbyOverlay', () => {
  it('stays empty and deaf until filled, runs one capture per fill and forgets it when cleared', async () => {
    const modes = ['image', 'color'];
    const bridge = installFakeBridge(
      {
        capture_info: () => [modes.shift(), shot],
        capture_cancel: () => null,
        'window.show': () => null,
        'window.setFocus': () => null,
      },
      'overlay-0',
    );
    watchStandby();
    const { container } = render(<StandbyOverlay index={0} />);
    await act(async () => {});
    // Waiting hidden: it asks for nothing and a stray Escape cancels nothing.
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(container.innerHTML).toBe('');
    expect(bridge.calls).toEqual([]);

    await act(async () => bridge.emit('overlay://fill', null));
    expect(container.querySelector('.capture-overlay')?.getAttribute('data-mode')).toBe('image');
    // The window paints the picture under the see-through page: it shows itself
    // as soon as the answer is drawn, loading no picture of its own.
    await act(async () => {});
    expect(bridge.namesCalled()).toEqual(['capture_info', 'window.show', 'window.setFocus']);
    expect(container.querySelector('img')).toBeNull();
    expect(document.documentElement.classList.contains('transparent-window')).toBe(true);

    await act(async () => bridge.emit('overlay://clear', null));
    expect(container.innerHTML).toBe('');
    expect(document.documentElement.classList.contains('transparent-window')).toBe(false);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(bridge.namesCalled()).not.toContain('capture_cancel');

    // The next capture asks again and starts from its own answer.
    await act(async () => bridge.emit('overlay://fill', null));
    expect(bridge.namesCalled().filter((n) => n === 'capture_info')).toHaveLength(2);
    expect(container.querySelector('.capture-overlay')?.getAttribute('data-mode')).toBe('color');
  });

  it('draws the answer a fill carries without asking for it, then shows itself', async () => {
    const bridge = installFakeBridge(
      { capture_cancel: () => null, 'window.show': () => null, 'window.setFocus': () => null },
      'overlay-1',
    );
    watchStandby();
    await act(async () => bridge.emit('overlay://clear', null));
    const { container } = render(<StandbyOverlay index={1} />);
    await act(async () => bridge.emit('overlay://fill', ['color', { ...shot, index: 1 }]));
    expect(container.querySelector('.capture-overlay')?.getAttribute('data-mode')).toBe('color');
    await act(async () => {});
    expect(bridge.namesCalled()).toEqual(['window.show', 'window.setFocus']);
    // Escape works as in an overlay that asked.
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(bridge.namesCalled()).toContain('capture_cancel');
    await act(async () => bridge.emit('overlay://clear', null));
    expect(container.innerHTML).toBe('');
  });
});
