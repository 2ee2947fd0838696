// The real program on the X display the tests run under (./dev test uses Xvfb):
// its window must show the page shell, the gear must lead to the settings, the
// edition name in the header back to the tool, a file added through the real
// open dialog must still be there after a visit to the settings, and the
// settings' radio buttons must look as they are in the dark theme and show the
// focus ring when chosen by the keyboard, and the job row that Start hands the
// keyboard to must show its ring. The page zooms by the keyboard and the wheel,
// its icons stay drawn in lines at 200 % and 300 % page zoom, and at a scale of
// 200 % the window opens within the screen.
import { execFileSync, spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makePdf, SHOT_DIR } from './harness';

const UI_DIR = fileURLToPath(new URL('..', import.meta.url));
const PROGRAM = resolve(UI_DIR, process.env.VELK_PROGRAM ?? '../build/velk-pdf-toolkit');
const WIDTH = 1100;
const HEADER_HEIGHT = 48;
const GEAR = { x: WIDTH - 16 - 18, y: 24 };
const EDITION_NAME = { x: 90, y: 24 };
// The Split card of the chooser, and the Browse button of a tool page without files.
const SPLIT_CARD = { x: 366, y: 215 };
const BROWSE = { x: 480, y: 368 };
const AWAY = { x: 900, y: 700 };
// Where the settings' General section draws its theme choices (the row moves with the length of
// the output folder's path shown above it), the radius of a radio button, and the page's colours.
const THEME_AREA = { x: 40, y: 150, w: 420, h: 280 };
const RADIO_RADIUS = 8;
const BACKGROUND = { light: '#ffffff', dark: '#0b1524' };
const PRIMARY = { light: '#0e4c92', dark: '#4a8fe0' };

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

function windowNamed(name: string): string | null {
  // A window that goes away while xdotool walks the tree (a dialog closing) fails the whole
  // search with an X error, though the window asked for is still there: ask again.
  for (let attempt = 0; attempt < 20; attempt++) {
    const search = spawnSync('xdotool', ['search', '--onlyvisible', '--name', name]);
    if (search.status === 0) return search.stdout.toString().trim().split('\n')[0] || null;
    if (!/X Error of failed request/.test(search.stderr?.toString() ?? '')) return null;
  }
  return null;
}
const windowId = () => windowNamed('^Velk PDF Toolkit$');

/** Clicks a point of the window, then moves the pointer away so that no hover shows in the next picture. */
function click(id: string, at: { x: number; y: number }) {
  execFileSync('xdotool', ['mousemove', '--window', id, String(at.x), String(at.y), 'click', '1']);
  execFileSync('xdotool', ['mousemove', '--window', id, String(AWAY.x), String(AWAY.y)]);
}

