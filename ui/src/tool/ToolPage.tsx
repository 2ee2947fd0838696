import { useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { inShell } from '../bridge';
import { CommandApi } from '../services/commandApi';
import { errorText, friendlyError, isNotFound } from '../services/errors';
import { baseName, moveItem, namesTellingApart, useCurrentOutputDir } from '../services/helpers';
import { isFinished, useJobsStore } from '../services/jobs';
import type { JobOptions, JobTool } from '../services/optionTypes';
import { useSettingsStore } from '../services/settings';
import { t } from '../services/texts';
import { DropZone } from './DropZone';
import { FileList, type FileDetail } from './FileList';
import { useFocusAfter } from './focusAfter';
import { failedInputs, inputsNamedBy, namingFile } from './failedInput';
import { withFilesBack } from './filesBack';
import { filterByExtension } from './filterByExtension';
import { inGivenOrder } from './givenOrder';
import { JobRow, type JobDetail, type JobOperation } from './JobRow';
import { JobSummary } from './JobSummary';
import { OutputFolderRow } from './OutputFolderRow';
import { ScrollAreaContext } from './scrollArea';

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
  /**
   * What a running row says before its job's first progress, for a tool whose engine works a long
   * while without one (a row at "0%" would look stuck).
   */
  runningText?: string;
  onFilesChange?: (files: string[]) => void;
  reorderable?: boolean;
  /**
   * False while the page is kept out of sight beside another page of the same tool, which shows
   * the tool's jobs: the rows are in the window once.
   */
  showJobs?: boolean;
  /** Files given to the page from outside its drop zone (dropped before it opened), added as dropped. */
  given?: { paths: readonly string[] } | null;
  children?: ReactNode;
}

const SKIPPED_NAMED = 3;
/** Where the focus goes after a Start that started nothing. */
const START = '';

/** The skipped line names the files it left out, the first few of a long list. */
export function skippedText(skipped: readonly string[]): string {
  if (skipped.length === 1) return t('files.skippedOne', { name: baseName(skipped[0]) });
  const named = skipped.slice(0, SKIPPED_NAMED).map(baseName).join(', ');
  const rest = skipped.length - SKIPPED_NAMED;
  const names = rest > 0 ? t('files.skippedMore', { names: named, n: rest }) : named;
  return t('files.skipped', { n: skipped.length, names });
}

/**
 * What a drop's folders left out and why, in a line (empty when nothing was): hidden and empty
 * files, which are never taken from a folder, and folders that held no file at all.
 */
export function leftOutText(left: { hidden: number; empty: number; emptyFolders: readonly string[] }): string {
  const counts = [
    left.hidden === 1 ? t('files.leftOutHiddenOne') : left.hidden > 1 ? t('files.leftOutHidden', { n: left.hidden }) : '',
    left.empty === 1 ? t('files.leftOutEmptyOne') : left.empty > 1 ? t('files.leftOutEmpty', { n: left.empty }) : '',
  ].filter(Boolean);
  const lines: string[] = [];
  if (counts.length > 0) lines.push(t('files.leftOut', { what: namesList(counts) }));
  const folders = left.emptyFolders.map(baseName);
  if (folders.length === 1) lines.push(t('files.leftOutFolder', { name: folders[0] }));
  else if (folders.length > 1) lines.push(t('files.leftOutFolders', { names: namesList(folders) }));
  return lines.join(' ');
}

/** "a.pdf, b.pdf and c.pdf". */
function namesList(names: readonly string[]): string {
  return names.length < 2 ? names.join('') : t('files.namesAnd', { names: names.slice(0, -1).join(', '), last: names[names.length - 1] });
}

/**
 * The given paths that are not there at all (a typed path the open dialog handed on as it was):
 * those that gave no file are asked after one by one, and a folder is not missing.
 */
async function missingPaths(paths: readonly string[], expanded: readonly string[]): Promise<string[]> {
  const found = new Set(expanded);
  const unfound = paths.filter((path) => !found.has(path) && !expanded.some((e) => e.startsWith(`${path.replace(/\/+$/, '')}/`)));
  const gone = await Promise.all(unfound.map((path) => CommandApi.fileSize(path).then(() => false, (e: unknown) => isNotFound(e))));
  return unfound.filter((_, i) => gone[i]);
}

