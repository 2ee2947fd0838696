import { create } from 'zustand';
import { inShell, listen, service } from '../bridge';
import { friendlyError } from './errors';

export const LAST_CHECK_KEY = 'velk-update-last-check';
const DAY_MS = 86_400_000;

/** What the shell's updater answers for an update that exists. */
export interface UpdateInfo {
  version: string;
  notes?: string;
  pubDate?: string;
}

export type UpdateState =
  | { at: 'idle' }
  | { at: 'checking' }
  | { at: 'none' }
  | { at: 'available'; version: string }
  | { at: 'downloading'; progress: number | null }
  | { at: 'error'; message: string };

/** Download events of the updater, sent as "updater://progress". */
export type UpdaterEvent =
  | { event: 'Started'; contentLength?: number | null }
  | { event: 'Progress'; chunkLength: number }
  | { event: 'Finished' };

interface UpdateStoreState {
  state: UpdateState;
  update: UpdateInfo | null;
  dismissed: boolean;
  checkNow(force: boolean): Promise<void>;
  install(): Promise<void>;
  dismiss(): void;
}

function lastCheck(): number | null {
  const raw = localStorage.getItem(LAST_CHECK_KEY);
  if (raw === null || !/^\d+$/.test(raw.trim())) return null;
  return Number(raw);
}

export const useUpdateStore = create<UpdateStoreState>()((set, get) => ({
  state: { at: 'idle' },
  update: null,
  dismissed: false,

  async checkNow(force) {
    if (!inShell()) return;
    const last = lastCheck();
    if (!force && last !== null && Date.now() - last < DAY_MS) return;
    set({ state: { at: 'checking' } });
    try {
      const found = await service<UpdateInfo | null>('updater.check', {});
      localStorage.setItem(LAST_CHECK_KEY, String(Date.now()));
      if (found) set({ state: { at: 'available', version: found.version }, update: found, dismissed: false });
      else set({ state: { at: 'none' }, update: null });
    } catch (e) {
      set({ state: force ? { at: 'error', message: friendlyError(e) } : { at: 'idle' } });
    }
  },

  async install() {
    if (!get().update) return;
    set({ state: { at: 'downloading', progress: null } });
    let total = 0;
    let received = 0;
    const stop = listen<UpdaterEvent>('updater://progress', (e) => {
      if (e.event === 'Started') total = e.contentLength ?? 0;
      else if (e.event === 'Progress') {
        received += e.chunkLength;
        set({ state: { at: 'downloading', progress: total > 0 ? received / total : null } });
      }
    });
    try {
      await service('updater.downloadAndInstall', {});
      await service('process.restart', {});
    } catch (e) {
      set({ state: { at: 'error', message: friendlyError(e) } });
    } finally {
      stop();
    }
  },

  dismiss() {
    set({ dismissed: true });
  },
}));
