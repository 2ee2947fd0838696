// The recorder page of the suite build: the setup with stand-in sources (the
// recording itself is the program's), the editor against the real program's
// timeline and export job (the editor passing axe in both themes), and the recording bar and
// cursor ring windows.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, afterEach, describe, expect, it } from 'vitest';
import { axeBothThemes } from './axe';
import { closeBrowser, Harness } from './harness';

const UI_DIR = fileURLToPath(new URL('..', import.meta.url));
const FFMPEG = resolve(UI_DIR, '../build/ffmpeg');

let h: Harness | undefined;
afterEach(async () => {
  await h?.close();
  h = undefined;
});
afterAll(closeBrowser);

interface Job {
  inputs: string[];
  options: Record<string, unknown>;
  status: { state: string; outputs?: string[]; error?: string };
}

describe('Recorder page against the program', () => {
  it('sets up a recording: sources, monitors and the start options', async () => {
    h = await Harness.start({ build: 'dist-suite' });
    h.invokeAnswers.set('recorder_sources', () => ({
      ok: { supported: true, reason: null, microphones: ['Test-Microphone'], windows: ['xterm'], cameras: ['Integrated Camera'] },
    }));
    h.invokeAnswers.set('recorder_start', () => ({ ok: null }));
    h.serviceAnswers.set('window.monitors', () => ({
      ok: [
        { x: 0, y: 0, width: 1920, height: 1080 },
        { x: 1920, y: 0, width: 1280, height: 1024 },
      ],
    }));
    h.serviceAnswers.set('globalShortcut.register', () => ({ ok: null }));
    h.serviceAnswers.set('globalShortcut.unregister', () => ({ ok: null }));
    const page = await h.open('/recorder');
    await page.getByRole('heading', { level: 1, name: 'Screen Recorder' }).waitFor();
    await page.getByRole('combobox', { name: 'Record' }).selectOption('1');
    await page.getByLabel('Microphone').selectOption('Test-Microphone');
    await page.getByLabel('Webcam').selectOption('Integrated Camera');
    await page.getByRole('checkbox', { name: 'Highlight the pointer with a ring' }).check();
    await h.screenshot(page, 'recorder-setup');

    const starts: Record<string, unknown>[] = [];
    h.invokeAnswers.set('recorder_start', (args) => {
      starts.push(args);
      return { ok: null };
    });
    await page.getByRole('button', { name: 'Start recording' }).click();
    await page.getByText('Recording starts in 3').waitFor();
    await page.getByText('Recording', { exact: true }).waitFor();
    expect(starts).toHaveLength(1);
    expect(starts[0].options).toEqual({
      source: { kind: 'screen', x: 1920, y: 0, width: 1280, height: 1024 },
      fps: 30,
      cursor: true,
      cursorRing: true,
      mic: 'Test-Microphone',
      systemAudio: true,
      camera: 'Integrated Camera',
    });
    await h.emit('recorder://tick', { state: 'paused', elapsed: 75.2 });
    await page.getByText('1:15').waitFor();
    await h.screenshot(page, 'recorder-running');
    expect(h.serviceCalls.map((c) => c.name)).toContain('window.minimize');
  });

  it('edits a video: the real timeline, a split, a card, and an export job that finishes', async () => {
    h = await Harness.start({ build: 'dist-suite' });
    const clip = join(h.root, 'Recording 1.mp4');
    execFileSync(existsSync(FFMPEG) ? FFMPEG : 'ffmpeg', [
      '-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=30:duration=6',
      '-f', 'lavfi', '-i', 'sine=frequency=440:duration=6', '-shortest', clip,
    ]);
    h.invokeAnswers.set('recorder_sources', () => ({ ok: { supported: true, microphones: [], windows: [], cameras: [] } }));
    h.serviceAnswers.set('window.monitors', () => ({ ok: [{ x: 0, y: 0, width: 1920, height: 1080 }] }));
    h.dialogAnswers.push([clip]);
    const page = await h.open('/recorder');
    await page.getByRole('button', { name: 'Edit a video…' }).click();
    const strip = page.getByRole('slider', { name: 'Edit recording' });
    await strip.waitFor();
    expect(await page.locator('.rec-thumbs img').count()).toBe(24);
    expect(await page.locator('.rec-wave rect').count()).toBe(600);

    await strip.focus();
    for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowRight');
    await page.getByRole('button', { name: 'Split at playhead' }).click();
    await page.getByRole('button', { name: '0:03–0:06' }).click();
    await page.getByLabel('Speed').selectOption('2');
    await page.getByRole('button', { name: 'Mute part' }).click();
    await page.getByPlaceholder('e.g. How to merge PDFs').fill('Save 100%\nnow');
    await page.getByLabel('Quality').selectOption('low');
    await page.getByText('2 parts · exported length 0:04').waitFor();
    await h.screenshot(page, 'recorder-editor');
    // The editor with its timeline, a part chosen and a card written passes axe in both themes.
    expect(await axeBothThemes(page, 'recorder editor', (theme) => h!.screenshot(page, `a11y-recorder-editor-${theme}`))).toEqual([]);

    await page.getByRole('button', { name: 'Export MP4' }).click();
    let job: Job | undefined;
    for (;;) {
      job = ((await h.call('list_jobs')) as { ok: Job[] }).ok[0];
      if (job && ['done', 'failed'].includes(job.status.state)) break;
      await page.waitForTimeout(100);
    }
    expect(job?.status.state, job?.status.error).toBe('done');
    expect(job?.status.outputs?.[0]).toMatch(/\/Recording 1 \(edited\)\.mp4$/);
    expect(job?.options).toEqual({
      segments: [
        { start: 0, end: 3, speed: 1, muted: false },
        { start: 3, end: 6, speed: 2, muted: true },
      ],
      quality: 'low',
      intro: { text: 'Save 100%\nnow', seconds: 3 },
    });
    await page.getByText(/→ Recording 1 \(edited\)\.mp4/).waitFor();
    await h.screenshot(page, 'recorder-exported');
  });

  it('the recording bar counts and its stop waits for the program; the ring is drawn', async () => {
    h = await Harness.start({ build: 'dist-suite' });
    let stops = 0;
    h.invokeAnswers.set('recorder_stop', () => {
      stops++;
      return { ok: '/tmp/r.mp4' };
    });
    const bar = await h.open('', 'recbar');
    await bar.setViewportSize({ width: 300, height: 52 });
    await h.emit('recorder://tick', { state: 'recording', elapsed: 3725 }, bar);
    await bar.getByText('1:02:05').waitFor();
    await h.screenshot(bar, 'recording-bar');
    await bar.getByRole('button', { name: 'Stop' }).click();
    await bar.getByText('Saving the recording…').waitFor();
    expect(await bar.getByRole('button', { name: 'Stop' }).isDisabled()).toBe(true);
    expect(stops).toBe(1);

    const ring = await h.open('', 'cursor-ring');
    await ring.setViewportSize({ width: 64, height: 64 });
    const circle = ring.locator('.cursor-ring-circle');
    await circle.waitFor();
    expect(await circle.evaluate((e) => getComputedStyle(e).borderTopColor)).toBe('rgb(242, 169, 59)');
    await h.screenshot(ring, 'cursor-ring');
  });
});