/** Colours of the given points of the window, as "#rrggbb". */
function pixels(id: string, points: { x: number; y: number }[], file: string): string[] {
  execFileSync('import', ['-silent', '-window', id, file]);
  return points.map(({ x, y }) => {
    const txt = execFileSync('convert', [file, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-']).toString();
    return (txt.match(/#[0-9A-F]{6}/i)?.[0] ?? '').toLowerCase();
  });
}

/** How far apart two "#rrggbb" colours are: the largest difference of their channels (0..255). */
function colourDistance(a: string, b: string): number {
  const channels = (c: string) => [1, 3, 5].map((i) => Number.parseInt(c.slice(i, i + 2), 16));
  const [x, y] = [channels(a), channels(b)];
  return Math.max(...x.map((v, i) => Math.abs(v - y[i])));
}

/**
 * The centre of the box of the pixels near `colour` in an area of the last screenshot: the chosen
 * radio button (its dot, border and ring take the primary colour), or null when none is drawn.
 */
function centreOf(file: string, area: { x: number; y: number; w: number; h: number }, colour: string): { x: number; y: number } | null {
  const txt = execFileSync('convert', [file, '-crop', `${area.w}x${area.h}+${area.x}+${area.y}`, '+repage', '-depth', '8', 'txt:-'], {
    maxBuffer: 64 * 1024 * 1024,
  }).toString();
  const xs: number[] = [];
  const ys: number[] = [];
  for (const m of txt.matchAll(/^(\d+),(\d+):.*?(#[0-9A-F]{6})/gim)) {
    if (colourDistance(m[3].toLowerCase(), colour) > 16) continue;
    xs.push(Number(m[1]));
    ys.push(Number(m[2]));
  }
  if (xs.length === 0) return null;
  const mid = (v: number[]) => Math.round((Math.min(...v) + Math.max(...v)) / 2);
  return { x: area.x + mid(xs), y: area.y + mid(ys) };
}

/** How many pixels of two screenshots differ noticeably. */
function differingPixels(a: string, b: string): number {
  const run = spawnSync('compare', ['-metric', 'AE', '-fuzz', '5%', a, b, 'null:']);
  return Number.parseFloat(run.stderr.toString());
}

/** Mean brightness (0..1) of a region of the last screenshot: below 1 when anything is drawn there. */
function meanBrightness(file: string, x: number, y: number, w: number, h: number): number {
  return Number(execFileSync('convert', [file, '-crop', `${w}x${h}+${x}+${y}`, '-colorspace', 'gray', '-format', '%[fx:mean]', 'info:']).toString());
}

/**
 * Whether the window shows the settings: the active gear link takes the muted background, and the
 * settings sections draw bordered boxes (the route can change a frame before they are drawn).
 */
function settingsShown(id: string, file: string): boolean {
  const column = Array.from({ length: 60 }, (_, i) => ({ x: 32, y: 100 + i * 10 }));
  const [gear, ...left] = pixels(id, [{ x: GEAR.x - 15, y: GEAR.y }, ...column], file);
  return gear === '#f4f7fb' && left.includes('#d5dee9');
}

async function until(probe: () => boolean, what: string, ms = 600_000) {
  const end = Date.now() + ms;
  while (!probe()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}

/** Waits until two pictures of a window in a row are the same, the last left in `file`. */
async function settle(id: string, file: string, what: string, ms?: number) {
  const previous = `${file}.previous.png`;
  let taken = false;
  await until(() => {
    execFileSync('import', ['-silent', '-window', id, file]);
    const same = taken && differingPixels(previous, file) === 0;
    taken = true;
    execFileSync('cp', [file, previous]);
    return same;
  }, what, ms);
  rmSync(previous);
}

/**
 * Waits for the window's next settled frame that differs from `before`: a picture unlike it that
 * the following picture repeats. Answers the picture's file.
 */
async function nextView(id: string, before: string, file: string, what: string): Promise<string> {
  const whole = WIDTH * 720;
  const previous = `${file}.previous.png`;
  let changed = false;
  await until(() => {
    execFileSync('import', ['-silent', '-window', id, file]);
    const settled = changed && differingPixels(previous, file) === 0;
    changed = differingPixels(before, file) > whole / 100;
    execFileSync('cp', [file, previous]);
    return settled && changed;
  }, what);
  rmSync(previous);
  return file;
}

/**
 * Opens a folder in the open dialog's list by its location field (a folder's path and Return opens
 * it). Ctrl+L shows the field, and GTK drops the keys that reach it before it is realized (printing
 * "gtk_widget_event: assertion 'WIDGET_REALIZED_FOR_EVENT …' failed"): the path is typed once the
 * dialog's picture has settled. `shot` is where its pictures are taken.
 */
async function openFolder(dialog: string, folder: string, shot: string) {
  await settle(dialog, shot, 'the open dialog to settle');
  execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+l']);
  await settle(dialog, shot, 'the location field to show');
  execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+a']);
  execFileSync('xdotool', ['type', '--delay', '30', `${folder}/`]);
  await settle(dialog, shot, 'the location field to settle');
  execFileSync('xdotool', ['key', 'Delete', 'Return']);
  await settle(dialog, shot, 'the folder in the list');
}

/**
 * Starts the program with its own home and XDG folders under `root`, on the display of `env`, its
 * stderr written to `stderrFile` when one is given.
 */
function startProgram(root: string, env: NodeJS.ProcessEnv, stderrFile?: string): ChildProcess {
  for (const d of ['home', 'config', 'data', 'runtime']) mkdirSync(join(root, d), { mode: 0o700 });
  const stderr = stderrFile ? openSync(stderrFile, 'w') : 'ignore';
  const program = spawn(PROGRAM, [], {
    env: {
      ...env,
      NO_AT_BRIDGE: '1',
      HOME: join(root, 'home'),
      XDG_CONFIG_HOME: join(root, 'config'),
      XDG_DATA_HOME: join(root, 'data'),
      XDG_RUNTIME_DIR: join(root, 'runtime'),
    },
    stdio: ['ignore', 'ignore', stderr],
    detached: true,
  });
  if (typeof stderr === 'number') closeSync(stderr);
  return program;
}

function stopProgram(program: ChildProcess | undefined) {
  if (!program?.pid) return;
  try {
    process.kill(-program.pid, 'SIGTERM');
  } catch {
    // already gone
  }
}

describe('program window', () => {
  let root = '';
  let program: ChildProcess | undefined;

  beforeAll(() => {
    if (!process.env.DISPLAY) throw new Error('no X display: run under xvfb-run (./dev test does)');
    if (!existsSync(PROGRAM)) throw new Error(`program not found at ${PROGRAM} (set VELK_PROGRAM)`);
    root = mkdtempSync(join(tmpdir(), 'velk-window-'));
    mkdirSync(SHOT_DIR, { recursive: true });
    program = startProgram(root, process.env);
  });

  afterAll(() => {
    stopProgram(program);
    if (root) rmSync(root, { recursive: true, force: true });
  });

  it('shows the page shell with its header, and the settings route behind the gear', async () => {
    await until(() => windowId() !== null, 'the main window');
    const id = windowId()!;
    const shot = join(SHOT_DIR, 'window-pdf.png');
    const probe = [
      { x: 400, y: HEADER_HEIGHT - 1 }, // the header's bottom border
      { x: WIDTH - 60, y: 600 }, // page background
      { x: 19, y: 24 }, // the edition picture's red square, left of its page outline
    ];
    await until(() => {
      const [border, background, icon] = pixels(id, probe, shot);
      return border === '#d5dee9' && background === '#ffffff' && icon === '#c8372d' && meanBrightness(shot, 32, 60, 400, 100) < 0.99;
    }, 'the page shell and the tool heading to be drawn');

    execFileSync('xdotool', ['mousemove', '--window', id, String(GEAR.x), String(GEAR.y), 'click', '1']);
    // Move away so that the gear's tooltip does not cover the picture.
    execFileSync('xdotool', ['mousemove', '--window', id, '900', '700']);
    const settingsShot = join(SHOT_DIR, 'window-settings.png');
    await until(() => settingsShown(id, settingsShot), 'the settings route and its sections');

    // The edition name leads back: the tool page is drawn as it was at the start, and the gear is no longer active.
    execFileSync('xdotool', ['mousemove', '--window', id, String(EDITION_NAME.x), String(EDITION_NAME.y), 'click', '1']);
    const backShot = join(SHOT_DIR, 'window-back-to-tool.png');
    const whole = WIDTH * 720;
    await until(
      () => pixels(id, [{ x: GEAR.x - 15, y: GEAR.y }], backShot)[0] === '#ffffff' && differingPixels(shot, backShot) < whole / 100,
      'the tool page after the header link',
    );
    expect(differingPixels(settingsShot, backShot)).toBeGreaterThan(whole / 100);
  }, 900_000);
  it('keeps the open tool and a file added through the open dialog across a visit to the settings', async () => {
    const id = windowId()!;
    const pdf = join(root, 'home', 'alpha.pdf');
    writeFileSync(pdf, makePdf(2));
    const chooser = join(SHOT_DIR, 'window-chooser.png');
    execFileSync('import', ['-silent', '-window', id, chooser]);

    click(id, SPLIT_CARD);
    const split = await nextView(id, chooser, join(SHOT_DIR, 'window-split.png'), 'the Split page');
    click(id, BROWSE);
    await until(() => windowNamed('^Open$') !== null, 'the open dialog');
    const dialog = windowNamed('^Open$')!;
    // The location field takes the whole path; the dialog closes once it has opened the file. The
    // field completes names from folders it reads in the background: on a busy machine a completion
    // can land after the last key, selected after the cursor, so once the dialog's picture has settled
    // Delete drops it before Return. A try the field still spoiled is typed afresh.
    const dialogShot = join(SHOT_DIR, 'window-open-dialog.png');
    for (let attempt = 1; ; attempt++) {
      execFileSync('xdotool', ['windowfocus', '--sync', dialog]);
      execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+l', 'ctrl+a']);
      execFileSync('xdotool', ['type', '--delay', '50', pdf]);
      await settle(dialog, dialogShot, 'the open dialog to settle');
      execFileSync('xdotool', ['key', 'Delete', 'Return']);
      try {
        await until(() => windowNamed('^Open$') === null, 'the open dialog to close', attempt < 3 ? 30_000 : 600_000);
        break;
      } catch (e) {
        if (attempt >= 3) throw e;
      }
    }
    const withFile = await nextView(id, split, join(SHOT_DIR, 'window-split-with-file.png'), 'the file in the list');

    click(id, GEAR);
    const settingsShot = join(SHOT_DIR, 'window-settings-from-split.png');
    await until(() => settingsShown(id, settingsShot), 'the settings route and its sections');
    execFileSync('xdotool', ['windowfocus', '--sync', id]);
    execFileSync('xdotool', ['key', 'Escape']);
    // Back on the Split page, its file still listed: the picture is the one before the settings.
    const backShot = join(SHOT_DIR, 'window-split-back.png');
    const whole = WIDTH * 720;
    await until(
      () => pixels(id, [{ x: GEAR.x - 15, y: GEAR.y }], backShot)[0] === '#ffffff' && differingPixels(withFile, backShot) < whole / 100,
      'the Split page with its file after Escape',
    );
    expect(differingPixels(split, backShot)).toBeGreaterThan(whole / 200);
  }, 900_000);

  it('draws the settings\' radio buttons as they are in the dark theme, and rings the one the arrow keys chose', async () => {
    const id = windowId()!;
    click(id, GEAR);
    const shot = join(SHOT_DIR, 'window-settings-theme.png');
    await until(() => settingsShown(id, shot), 'the settings route and its sections');
    // "Same as the system" is chosen: the only thing of the primary colour in the General section.
    const system = centreOf(shot, THEME_AREA, PRIMARY.light);
    expect(system).not.toBeNull();
    const row = { x: THEME_AREA.x, y: system!.y - 2 * RADIO_RADIUS, w: THEME_AREA.w, h: 4 * RADIO_RADIUS };

    // Chosen by a click, then two presses of the right arrow choose Dark: once the page has eased
    // into the dark theme, the choices left are drawn empty (their centres the page's background),
    // and Dark, filled, shows the focus ring: primary outside its border, past a gap of background.
    click(id, system!);
    execFileSync('xdotool', ['windowfocus', '--sync', id]);
    execFileSync('xdotool', ['key', 'Right', 'Right']);
    const darkShot = join(SHOT_DIR, 'window-settings-dark.png');
    await until(() => pixels(id, [{ x: WIDTH - 60, y: 600 }], darkShot)[0] === BACKGROUND.dark, 'the dark theme');
    const dark = centreOf(darkShot, row, PRIMARY.dark);
    expect(dark).not.toBeNull();
    expect(dark!.x).toBeGreaterThan(system!.x);
    // Upwards from a chosen radio's centre: its dot, the gap inside its border, its border, the gap
    // of the ring's offset, the ring, and the page. Pixels between two colours are left out.
    const ringed = (file: string, at: { x: number; y: number }, theme: 'light' | 'dark') => {
      const column = pixels(id, Array.from({ length: 2 * RADIO_RADIUS }, (_, i) => ({ x: at.x, y: at.y - i })), file);
      const kinds = column
        .map((c) => (colourDistance(c, PRIMARY[theme]) < 40 ? 'p' : colourDistance(c, BACKGROUND[theme]) < 40 ? 'b' : ''))
        .join('');
      return /^p+b+p+b+p+b+$/.test(kinds) ? 'ringed' : `not ringed: ${column.join(' ')}`;
    };
    expect(ringed(darkShot, dark!, 'dark')).toBe('ringed');
    expect(colourDistance(pixels(id, [system!], darkShot)[0], BACKGROUND.dark)).toBeLessThan(24);

    // The left arrow chooses Light: the page turns light, Light is filled and ringed, Dark empty.
    execFileSync('xdotool', ['key', 'Left']);
    const lightShot = join(SHOT_DIR, 'window-settings-arrow-key.png');
    await until(() => pixels(id, [{ x: WIDTH - 60, y: 600 }], lightShot)[0] === BACKGROUND.light, 'the light theme');
    const light = centreOf(lightShot, row, PRIMARY.light);
    expect(light).not.toBeNull();
    expect(light!.x).toBeGreaterThan(system!.x);
    expect(light!.x).toBeLessThan(dark!.x);
    expect(ringed(lightShot, light!, 'light')).toBe('ringed');
    for (const empty of [system!, dark!]) expect(colourDistance(pixels(id, [empty], lightShot)[0], BACKGROUND.light)).toBeLessThan(24);
  }, 900_000);

  it('rings the new job row that Start hands the keyboard to', async () => {
    const id = windowId()!;
    // Back from the settings (the radio test left them open) to the Split page with its file.
    execFileSync('xdotool', ['windowfocus', '--sync', id]);
    execFileSync('xdotool', ['key', 'Escape']);
    const page = join(SHOT_DIR, 'window-split-for-start.png');
    await until(() => pixels(id, [{ x: GEAR.x - 15, y: GEAR.y }], page)[0] === '#ffffff', 'the Split page');
    // Start is the one control filled with the primary colour down the page's left edge.
    // The colours of a column of a screenshot already taken, top down.
    const column = (file: string, x: number, from: number, to: number) =>
      [...execFileSync('convert', [file, '-crop', `1x${to - from}+${x}+${from}`, '+repage', '-depth', '8', 'txt:-'])
        .toString()
        .matchAll(/#[0-9A-F]{6}/gi)].map((m) => m[0].toLowerCase());
    const left = column(page, 40, 200, 720);
    const top = left.findIndex((_, i) => left.slice(i, i + 20).every((d) => colourDistance(d, PRIMARY.light) < 24));
    expect(top).toBeGreaterThan(0);
    const startTop = 200 + top;
    // Tab from where the keyboard is until Start shows its ring, 2 pixels above its top.
    const shot = join(SHOT_DIR, 'window-start-focused.png');
    const ringAbove = (): boolean => {
      execFileSync('import', ['-silent', '-window', id, shot]);
      return column(shot, 60, startTop - 6, startTop).some((c) => colourDistance(c, PRIMARY.light) < 40);
    };
    for (let i = 0; !ringAbove(); i++) {
      expect(i).toBeLessThan(40);
      execFileSync('xdotool', ['key', 'Tab']);
    }

    // Return starts the split; once its pages are written and the window has settled, the focus
    // is on the new row, ringed.
    const outputs = join(root, 'home', 'Documents', 'Velk Tools Output');
    execFileSync('xdotool', ['key', 'Return']);
    await until(() => existsSync(outputs) && readdirSync(outputs, { recursive: true }).some((f) => String(f).endsWith('.pdf')), 'the split pages');
    const ringed = join(SHOT_DIR, 'window-row-after-start.png');
    await settle(id, ringed, 'the window to settle');
    // Tab takes the keyboard on to the row's "Show in folder": only the row's ring goes, and a
    // smaller one inside it comes.
    execFileSync('xdotool', ['key', 'Tab']);
    const plain = join(SHOT_DIR, 'window-row-unfocused.png');
    await settle(id, plain, 'the window to settle after Tab');
    // The page's column only: the scroll bar beside it fades in and out.
    const box = execFileSync('convert', [ringed, plain, '-compose', 'difference', '-composite', '-crop', `${WIDTH - 40}x720+0+0`, '-threshold', '10%', '-format', '%@', 'info:'])
      .toString()
      .match(/^(\d+)x(\d+)\+(\d+)\+(\d+)$/);
    expect(box).not.toBeNull();
    const [w, h, x, y] = box!.slice(1).map(Number);
    // A ring as wide as the row, around its two lines, of the primary colour.
    expect(w).toBeGreaterThan(800);
    expect(h).toBeGreaterThan(30);
    expect(h).toBeLessThan(200);
    expect(colourDistance(column(ringed, x + Math.round(w / 2), y, y + 1)[0], PRIMARY.light)).toBeLessThan(40);
  }, 900_000);

  it('zooms with Ctrl and plus, minus and 0, and with Ctrl and the wheel', async () => {
    const id = windowId()!;
    execFileSync('xdotool', ['windowfocus', '--sync', id]);
    // The header's bottom border: where it is drawn tells the page's scale (48 px tall at 100 %).
    const shot = join(SHOT_DIR, 'window-zoom.png');
    const borderRow = (): number => {
      const column = pixels(id, Array.from({ length: 40 }, (_, i) => ({ x: 400, y: 30 + i })), shot);
      return 30 + column.findIndex((c) => colourDistance(c, '#d5dee9') < 40);
    };
    const zoomTo = async (keys: string[], row: (y: number) => boolean, what: string) => {
      execFileSync('xdotool', keys);
      await until(() => row(borderRow()), what);
    };
    expect(borderRow()).toBe(HEADER_HEIGHT - 1);
    await zoomTo(['key', 'ctrl+plus'], (y) => y >= 52 && y <= 53, 'the page at 110 %');
    await zoomTo(['key', 'ctrl+plus'], (y) => y >= 59 && y <= 60, 'the page at 125 %');
    await zoomTo(['key', 'ctrl+minus', 'ctrl+minus', 'ctrl+minus'], (y) => y >= 42 && y <= 43, 'the page at 90 %');
    await zoomTo(['key', 'ctrl+0'], (y) => y === HEADER_HEIGHT - 1, 'the page at 100 % again');
    execFileSync('xdotool', ['mousemove', '--window', id, '600', '400']);
    await zoomTo(['keydown', 'ctrl', 'click', '4', 'keyup', 'ctrl'], (y) => y >= 52 && y <= 53, 'the page at 110 % by the wheel');
    await zoomTo(['key', 'ctrl+0'], (y) => y === HEADER_HEIGHT - 1, 'the page back at 100 %');
  }, 900_000);
});

/** The pixels of an area of a screenshot, three bytes (red, green, blue) each, row by row. */
function rgbOf(file: string, area: { x: number; y: number; w: number; h: number }): Buffer {
  return execFileSync('convert', [file, '-crop', `${area.w}x${area.h}+${area.x}+${area.y}`, '+repage', '-depth', '8', 'rgb:-'], {
    maxBuffer: 64 * 1024 * 1024,
  });
}

/**
 * The top left icon in an area of a screenshot: the box of the first group of rows holding pixels
 * that `ink` takes, narrowed to their first group of columns, and which share of that box is ink.
 * An icon drawn in lines keeps that share at every zoom; lines that grow faster than the icon fill it.
 */
function iconInk(file: string, area: { x: number; y: number; w: number; h: number }, ink: (r: number, g: number, b: number) => boolean) {
  const rgb = rgbOf(file, area);
  const inked = (x: number, y: number) => {
    const i = 3 * (y * area.w + x);
    return ink(rgb[i], rgb[i + 1], rgb[i + 2]);
  };
  const rowHasInk = (y: number) => Array.from({ length: area.w }, (_, x) => x).some((x) => inked(x, y));
  let top = 0;
  while (top < area.h && !rowHasInk(top)) top++;
  if (top === area.h) return null;
  // The icon ends at the first run of blank rows, then of blank columns, wider than any gap inside it.
  let bottom = top;
  for (let y = top + 1; y < area.h && y - bottom <= 8; y++) if (rowHasInk(y)) bottom = y;
  const columnHasInk = (x: number) => Array.from({ length: bottom - top + 1 }, (_, i) => top + i).some((y) => inked(x, y));
  let left = 0;
  while (!columnHasInk(left)) left++;
  let right = left;
  for (let x = left + 1; x < area.w && x - right <= 8; x++) if (columnHasInk(x)) right = x;
  let count = 0;
  for (let y = top; y <= bottom; y++) for (let x = left; x <= right; x++) if (inked(x, y)) count++;
  const [w, h] = [right - left + 1, bottom - top + 1];
  return { x: area.x + left, y: area.y + top, w, h, share: count / (w * h) };
}

describe('program window: icons at 200 % and 300 %', () => {
  let root = '';
  let program: ChildProcess | undefined;

  beforeAll(async () => {
    mkdirSync(SHOT_DIR, { recursive: true });
    root = mkdtempSync(join(tmpdir(), 'velk-window-icons-'));
    // One instance runs per display: the one before has gone first.
    await until(() => windowId() === null, 'the window of the tests before to close', 120_000);
    program = startProgram(root, process.env);
  });

  afterAll(() => {
    stopProgram(program);
    if (root) rmSync(root, { recursive: true, force: true });
  });

  it('keeps the gear and the Merge icon drawn in lines as the page zooms in', async () => {
    await until(() => windowId() !== null, 'the main window', 120_000);
    const id = windowId()!;
    const shot = join(SHOT_DIR, 'window-icons.png');
    // The header's bottom border tells the page's zoom: 48 px below the top at 100 %.
    let border = -1;
    const borderAt = (): number => {
      execFileSync('import', ['-silent', '-window', id, shot]);
      const column = rgbOf(shot, { x: 660, y: 0, w: 1, h: 200 });
      border = Array.from({ length: 200 }, (_, y) => y).findIndex(
        (y) => colourDistance(`#${column.subarray(3 * y, 3 * y + 3).toString('hex')}`, '#d5dee9') < 24,
      );
      return border;
    };
    // Dark pixels in the header's right half are the gear; pixels of the primary blue in the
    // left half below the header, topmost first, are the Merge card's icon.
    const gear = (zoom: number) =>
      iconInk(shot, { x: WIDTH / 2, y: 0, w: WIDTH / 2, h: HEADER_HEIGHT * zoom - 2 }, (r, g, b) => Math.max(r, g, b) < 160);
    const merge = (zoom: number) =>
      iconInk(shot, { x: 0, y: HEADER_HEIGHT * zoom + 2, w: WIDTH / 2, h: 720 - HEADER_HEIGHT * zoom - 2 }, (r, _g, b) => b - r > 80);
    const measure = async (zoom: number) => {
      // Waits for the zoom as the border shows it, then for the frame to settle; each wait is bounded.
      // The border is the header's last CSS pixel: its first row of device pixels is 47 × the zoom.
      const row = (HEADER_HEIGHT - 1) * zoom;
      await until(() => Math.abs(borderAt() - row) <= 1, `the page at ${zoom * 100} % (border row ${row}, last seen ${border})`, 120_000);
      await settle(id, shot, `the window at ${zoom * 100} % to settle`, 120_000);
      execFileSync('cp', [shot, join(SHOT_DIR, `window-icons-${zoom * 100}.png`)]);
      return { gear: gear(zoom), merge: merge(zoom) };
    };

    await until(() => {
      const [border, background] = pixels(id, [{ x: 400, y: HEADER_HEIGHT - 1 }, { x: WIDTH - 60, y: 600 }], shot);
      return border === '#d5dee9' && background === '#ffffff' && merge(1) !== null;
    }, 'the chooser and its cards', 120_000);
    const plain = await measure(1);
    expect(plain.gear, 'the gear at 100 %').not.toBeNull();
    expect(plain.merge, 'the Merge icon at 100 %').not.toBeNull();
    execFileSync('xdotool', ['windowfocus', '--sync', id]);
    // Ctrl+plus steps 110, 125, 150, 175, 200, 250 and 300 %.
    const steps: [number, number][] = [
      [5, 2],
      [2, 3],
    ];
    for (const [presses, zoom] of steps) {
      execFileSync('xdotool', ['key', '--clearmodifiers', ...Array(presses).fill('ctrl+plus')]);
      const zoomed = await measure(zoom);
      for (const name of ['gear', 'merge'] as const) {
        const [before, after] = [plain[name]!, zoomed[name]];
        const seen = `${name} at ${zoom * 100} %: ${JSON.stringify(after)}, at 100 %: ${JSON.stringify(before)}`;
        expect(after, seen).not.toBeNull();
        // The icon itself grows with the page, and its lines with it: the share of ink stays.
        expect(after!.w / before.w, seen).toBeGreaterThan(zoom * 0.8);
        expect(after!.w / before.w, seen).toBeLessThan(zoom * 1.2);
        expect(after!.share / before.share, seen).toBeLessThan(1.25);
        expect(after!.share / before.share, seen).toBeGreaterThan(0.75);
      }
    }
    execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+0']);
    await measure(1);
  }, 900_000);
});

describe('program window: the open dialog, used by its list, many times over on a busy machine', () => {
  const STDERR_LOG = join(SHOT_DIR, 'window-dialog-stderr.log');
  let root = '';
  let program: ChildProcess | undefined;
  const busy: ChildProcess[] = [];

  beforeAll(async () => {
    mkdirSync(SHOT_DIR, { recursive: true });
    root = mkdtempSync(join(tmpdir(), 'velk-window-dialog-'));
    // One instance runs per display: the one before has gone first.
    await until(() => windowId() === null, 'the window of the tests before to close');
    program = startProgram(root, process.env, STDERR_LOG);
    // Other work keeps the machine busy, as it does while people use the program.
    for (let i = 0; i < 2; i++) busy.push(spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }));
  });

  afterAll(() => {
    for (const b of busy) b.kill('SIGKILL');
    stopProgram(program);
    if (root) rmSync(root, { recursive: true, force: true });
  });

  it('lives through ten files chosen in the list by Ctrl+A and Return, and one by a click and Alt+O, several times, and lists them', async () => {
    const folder = join(root, 'home', 'picks');
    mkdirSync(folder, { recursive: true });
    for (let i = 0; i < 10; i++) writeFileSync(join(folder, `pick-${String(i).padStart(2, '0')}.pdf`), makePdf(1));
    await until(() => windowId() !== null, 'the main window');
    const id = windowId()!;
    const alive = () => program!.exitCode === null && program!.signalCode === null && windowId() === id;
    const empty = join(SHOT_DIR, 'window-dialog-empty.png');
    const shell = [
      { x: 400, y: HEADER_HEIGHT - 1 }, // the header's bottom border
      { x: WIDTH - 60, y: 600 }, // page background
    ];
    await until(() => {
      const [border, background] = pixels(id, shell, empty);
      return border === '#d5dee9' && background === '#ffffff' && meanBrightness(empty, 32, 150, 900, 500) < 0.98;
    }, 'the chooser to be drawn');
    await settle(id, empty, 'the chooser to settle');
    click(id, SPLIT_CARD);
    let page = await nextView(id, empty, join(SHOT_DIR, 'window-dialog-split.png'), 'the Split page');
    const CLEAR_ALL = { x: 884, y: 364 };
    // Row y of the dialog's file list (below its path bar and the column heads), one row apart.
    const row = (i: number) => ({ x: 300, y: 83 + 23 * i });
    // The page's picture with each kind of choice listed, the first time it was made.
    const listed: Record<string, string> = {};
    const ways = ['all', 'one', 'all', 'one', 'all'] as const;
    for (const [round, way] of ways.entries()) {
      click(id, BROWSE);
      await until(() => windowNamed('^Open$') !== null, 'the open dialog');
      const dialog = windowNamed('^Open$')!;
      execFileSync('xdotool', ['windowfocus', '--sync', dialog]);
      await openFolder(dialog, folder, join(SHOT_DIR, `window-dialog-${round}.png`));
      // Chosen in the list, the way people do.
      execFileSync('xdotool', ['mousemove', '--window', dialog, String(row(2).x), String(row(2).y), 'click', '1']);
      if (way === 'all') execFileSync('xdotool', ['key', 'ctrl+a', 'Return']);
      else execFileSync('xdotool', ['key', 'alt+o']);
      await until(() => windowNamed('^Open$') === null || !alive(), 'the open dialog to close');
      expect(alive()).toBe(true);
      const withFiles = await nextView(id, page, join(SHOT_DIR, `window-dialog-${round}-listed.png`), 'the chosen files in the list');
      expect(alive()).toBe(true);
      // The same choice lists the same files: the page looks the same as the first time.
      if (listed[way]) expect(differingPixels(listed[way], withFiles)).toBeLessThan((WIDTH * 720) / 200);
      else listed[way] = withFiles;
      click(id, CLEAR_ALL);
      page = await nextView(id, withFiles, join(SHOT_DIR, `window-dialog-${round}-cleared.png`), 'the list cleared');
    }
    expect(differingPixels(listed.all, listed.one)).toBeGreaterThan((WIDTH * 720) / 100);
    expect(alive()).toBe(true);
    // Run against a sanitizer build (VELK_PROGRAM), the program reported nothing either.
    const reports = readFileSync(STDERR_LOG, 'utf8')
      .split('\n')
      .filter((l) => /ERROR: \w+Sanitizer|runtime error:/.test(l));
    expect(reports).toEqual([]);
  }, 900_000);
});

describe('program window: a batch of 1,000 files', () => {
  const STDERR_LOG = join(SHOT_DIR, 'window-batch-stderr.log');
  const COMPRESS_CARD = { x: 593, y: 215 };
  const SKIP_TO_START = { x: 801, y: 364 };
  let root = '';
  let program: ChildProcess | undefined;

  beforeAll(async () => {
    mkdirSync(SHOT_DIR, { recursive: true });
    root = mkdtempSync(join(tmpdir(), 'velk-window-batch-'));
    // One instance runs per display: the one before has gone first.
    await until(() => windowId() === null, 'the window of the tests before to close');
    program = startProgram(root, process.env, STDERR_LOG);
  });

  afterAll(() => {
    stopProgram(program);
    if (root) rmSync(root, { recursive: true, force: true });
  });

  // Every job answers the page and sends it events: a batch of a thousand is thousands of answers,
  // and the window must live through them, and after them, and still take work.
  it('compresses 1,000 files chosen in the open dialog, 10 of them damaged, and lives on', async () => {
    const folder = join(root, 'home', 'batch');
    mkdirSync(folder, { recursive: true });
    const pdf = makePdf(1);
    const damaged = Buffer.from('%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R');
    for (let i = 0; i < 1000; i++) writeFileSync(join(folder, `scan-${String(i).padStart(4, '0')}.pdf`), i % 100 === 50 ? damaged : pdf);
    const outputs = join(root, 'home', 'Documents', 'Velk Tools Output');
    const written = () => (existsSync(outputs) ? readdirSync(outputs).filter((f) => f.endsWith('.pdf')).length : 0);

    await until(() => windowId() !== null, 'the main window');
    const id = windowId()!;
    const alive = () => program!.exitCode === null && program!.signalCode === null && windowId() === id;
    const ended = () => `the program ended (exit ${program!.exitCode}, signal ${program!.signalCode})`;
    const chooser = join(SHOT_DIR, 'window-batch-chooser.png');
    await until(() => {
      const [border, background] = pixels(id, [{ x: 400, y: HEADER_HEIGHT - 1 }, { x: WIDTH - 60, y: 600 }], chooser);
      return border === '#d5dee9' && background === '#ffffff' && meanBrightness(chooser, 32, 150, 900, 500) < 0.98;
    }, 'the chooser to be drawn');
    await settle(id, chooser, 'the chooser to settle');
    click(id, COMPRESS_CARD);
    const empty = await nextView(id, chooser, join(SHOT_DIR, 'window-batch-compress.png'), 'the Compress page');

    // The folder by the location field, then every file in it from the list, as people do.
    click(id, BROWSE);
    await until(() => windowNamed('^Open$') !== null, 'the open dialog');
    const dialog = windowNamed('^Open$')!;
    execFileSync('xdotool', ['windowfocus', '--sync', dialog]);
    await openFolder(dialog, folder, join(SHOT_DIR, 'window-batch-dialog.png'));
    execFileSync('xdotool', ['mousemove', '--window', dialog, '300', '129', 'click', '1']);
    execFileSync('xdotool', ['key', 'ctrl+a', 'Return']);
    await until(() => windowNamed('^Open$') === null || !alive(), 'the open dialog to close');
    expect(alive(), ended()).toBe(true);
    const listed = await nextView(id, empty, join(SHOT_DIR, 'window-batch-listed.png'), 'the 1,000 files in the list');

    // Skip to Start, and Start by the keyboard.
    click(id, SKIP_TO_START);
    execFileSync('xdotool', ['key', 'Return']);
    await until(() => written() >= 990 || !alive(), 'the 990 outputs');
    expect(alive(), ended()).toBe(true);
    expect(written()).toBe(990);
    // The page shows the batch at its end, and goes on answering: the settings and back.
    const done = join(SHOT_DIR, 'window-batch-done.png');
    await settle(id, done, 'the window to settle after the batch');
    expect(alive(), ended()).toBe(true);
    click(id, GEAR);
    await until(() => settingsShown(id, join(SHOT_DIR, 'window-batch-settings.png')) || !alive(), 'the settings after the batch');
    expect(alive(), ended()).toBe(true);
    execFileSync('xdotool', ['windowfocus', '--sync', id]);
    execFileSync('xdotool', ['key', 'Escape']);
    const back = join(SHOT_DIR, 'window-batch-back.png');
    await until(() => !alive() || pixels(id, [{ x: GEAR.x - 15, y: GEAR.y }], back)[0] === '#ffffff', 'the batch page again');
    expect(alive(), ended()).toBe(true);
    expect(differingPixels(listed, done)).toBeGreaterThan((WIDTH * 720) / 100);
    // Run against a sanitizer build (VELK_PROGRAM), the program reported nothing either.
    const reports = readFileSync(STDERR_LOG, 'utf8')
      .split('\n')
      .filter((l) => /ERROR: \w+Sanitizer|runtime error:/.test(l));
    expect(reports).toEqual([]);
  }, 900_000);
});

describe('program window at 200 %', () => {
  it('opens within a 1920 x 1080 screen, its least size too', async () => {
    const root = mkdtempSync(join(tmpdir(), 'velk-window-scale-'));
    // A display of its own: one instance runs per display.
    const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let program: ChildProcess | undefined;
    try {
      const display = await new Promise<string>((resolveDisplay, reject) => {
        let text = '';
        server.stdio[3]!.on('data', (d) => {
          text += d.toString();
          if (text.includes('\n')) resolveDisplay(`:${text.trim()}`);
        });
        server.on('exit', () => reject(new Error('Xvfb ended')));
      });
      const env = { ...process.env, DISPLAY: display };
      program = startProgram(root, { ...env, GDK_SCALE: '2' });
      const search = () => spawnSync('xdotool', ['search', '--onlyvisible', '--name', '^Velk PDF Toolkit$'], { env }).stdout.toString().trim().split('\n')[0];
      await until(() => !!search(), 'the window at 200 %');
      const geometry = execFileSync('xdotool', ['getwindowgeometry', '--shell', search()], { env }).toString();
      const value = (key: string) => Number(new RegExp(`^${key}=(\\d+)$`, 'm').exec(geometry)![1]);
      expect(value('X') + value('WIDTH')).toBeLessThanOrEqual(1920);
      expect(value('Y') + value('HEIGHT')).toBeLessThanOrEqual(1080);
      expect(value('WIDTH')).toBeGreaterThanOrEqual(1600);
    } finally {
      stopProgram(program);
      server.kill();
      rmSync(root, { recursive: true, force: true });
    }
  }, 900_000);
});
