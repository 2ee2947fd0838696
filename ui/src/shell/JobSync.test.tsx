import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { listenerCount } from '../bridge';
import { useJobsStore, type JobInfo, type JobStatus } from '../services/jobs';
import { useSettingsStore } from '../services/settings';
import { installFakeBridge } from '../test/fakeBridge';
import { useJobSync } from './JobSync';

function Sync() {
  useJobSync();
  return null;
}

const listed: JobInfo = {
  id: 'a',
  tool: 'pdf',
  inputs: ['/in/a.pdf'],
  outputDir: '/out',
  options: {},
  status: { state: 'running', progress: 0.2 },
};

describe('JobSync', () => {
  beforeEach(() => {
    useJobsStore.setState({ jobs: new Map(), cleared: new Set(), early: new Map() });
    useSettingsStore.setState({ successfulJobs: 0 });
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());
  /** The events of a frame reach the store together. */
  const nextFrame = () => act(() => vi.advanceTimersByTime(100));

  it('fills the store, follows events, counts each job done once and unsubscribes on teardown', async () => {
    const bridge = installFakeBridge({ list_jobs: () => [listed] });
    const view = render(<Sync />);
    await act(async () => {});
    expect(useJobsStore.getState().jobs.get('a')?.status).toEqual({ state: 'running', progress: 0.2 });

    const done = { state: 'done', outputs: ['/out/a (merged).pdf'] };
    act(() => {
      bridge.emit('job://progress', { id: 'a', progress: 0.6 });
      bridge.emit('job://status', { id: 'a', status: done });
      bridge.emit('job://status', { id: 'a', status: done });
      // A job this window has not seen still counts, but is not added.
      bridge.emit('job://status', { id: 'b', status: done });
    });
    nextFrame();
    expect(useJobsStore.getState().jobs.get('a')?.status).toEqual(done);
    expect(useJobsStore.getState().jobs.has('b')).toBe(false);
    expect(useSettingsStore.getState().successfulJobs).toBe(2);

    view.unmount();
    expect(listenerCount('job://progress') + listenerCount('job://status')).toBe(0);
  });

  it('counts a job whose done event came before a list answered in the same frame', async () => {
    const bridge = installFakeBridge({ list_jobs: () => [] });
    const view = render(<Sync />);
    await act(async () => {});
    const done: JobStatus = { state: 'done', outputs: ['/out/a.pdf'] };
    act(() => bridge.emit('job://status', { id: 'a', status: done }));
    act(() => useJobsStore.getState().sync([{ ...listed, status: done }]));
    nextFrame();
    expect(useSettingsStore.getState().successfulJobs).toBe(1);
    view.unmount();
  });

  it('lists again for jobs that ended before any list showed them, once each, and makes their rows', async () => {
    // The program's list at start is empty; ten jobs are added and end (failed) before the page
    // lists again: their events alone say nothing of what they were.
    let program: JobInfo[] = [];
    const bridge = installFakeBridge({ list_jobs: () => program });
    const view = render(<Sync />);
    await act(async () => {});
    const failed: JobStatus = { state: 'failed', error: 'damaged file' };
    program = Array.from({ length: 10 }, (_, i) => ({ ...listed, id: `f${i}`, inputs: [`/in/${i}.png`], status: failed }));
    act(() => {
      for (const job of program) bridge.emit('job://status', { id: job.id, status: failed });
      // One the program does not list: asked for once, never again.
      bridge.emit('job://status', { id: 'gone', status: failed });
    });
    nextFrame();
    await act(async () => {});
    const jobs = useJobsStore.getState().jobs;
    expect([...jobs.keys()]).toEqual(program.map((j) => j.id));
    expect([...jobs.values()].every((j) => j.status.state === 'failed' && j.inputs.length === 1)).toBe(true);
    const lists = () => bridge.namesCalled().filter((n) => n === 'list_jobs').length;
    expect(lists()).toBe(2);
    act(() => bridge.emit('job://status', { id: 'gone', status: failed }));
    nextFrame();
    await act(async () => {});
    expect(lists()).toBe(2);
    view.unmount();
  });

  it('applies a batch of events in one change of the store and saves its successes once, when it has ended', async () => {
    const jobs = Array.from({ length: 200 }, (_, i): JobInfo => ({ ...listed, id: `j${i}`, status: { state: 'queued' } }));
    const bridge = installFakeBridge({ list_jobs: () => jobs });
    const view = render(<Sync />);
    await act(async () => {});
    let changes = 0;
    const stopWatching = useJobsStore.subscribe(() => changes++);
    const saves = vi.spyOn(Storage.prototype, 'setItem');
    act(() => {
      for (const job of jobs.slice(0, 199)) {
        bridge.emit('job://status', { id: job.id, status: { state: 'running', progress: 0 } });
        bridge.emit('job://progress', { id: job.id, progress: 0.5 });
        bridge.emit('job://status', { id: job.id, status: { state: 'done', outputs: [`/out/${job.id}.pdf`] } });
      }
    });
    nextFrame();
    expect(changes).toBe(1);
    expect(useJobsStore.getState().jobs.get('j198')?.status.state).toBe('done');
    // One job still runs: the successes wait for it.
    expect(saves).not.toHaveBeenCalled();
    act(() => bridge.emit('job://status', { id: 'j199', status: { state: 'done', outputs: [] } }));
    nextFrame();
    expect(useSettingsStore.getState().successfulJobs).toBe(200);
    expect(saves).toHaveBeenCalledTimes(1);
    saves.mockRestore();
    stopWatching();
    view.unmount();
  });
});
