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
    expect(bridge.namesCalled()).toEqual(['capture_info']);
    expect(container.querySelector('.capture-overlay')?.getAttribute('data-mode')).toBe('image');
    // It shows itself only once its picture has loaded.
    fireEvent.load(container.querySelector('img')!);
    await act(async () => {});
    expect(bridge.namesCalled()).toEqual(['capture_info', 'window.show', 'window.setFocus']);

    await act(async () => bridge.emit('overlay://clear', null));
    expect(container.innerHTML).toBe('');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(bridge.namesCalled()).not.toContain('capture_cancel');

    // The next capture asks again and starts from its own answer.
    await act(async () => bridge.emit('overlay://fill', null));
    expect(bridge.namesCalled().filter((n) => n === 'capture_info')).toHaveLength(2);
    expect(container.querySelector('.capture-overlay')?.getAttribute('data-mode')).toBe('color');
  });
});
