import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UpdateBanner } from './UpdateBanner';
import { installFakeBridge } from '../test/fakeBridge';
import { LAST_CHECK_KEY, useUpdateStore } from '../services/updates';

const NOW = Date.UTC(2026, 11, 14, 12, 0, 0);
const HOUR = 3_600_000;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  useUpdateStore.setState({ state: { at: 'idle' }, update: null, dismissed: false });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('UpdateStore.checkNow', () => {
  it('skips the automatic check within 24 hours; a forced check runs and stores the time', async () => {
    localStorage.setItem(LAST_CHECK_KEY, String(NOW - 23 * HOUR));
    const bridge = installFakeBridge({ 'updater.check': () => null });
    await act(async () => render(<UpdateBanner />));
    expect(bridge.namesCalled()).toEqual([]);

    await act(() => useUpdateStore.getState().checkNow(true));
    expect(bridge.namesCalled()).toEqual(['updater.check']);
    expect(localStorage.getItem(LAST_CHECK_KEY)).toBe(String(NOW));
    expect(useUpdateStore.getState().state).toEqual({ at: 'none' });
  });

  it('checks automatically after 24 hours or with a stored time that is no number', async () => {
    for (const stored of [String(NOW - 24 * HOUR), 'soon']) {
      localStorage.setItem(LAST_CHECK_KEY, stored);
      const bridge = installFakeBridge({ 'updater.check': () => ({ version: '1.2.0' }) });
      await act(() => useUpdateStore.getState().checkNow(false));
      expect(bridge.namesCalled()).toEqual(['updater.check']);
      expect(useUpdateStore.getState().state).toEqual({ at: 'available', version: '1.2.0' });
    }
  });

  it('a failing automatic check stores nothing and shows nothing; a forced one shows the error', async () => {
    installFakeBridge({
      'updater.check': () => {
        throw 'updates are not configured in this build';
      },
    });
    await act(async () => render(<UpdateBanner />));
    expect(useUpdateStore.getState().state).toEqual({ at: 'idle' });
    expect(localStorage.getItem(LAST_CHECK_KEY)).toBeNull();
    expect(screen.queryByRole('status')).toBeNull();

    await act(() => useUpdateStore.getState().checkNow(true));
    expect(useUpdateStore.getState().state).toEqual({ at: 'error', message: 'updates are not configured in this build' });
    expect(localStorage.getItem(LAST_CHECK_KEY)).toBeNull();
    expect(screen.queryByRole('status')).toBeNull();
  });
});

describe('UpdateStore.install and the banner', () => {
  it('shows the progress from the download events and restarts when installed', async () => {
    let finish: () => void = () => {};
    const bridge = installFakeBridge({
      'updater.check': () => ({ version: '1.2.0' }),
      'updater.downloadAndInstall': () => new Promise<null>((resolve) => (finish = () => resolve(null))),
      'process.restart': () => null,
    });
    await act(async () => render(<UpdateBanner />));
    expect(screen.getByText('Version 1.2.0 is ready.')).toBeTruthy();

    await act(async () => screen.getByText('Install and restart').click());
    expect(screen.getByText('Downloading the update… …')).toBeTruthy();
    await act(async () => bridge.emit('updater://progress', { event: 'Started', contentLength: 1000 }));
    await act(async () => bridge.emit('updater://progress', { event: 'Progress', chunkLength: 250 }));
    expect(screen.getByText('Downloading the update… 25%')).toBeTruthy();
    await act(async () => bridge.emit('updater://progress', { event: 'Progress', chunkLength: 750 }));
    expect(screen.getByText('Downloading the update… 100%')).toBeTruthy();
    await act(async () => finish());
    expect(bridge.namesCalled()).toEqual(['updater.check', 'updater.downloadAndInstall', 'process.restart']);
  });

  it('keeps "…" for the whole download when the total length is 0', async () => {
    const bridge = installFakeBridge({
      'updater.check': () => ({ version: '1.2.0' }),
      'updater.downloadAndInstall': () => new Promise(() => {}),
    });
    await act(async () => render(<UpdateBanner />));
    await act(async () => screen.getByText('Install and restart').click());
    await act(async () => bridge.emit('updater://progress', { event: 'Started', contentLength: 0 }));
    await act(async () => bridge.emit('updater://progress', { event: 'Progress', chunkLength: 500 }));
    expect(screen.getByText('Downloading the update… …')).toBeTruthy();
  });

  it('a failed installation shows nothing in the banner and keeps the error for the settings view', async () => {
    installFakeBridge({
      'updater.check': () => ({ version: '1.2.0' }),
      'updater.downloadAndInstall': () => {
        throw 'the update is not signed by the publisher; it was not installed';
      },
    });
    await act(async () => render(<UpdateBanner />));
    await act(async () => screen.getByText('Install and restart').click());
    expect(screen.queryByRole('status')).toBeNull();
    expect(useUpdateStore.getState().state).toEqual({
      at: 'error',
      message: 'the update is not signed by the publisher; it was not installed',
    });
  });

  it('"Later" hides the banner until a forced check finds the update again', async () => {
    installFakeBridge({ 'updater.check': () => ({ version: '1.2.0' }) });
    await act(async () => render(<UpdateBanner />));
    await act(async () => screen.getByLabelText('Later').click());
    expect(screen.queryByRole('status')).toBeNull();
    await act(() => useUpdateStore.getState().checkNow(true));
    expect(screen.getByText('Version 1.2.0 is ready.')).toBeTruthy();
  });
});
