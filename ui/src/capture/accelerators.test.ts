import { describe, expect, it } from 'vitest';
import { acceleratorFromKey, acceleratorLabel, type KeyPress } from './accelerators';

const press = (code: string, mods: Partial<KeyPress> = {}, key = code): KeyPress => ({
  key,
  code,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe('acceleratorFromKey', () => {
  it.each<[string, KeyPress, string | null]>([
    ['Ctrl alone', press('ControlLeft', { ctrlKey: true }, 'Control'), null],
    ['AltGraph alone', press('AltRight', { altKey: true }, 'AltGraph'), null],
    ['a bare letter', press('KeyX', {}, 'x'), null],
    ['a bare F12', press('F12'), null],
    ['a bare F13', press('F13'), 'F13'],
    ['a bare F24', press('F24'), 'F24'],
    ['the Print Screen key by code', press('PrintScreen'), 'PrintScreen'],
    ['the Print Screen key by key only', press('', {}, 'PrintScreen'), 'PrintScreen'],
    ['Ctrl+Shift+X', press('KeyX', { ctrlKey: true, shiftKey: true }, 'X'), 'CommandOrControl+Shift+X'],
    ['the Windows key counts as Ctrl', press('KeyS', { metaKey: true }, 's'), 'CommandOrControl+S'],
    ['Ctrl and Windows give one modifier', press('KeyS', { ctrlKey: true, metaKey: true }), 'CommandOrControl+S'],
    ['Alt comes before Shift', press('KeyT', { shiftKey: true, altKey: true }, 'T'), 'Alt+Shift+T'],
    ['all three, in order', press('Digit4', { shiftKey: true, altKey: true, ctrlKey: true }, '$'), 'CommandOrControl+Alt+Shift+4'],
    ['the letter comes from the physical key', press('KeyQ', { ctrlKey: true }, 'a'), 'CommandOrControl+Q'],
    ['F25 is no key', press('F25', { ctrlKey: true }), null],
    ['an arrow key', press('ArrowUp', { ctrlKey: true }, 'ArrowUp'), null],
    ['the numeric keypad', press('Numpad1', { ctrlKey: true }, '1'), null],
  ])('%s', (_, event, expected) => expect(acceleratorFromKey(event)).toBe(expected));
});

describe('acceleratorLabel', () => {
  it.each([
    ['CommandOrControl+Shift+X', 'Ctrl + Shift + X'],
    ['PrintScreen', 'PrtScn'],
    ['Shift+Alt+T', 'Shift + Alt + T'],
    ['Alt+PrintScreen', 'Alt + PrtScn'],
    ['F13', 'F13'],
  ])('%s -> %s', (accelerator, label) => expect(acceleratorLabel(accelerator)).toBe(label));
});
