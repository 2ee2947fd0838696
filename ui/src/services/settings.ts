import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { applyTheme, type Theme } from '../shell/theme';

export const SETTINGS_STORAGE_KEY = 'velk-settings';

export interface PageSettings {
  outputDir: string | null;
  recursiveFolders: boolean;
  libreofficePath: string | null;
  theme: Theme;
  lastSeenVersion: string | null;
  successfulJobs: number;
  reviewAsked: boolean;
  crashReports: boolean;
  /** The window's zoom level (1 = 100 %). */
  zoom: number;
}

export const DEFAULT_SETTINGS: PageSettings = {
  outputDir: null,
  recursiveFolders: true,
  libreofficePath: null,
  theme: 'system',
  lastSeenVersion: null,
  successfulJobs: 0,
  reviewAsked: false,
  crashReports: false,
  zoom: 1,
};

const SETTING_KEYS = Object.keys(DEFAULT_SETTINGS) as (keyof PageSettings)[];

interface SettingsActions {
  setOutputDir(path: string | null): void;
  setRecursiveFolders(flag: boolean): void;
  setLibreofficePath(path: string | null): void;
  setTheme(theme: Theme): void;
  setLastSeenVersion(version: string): void;
  /** Adds jobs that succeeded (one save for a whole batch). */
  countSuccess(n?: number): void;
  setReviewAsked(): void;
  setCrashReports(flag: boolean): void;
  setZoom(level: number): void;
}

export type SettingsState = PageSettings & SettingsActions;

function pickSettings(state: Partial<PageSettings>): PageSettings {
  const out = { ...DEFAULT_SETTINGS };
  for (const key of SETTING_KEYS) {
    if (Object.prototype.hasOwnProperty.call(state, key)) (out as Record<string, unknown>)[key] = state[key];
  }
  return out;
}

export const useSettingsStore = create<SettingsState>()(
  persist(
    (set) => ({
      ...DEFAULT_SETTINGS,
      setOutputDir: (outputDir) => set({ outputDir }),
      setRecursiveFolders: (recursiveFolders) => set({ recursiveFolders }),
      setLibreofficePath: (libreofficePath) => set({ libreofficePath }),
      setTheme: (theme) => {
        set({ theme });
        applyTheme(theme);
      },
      setLastSeenVersion: (lastSeenVersion) => set({ lastSeenVersion }),
      countSuccess: (n = 1) => set((s) => ({ successfulJobs: s.successfulJobs + n })),
      setReviewAsked: () => set({ reviewAsked: true }),
      setCrashReports: (crashReports) => set({ crashReports }),
      setZoom: (zoom) => set({ zoom }),
    }),
    {
      name: SETTINGS_STORAGE_KEY,
      version: 0,
      storage: createJSONStorage(() => localStorage),
      partialize: (state) => pickSettings(state),
      // An item written by another version of the page is not ours to read: start from the defaults.
      migrate: () => ({ ...DEFAULT_SETTINGS }) as unknown as SettingsState,
      merge: (persisted, current) => {
        if (typeof persisted !== 'object' || persisted === null || Array.isArray(persisted)) return current;
        return { ...current, ...pickSettings(persisted as Partial<PageSettings>) };
      },
    },
  ),
);
