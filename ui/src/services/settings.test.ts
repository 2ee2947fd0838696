import { beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_SETTINGS } from './settings';

// The store reads browser storage once, when its module loads: load a fresh copy per case.
async function loadStore(stored?: string) {
  localStorage.clear();
  if (stored !== undefined) localStorage.setItem('velk-settings', stored);
  vi.resetModules();
  return (await import('./settings')).useSettingsStore;
}

function plain(state: object) {
  return Object.fromEntries(Object.entries(state).filter(([, v]) => typeof v !== 'function'));
}

describe('SettingsStore persistence', () => {
  beforeEach(() => localStorage.clear());

  it('writes every change as {"state": all eight values, "version": 0}', async () => {
    const store = await loadStore();
    store.getState().setOutputDir('/home/u/out');
    store.getState().countSuccess();
    expect(JSON.parse(localStorage.getItem('velk-settings')!)).toEqual({
      state: { ...DEFAULT_SETTINGS, outputDir: '/home/u/out', successfulJobs: 1 },
      version: 0,
    });
  });

  it.each<[string, string | undefined, object]>([
    ['nothing stored', undefined, DEFAULT_SETTINGS],
    ['another version gives the defaults', JSON.stringify({ state: { theme: 'dark', successfulJobs: 9 }, version: 1 }), DEFAULT_SETTINGS],
    ['a partial state keeps the other defaults', JSON.stringify({ state: { theme: 'dark' } }), { ...DEFAULT_SETTINGS, theme: 'dark' }],
    ['stored values win', JSON.stringify({ state: { recursiveFolders: false, crashReports: true }, version: 0 }), { ...DEFAULT_SETTINGS, recursiveFolders: false, crashReports: true }],
    ['unreadable text gives the defaults', '{not json', DEFAULT_SETTINGS],
    ['unknown keys are dropped', JSON.stringify({ state: { other: 1 }, version: 0 }), DEFAULT_SETTINGS],
  ])('%s', async (_name, stored, expected) => {
    const store = await loadStore(stored);
    expect(plain(store.getState())).toEqual(expected);
  });
});
