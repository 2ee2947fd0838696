// The light/dark theme of every window. Read straight from browser storage so that
// a change made in one window reaches the others through the storage event.
export type Theme = 'system' | 'light' | 'dark';

const STORAGE_KEY = 'velk-settings';
const DARK_QUERY = '(prefers-color-scheme: dark)';

export function storedTheme(): Theme {
  try {
    const text = localStorage.getItem(STORAGE_KEY);
    if (text === null) return 'system';
    const theme = JSON.parse(text)?.state?.theme;
    return theme === 'light' || theme === 'dark' ? theme : 'system';
  } catch {
    return 'system';
  }
}

function systemPrefersDark(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia(DARK_QUERY).matches;
}

export function applyTheme(theme: Theme = storedTheme()): void {
  const dark = theme === 'dark' || (theme === 'system' && systemPrefersDark());
  document.documentElement.classList.toggle('dark', dark);
}

/** Applies the theme now and whenever the system scheme or another window's choice changes. */
export function watchTheme(): () => void {
  applyTheme();
  const onSystem = () => applyTheme();
  const onStorage = (e: StorageEvent) => {
    if (e.key === null || e.key === STORAGE_KEY) applyTheme();
  };
  const media = typeof window.matchMedia === 'function' ? window.matchMedia(DARK_QUERY) : null;
  media?.addEventListener('change', onSystem);
  window.addEventListener('storage', onStorage);
  return () => {
    media?.removeEventListener('change', onSystem);
    window.removeEventListener('storage', onStorage);
  };
}
