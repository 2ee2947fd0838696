import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { inShell } from '../bridge';
import { CommandApi, type Tool } from '../services/commandApi';
import { friendlyError } from '../services/errors';
import { moveItem, useCurrentOutputDir } from '../services/helpers';
import { isFinished, useJobsStore } from '../services/jobs';
import { useSettingsStore } from '../services/settings';
import { t } from '../services/texts';
import { DropZone } from './DropZone';
import { FileList, type FileDetail } from './FileList';
import { filterByExtension } from './filterByExtension';
import { JobRow, type JobDetail } from './JobRow';
import { JobSummary } from './JobSummary';
import { OutputFolderRow } from './OutputFolderRow';

export interface ToolPageProps {
  tool: Tool;
  options?: object;
  accept?: readonly string[];
  canStart?: boolean;
  fileDetail?: FileDetail;
  jobDetail?: JobDetail;
  onFilesChange?: (files: string[]) => void;
  reorderable?: boolean;
  children?: ReactNode;
}

/** The road from dropped files to jobs, shared by every file-converting tool. */
export function ToolPage({
  tool,
  options = {},
  accept,
  canStart = true,
  fileDetail,
  jobDetail,
  onFilesChange,
  reorderable = false,
  children,
}: ToolPageProps) {
  const [files, setFiles] = useState<string[]>([]);
  const [skipped, setSkipped] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [starting, setStarting] = useState(false);
  const outputDir = useCurrentOutputDir();
  const recursive = useSettingsStore((s) => s.recursiveFolders);
  const allJobs = useJobsStore((s) => s.jobs);
  const sync = useJobsStore((s) => s.sync);
  const clearFinished = useJobsStore((s) => s.clearFinished);
  const jobs = useMemo(() => [...allJobs.values()].filter((j) => j.tool === tool), [allJobs, tool]);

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
      const { kept, skipped: count } = filterByExtension(expanded, accept);
      setSkipped(count);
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
      try {
        await CommandApi.enqueueJobs(tool, files, options, outputDir);
      } catch (e) {
        setError(friendlyError(e));
        return;
      }
      // The jobs exist now: never leave these files in the list to be queued again.
      setFiles([]);
      try {
        sync(await CommandApi.listJobs());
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
      <DropZone onPaths={addPaths} compact={files.length > 0} />
      {skipped > 0 && (
        <p role="status" className="muted skipped-line">
          {t('files.skipped', { n: skipped })}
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
          <ul className="job-rows">
            {jobs.map((job) => (
              <JobRow key={job.id} job={job} detail={jobDetail} />
            ))}
          </ul>
        </section>
      )}
    </div>
  );
}
