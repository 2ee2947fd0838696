import { afterEach, describe, expect, it, vi } from 'vitest';
import { applyTheme, storedTheme, watchTheme } from './theme';

function fakeSystemDark(dark: boolean) {
  const listeners = new Set<() => void>();
  const media = {
    matches: dark,
    addEventListener: (_: string, l: () => void) => listeners.add(l),
    removeEventListener: (_: string, l: () => void) => listeners.delete(l),
  };
  vi.stubGlobal('matchMedia', () => media);
  return {
    change(next: boolean) {
      media.matches = next;
      listeners.forEach((l) => l());
    },
  };
}

const isDark = () => document.documentElement.classList.contains('dark');
const store = (theme: unknown) => localStorage.setItem('velk-settings', JSON.stringify({ state: { theme }, version: 0 }));

describe('theme', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    document.documentElement.classList.remove('dark');
  });

  it.each<[string, string | null, string]>([
    ['missing item', null, 'system'],
    ['invalid text', '{{', 'system'],
    ['dark', JSON.stringify({ state: { theme: 'dark' } }), 'dark'],
    ['light', JSON.stringify({ state: { theme: 'light' } }), 'light'],
    ['unknown value', JSON.stringify({ state: { theme: 'blue' } }), 'system'],
  ])('storedTheme: %s', (_name, text, theme) => {
    if (text !== null) localStorage.setItem('velk-settings', text);
    expect(storedTheme()).toBe(theme);
  });

  it.each<[string, boolean, boolean]>([
    ['dark', false, true],
    ['light', true, false],
    ['system', true, true],
    ['system', false, false],
  ])('applyTheme(%s) with the system dark=%s', (theme, systemDark, dark) => {
    fakeSystemDark(systemDark);
    applyTheme(theme as 'dark');
    expect(isDark()).toBe(dark);
  });

  it('follows the system scheme and another window\'s stored choice, and stops when unwatched', () => {
    const system = fakeSystemDark(false);
    const stop = watchTheme();
    expect(isDark()).toBe(false);
    system.change(true);
    expect(isDark()).toBe(true);
    store('light');
    window.dispatchEvent(new StorageEvent('storage', { key: 'velk-settings' }));
    expect(isDark()).toBe(false);
    stop();
    store('dark');
    window.dispatchEvent(new StorageEvent('storage', { key: 'velk-settings' }));
    expect(isDark()).toBe(false);
  });
});
