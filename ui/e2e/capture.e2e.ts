// The capture views against the real program on the test display: the overlay
// (a real frozen monitor), the preview toast of its result, the screenshot page
// with its settings, and the picture editor.
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, afterEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { closeBrowser, Harness, type Answer } from './harness';

let h: Harness | undefined;
afterEach(async () => {
  await h?.close();
  h = undefined;
});
afterAll(closeBrowser);

async function waitFor<T>(probe: () => T | Promise<T>, what: string, timeoutMs = 600_000): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const ok = (a: Answer) => {
  if ('err' in a) throw new Error(a.err);
  return a.ok;
};
const size = (file: string) => execFileSync('identify', ['-format', '%w %h', file]).toString();
/** Colour of one pixel of a picture file, "#rrggbb". */
const pixel = (file: string, x: number, y: number) =>
  (execFileSync('convert', [file, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-']).toString().match(/#[0-9A-F]{6}/i)?.[0] ?? '').toLowerCase();
const configFile = () => JSON.parse(readFileSync(join(h!.configHome, 'com.zurozovad.pdf', 'capture.json'), 'utf8'));
/** The program's current preview (velk-invoke has no preview window to send it to). */
const preview = async () => ok(await h!.call('preview_info')) as Record<string, unknown> | null;

async function startCapture(mode: string, shots: string) {
  ok(await h!.call('set_capture_settings', { settings: { shortcuts: { image: 'CommandOrControl+Shift+X', text: 'CommandOrControl+Shift+Alt+T', record: 'CommandOrControl+Shift+Alt+R', color: 'CommandOrControl+Shift+Alt+C' }, screenshotDir: shots } }));
  ok(await h!.call('capture_start', { mode }));
}

/** An overlay page at half the monitor's size, so one CSS pixel is two of the picture's. */
async function openOverlay(): Promise<Page> {
  const page = await h!.open('', 'overlay-0');
  await page.setViewportSize({ width: 960, height: 540 });
  await page.locator('.capture-hint').waitFor();
  return page;
}

describe('capture overlay and preview toast', () => {
  it('a drag at scale 2 saves that region; the toast shows it and its actions reach the program', async () => {
    h = await Harness.start();
    const shots = join(h.root, 'shots');
    await startCapture('image', shots);
    const page = await openOverlay();
    expect(await page.locator('.capture-hint').innerText()).toBe('Drag to select · click a window · Enter for the whole screen · Esc to cancel');
    // The window paints the frozen picture itself: the page, see-through over
    // it, shows and focuses the window once it has drawn its capture.
    await waitFor(() => h!.serviceCalls.some((c) => c.name === 'window.setFocus'), 'show and focus');
    expect(h.serviceCalls.map((c) => c.name).filter((n) => n.startsWith('window.'))).toEqual(['window.show', 'window.setFocus']);
    expect(await page.evaluate(() => document.documentElement.classList.contains('transparent-window'))).toBe(true);

    await page.mouse.move(100, 100);
    await page.mouse.down();
    await page.mouse.move(250, 200, { steps: 4 });
    expect(await page.getByTestId('capture-box').innerText()).toBe('300 × 200');
    await h.screenshot(page, 'capture-overlay-drag');
    await page.mouse.up();

    const shown = (await waitFor(preview, 'the preview'))!;
    expect(shown).toMatchObject({ kind: 'image', width: 300, height: 200 });
    const file = shown.path as string;
    expect(file.startsWith(shots)).toBe(true);
    expect(size(file)).toBe('300 200');

    const toast = await h.open('', 'preview');
    await toast.setViewportSize({ width: 340, height: 250 });
    await toast.getByText('Saved and copied').waitFor();
    await waitFor(() => toast.locator('.preview-picture img').evaluate((img: HTMLImageElement) => img.naturalWidth === 300), 'the picture');
    await toast.getByRole('button', { name: 'Copy' }).click();
    await toast.getByRole('button', { name: 'Copied' }).waitFor();
    await h.screenshot(toast, 'capture-toast-image');
    await toast.getByRole('button', { name: 'Edit' }).click();
    await waitFor(async () => {
      const intent = ok(await h!.call('take_intent')) as { route: string; edit: string } | null;
      return intent !== null && expect(intent).toEqual({ route: '/screenshot', edit: file });
    }, 'the edit intent');
    await toast.getByRole('button', { name: 'Show in folder' }).click();
    expect(h.serviceCalls.at(-1)).toEqual({ name: 'opener.revealItemInDir', args: { path: file } });
    await toast.getByRole('button', { name: 'Delete' }).click();
    await waitFor(() => !existsSync(file), 'the file to be deleted');

    // A new result replaces the shown one and the copied label.
    await h.emit('preview://update', { kind: 'text', text: 'HELLO\nWORLD' }, toast);
    await toast.getByText('Text copied').waitFor();
    expect(await toast.locator('.preview-text').innerText()).toBe('HELLO\nWORLD');
    expect(await toast.getByRole('button', { name: 'Copy' }).count()).toBe(1);
  });

  it('the toast of each kind: title, body and footer', async () => {
    h = await Harness.start();
    const toast = await h.open('', 'preview');
    await toast.setViewportSize({ width: 340, height: 250 });
    const cases: [object, string, string[]][] = [
      [{ kind: 'image', path: '/nowhere/a.png', width: 4, height: 3, copied: false }, 'Saved, but not copied to the clipboard', ['Copy', 'Edit', 'Show in folder', 'Delete']],
      [{ kind: 'color', hex: '#1F6FEB' }, 'Colour copied', ['Copy']],
      [{ kind: 'video', path: '/nowhere/r.mp4' }, 'Recording saved', ['Open in editor', 'Show in folder', 'Delete']],
      [{ kind: 'error', message: 'screen capture failed: no X display' }, 'Capture failed', []],
      [{ kind: 'notice', message: 'Ctrl + Shift + X is taken.', action: 'shortcuts' }, 'Velk All-in-One Tools', ['Change shortcut']],
      [{ kind: 'notice', message: 'Only a message.', action: null }, 'Velk All-in-One Tools', []],
    ];
    for (const [preview, title, buttons] of cases) {
      await h.emit('preview://update', preview, toast);
      await toast.locator('.preview-title', { hasText: title }).waitFor();
      const names = await toast.locator('.preview-body button, .preview-foot button').allInnerTexts();
      expect(names.map((n) => n.trim()), title).toEqual(buttons);
      const kind = (preview as { kind: string }).kind;
      expect(await toast.locator('.preview-head .ok').count(), kind).toBe(kind === 'error' || kind === 'notice' ? 0 : 1);
      await h.screenshot(toast, `capture-toast-${kind}`);
    }
  });

  it('Escape and a right click cancel; the colour mode picks on the press under a loupe', async () => {
    h = await Harness.start();
    const shots = join(h.root, 'shots');
    const stillOpen = async () => 'ok' in (await h!.call('capture_info', { index: 0 }));

    await startCapture('image', shots);
    let page = await openOverlay();
    await page.keyboard.press('Escape');
    await waitFor(async () => !(await stillOpen()), 'Escape to cancel');
    await page.close();

    await startCapture('image', shots);
    page = await openOverlay();
    await page.mouse.move(100, 100);
    await page.mouse.down();
    await page.mouse.move(300, 300);
    await page.mouse.down({ button: 'right' });
    await waitFor(async () => !(await stillOpen()), 'a right click to cancel');
    await page.close();

    await startCapture('color', shots);
    page = await openOverlay();
    expect(await page.locator('.capture-hint').innerText()).toBe('Click to copy a colour · Esc to cancel');
    await page.mouse.move(900, 100);
    const loupe = page.getByTestId('capture-loupe');
    // Within 174 CSS pixels of the right edge it sits left of the pointer.
    expect(await loupe.boundingBox()).toMatchObject({ x: 900 - 24 - 150, y: 124, width: 150 });
    // The loupe alone reads the frozen picture, served once its file is written.
    await waitFor(() => loupe.locator('img').evaluate((img: HTMLImageElement) => img.naturalWidth > 0), "the loupe's picture");
    await h.screenshot(page, 'capture-overlay-colour');
    await page.mouse.down();
    const picked = (await waitFor(preview, 'the colour'))!;
    expect(picked).toMatchObject({ kind: 'color' });
    expect(String(picked.hex)).toMatch(/^#[0-9A-F]{6}$/);
    expect(readdirSync(h.root).filter((n) => n.startsWith('velk-work-'))).toEqual([]);
  });
});

describe('screenshot page', () => {
  it('cards start captures; the settings save each change and show refusals', async () => {
    h = await Harness.start({ build: 'dist-suite' });
    const page = await h.open('/screenshot');
    await page.getByRole('heading', { name: 'Screenshot', level: 1 }).waitFor();
    await page.getByRole('heading', { name: 'Shortcuts that work everywhere' }).waitFor();
    expect(await page.locator('.pdf-card-name').allInnerTexts()).toEqual([
      'Take a screenshot',
      'Screenshot → text',
      'Pick a colour',
      'Record an area',
      'Record a GIF',
      'Scrolling capture',
      'Annotate a picture…',
    ]);
    // Nothing is registered before the first save.
    const taken = page.getByText('Another app is using this shortcut.');
    expect(await taken.count()).toBe(4);
    await h.screenshot(page, 'screenshot-page');

    await page.locator('.pdf-card', { hasText: 'Scrolling capture' }).click();
    await waitFor(async () => {
      const a = await h!.call('capture_info', { index: 0 });
      return 'ok' in a && (a.ok as [string])[0] === 'scroll';
    }, 'the scroll capture');
    ok(await h.call('capture_cancel'));

    const imageKeys = page.getByRole('button', { name: /^Take a screenshot: / });
    await imageKeys.click();
    await page.keyboard.press('Control');
    await page.keyboard.press('x');
    await imageKeys.getByText('Press the keys…').waitFor();
    await page.keyboard.press('Control+Alt+F5');
    await page.getByRole('button', { name: /^Take a screenshot: / }).getByText('Ctrl + Alt + F5').waitFor();
    await waitFor(async () => (await taken.count()) === 0, 'every shortcut registered');
    expect(configFile().shortcuts.image).toBe('CommandOrControl+Alt+F5');

    // The same combination twice is refused by name; the row keeps its old value.
    const textKeys = page.getByRole('button', { name: /^Screenshot → text: / });
    await textKeys.click();
    await page.keyboard.press('Control+Alt+F5');
    await page.getByRole('alert').waitFor();
    expect(await page.getByRole('alert').innerText()).toContain('CommandOrControl+Alt+F5');
    expect(await textKeys.innerText()).toBe('Ctrl + Shift + Alt + T');
    expect(configFile().shortcuts.text).toBe('CommandOrControl+Shift+Alt+T');

    await page.getByLabel('Wait before capturing').selectOption('5');
    await waitFor(() => configFile().delay === 5, 'the delay');
    // The file is written before the page hears the answer that clears the refusal.
    await waitFor(async () => (await page.getByRole('alert').count()) === 0, 'the refusal cleared by the next save');

    const english = page.getByLabel('English');
    const amharic = page.getByLabel('Amharic (አማርኛ)');
    expect(configFile().ocrLanguages).toEqual(['eng', 'amh']);
    // Two quick clicks: the second is built on the first, so the last ticked box stays.
    await english.click();
    await amharic.click();
    await waitFor(() => JSON.stringify(configFile().ocrLanguages) === '["amh"]', 'Amharic alone');
    await waitFor(async () => (await amharic.isChecked()) && !(await english.isChecked()), 'the boxes to follow');
    await english.click();
    await waitFor(() => JSON.stringify(configFile().ocrLanguages) === '["amh","eng"]', 'English after Amharic');

    const folder = join(h.root, 'my shots');
    mkdirSync(folder);
    h.dialogAnswers.push(folder);
    await page.getByRole('button', { name: 'Change' }).click();
    await page.locator('.folder-row code', { hasText: folder }).waitFor();
    expect(configFile()).toMatchObject({ screenshotDir: folder, delay: 5, ocrLanguages: ['amh', 'eng'] });

    const autostart = page.getByLabel('Start when you log in (stays in the tray, ready for shortcuts)');
    const desktopFile = join(h.configHome, 'autostart', 'com.zurozovad.pdf.desktop');
    await autostart.click();
    await waitFor(async () => (await autostart.isChecked()) && existsSync(desktopFile), 'launch at login');
    await autostart.click();
    await waitFor(async () => !(await autostart.isChecked()) && !existsSync(desktopFile), 'no launch at login');
    await h.screenshot(page, 'screenshot-page-settings');
  });
});

describe('picture editor', () => {
  it('draws, saves twice, and keeps shapes and crop through a failed save', async () => {
    h = await Harness.start({ build: 'dist-suite' });
    const dir = join(h.root, 'pictures');
    mkdirSync(dir);
    const picture = join(dir, 'note.png');
    execFileSync('convert', ['-size', '400x300', 'xc:white', picture]);
    const page = await h.open('/screenshot');
    h.dialogAnswers.push([picture, join(dir, 'other.png'), join(dir, 'third.png')]);
    await page.locator('.pdf-card', { hasText: 'Annotate a picture…' }).click();
    await page.getByRole('heading', { name: 'Annotate: note.png' }).waitFor();
    const canvas = page.getByTestId('annotate-canvas');
    await waitFor(() => canvas.evaluate((c: HTMLCanvasElement) => c.width === 400), 'the picture');
    const box = (await canvas.boundingBox())!;
    // Picture pixels to page pixels (the canvas may be shown smaller).
    const at = (x: number, y: number) => [box.x + (x * box.width) / 400, box.y + (y * box.height) / 300] as const;
    const drag = async (from: [number, number], to: [number, number]) => {
      await page.mouse.move(...at(...from));
      await page.mouse.down();
      await page.mouse.move(...at(...to), { steps: 5 });
      await page.mouse.up();
    };

    await page.getByRole('button', { name: 'Box' }).click();
    await drag([50, 50], [150, 120]);
    await page.getByRole('button', { name: 'Save and copy' }).click();
    await page.getByText('Saved and copied.').waitFor();
    const first = join(dir, 'note (edited).png');
    await waitFor(() => existsSync(first), 'the first save');
    expect(size(first)).toBe('400 300');
    expect(pixel(first, 50, 80)).toBe('#e5484d');
    expect(pixel(first, 100, 80)).toBe('#ffffff');

    await page.getByRole('button', { name: 'Numbered step' }).click();
    await page.mouse.click(...at(300, 200));
    await page.keyboard.press('Control+s');
    const second = join(dir, 'note (edited) (1).png');
    await waitFor(() => existsSync(second), 'the second save under a free name');
    expect(pixel(second, 286, 200)).toBe('#e5484d'); // left of the number in the middle
    expect(pixel(first, 286, 200)).toBe('#ffffff');

    // The picture goes away: the save fails, and nothing drawn is lost.
    await page.getByRole('button', { name: 'Crop' }).click();
    await drag([40, 40], [340, 240]);
    rmSync(picture);
    await page.getByRole('button', { name: 'Save and copy' }).click();
    await page.getByRole('alert').waitFor();
    await h.screenshot(page, 'annotate-failed-save');
    expect(await page.getByRole('button', { name: 'Remove crop' }).count()).toBe(1);
    expect(await page.getByRole('button', { name: 'Undo (Ctrl+Z)' }).isEnabled()).toBe(true);
    expect(readdirSync(dir).sort()).toEqual(['note (edited) (1).png', 'note (edited).png']);

    copyFileSync(first, picture);
    await page.getByRole('button', { name: 'Save and copy' }).click();
    const third = join(dir, 'note (edited) (2).png');
    await waitFor(() => existsSync(third), 'the retried save');
    await waitFor(async () => (await page.getByRole('alert').count()) === 0, 'the error to go');
    expect(size(third)).toBe('300 200');
    expect(pixel(third, 10, 40)).toBe('#e5484d'); // the box's left side at x 50 sits at 10 in the crop
    expect(pixel(third, 246, 160)).toBe('#e5484d'); // the step
    await h.screenshot(page, 'annotate-saved');

    await page.getByRole('button', { name: 'Close' }).click();
    await page.getByRole('heading', { name: 'Screenshot', level: 1 }).waitFor();
  });
});
