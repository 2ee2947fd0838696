import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type Handler } from '../test/fakeBridge';
import { RecorderPage } from './RecorderPage';

const SOURCES = { supported: true, reason: null, microphones: ['Test-Microphone'], windows: ['xterm'], cameras: [] };
const MONITOR = { x: 0, y: 0, width: 1920, height: 1080 };
const TIMELINE = { duration: 10, width: 320, height: 240, hasAudio: false, thumbnails: [], peaks: [] };

function setup(overrides: Record<string, Handler> = {}, monitors = [MONITOR]) {
  const bridge = installFakeBridge({
    recorder_sources: () => SOURCES,
    'window.monitors': () => monitors,
    default_output_dir: () => '/out',
    'window.minimize': () => null,
    'window.unminimize': () => null,
    'window.setFocus': () => null,
    'globalShortcut.register': () => null,
    'globalShortcut.unregister': () => null,
    recorder_start: () => null,
    recorder_timeline: () => TIMELINE,
    capture_start: () => null,
    ...overrides,
  });
  render(
    <MemoryRouter>
      <RecorderPage />
    </MemoryRouter>,
  );
  return bridge;
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const checkbox = (name: string) => screen.getByRole('checkbox', { name }) as HTMLInputElement;

async function startRecording() {
  await waitFor(() => expect(button('Start recording').disabled).toBe(false));
  fireEvent.click(button('Start recording'));
  expect(screen.getByRole('status').textContent).toContain('Recording starts in 3');
  await act(() => vi.advanceTimersByTimeAsync(3000));
}

describe('RecorderSetup', () => {
  beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: true }));
  afterEach(() => vi.useRealTimers());

  it('with one monitor shows no selector and records monitor 0 with the page defaults', async () => {
    const bridge = setup();
    await startRecording();
    expect(screen.queryByRole('combobox', { name: 'Record' })).toBeNull();
    const start = bridge.calls.find((c) => c.name === 'recorder_start');
    expect(start?.args).toEqual({
      options: {
        source: { kind: 'screen', ...MONITOR },
        fps: 30,
        cursor: true,
        cursorRing: false,
        mic: null,
        systemAudio: true,
        camera: null,
      },
      outputDir: '/out',
    });
    expect(bridge.namesCalled()).toContain('window.minimize');
    expect(bridge.calls.filter((c) => c.name === 'globalShortcut.register').map((c) => c.args.shortcut)).toEqual([
      'CommandOrControl+Shift+P',
      'CommandOrControl+Shift+S',
    ]);
    await waitFor(() => expect(screen.getByText('Recording')).toBeTruthy());
  });

  it('records the chosen one of two monitors', async () => {
    const second = { x: 1920, y: 0, width: 1280, height: 1024 };
    const bridge = setup({}, [MONITOR, second]);
    const selector = (await screen.findByRole('combobox', { name: 'Record' })) as HTMLSelectElement;
    expect([...selector.options].map((o) => o.text)).toEqual(['Screen 1 (1920×1080)', 'Screen 2 (1280×1024)']);
    fireEvent.change(selector, { target: { value: '1' } });
    await startRecording();
    expect(bridge.calls.find((c) => c.name === 'recorder_start')?.args.options).toMatchObject({
      source: { kind: 'screen', ...second },
    });
  });

  it('turning the pointer off unticks and disables the ring; on again shows it as it was', async () => {
    const bridge = setup();
    fireEvent.click(checkbox('Highlight the pointer with a ring'));
    fireEvent.click(checkbox('Show the mouse pointer'));
    expect(checkbox('Highlight the pointer with a ring').checked).toBe(false);
    expect(checkbox('Highlight the pointer with a ring').disabled).toBe(true);
    fireEvent.click(checkbox('Show the mouse pointer'));
    expect(checkbox('Highlight the pointer with a ring').checked).toBe(true);
    fireEvent.click(checkbox('Show the mouse pointer'));
    await startRecording();
    expect(bridge.calls.find((c) => c.name === 'recorder_start')?.args.options).toMatchObject({
      cursor: false,
      cursorRing: false,
    });
  });

  it('a failed start restores the window, removes the shortcuts and shows the error', async () => {
    const bridge = setup({
      recorder_start: () => {
        throw 'a recording is already running';
      },
    });
    await startRecording();
    expect((await screen.findByRole('alert')).textContent).toBe('a recording is already running');
    expect(bridge.calls.filter((c) => c.name === 'globalShortcut.unregister')).toHaveLength(2);
    expect(bridge.namesCalled()).toContain('window.unminimize');
    expect(button('Start recording')).toBeTruthy();
  });

  it('a region source starts the pick at once and is sent once picked', async () => {
    const bridge = setup();
    await waitFor(() => expect(button('Start recording').disabled).toBe(false));
    fireEvent.click(screen.getByRole('radio', { name: 'Part of the screen' }));
    expect(bridge.calls.filter((c) => c.name === 'capture_start').map((c) => c.args)).toEqual([{ mode: 'pick' }]);
    expect(button('Start recording').disabled).toBe(true);
    act(() => bridge.emit('capture://picked', { x: 10, y: 20, width: 300, height: 200 }));
    expect(screen.getByText('300 × 200 pixels')).toBeTruthy();
    await startRecording();
    expect(bridge.calls.find((c) => c.name === 'recorder_start')?.args.options).toMatchObject({
      source: { kind: 'region', x: 10, y: 20, width: 300, height: 200 },
    });
  });

  it('a window source waits for a title to be chosen', async () => {
    setup();
    await waitFor(() => expect(button('Start recording').disabled).toBe(false));
    fireEvent.click(screen.getByRole('radio', { name: 'A window' }));
    expect(button('Start recording').disabled).toBe(true);
    fireEvent.change(screen.getByRole('combobox', { name: 'Window' }), { target: { value: 'xterm' } });
    expect(button('Start recording').disabled).toBe(false);
  });

  it('shows only the reason when recording is not supported', async () => {
    setup({ recorder_sources: () => ({ ...SOURCES, supported: false, reason: null }) });
    expect(await screen.findByText(/Screen recording is not available on this system yet/)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Start recording' })).toBeNull();
  });

  it('pause, resume and stop follow the ticks; a shortcut press acts like its button', async () => {
    const bridge = setup({ recorder_pause: () => null, recorder_resume: () => null, recorder_stop: () => '/out/r.mp4' });
    await startRecording();
    act(() => bridge.emit('recorder://tick', { state: 'recording', elapsed: 65.4 }));
    expect(screen.getByText('1:05')).toBeTruthy();
    act(() => bridge.emit('shortcut://pressed', { shortcut: 'CommandOrControl+Shift+P', state: 'Released' }));
    fireEvent.click(button('Pause'));
    act(() => bridge.emit('recorder://tick', { state: 'paused', elapsed: 65.4 }));
    expect(screen.getByText('Paused')).toBeTruthy();
    act(() => bridge.emit('shortcut://pressed', { shortcut: 'CommandOrControl+Shift+P', state: 'Pressed' }));
    act(() => bridge.emit('shortcut://pressed', { shortcut: 'CommandOrControl+Shift+S', state: 'Pressed' }));
    expect(screen.getByText('Saving the recording…')).toBeTruthy();
    expect(button('Stop').disabled).toBe(true);
    expect(bridge.namesCalled().filter((n) => n.startsWith('recorder_') && n !== 'recorder_sources')).toEqual([
      'recorder_start',
      'recorder_pause',
      'recorder_resume',
      'recorder_stop',
    ]);
  });

  it('a finish with an error and no path stays in the setup and shows it', async () => {
    const bridge = setup();
    await startRecording();
    act(() => bridge.emit('recorder://finished', { path: null, error: 'ffmpeg failed: join' }));
    expect(screen.getByRole('alert').textContent).toBe('ffmpeg failed: join');
    expect(button('Start recording')).toBeTruthy();
    await waitFor(() => expect(bridge.namesCalled()).toContain('window.setFocus'));
  });
});