/** The sentence for paths that are not there: the one a file gone before Start gets. */
function missingText(paths: readonly string[]): string {
  const names = paths.map((path) => baseName(path.replace(/\/+$/, '')) || path);
  if (names.length === 1) return namingFile(names[0], t('errors.notFound'));
  return t('files.goneMany', { names: namesList(names) });
}

/** The listed files that are no longer there (none when that cannot be told). */
async function missingFiles(files: readonly string[]): Promise<string[]> {
  try {
    const present = new Set(await CommandApi.expandInputs([...files], false));
    return files.filter((path) => !present.has(path));
  } catch {
    return [];
  }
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
  runningText,
  onFilesChange,
  reorderable = false,
  showJobs = true,
  given = null,
  children,
}: ToolPageProps<T>) {
  const [files, setFiles] = useState<string[]>([]);
  const [skipped, setSkipped] = useState<readonly string[]>([]);
  const [leftOut, setLeftOut] = useState('');
  // Given paths that are not there, from the last paths given.
  const [missing, setMissing] = useState('');
  // The line under the list, and the files it names: it goes with them when they are removed
  // or added again, and otherwise stays until the next Start.
  const [error, setError] = useState<{ text: string; files: readonly string[] } | null>(null);
  const [starting, setStarting] = useState(false);
  const outputDir = useCurrentOutputDir();
  const recursive = useSettingsStore((s) => s.recursiveFolders);
  const allJobs = useJobsStore((s) => s.jobs);
  const sync = useJobsStore((s) => s.sync);
  const clearFinished = useJobsStore((s) => s.clearFinished);
  const jobs = useMemo(() => [...allJobs.values()].filter((j) => j.tool === tool), [allJobs, tool]);
  // Rows of files of the same name in two folders name their folder too.
  const jobNames = useMemo(() => namesTellingApart(jobs.map((j) => j.inputs[0] ?? '')), [jobs]);
  const jobRows = useRef<HTMLUListElement>(null);
  // Cancel all goes once nothing runs: the keyboard stays on the jobs it cancelled.
  const jobsPanel = useRef<HTMLElement>(null);
  const cancelAllRef = useFocusAfter<HTMLButtonElement>(jobsPanel);
  // Clear finished takes the jobs panel away when nothing runs: the keyboard goes on to the work
  // left on the page, the files' list or Start, or back to the drop zone's Browse.
  const afterClear = useMemo(
    () => ({
      get current(): HTMLElement | null {
        const start = startButton.current;
        if (start && !start.disabled) return start;
        return pageRoot.current?.querySelector<HTMLElement>('.file-rows button, .dropzone button') ?? null;
      },
    }),
    [],
  );
  const clearRef = useFocusAfter<HTMLButtonElement>(afterClear);
  // The rows to bring into view after a Start (in this order, so that the first stays in view
  // when not all fit).
  const [reveal, setReveal] = useState<readonly string[]>([]);
  const unfinished = useRef(new Set<string>());
  // The jobs started here whose files come back if they fail, the place of each file started
  // here among the others, and the files the jobs failed on, marked in the list.
  const awaited = useRef(new Set<string>());
  const startedAt = useRef(new Map<string, number>());
  const nextRank = useRef(0);
  const [failedOn, setFailedOn] = useState<ReadonlySet<string>>(new Set());
  // Start goes disabled while it works and stays so once its files became jobs: the keyboard
  // that pressed it moves on to the first new row, or back to Start when nothing started.
  const startButton = useRef<HTMLButtonElement>(null);
  const pageRoot = useRef<HTMLDivElement>(null);
  const [focusAfterStart, setFocusAfterStart] = useState<string | null>(null);

  // A job of the last Start that ends shows its result line, its reason when it failed, unless
  // the person has gone on to other work on the page since: then nothing moves under them.
  const following = useRef(false);
  const [ended, setEnded] = useState<readonly string[]>([]);
  const area = useContext(ScrollAreaContext);
  useEffect(() => {
    const box = area.current;
    if (!box) return;
    const elsewhere = (e: Event) => {
      if (!jobsPanel.current?.contains(e.target as Node)) following.current = false;
    };
    const kinds = ['wheel', 'pointerdown', 'keydown', 'touchstart'] as const;
    for (const kind of kinds) box.addEventListener(kind, elsewhere, { capture: true, passive: true });
    return () => {
      for (const kind of kinds) box.removeEventListener(kind, elsewhere, { capture: true });
    };
  }, [area]);

  useEffect(() => {
    const finished = [...unfinished.current].filter((id) => isFinished(allJobs.get(id)?.status));
    for (const id of finished) unfinished.current.delete(id);
    if (finished.length > 0 && following.current) setEnded((list) => [...list, ...finished]);
  }, [allJobs]);

  // Scrolled once the page has settled: the files a failed job gives back lengthen the list above.
  useEffect(() => {
    const wanted = [...reveal, ...ended];
    if (wanted.length === 0) return;
    const rows = [...(jobRows.current?.querySelectorAll<HTMLElement>('[data-job]') ?? [])];
    for (const id of wanted) rows.find((r) => r.dataset.job === id)?.scrollIntoView({ block: 'nearest' });
    if (reveal.length > 0 && rows.some((r) => r.dataset.job === reveal[0])) setReveal([]);
    if (ended.length > 0) setEnded([]);
  }, [reveal, ended, files]);

  useEffect(() => {
    if (focusAfterStart === null) return;
    const doc = startButton.current?.ownerDocument ?? document;
    const lost = doc.activeElement === null || doc.activeElement === doc.body || doc.activeElement === startButton.current;
    const target =
      focusAfterStart === START
        ? startButton.current
        : jobRows.current?.querySelector<HTMLElement>(`[data-job="${CSS.escape(focusAfterStart)}"]`);
    if (!lost) setFocusAfterStart(null);
    else if (target && !(target as HTMLButtonElement).disabled) {
      target.focus({ preventScroll: true });
      setFocusAfterStart(null);
    }
  }, [focusAfterStart, allJobs, starting]);

  // A failed job gives its files back, so that mending or removing the file it failed on and
  // pressing Start again is all a retry takes. A job that ends another way gives nothing back.
  useEffect(() => {
    const ended = [...awaited.current].filter((id) => isFinished(allJobs.get(id)?.status));
    if (ended.length === 0) return;
    for (const id of ended) awaited.current.delete(id);
    const failed = ended.flatMap((id) => {
      const job = allJobs.get(id)!;
      return job.status.state === 'failed' ? [job] : [];
    });
    if (failed.length === 0) return;
    const back = failed.flatMap((job) => job.inputs);
    const culprits = failed.flatMap(failedInputs);
    setFiles((current) => withFilesBack(current, back, startedAt.current));
    if (culprits.length > 0) setFailedOn((marked) => new Set([...marked, ...culprits]));
  }, [allJobs]);

  // Report every change of the list (and the empty list once at first show).
  const changeHandler = useRef(onFilesChange);
  changeHandler.current = onFilesChange;
  useEffect(() => {
    changeHandler.current?.(files);
  }, [files]);

  // Files removed from the list or added again take their marks with them, and the line that names them.
  const forget = useCallback((paths: readonly string[]) => {
    if (paths.length === 0) return;
    const gone = new Set(paths);
    setFailedOn((marked) => ([...marked].some((p) => gone.has(p)) ? new Set([...marked].filter((p) => !gone.has(p))) : marked));
    setError((shown) => (shown && shown.files.some((p) => gone.has(p)) ? null : shown));
  }, []);

  const addPaths = useCallback(
    async (paths: string[]) => {
      if (!inShell()) return;
      // Files dropped while jobs run: the person works at the top of the page now.
      following.current = false;
      let expanded: string[];
      // What the folders left out is said when the program can tell; the files come either way.
      const leftOutOfFolders = CommandApi.inputsLeftOut(paths, recursive).then(leftOutText, () => '');
      try {
        expanded = await CommandApi.expandInputs(paths, recursive);
      } catch {
        return;
      }
      const { kept, skipped: left } = filterByExtension(inGivenOrder(paths, expanded), accept);
      setSkipped(left);
      const notThere = await missingPaths(paths, expanded).catch(() => []);
      setMissing(notThere.length > 0 ? missingText(notThere) : '');
      setLeftOut(await leftOutOfFolders);
      forget(kept);
      setFiles((current) => {
        const seen = new Set(current);
        const added = kept.filter((p) => !seen.has(p) && (seen.add(p), true));
        return added.length === 0 ? current : [...current, ...added];
      });
    },
    [recursive, accept, forget],
  );

  // Taken once: a page kept out of sight runs its effects again each time it shows.
  const taken = useRef<typeof given>(null);
  useEffect(() => {
    if (!given || taken.current === given) return;
    taken.current = given;
    void addPaths([...given.paths]);
  }, [given, addPaths]);

  const ready = files.length > 0 && !!outputDir && canStart && !starting;

  const start = async () => {
    if (!ready || !outputDir) return;
    const doc = startButton.current?.ownerDocument;
    const keepFocus = !!doc && doc.activeElement === startButton.current;
    let firstJob = START;
    setError(null);
    setStarting(true);
    try {
      let ids: string[];
      try {
        ids = await CommandApi.enqueueJobs(tool, files, options, outputDir);
      } catch (e) {
        // Nothing started: the files stay, and among several the one refused is named and marked.
        // The program stops at the first file it misses: every other one gone too is named with
        // it, so that one look at the list mends them all.
        const gone = isNotFound(e) ? await missingFiles(files) : [];
        if (gone.length > 1) {
          setError({ text: t('files.goneMany', { names: namesList(gone.map(baseName)) }), files: gone });
          setFailedOn(new Set(gone));
          return;
        }
        const named = inputsNamedBy(files, errorText(e));
        setError({ text: namingFile(files.length > 1 && named.length > 0 ? baseName(named[0]) : null, friendlyError(e)), files: named });
        setFailedOn(new Set(named));
        return;
      }
      // The jobs exist now: never leave these files in the list to be queued again.
      setFiles([]);
      setFailedOn(new Set());
      for (const id of ids) awaited.current.add(id);
      for (const path of files) startedAt.current.set(path, nextRank.current++);
      unfinished.current = new Set(ids);
      following.current = true;
      firstJob = ids[0] ?? START;
      try {
        sync(await CommandApi.listJobs());
        setReveal(ids.length > 1 ? [ids[ids.length - 1], ids[0]] : ids);
      } catch (e) {
        setError({ text: friendlyError(e), files: [] });
      }
    } finally {
      setStarting(false);
      if (keepFocus) setFocusAfterStart(firstJob);
    }
  };

  const anyRunning = jobs.some((j) => !isFinished(j.status));

  return (
    <div className="tool-page" ref={pageRoot}>
      <DropZone onPaths={addPaths} compact={files.length > 0} accept={accept} />
      {skipped.length > 0 && (
        <p role="status" className="muted skipped-line" title={skipped.join('\n')}>
          {skippedText(skipped)}
        </p>
      )}
      {leftOut && (
        <p role="status" className="muted skipped-line">
          {leftOut}
        </p>
      )}
      {missing && (
        <p role="alert" className="error-line">
          {missing}
        </p>
      )}
      <FileList
        files={files}
        failed={failedOn}
        onRemove={(path) => {
          setFiles((list) => list.filter((p) => p !== path));
          forget([path]);
        }}
        onClear={() => {
          setFiles([]);
          forget(files);
        }}
        detail={fileDetail}
        onEmptied={() => pageRoot.current?.querySelector<HTMLElement>('.dropzone button')?.focus()}
        onMove={reorderable ? (from, to) => setFiles((list) => moveItem(list, from, to)) : undefined}
        onSkip={() => startButton.current?.focus()}
      />
      {children}
      <OutputFolderRow />
      {error && (
        <p role="alert" className="error-line">
          {error.text}
        </p>
      )}
      <div className="button-row">
        <button ref={startButton} type="button" className="button primary" disabled={!ready} onClick={start}>
          {t('actions.start')}
        </button>
        {files.length > 0 && !canStart && blockedBecause && (
          <span role="status" className="muted small start-blocked">
            {blockedBecause}
          </span>
        )}
        {anyRunning && (
          <button ref={cancelAllRef} type="button" className="button" onClick={() => CommandApi.cancelAll().catch(() => {})}>
            {t('jobs.cancelAll')}
          </button>
        )}
      </div>
      {showJobs && jobs.length > 0 && (
        <section className="panel jobs-panel" aria-label={t('jobs.title')} ref={jobsPanel} tabIndex={-1}>
          <header className="panel-header">
            <span>{t('jobs.title')}</span>
            <button type="button" className="link-button" ref={clearRef} onClick={clearFinished}>
              {t('jobs.clearFinished')}
            </button>
          </header>
          <JobSummary jobs={jobs} />
          <ul className="job-rows" ref={jobRows}>
            {jobs.map((job) => (
              <JobRow
                key={job.id}
                job={job}
                detail={jobDetail}
                operation={jobOperation}
                running={runningText}
                named={jobNames.get(job.inputs[0] ?? '')}
              />
            ))}
          </ul>
        </section>
      )}
    </div>
  );
}
