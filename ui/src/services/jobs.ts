import { create } from 'zustand';
import { listen } from '../bridge';

export type JobStatus =
  | { state: 'queued' }
  | { state: 'running'; progress: number | null }
  | { state: 'done'; outputs: string[] }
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

interface JobsState {
  /** Insertion order = the order in which the page first learned of each id. */
  jobs: Map<string, JobInfo>;
  /** Ids the user cleared: the program keeps their records, so no later sync may bring them back. */
  cleared: Set<string>;
  sync(list: JobInfo[]): void;
  applyProgress(id: string, progress: number | null): void;
  applyStatus(id: string, status: JobStatus): void;
  clearFinished(): void;
}

export const useJobsStore = create<JobsState>()((set, get) => ({
  jobs: new Map(),
  cleared: new Set(),
  sync(list) {
    const { cleared } = get();
    const jobs = new Map(get().jobs);
    for (const record of list) {
      if (cleared.has(record.id)) continue;
      const shown = jobs.get(record.id);
      jobs.set(record.id, { ...record, status: mergeStatus(shown?.status, record.status) });
    }
    set({ jobs });
  },
  applyProgress(id, progress) {
    const shown = get().jobs.get(id);
    if (!shown || isFinished(shown.status)) return;
    // A progress the program could not express (null) keeps the value shown so far
    // instead of dropping the bar back to 0 %.
    const value = typeof progress === 'number' ? progress : progressOf(shown.status);
    const jobs = new Map(get().jobs);
    jobs.set(id, { ...shown, status: { state: 'running', progress: value } });
    set({ jobs });
  },
  applyStatus(id, status) {
    const shown = get().jobs.get(id);
    if (!shown) return;
    const merged = mergeStatus(shown.status, status);
    if (merged === shown.status) return;
    const jobs = new Map(get().jobs);
    jobs.set(id, { ...shown, status: merged });
    set({ jobs });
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
