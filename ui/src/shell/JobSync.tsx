import { useEffect } from 'react';
import { inShell } from '../bridge';
import { CommandApi } from '../services/commandApi';
import { isFinished, listenJobEvents, useJobsStore, type JobEvent } from '../services/jobs';
import { useSettingsStore } from '../services/settings';

/** How long successes wait for more before they are saved while jobs still run. */
const SAVE_SUCCESSES_AFTER_MS = 2000;
/** Events wait at most this long for a frame (a hidden window draws none). */
const FLUSH_AFTER_MS = 100;

/**
 * Fills the job list at start and keeps it current from the job events. A batch sends three events
 * a job: they are applied together once a frame, and its successes are saved once it has ended.
 */
export function useJobSync(): void {
  useEffect(() => {
    if (!inShell()) return;
    let pending: JobEvent[] = [];
    let frame: number | null = null;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let successes = 0;
    // Done jobs are counted as their event comes: a list answered meanwhile may show them done first.
    const counted = new Set<string>();
    let saveTimer: ReturnType<typeof setTimeout> | null = null;

    const saveSuccesses = () => {
      if (saveTimer !== null) clearTimeout(saveTimer);
      saveTimer = null;
      if (successes === 0) return;
      useSettingsStore.getState().countSuccess(successes);
      successes = 0;
    };

    const flush = () => {
      if (frame !== null) cancelAnimationFrame(frame);
      if (timer !== null) clearTimeout(timer);
      frame = timer = null;
      const events = pending;
      pending = [];
      counted.clear();
      useJobsStore.getState().applyEvents(events);
      if (successes === 0) return;
      const jobs = useJobsStore.getState().jobs;
      if (![...jobs.values()].some((j) => !isFinished(j.status))) saveSuccesses();
      else if (saveTimer === null) saveTimer = setTimeout(saveSuccesses, SAVE_SUCCESSES_AFTER_MS);
    };

    const queue = (event: JobEvent) => {
      if ('status' in event && event.status.state === 'done' && !counted.has(event.id)) {
        if (useJobsStore.getState().jobs.get(event.id)?.status.state !== 'done') successes++;
        counted.add(event.id);
      }
      pending.push(event);
      if (frame !== null) return;
      frame = requestAnimationFrame(flush);
      timer = setTimeout(flush, FLUSH_AFTER_MS);
    };

    const stop = listenJobEvents(
      (id, progress) => queue({ id, progress }),
      (id, status) => queue({ id, status }),
    );
    CommandApi.listJobs().then(
      (list) => {
        flush();
        useJobsStore.getState().sync(list);
      },
      () => {},
    );
    window.addEventListener('pagehide', saveSuccesses);
    return () => {
      stop();
      flush();
      saveSuccesses();
      window.removeEventListener('pagehide', saveSuccesses);
    };
  }, []);
}
