import { useEffect } from 'react';
import { inShell } from '../bridge';
import { CommandApi } from '../services/commandApi';
import { listenJobEvents, useJobsStore } from '../services/jobs';
import { useSettingsStore } from '../services/settings';

/** Fills the job list at start and keeps it current from the job events. */
export function useJobSync(): void {
  useEffect(() => {
    if (!inShell()) return;
    const store = useJobsStore.getState();
    const stop = listenJobEvents(store.applyProgress, (id, status) => {
      if (status.state === 'done' && useJobsStore.getState().jobs.get(id)?.status.state !== 'done') {
        useSettingsStore.getState().countSuccess();
      }
      useJobsStore.getState().applyStatus(id, status);
    });
    CommandApi.listJobs().then(
      (list) => useJobsStore.getState().sync(list),
      () => {},
    );
    return stop;
  }, []);
}
