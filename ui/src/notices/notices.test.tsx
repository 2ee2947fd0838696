import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_SETTINGS, useSettingsStore } from '../services/settings';
import { installFakeBridge } from '../test/fakeBridge';
import { CrashReporter } from './CrashReporter';
import { ReviewPrompt } from './ReviewPrompt';
import { WhatsNewNotice } from './WhatsNewNotice';

afterEach(() => {
  useSettingsStore.setState({ ...DEFAULT_SETTINGS });
  vi.restoreAllMocks();
});

describe('WhatsNewNotice', () => {
  it('on a first start stores the running version and shows nothing', async () => {
    installFakeBridge({ 'app.version': () => '1.0.0' });
    const { container } = render(<WhatsNewNotice />);
    await act(async () => {});
    expect(useSettingsStore.getState().lastSeenVersion).toBe('1.0.0');
    expect(container.innerHTML).toBe('');
  });

  it('after an update lists the new entries until "Got it"', async () => {
    useSettingsStore.setState({ lastSeenVersion: '0.9.0' });
    installFakeBridge({ 'app.version': () => '1.0.0' });
    render(<WhatsNewNotice />);
    await act(async () => {});
    const notice = screen.getByRole('region', { name: "What's new in version 1.0.0" });
    expect(notice.querySelectorAll('li')).toHaveLength(4);
    await act(async () => fireEvent.click(screen.getByText('Got it')));
    expect(useSettingsStore.getState().lastSeenVersion).toBe('1.0.0');
    expect(screen.queryByRole('region')).toBeNull();
  });

  it('shows nothing when the last seen version is the running one', async () => {
    useSettingsStore.setState({ lastSeenVersion: '1.0.0' });
    installFakeBridge({ 'app.version': () => '1.0.0' });
    const { container } = render(<WhatsNewNotice />);
    await act(async () => {});
    expect(container.innerHTML).toBe('');
  });
});

describe('ReviewPrompt', () => {
  it('asks after five successful jobs; "Not now" hides it for good', async () => {
    useSettingsStore.setState({ successfulJobs: 4 });
    const { container } = render(<ReviewPrompt />);
    expect(container.innerHTML).toBe('');
    await act(async () => useSettingsStore.getState().countSuccess());
    expect(screen.getByText('Enjoying Velk Tools? A short review helps other people find it.')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByLabelText('Not now')));
    expect(container.innerHTML).toBe('');
    await act(async () => useSettingsStore.getState().countSuccess());
    expect(container.innerHTML).toBe('');
    expect(useSettingsStore.getState().reviewAsked).toBe(true);
  });
});

describe('CrashReporter', () => {
  function errorEvent(message: string, error?: Error) {
    return new ErrorEvent('error', { message, error });
  }

  it('flushes stored reports at start with the consent setting', async () => {
    for (const consent of [false, true]) {
      useSettingsStore.setState({ crashReports: consent });
      const bridge = installFakeBridge({ flush_crash_reports: () => 0 });
      const { unmount } = render(<CrashReporter />);
      await act(async () => {});
      expect(bridge.calls).toEqual([{ name: 'flush_crash_reports', args: { send: consent } }]);
      unmount();
    }
  });

  it('sends at most five page errors while reporting stays on, cut to 4000 characters', async () => {
    useSettingsStore.setState({ crashReports: true });
    const bridge = installFakeBridge({ flush_crash_reports: () => 0, send_error_report: () => null });
    render(<CrashReporter />);
    await act(async () => {});
    const err = new Error('boom');
    err.stack = 'Error: boom\n    at page.js:1';
    window.dispatchEvent(errorEvent('Uncaught Error: boom', err));
    window.dispatchEvent(errorEvent('é'.repeat(5000)));
    const rejection = new Event('unhandledrejection') as PromiseRejectionEvent;
    Object.defineProperty(rejection, 'reason', { value: 'plain reason' });
    window.dispatchEvent(rejection);
    for (let i = 0; i < 3; i++) window.dispatchEvent(errorEvent(`more ${i}`));
    await act(async () => {});
    const sent = bridge.calls.filter((c) => c.name === 'send_error_report').map((c) => c.args.message as string);
    expect(sent).toHaveLength(5);
    expect(sent[0]).toBe('Uncaught Error: boom\nError: boom\n    at page.js:1');
    expect(sent[1]).toBe('é'.repeat(4000));
    expect(sent[2]).toBe('Unhandled: plain reason');
    expect(sent[4]).toBe('more 1\n');

    // Off and on again: a fresh count.
    await act(async () => useSettingsStore.getState().setCrashReports(false));
    window.dispatchEvent(errorEvent('while off'));
    await act(async () => useSettingsStore.getState().setCrashReports(true));
    window.dispatchEvent(errorEvent('after'));
    await act(async () => {});
    const later = bridge.calls.filter((c) => c.name === 'send_error_report').map((c) => c.args.message);
    expect(later.slice(5)).toEqual(['after\n']);
  });

  it('turning reports off removes both listeners', async () => {
    useSettingsStore.setState({ crashReports: true });
    installFakeBridge({ flush_crash_reports: () => 0, send_error_report: () => null });
    const added = vi.spyOn(window, 'addEventListener');
    const removed = vi.spyOn(window, 'removeEventListener');
    render(<CrashReporter />);
    await act(async () => {});
    const ours = added.mock.calls.filter(([type]) => type === 'error' || type === 'unhandledrejection');
    expect(ours.map(([type]) => type).sort()).toEqual(['error', 'unhandledrejection']);
    await act(async () => useSettingsStore.getState().setCrashReports(false));
    for (const [type, handler] of ours) expect(removed).toHaveBeenCalledWith(type, handler);
  });
});
