import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import { CaptureOverlay } from './CaptureOverlay';
import { AUTO_CLOSE_MS, PreviewToast } from './PreviewToast';
import { ShortcutSettings } from './ShortcutSettings';

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const defaults = {
  shortcuts: {
    image: 'CommandOrControl+Shift+X',
    text: 'CommandOrControl+Shift+Alt+T',
    record: 'CommandOrControl+Shift+Alt+R',
    color: 'PrintScreen',
  },
  delay: 0,
  screenshotDir: null,
  ocrLanguages: ['eng'],
  autostartInitialized: false,
  trayNoticeShown: false,
};

describe('PreviewToast auto-close', () => {
  it('closes every 8 s unless the pointer rests on it; a new preview restarts the wait', async () => {
    vi.useFakeTimers();
    const bridge = installFakeBridge({ preview_info: () => ({ kind: 'color', hex: '#1F6FEB' }), preview_action: () => null }, 'preview');
    const closes = () => bridge.calls.filter((c) => c.name === 'preview_action').length;
    const { container } = render(<PreviewToast />);
    await act(async () => {});
    const toast = container.querySelector('.preview-toast')!;

    fireEvent.mouseEnter(toast);
    await act(async () => vi.advanceTimersByTime(AUTO_CLOSE_MS));
    expect(closes()).toBe(0);
    fireEvent.mouseLeave(toast);
    await act(async () => vi.advanceTimersByTime(AUTO_CLOSE_MS - 1));
    expect(closes()).toBe(0);
    await act(async () => vi.advanceTimersByTime(1));
    expect(bridge.calls.at(-1)).toEqual({ name: 'preview_action', args: { action: 'close' } });

    await act(async () => vi.advanceTimersByTime(AUTO_CLOSE_MS - 1000));
    await act(async () => bridge.emit('preview://update', { kind: 'text', text: 'new' }));
    await act(async () => vi.advanceTimersByTime(AUTO_CLOSE_MS - 1));
    expect(closes()).toBe(1);
    await act(async () => vi.advanceTimersByTime(1));
    expect(closes()).toBe(2);
  });

  it('stays under a pointer that rested where it appeared, which the page knows only by its hover', async () => {
    vi.useFakeTimers();
    const bridge = installFakeBridge({ preview_info: () => ({ kind: 'color', hex: '#1F6FEB' }), preview_action: () => null }, 'preview');
    const closes = () => bridge.calls.filter((c) => c.name === 'preview_action').length;
    let hovered = true;
    const matches = Element.prototype.matches;
    vi.spyOn(document.documentElement, 'matches').mockImplementation(function (this: Element, selector: string) {
      return selector === ':hover' ? hovered : matches.call(this, selector);
    });
    render(<PreviewToast />);
    await act(async () => {});

    await act(async () => vi.advanceTimersByTime(AUTO_CLOSE_MS));
    expect(closes()).toBe(0);
    hovered = false;
    await act(async () => vi.advanceTimersByTime(AUTO_CLOSE_MS));
    expect(closes()).toBe(1);
  });
});

