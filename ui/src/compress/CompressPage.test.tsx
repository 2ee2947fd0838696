import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useJobsStore, type JobInfo } from '../services/jobs';
import { installFakeBridge, toolPageHandlers, type Handler } from '../test/fakeBridge';
import { dropPaths, sentOptions, startButton } from '../test/toolPage';
import { CompressPage } from './CompressPage';
import { ESTIMATE_DELAY_MS } from './SizeEstimate';

const PLAN = { width: 960, height: 540, fps: null, videoKbps: 640, audioKbps: 128, av1: false, estBytes: 9_696_000, sourceBytes: 50_000_000, downscaled: true };

function setup(overrides: Record<string, Handler> = {}) {
  const bridge = installFakeBridge({
    ...toolPageHandlers(),
    estimate_compress: (a) => ({ ...PLAN, estBytes: (a.options as { mode: { mb?: number } }).mode.mb === 100 ? 99_000_000 : PLAN.estBytes }),
    probe_media: (a) => ({ size: a.path === '/v/in.mp4' ? 1_000_000 : 1_200_000 }),
    ...overrides,
  });
  render(<CompressPage />);
  return bridge;
}

const drop = dropPaths;
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const pressed = (name: string) => button(name).getAttribute('aria-pressed') === 'true';
const click = (name: string) => fireEvent.click(button(name));
const select = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const wait = (ms: number) => act(() => new Promise((r) => setTimeout(r, ms)));


describe('CompressPage presets', () => {
  it('starts with no preset and 50 MB pressed, and sends the starting options', async () => {
    const bridge = setup();
    expect(['Telegram', 'WhatsApp', 'Email', 'YouTube', 'Instagram'].some(pressed)).toBe(false);
    expect(pressed('50 MB')).toBe(true);
    await drop(bridge, '/v/a.mp4');
    expect(await sentOptions(bridge)).toEqual({ mode: { kind: 'target', mb: 50 }, audioKbps: 128 });
  });

  it('a preset replaces the whole options, codec included', async () => {
    const bridge = setup();
    click('WhatsApp');
    expect(pressed('WhatsApp')).toBe(true);
    expect(['25 MB', '50 MB', '100 MB'].some(pressed)).toBe(false);
    expect(screen.getByText('Custom').className).not.toContain('muted');
    expect((screen.getByRole('spinbutton') as HTMLInputElement).value).toBe('15');
    select('Codec', 'av1');
    expect(pressed('WhatsApp')).toBe(true);
    click('WhatsApp');
    await drop(bridge, '/v/a.mp4');
    expect(await sentOptions(bridge)).toEqual({ mode: { kind: 'target', mb: 15 }, maxHeight: 720, maxFps: 30, audioKbps: 96 });
  });

  it('a change that matches no preset, or another one, moves the pressed button', () => {
    setup();
    click('Email');
    select('Audio', '128');
    expect(pressed('Email')).toBe(false);
    click('Instagram');
    select('Max frame rate', '');
    expect(pressed('Telegram')).toBe(true);
    expect(pressed('Instagram')).toBe(false);
  });

  it('switching modes starts from Balanced and from 50 MB', () => {
    setup();
    click('25 MB');
    select('Compress by', 'quality');
    expect(pressed('Balanced')).toBe(true);
    select('Compress by', 'target');
    expect(pressed('50 MB')).toBe(true);
  });
});

describe('CompressPage check and estimates', () => {
  it('a size out of range shows the alert, blocks Start and asks no estimate', async () => {
    const bridge = setup();
    await drop(bridge, '/v/a.mp4');
    await waitFor(() => expect(screen.getByText('≈ 9.7 MB · lowered to 540p to fit', { exact: false })).toBeTruthy());
    const asked = () => bridge.calls.filter((c) => c.name === 'estimate_compress').length;
    const before = asked();
    fireEvent.change(screen.getByRole('spinbutton'), { target: { value: '0.4' } });
    expect(screen.getByRole('alert').textContent).toBe('Enter a size between 0.5 and 100000 MB.');
    expect(startButton().disabled).toBe(true);
    await wait(ESTIMATE_DELAY_MS + 100);
    expect(asked()).toBe(before);
    fireEvent.change(screen.getByRole('spinbutton'), { target: { value: '0.5' } });
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.change(screen.getByRole('spinbutton'), { target: { value: '' } });
    expect(screen.getByRole('alert')).toBeTruthy();
  });

  it('two quick changes make one estimate per row', async () => {
    const bridge = setup();
    await drop(bridge, '/v/a.mp4', '/v/b.mp4');
    await waitFor(() => expect(screen.getAllByText(/≈ 9.7 MB/).length).toBe(2));
    const asked = () => bridge.calls.filter((c) => c.name === 'estimate_compress');
    expect(asked().length).toBe(2);
    click('25 MB');
    click('100 MB');
    // The last text stays until the new answer.
    expect(screen.getAllByText(/≈ 9.7 MB/).length).toBe(2);
    await waitFor(() => expect(screen.getAllByText(/≈ 99.0 MB/).length).toBe(2));
    const later = asked().slice(2);
    expect(later.map((c) => c.args.path).sort()).toEqual(['/v/a.mp4', '/v/b.mp4']);
    expect(later.every((c) => (c.args.options as { mode: { mb: number } }).mode.mb === 100)).toBe(true);
  });

  it('a failed estimate shows its text cut to 60 characters', async () => {
    const long = 'Invalid options: 0.5 MB is too small for a video this long; try at least 1250 MB';
    const bridge = setup({
      estimate_compress: () => {
        throw long;
      },
    });
    await drop(bridge, '/v/a.mp4');
    await waitFor(() => expect(screen.getByTitle(/too small/)).toBeTruthy());
    expect(screen.getByTitle(/too small/).textContent).toBe('0.5 MB is too small for a video this long; try at least 1250');
  });
});

describe('CompressPage results', () => {
  const done = (outputs: string[]): JobInfo =>
    ({
      id: '11111111-1111-4111-8111-111111111111',
      tool: 'compress',
      inputs: ['/v/in.mp4'],
      outputDir: '/out',
      options: {},
      status: { state: 'done', outputs },
    }) as JobInfo;

  it('a larger output shows the larger text', async () => {
    setup();
    act(() => useJobsStore.getState().sync([done(['/out/in (compressed).mp4'])]));
    await waitFor(() => expect(screen.getByText('1.2 MB · 20% larger', { exact: false })).toBeTruthy());
  });

  it('no size for the input shows nothing', async () => {
    const bridge = setup({ probe_media: (a) => ({ size: a.path === '/v/in.mp4' ? null : 5 }) });
    act(() => useJobsStore.getState().sync([done(['/out/in (compressed).mp4'])]));
    await waitFor(() => expect(bridge.namesCalled()).toContain('probe_media'));
    await wait(20);
    expect(screen.queryByText(/smaller|larger/)).toBeNull();
  });
});
