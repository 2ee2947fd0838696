// Accelerator texts of the capture shortcuts: what a key press records, and how one is shown.

/** The subset of a keyboard event the recorder reads. */
export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta', 'AltGraph', 'OS']);

function mainKey(code: string, key: string): string | null {
  if (/^Key[A-Z]$/.test(code)) return code.slice(3);
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  const f = /^F([1-9]|1[0-9]|2[0-4])$/.exec(code);
  if (f) return code;
  if (code === 'PrintScreen' || key === 'PrintScreen') return 'PrintScreen';
  return null;
}

/** Keys that may make a shortcut on their own: nothing else uses them. */
function allowedBare(main: string): boolean {
  if (main === 'PrintScreen') return true;
  const f = /^F(\d+)$/.exec(main);
  return f !== null && Number(f[1]) >= 13;
}

/** The accelerator a key press makes, or null when it makes none (a lone modifier, an unknown key, a bare letter). */
export function acceleratorFromKey(e: KeyPress): string | null {
  if (MODIFIER_KEYS.has(e.key)) return null;
  const main = mainKey(e.code, e.key);
  if (main === null) return null;
  const mods: string[] = [];
  if (e.ctrlKey || e.metaKey) mods.push('CommandOrControl');
  if (e.altKey) mods.push('Alt');
  if (e.shiftKey) mods.push('Shift');
  if (mods.length === 0 && !allowedBare(main)) return null;
  return [...mods, main].join('+');
}

/** An accelerator as the user reads it: "CommandOrControl+Shift+X" shows as "Ctrl + Shift + X". */
export function acceleratorLabel(accelerator: string): string {
  return accelerator
    .split('+')
    .map((part) => (part === 'CommandOrControl' ? 'Ctrl' : part === 'PrintScreen' ? 'PrtScn' : part))
    .join(' + ');
}
