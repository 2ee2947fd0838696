import { act, render } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { listenerCount } from '../bridge';
import { useJobsStore, type JobInfo } from '../services/jobs';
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
    useJobsStore.setState({ jobs: new Map(), cleared: new Set() });
    useSettingsStore.setState({ successfulJobs: 0 });
  });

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
    expect(useJobsStore.getState().jobs.get('a')?.status).toEqual(done);
    expect(useJobsStore.getState().jobs.has('b')).toBe(false);
    expect(useSettingsStore.getState().successfulJobs).toBe(2);

    view.unmount();
    expect(listenerCount('job://progress') + listenerCount('job://status')).toBe(0);
  });
});
