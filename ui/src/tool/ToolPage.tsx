import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { inShell } from '../bridge';
import { CommandApi } from '../services/commandApi';
import { friendlyError } from '../services/errors';
import { baseName, moveItem, useCurrentOutputDir } from '../services/helpers';
import { isFinished, useJobsStore, type JobStatus } from '../services/jobs';
import type { JobOptions, JobTool } from '../services/optionTypes';
import { useSettingsStore } from '../services/settings';
import { t } from '../services/texts';
import { DropZone } from './DropZone';
import { FileList, type FileDetail } from './FileList';
import { filterByExtension } from './filterByExtension';
import { JobRow, type JobDetail, type JobOperation } from './JobRow';
import { JobSummary } from './JobSummary';
import { OutputFolderRow } from './OutputFolderRow';

export interface ToolPageProps<T extends JobTool = JobTool> {
  tool: T;
  /** What Start sends with every file, in the program's own option types. */
  options: JobOptions[T];
  accept?: readonly string[];
  canStart?: boolean;
  /** Why `canStart` is false, shown beside Start. */
  blockedBecause?: string | null;
  fileDetail?: FileDetail;
  jobDetail?: JobDetail;
  /** What each job did, shown in its row beside the count of its files. */
  jobOperation?: JobOperation;
  onFilesChange?: (files: string[]) => void;
  reorderable?: boolean;
  children?: ReactNode;
}

/**
 * A job that failed on what the person typed, not on the file: refused for its options when it
 * came to run, or given a wrong password. It made nothing; mended, the same files start again.
 */
function failedOnWhatWasTyped(status: JobStatus | undefined): boolean {
  return status?.state === 'failed' && /^Invalid options: |^Unsupported or damaged file: wrong password$/.test(status.error);
}

const SKIPPED_NAMED = 3;

/** The skipped line names the files it left out, the first few of a long list. */
export function skippedText(skipped: readonly string[]): string {
  if (skipped.length === 1) return t('files.skippedOne', { name: baseName(skipped[0]) });
  const named = skipped.slice(0, SKIPPED_NAMED).map(baseName).join(', ');
  const rest = skipped.length - SKIPPED_NAMED;
  const names = rest > 0 ? t('files.skippedMore', { names: named, n: rest }) : named;
  return t('files.skipped', { n: skipped.length, names });
}

