import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { installFakeBridge, toolPageHandlers, type Handler } from '../test/fakeBridge';
import { dropPaths, sentOptions, startButton } from '../test/toolPage';
import { checkVideoOptions, initialVideoOptions, mediaSummary, parseTime } from './videoOptions';
import { VideoPage } from './VideoPage';

function setup(overrides: Record<string, Handler> = {}) {
  const bridge = installFakeBridge({
    ...toolPageHandlers(),
    probe_media: () => ({ duration: 3725, size: 12_300_000, video: { codec: 'h264', width: 1920, height: 1080, fps: 30000 / 1001 }, audio: { codec: 'aac' } }),
    model_status: () => [{ id: 'speechStandard', bytes: 150_000_000, installed: true }],
    ...overrides,
  });
  render(<VideoPage />);
  return bridge;
}

const drop = dropPaths;
const select = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const tick = (label: string) => fireEvent.click(screen.getByLabelText(label));


describe('VideoPage options sent', () => {
  it('sends the starting values', async () => {
    const bridge = setup();
    await drop(bridge, '/v/a.mov');
    expect(await sentOptions(bridge)).toEqual({
      format: 'mp4',
      resolution: 'keep',
      quality: { mode: 'quality', level: 'medium' },
      audioKbps: 192,
      trim: {},
      removeAudio: false,
      merge: false,
      normalize: false,
    });
  });

  it('an audio format drops the frame rate, subtitles, codec and picture choices', async () => {
    const bridge = setup({ 'dialog.open': () => '/s/talk.srt' });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Add .srt file…' })));
    expect(screen.getByTitle('/s/talk.srt').textContent).toBe('talk.srt');
    select('Frame rate', '24');
    select('Resolution', '720');
    select('Codec', 'av1');
    tick('Remove audio');
    select('Convert to', 'mp3');
    expect(screen.getByText('Only the audio track is saved.')).toBeTruthy();
    expect(screen.queryByLabelText('Frame rate')).toBeNull();
    await drop(bridge, '/v/a.mov');
    const sent = (await sentOptions(bridge)) as Record<string, unknown>;
    expect(sent.format).toBe('mp3');
    expect(sent.removeAudio).toBe(false);
    expect(sent.resolution).toBe('keep');
    expect(sent).not.toHaveProperty('fps');
    expect(sent).not.toHaveProperty('codec');
    expect(sent).not.toHaveProperty('subtitles');
  });

  it('the codec list shows the codec each format really uses', () => {
    setup();
    const shown = () => (screen.getByLabelText('Codec') as HTMLSelectElement).selectedOptions[0].textContent;
    expect(shown()).toBe('Standard (H.264, plays everywhere)');
    select('Convert to', 'webm');
    expect(shown()).toBe('Standard (VP9, plays in browsers)');
    select('Codec', 'av1');
    expect(shown()).toBe('Smaller file (AV1, slower)');
    select('Convert to', 'mkv');
    select('Codec', 'h264');
    expect(shown()).toBe('Standard (H.264, plays everywhere)');
  });

  it('joining sends no trim and no subtitles, and automatic subtitles fall back to a file for audio', async () => {
    const bridge = setup();
    tick('Automatic subtitles');
    fireEvent.click(screen.getByLabelText('Video with subtitles drawn on + .srt'));
    select('Convert to', 'opus');
    await drop(bridge, '/v/a.mov');
    const sent = (await sentOptions(bridge)) as { autoSubtitles: { mode: string } };
    expect(sent.autoSubtitles).toEqual({ model: 'standard', language: 'auto', translate: false, mode: 'file' });

    type('From', '5');
    tick('Join all files into one');
    await drop(bridge, '/v/b.mov');
    const joined = (await sentOptions(bridge)) as Record<string, unknown>;
    expect(joined.trim).toEqual({});
    expect(joined).not.toHaveProperty('autoSubtitles');
  });
});

describe('VideoPage trim and checks', () => {
  it.each([
    ['90', 90],
    ['1:30', 90],
    ['1:02:03', 3723],
    ['1:30.5', 90.5],
    ['1:75', 135],
    ['  ', undefined],
  ])('parses %s as %s', (text, seconds) => expect(parseTime(text)).toBe(seconds));

  it.each([':30', '-5', '1,5', '1:2:3:4', '1.'])('refuses %s', (text) => expect(parseTime(text)).toBeNaN());

  it('checks in order, also hidden values', () => {
    const base = initialVideoOptions();
    expect(checkVideoOptions({ ...base, trim: { start: NaN, end: 1 }, fps: 500 })).toBe('video.errors.time');
    expect(checkVideoOptions({ ...base, trim: { start: 10, end: 10 }, fps: 500 })).toBe('video.errors.trimOrder');
    expect(checkVideoOptions({ ...base, fps: 500, quality: { mode: 'bitrate', kbps: 0 } })).toBe('video.errors.fps');
    expect(checkVideoOptions({ ...base, quality: { mode: 'bitrate', kbps: 99 } })).toBe('video.errors.bitrate');
    const burn = { model: 'standard', language: 'auto', translate: false, mode: 'burn' } as const;
    expect(checkVideoOptions({ ...base, merge: true, subtitles: '/s/a.srt', autoSubtitles: burn })).toBe('video.errors.twoSubtitles');
  });

  it('an invalid time or an end before the start shows its alert and blocks Start', async () => {
    const bridge = setup();
    await drop(bridge, '/v/a.mov');
    type('From', ':30');
    expect(screen.getByLabelText('From').getAttribute('aria-invalid')).toBe('true');
    expect(screen.getByRole('alert').textContent).toBe('Enter times like 1:30 or 90.');
    expect(startButton().disabled).toBe(true);
    type('From', '1:30');
    type('To', '1:00');
    expect(screen.getByRole('alert').textContent).toBe('The end time must be after the start time.');
    type('To', '2:00');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(((await sentOptions(bridge)) as { trim: object }).trim).toEqual({ start: 90, end: 120 });
  });
});

describe('VideoPage media summary', () => {
  it('joins the parts that are present', () => {
    const size = (n: number) => `${(n / 1e6).toFixed(1)} MB`;
    expect(
      mediaSummary({ duration: 3725, size: 12_300_000, video: { codec: 'h264', width: 1920, height: 1080, fps: 30000 / 1001 }, audio: { codec: 'aac' } }, size),
    ).toBe('1:02:05 · 1920×1080 h264 29.97fps · aac · 12.3 MB');
    expect(mediaSummary({ duration: 65.4, video: null, audio: { codec: 'mp3' }, size: 0 }, size)).toBe('1:05 · mp3');
    expect(mediaSummary({ duration: 0, video: { codec: 'vp9', width: 640, height: 360, fps: 30 }, audio: null }, size)).toBe('640×360 vp9 30fps');
  });

  it('shows it per row, probing each path once', async () => {
    const bridge = setup();
    await drop(bridge, '/v/once.mov');
    await waitFor(() => expect(screen.getByText('1:02:05 · 1920×1080 h264 29.97fps · aac · 12.3 MB')).toBeTruthy());
    fireEvent.click(screen.getByRole('button', { name: /Clear/i }));
    await drop(bridge, '/v/once.mov');
    await waitFor(() => expect(screen.getByText(/1:02:05/)).toBeTruthy());
    expect(bridge.calls.filter((c) => c.name === 'probe_media' && c.args.path === '/v/once.mov').length).toBe(1);
  });
});