describe('RecorderPage', () => {
  it('a finished recording opens the editor with a notice; an earlier notice stays', async () => {
    const bridge = setup();
    await screen.findByRole('button', { name: 'Start recording' });
    act(() => bridge.emit('recorder://finished', { path: '/out/Recording 1.mp4', error: null }));
    expect(screen.getByText('Saved: Recording 1.mp4').getAttribute('role')).toBe('status');
    expect(await screen.findByRole('heading', { name: 'Recording 1.mp4' })).toBeTruthy();
    fireEvent.click(button('New recording'));
    await screen.findByRole('button', { name: 'Start recording' });
    act(() => bridge.emit('recorder://finished', { path: '/out/Recording 2.mp4', error: null }));
    expect(screen.getByText('Saved: Recording 1.mp4').getAttribute('role')).toBe('status');
    expect(await screen.findByRole('heading', { name: 'Recording 2.mp4' })).toBeTruthy();
  });

  it('opening a video clears the notice and edits the first file chosen', async () => {
    const bridge = setup({ 'dialog.open': () => ['/v/a.mp4', '/v/b.mp4'] });
    await screen.findByRole('button', { name: 'Start recording' });
    act(() => bridge.emit('recorder://finished', { path: '/out/Recording 1.mp4', error: null }));
    fireEvent.click(button('Edit a video…'));
    expect(await screen.findByRole('heading', { name: 'a.mp4' })).toBeTruthy();
    expect(screen.queryByText('Saved: Recording 1.mp4')).toBeNull();
  });

  it("opens the intent's file in the editor", async () => {
    installFakeBridge({ recorder_timeline: () => TIMELINE, default_output_dir: () => '/out' });
    render(
      <MemoryRouter initialEntries={[{ pathname: '/recorder', state: { edit: '/v/clip.mp4' } }]}>
        <RecorderPage />
      </MemoryRouter>,
    );
    expect(await screen.findByRole('heading', { name: 'clip.mp4' })).toBeTruthy();
  });
});
