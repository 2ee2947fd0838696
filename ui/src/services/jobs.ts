import { create } from 'zustand';
import { listen } from '../bridge';

export type JobStatus =
  | { state: 'queued' }
  | { state: 'running'; progress: number | null }
  /** `unreadable`: characters of the input that could not be read (each shown as U+FFFD); absent when none.
   * `notes`: plain sentences the job tells with its result (what it left out or could not read); absent when none. */
  | { state: 'done'; outputs: string[]; unreadable?: number; notes?: string[] }
  | { state: 'failed'; error: string }
  | { state: 'cancelled' };

export interface JobInfo {
  id: string;
  tool: string;
  inputs: string[];
  outputDir: string;
  options: unknown;
  status: JobStatus;
}

export function isFinished(status: JobStatus | undefined): boolean {
  return status !== undefined && (status.state === 'done' || status.state === 'failed' || status.state === 'cancelled');
}

function progressOf(status: JobStatus): number {
  return status.state === 'running' && typeof status.progress === 'number' ? status.progress : 0;
}

/** Keeps a job's shown state from going back: a finished job never changes,
 * running gives way only to a final state or to equal-or-higher progress. */
export function mergeStatus(shown: JobStatus | undefined, incoming: JobStatus): JobStatus {
  if (shown === undefined) return incoming;
  if (isFinished(shown)) return shown;
  if (shown.state === 'running' && incoming.state === 'queued') return shown;
  if (shown.state === 'running' && incoming.state === 'running' && progressOf(incoming) < progressOf(shown)) {
    return shown;
  }
  return incoming;
}

/** One job event: a progress or a status the program sent. */
export type JobEvent = { id: string; progress: number | null } | { id: string; status: JobStatus };

interface JobsState {
  /** Insertion order = the order in which the page first learned of each id. */
  jobs: Map<string, JobInfo>;
  /** Ids the user cleared: the program keeps their records, so no later sync may bring them back. */
  cleared: Set<string>;
  /** What events said of jobs no list has shown yet: an answer and an event may reach the page in
   * either order, and a job that finished meanwhile must not be shown at the list's older state. */
  early: Map<string, JobStatus>;
  sync(list: JobInfo[]): void;
  applyProgress(id: string, progress: number | null): void;
  applyStatus(id: string, status: JobStatus): void;
  /** Applies many events in one change of the store: a batch of a thousand jobs sends thousands. */
  applyEvents(events: readonly JobEvent[]): void;
  clearFinished(): void;
}

/** Applies events to copies of the maps, made on the first change only. */
function applyTo(state: Pick<JobsState, 'jobs' | 'early' | 'cleared'>, events: readonly JobEvent[]) {
  let jobs: Map<string, JobInfo> | null = null;
  let early: Map<string, JobStatus> | null = null;
  const status = (id: string, incoming: JobStatus) => {
    const shown = (jobs ?? state.jobs).get(id);
    if (!shown) {
      if (state.cleared.has(id)) return;
      early ??= new Map(state.early);
      early.set(id, mergeStatus(early.get(id), incoming));
      return;
    }
    const merged = mergeStatus(shown.status, incoming);
    if (merged === shown.status) return;
    jobs ??= new Map(state.jobs);
    jobs.set(id, { ...shown, status: merged });
  };
  for (const event of events) {
    if ('status' in event) {
      status(event.id, event.status);
      continue;
    }
    const { id, progress } = event;
    const shown = (jobs ?? state.jobs).get(id);
    if (!shown) {
      if (typeof progress === 'number') status(id, { state: 'running', progress });
      continue;
    }
    if (isFinished(shown.status)) continue;
    // A progress the program could not express (null) keeps the value shown so far
    // instead of dropping the bar back to 0 %.
    const value = typeof progress === 'number' ? progress : progressOf(shown.status);
    jobs ??= new Map(state.jobs);
    jobs.set(id, { ...shown, status: { state: 'running', progress: value } });
  }
  const changed: Partial<Pick<JobsState, 'jobs' | 'early'>> = {};
  if (jobs) changed.jobs = jobs;
  if (early) changed.early = early;
  return changed;
}

export const useJobsStore = create<JobsState>()((set, get) => ({
  jobs: new Map(),
  cleared: new Set(),
  early: new Map(),
  sync(list) {
    const { cleared } = get();
    const jobs = new Map(get().jobs);
    const early = new Map(get().early);
    for (const record of list) {
      if (cleared.has(record.id)) continue;
      // The list's state is the older one when an event already told more.
      const known = jobs.get(record.id)?.status ?? early.get(record.id);
      jobs.set(record.id, { ...record, status: mergeStatus(known, record.status) });
      early.delete(record.id);
    }
    set({ jobs, early });
  },
  applyProgress(id, progress) {
    get().applyEvents([{ id, progress }]);
  },
  applyStatus(id, status) {
    get().applyEvents([{ id, status }]);
  },
  applyEvents(events) {
    const changed = applyTo(get(), events);
    if (changed.jobs || changed.early) set(changed);
  },
  clearFinished() {
    const cleared = new Set(get().cleared);
    const jobs = new Map<string, JobInfo>();
    for (const [id, job] of get().jobs) {
      if (isFinished(job.status)) cleared.add(id);
      else jobs.set(id, job);
    }
    set({ jobs, cleared });
  },
}));

interface ProgressPayload {
  id: string;
  progress: number | null;
}
interface StatusPayload {
  id: string;
  status: JobStatus;
}

/** Subscribes to the job events; answers the function that ends both subscriptions. */
export function listenJobEvents(
  onProgress: (id: string, progress: number | null) => void,
  onStatus: (id: string, status: JobStatus) => void,
): () => void {
  const stopProgress = listen<ProgressPayload>('job://progress', (p) => onProgress(p.id, p.progress));
  const stopStatus = listen<StatusPayload>('job://status', (p) => onStatus(p.id, p.status));
  return () => {
    stopProgress();
    stopStatus();
  };
}
