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

    // A job that ended before any list showed it (its batch was still being added when the page
    // last listed, or another window started it) gets its row from a fresh list: the event alone
    // does not say what the job was. Each such job is asked for once, one list at a time.
    const asked = new Set<string>();
    let listing = false;
    const listUnseenEnds = () => {
      if (listing || stopped) return;
      const unseen = [...useJobsStore.getState().early].filter(([id, status]) => isFinished(status) && !asked.has(id));
      if (unseen.length === 0) return;
      for (const [id] of unseen) asked.add(id);
      listing = true;
      CommandApi.listJobs().then(
        (list) => {
          listing = false;
          if (stopped) return;
          flush();
          useJobsStore.getState().sync(list);
          listUnseenEnds();
        },
        () => {
          listing = false;
        },
      );
    };
    let stopped = false;

    const flush = () => {
      if (frame !== null) cancelAnimationFrame(frame);
      if (timer !== null) clearTimeout(timer);
      frame = timer = null;
      const events = pending;
      pending = [];
      counted.clear();
      useJobsStore.getState().applyEvents(events);
      listUnseenEnds();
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
      stopped = true;
      stop();
      flush();
      saveSuccesses();
      window.removeEventListener('pagehide', saveSuccesses);
    };
  }, []);
}