describe('CaptureOverlay clicks', () => {
  const shot = {
    index: 1,
    x: 1920,
    y: 0,
    width: 1920,
    height: 1080,
    image: '/tmp/monitor1.png',
    windows: [{ title: 'Terminal', x: -200, y: 100, width: 700, height: 400 }],
  };
  it.each([
    ['a click on a window past the left edge sends it clipped', 100, 200, '500 × 400', { x: 0, y: 100, width: 500, height: 400 }],
    ['a click where no window is sends the monitor', 1000, 900, null, { x: 0, y: 0, width: 1920, height: 1080 }],
  ])('%s', async (_, x, y, hoverLabel, rect) => {
    const bridge = installFakeBridge({ capture_info: () => ['image', shot], capture_finish: () => null, 'window.show': () => null, 'window.setFocus': () => null }, 'overlay-1');
    window.innerWidth = 1920;
    const { container } = render(<CaptureOverlay index={1} />);
    await act(async () => {});
    const area = container.querySelector('.capture-selection')!;
    fireEvent.mouseMove(area, { clientX: x, clientY: y });
    expect(screen.queryByTestId('capture-box')?.textContent ?? null).toBe(hoverLabel);
    fireEvent.mouseDown(area, { clientX: x, clientY: y, button: 0 });
    fireEvent.mouseUp(area, { clientX: x + 2, clientY: y + 2, button: 0 });
    await act(async () => {});
    expect(bridge.calls.at(-1)).toEqual({ name: 'capture_finish', args: { index: 1, rect } });
  });

  it('Enter sends the whole monitor in the colour mode; a failed info cancels', async () => {
    let bridge = installFakeBridge({ capture_info: () => ['color', shot], capture_finish: () => null }, 'overlay-1');
    render(<CaptureOverlay index={1} />);
    await act(async () => {});
    fireEvent.keyDown(window, { key: 'Enter' });
    await act(async () => {});
    expect(bridge.calls.at(-1)).toEqual({ name: 'capture_finish', args: { index: 1, rect: { x: 0, y: 0, width: 1920, height: 1080 } } });

    bridge = installFakeBridge({
      capture_info: () => {
        throw 'no capture in progress';
      },
      capture_cancel: () => null,
    }, 'overlay-1');
    render(<CaptureOverlay index={1} />);
    await act(async () => {});
    expect(bridge.namesCalled()).toEqual(['capture_info', 'capture_cancel']);
  });
});

describe('CaptureOverlay colour loupe', () => {
  it('shows at once over the window\'s own picture; only the loupe loads the frozen file', async () => {
    const shot = { index: 0, x: 0, y: 0, width: 3840, height: 2160, image: '/tmp/w/monitor0.png', windows: [] };
    const bridge = installFakeBridge({ capture_info: () => ['color', shot], 'window.show': () => null, 'window.setFocus': () => null }, 'overlay-0');
    window.innerWidth = 1920;
    window.innerHeight = 1080;
    const { container } = render(<CaptureOverlay index={0} />);
    await act(async () => {});
    expect(bridge.namesCalled()).toEqual(['capture_info', 'window.show', 'window.setFocus']);
    expect(container.querySelector('img')).toBeNull();

    fireEvent.mouseMove(container.querySelector('.capture-colour')!, { clientX: 100, clientY: 50 });
    const loupe = screen.getByTestId('capture-loupe').querySelector('img')!;
    expect(decodeURIComponent(loupe.src)).toBe('velk-asset://localhost//tmp/w/monitor0.png');
  });
});

describe('ShortcutSettings', () => {
  it('flags unregistered rows, shows the Print Screen notice, and keeps the last language ticked', async () => {
    const bridge = installFakeBridge({
      capture_shortcuts: () => [
        ['CommandOrControl+Shift+X', true],
        ['CommandOrControl+Shift+Alt+T', false],
      ],
      capture_settings: () => [defaults, '/home/me/Pictures/Velk Screenshots'],
      autostart_enabled: () => false,
      snipping_tool_owns_prtscn: () => true,
      set_capture_settings: () => [],
    });
    render(<ShortcutSettings />);
    await act(async () => {});
    // Only the row the status names as not registered; rows it does not name count as registered.
    expect(screen.getAllByText('Another app is using this shortcut.')).toHaveLength(1);
    expect(screen.getByText(/using the Print Screen key/)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Pick a colour: PrtScn' }).textContent).toBe('PrtScn');

    fireEvent.click(screen.getByLabelText('English'));
    await act(async () => {});
    expect(bridge.namesCalled()).not.toContain('set_capture_settings');
    expect((screen.getByLabelText('English') as HTMLInputElement).checked).toBe(true);
  });

  it('shows nothing outside the program', () => {
    const { container } = render(<ShortcutSettings />);
    expect(container.innerHTML).toBe('');
  });
});
