import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useJobsStore } from '../services/jobs';
import { installFakeBridge, toolPageHandlers, type Handler } from '../test/fakeBridge';
import { RecordingEditor } from './RecordingEditor';

const TIMELINE = {
  duration: 10,
  width: 320,
  height: 240,
  hasAudio: true,
  thumbnails: ['data:image/jpeg;base64,AA==', 'data:image/jpeg;base64,AA=='],
  peaks: Array.from({ length: 600 }, (_, i) => (i % 10) / 10),
};

async function setup(overrides: Record<string, Handler> = {}) {
  useJobsStore.setState({ jobs: new Map(), cleared: new Set() });
  const bridge = installFakeBridge({ ...toolPageHandlers(), recorder_timeline: () => TIMELINE, ...overrides });
  render(<RecordingEditor path="/rec/Recording 1.mp4" />);
  await screen.findByRole('slider', { name: 'Edit recording' });
  return bridge;
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const strip = () => screen.getByRole('slider', { name: 'Edit recording' });
const partNames = () =>
  screen
    .getAllByRole('button')
    .filter((b) => b.hasAttribute('aria-pressed'))
    .map((b) => b.getAttribute('aria-label'));
const moveRight = (seconds: number) => {
  for (let i = 0; i < seconds; i++) fireEvent.keyDown(strip(), { key: 'ArrowRight' });
};
const summary = () => screen.getByText(/parts · exported length/).textContent;

async function sentOptions(bridge: ReturnType<typeof installFakeBridge>) {
  fireEvent.click(button('Export MP4'));
  await waitFor(() => expect(bridge.namesCalled()).toContain('list_jobs'));
  const call = bridge.calls.find((c) => c.name === 'enqueue_jobs');
  expect(call?.args).toMatchObject({ tool: 'recorder', inputs: ['/rec/Recording 1.mp4'], outputDir: '/out' });
  return call?.args.options;
}

describe('RecordingEditor', () => {
  it('loads the timeline: one part over the whole video, thumbnails and a bar per peak', async () => {
    await setup();
    expect(partNames()).toEqual(['0:00–0:10']);
    expect(summary()).toBe('1 parts · exported length 0:10');
    expect(strip().getAttribute('aria-valuemax')).toBe('10');
    expect(document.querySelectorAll('.rec-thumbs img')).toHaveLength(2);
    expect(document.querySelectorAll('.rec-wave rect')).toHaveLength(600);
    expect(screen.getByText('Click a part of the timeline to select it.')).toBeTruthy();
    expect(screen.getByText('The recording itself stays as it is. The edit is saved as “Recording 1 (edited).mp4”.')).toBeTruthy();
    for (const name of ['Delete part', 'Mute part']) expect(button(name).disabled).toBe(true);
  });

  it('a load error replaces the editor', async () => {
    installFakeBridge({ ...toolPageHandlers(), recorder_timeline: () => {
      throw 'Unsupported or damaged file: this file has no video';
    } });
    render(<RecordingEditor path="/rec/song.m4a" />);
    expect((await screen.findByRole('alert')).textContent).toMatch(/damaged/i);
    expect(screen.queryByRole('button', { name: 'Export MP4' })).toBeNull();
  });

  it('splits at the playhead, changes speed and mute, deletes, and exports in start order', async () => {
    const bridge = await setup();
    moveRight(5);
    expect(strip().getAttribute('aria-valuetext')).toBe('0:05');
    fireEvent.click(button('Split at playhead'));
    expect(partNames()).toEqual(['0:00–0:05', '0:05–0:10']);

    // Select the second part: the playhead moves into it.
    fireEvent.click(screen.getByRole('button', { name: '0:05–0:10' }));
    expect(screen.getByRole('button', { name: '0:05–0:10' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.change(screen.getByRole('combobox', { name: 'Speed' }), { target: { value: '2' } });
    fireEvent.click(button('Mute part'));
    expect(button('Unmute part')).toBeTruthy();
    expect(summary()).toBe('2 parts · exported length 0:07');
    // The speed shown on the part is part of its name.
    expect(screen.getByRole('button', { name: '0:05–0:10, 2×' }).textContent).toContain('2×');

    // Delete the first part: one left, so Delete is disabled again.
    fireEvent.click(screen.getByRole('button', { name: '0:00–0:05' }));
    fireEvent.click(button('Delete part'));
    expect(partNames()).toEqual(['0:05–0:10, 2×']);
    expect(summary()).toBe('1 parts · exported length 0:02');
    fireEvent.click(screen.getByRole('button', { name: '0:05–0:10, 2×' }));
    expect(button('Delete part').disabled).toBe(true);

    expect(await sentOptions(bridge)).toEqual({
      segments: [{ start: 5, end: 10, speed: 2, muted: true }],
      quality: 'medium',
    });
  });

  it('splitting less than 0.1 s before a part ends does nothing', async () => {
    await setup();
    moveRight(5);
    fireEvent.click(button('Split at playhead'));
    // The click on the first part moves the playhead to min(5, 5 - 0.01).
    fireEvent.click(screen.getByRole('button', { name: '0:00–0:05' }));
    fireEvent.click(button('Split at playhead'));
    expect(partNames()).toEqual(['0:00–0:05', '0:05–0:10']);
  });

  it('sends the cards, the quality and the clamped seconds', async () => {
    const bridge = await setup();
    fireEvent.change(screen.getByPlaceholderText('e.g. How to merge PDFs'), { target: { value: 'a\nb\nc\nd\ne\nf' } });
    fireEvent.change(screen.getByPlaceholderText('e.g. Thanks for watching'), { target: { value: 'Bye\r\nnow' } });
    const seconds = screen.getByRole('spinbutton', { name: 'Seconds each' }) as HTMLInputElement;
    fireEvent.change(seconds, { target: { value: '0' } });
    expect(seconds.value).toBe('3');
    fireEvent.change(seconds, { target: { value: '25' } });
    expect(seconds.value).toBe('10');
    fireEvent.change(screen.getByRole('combobox', { name: 'Quality' }), { target: { value: 'low' } });
    expect(await sentOptions(bridge)).toEqual({
      segments: [{ start: 0, end: 10, speed: 1, muted: false }],
      quality: 'low',
      intro: { text: 'a\nb\nc\nd', seconds: 10 },
      outro: { text: 'Bye\nnow', seconds: 10 },
    });
  });

  it('shows a refused export under the export row, and the jobs of this file only', async () => {
    const bridge = await setup({
      enqueue_jobs: () => {
        throw 'Invalid options: a timeline part is invalid';
      },
    });
    act(() =>
      useJobsStore.getState().sync([
        { id: 'a', tool: 'recorder', inputs: ['/rec/Recording 1.mp4'], outputDir: '/out', options: {}, status: { state: 'queued' } },
        { id: 'b', tool: 'recorder', inputs: ['/rec/other.mp4'], outputDir: '/out', options: {}, status: { state: 'queued' } },
      ]),
    );
    fireEvent.click(button('Export MP4'));
    expect((await screen.findByRole('alert')).textContent).toBe('a timeline part is invalid');
    expect(bridge.namesCalled()).not.toContain('list_jobs');
    expect(document.querySelectorAll('.job-row')).toHaveLength(1);
  });
});