/** The road from dropped files to jobs, shared by every file-converting tool. */
export function ToolPage<T extends JobTool>({
  tool,
  options,
  accept,
  canStart = true,
  blockedBecause = null,
  fileDetail,
  jobDetail,
  jobOperation,
  onFilesChange,
  reorderable = false,
  children,
}: ToolPageProps<T>) {
  const [files, setFiles] = useState<string[]>([]);
  const [skipped, setSkipped] = useState<readonly string[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [starting, setStarting] = useState(false);
  const outputDir = useCurrentOutputDir();
  const recursive = useSettingsStore((s) => s.recursiveFolders);
  const allJobs = useJobsStore((s) => s.jobs);
  const sync = useJobsStore((s) => s.sync);
  const clearFinished = useJobsStore((s) => s.clearFinished);
  const jobs = useMemo(() => [...allJobs.values()].filter((j) => j.tool === tool), [allJobs, tool]);
  const jobRows = useRef<HTMLUListElement>(null);
  // The jobs of the last Start whose files may still come back, and the rows to bring into view
  // (in this order, so that the first stays in view when not all fit).
  const [started, setStarted] = useState<readonly string[]>([]);
  const [reveal, setReveal] = useState<readonly string[]>([]);
  const unfinished = useRef(new Set<string>());

  useEffect(() => {
    // A job of the last Start that finishes shows its result line.
    const finished = [...unfinished.current].filter((id) => isFinished(allJobs.get(id)?.status));
    for (const id of finished) unfinished.current.delete(id);
    const wanted = [...reveal, ...finished];
    if (wanted.length === 0) return;
    const rows = [...(jobRows.current?.querySelectorAll<HTMLElement>('[data-job]') ?? [])];
    for (const id of wanted) rows.find((r) => r.dataset.job === id)?.scrollIntoView({ block: 'nearest' });
    if (reveal.length > 0 && rows.some((r) => r.dataset.job === reveal[0])) setReveal([]);
  }, [reveal, allJobs]);

  // A job that failed on what was typed gives its files back, so a retry needs no new drop.
  useEffect(() => {
    if (started.length === 0) return;
    const refused = started.filter((id) => failedOnWhatWasTyped(allJobs.get(id)?.status));
    if (refused.length === 0) return;
    setStarted((ids) => ids.filter((id) => !refused.includes(id)));
    const inputs = refused.flatMap((id) => allJobs.get(id)?.inputs ?? []);
    setFiles((current) => {
      const seen = new Set(current);
      const back = inputs.filter((p) => !seen.has(p) && (seen.add(p), true));
      return back.length === 0 ? current : [...current, ...back];
    });
  }, [started, allJobs]);

  // Report every change of the list (and the empty list once at first show).
  const changeHandler = useRef(onFilesChange);
  changeHandler.current = onFilesChange;
  useEffect(() => {
    changeHandler.current?.(files);
  }, [files]);

  const addPaths = useCallback(
    async (paths: string[]) => {
      if (!inShell()) return;
      let expanded: string[];
      try {
        expanded = await CommandApi.expandInputs(paths, recursive);
      } catch {
        return;
      }
      const { kept, skipped: left } = filterByExtension(expanded, accept);
      setSkipped(left);
      setFiles((current) => {
        const seen = new Set(current);
        const added = kept.filter((p) => !seen.has(p) && (seen.add(p), true));
        return added.length === 0 ? current : [...current, ...added];
      });
    },
    [recursive, accept],
  );

  const ready = files.length > 0 && !!outputDir && canStart && !starting;

  const start = async () => {
    if (!ready || !outputDir) return;
    setError(null);
    setStarting(true);
    try {
      let ids: string[];
      try {
        ids = await CommandApi.enqueueJobs(tool, files, options, outputDir);
      } catch (e) {
        setError(friendlyError(e));
        return;
      }
      // The jobs exist now: never leave these files in the list to be queued again.
      setFiles([]);
      setStarted(ids);
      unfinished.current = new Set(ids);
      try {
        sync(await CommandApi.listJobs());
        setReveal(ids.length > 1 ? [ids[ids.length - 1], ids[0]] : ids);
      } catch (e) {
        setError(friendlyError(e));
      }
    } finally {
      setStarting(false);
    }
  };

  const anyRunning = jobs.some((j) => !isFinished(j.status));

  return (
    <div className="tool-page">
      <DropZone onPaths={addPaths} compact={files.length > 0} accept={accept} />
      {skipped.length > 0 && (
        <p role="status" className="muted skipped-line" title={skipped.join('\n')}>
          {skippedText(skipped)}
        </p>
      )}
      <FileList
        files={files}
        onRemove={(path) => setFiles((list) => list.filter((p) => p !== path))}
        onClear={() => setFiles([])}
        detail={fileDetail}
        onMove={reorderable ? (from, to) => setFiles((list) => moveItem(list, from, to)) : undefined}
      />
      {children}
      <OutputFolderRow />
      {error && (
        <p role="alert" className="error-line">
          {error}
        </p>
      )}
      <div className="button-row">
        <button type="button" className="button primary" disabled={!ready} onClick={start}>
          {t('actions.start')}
        </button>
        {files.length > 0 && !canStart && blockedBecause && (
          <span role="status" className="muted small start-blocked">
            {blockedBecause}
          </span>
        )}
        {anyRunning && (
          <button type="button" className="button" onClick={() => CommandApi.cancelAll().catch(() => {})}>
            {t('jobs.cancelAll')}
          </button>
        )}
      </div>
      {jobs.length > 0 && (
        <section className="panel" aria-label={t('jobs.title')}>
          <header className="panel-header">
            <span>{t('jobs.title')}</span>
            <button type="button" className="link-button" onClick={clearFinished}>
              {t('jobs.clearFinished')}
            </button>
          </header>
          <JobSummary jobs={jobs} />
          <ul className="job-rows" ref={jobRows}>
            {jobs.map((job) => (
              <JobRow key={job.id} job={job} detail={jobDetail} operation={jobOperation} />
            ))}
          </ul>
        </section>
      )}
    </div>
  );
}
