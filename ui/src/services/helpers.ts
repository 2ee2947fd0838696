import { useEffect, useState } from 'react';
import { inShell, service } from '../bridge';
import { CommandApi } from './commandApi';
import { useSettingsStore } from './settings';
import { t } from './texts';

const SIZE_UNITS = ['B', 'KB', 'MB', 'GB'];

/** 1000-based size: no decimals in bytes, one decimal otherwise. */
export function formatSize(bytes: number): string {
  let value = bytes;
  let unit = 0;
  while (value >= 1000 && unit < SIZE_UNITS.length - 1) {
    value /= 1000;
    unit += 1;
  }
  return unit === 0 ? `${Math.round(value)} B` : `${value.toFixed(1)} ${SIZE_UNITS[unit]}`;
}

/** Last component of a path, for either kind of separator. */
export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut < 0 ? path : path.slice(cut + 1);
}

/**
 * What a control names each path by: its file name, and where another path of the list has the
 * same name, its folder as well, so that two "clip.mp4" of two folders are told apart.
 */
export function namesTellingApart(paths: readonly string[]): Map<string, string> {
  const count = new Map<string, number>();
  for (const path of new Set(paths)) count.set(baseName(path), (count.get(baseName(path)) ?? 0) + 1);
  const names = new Map<string, string>();
  for (const path of paths) {
    const name = baseName(path);
    const folder = path.slice(0, path.length - name.length).replace(/[\\/]+$/, '');
    names.set(path, (count.get(name) ?? 0) > 1 ? t('files.nameInFolder', { name, folder: folder || '/' }) : name);
  }
  return names;
}

/** A copy of the list with one entry moved; out-of-range targets give the list back unchanged. */
export function moveItem<T>(list: readonly T[], from: number, to: number): T[] {
  if (to < 0 || to >= list.length || from < 0 || from >= list.length) return [...list];
  const copy = [...list];
  const [item] = copy.splice(from, 1);
  copy.splice(to, 0, item);
  return copy;
}

export function openUrl(url: string): Promise<void> {
  if (!inShell()) return Promise.resolve();
  return service<null>('opener.openUrl', { url }).then(() => undefined);
}

export function revealInFolder(path: string): Promise<void> {
  if (!inShell()) return Promise.resolve();
  return service<null>('opener.revealItemInDir', { path }).then(() => undefined);
}

export function appVersion(): Promise<string> {
  if (!inShell()) return Promise.reject('not running inside the app');
  return service<string>('app.version', {});
}

/** What engines could still reach on this system, in a sentence; empty when they are fully confined. */
export function confinementNotice(): Promise<string> {
  if (!inShell()) return Promise.reject('not running inside the app');
  return service<string>('app.confinement', {});
}

/** The output folder in effect: the chosen one, else the program's default (null until known). */
export function useCurrentOutputDir(): string | null {
  const chosen = useSettingsStore((s) => s.outputDir);
  const [fallback, setFallback] = useState<string | null>(null);
  useEffect(() => {
    if (chosen || !inShell()) return;
    let live = true;
    CommandApi.defaultOutputDir().then(
      (dir) => {
        if (live) setFallback(dir);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [chosen]);
  return chosen || fallback;
}

/** How much smaller the output is, in whole percent; negative when it grew, 0 for an empty input. */
export function percentSmaller(inputBytes: number, outputBytes: number): number {
  if (!(inputBytes > 0)) return 0;
  return Math.round((1 - outputBytes / inputBytes) * 100);
}

/** Shows this page's own window and gives it the keyboard focus. */
export async function showAndFocusWindow(): Promise<void> {
  if (!inShell()) return;
  await service<null>('window.show', {});
  await service<null>('window.setFocus', {});
}
