import { memo, useRef, type ComponentType } from 'react';
import { X } from 'lucide-react';
import { CommandApi } from '../services/commandApi';
import { errorHasDetails, friendlyError } from '../services/errors';
import { baseName, revealInFolder } from '../services/helpers';
import { isFinished, type JobInfo } from '../services/jobs';
import { t } from '../services/texts';
import { failedInputName, namingFile } from './failedInput';
import { useFocusAfter } from './focusAfter';
import { jobStatusText } from './jobStatusText';
import { ProgressBar } from './ProgressBar';

export type JobDetail = ComponentType<{ job: JobInfo }>;
/** What a job did, in a few words (the operation's name), or null where the tool does one thing. */
export type JobOperation = (job: JobInfo) => string | null;

function barValue(job: JobInfo): number {
  if (job.status.state === 'running') return job.status.progress ?? 0;
  return job.status.state === 'done' ? 1 : 0;
}

/** Drawn again only when its own job changes: a batch's events touch one row each. */
export const JobRow = memo(function JobRow({
  job,
  detail: Detail,
  operation,
  running,
  named,
}: {
  job: JobInfo;
  /** What the row's controls call its job, when its file name alone would not tell it apart. */
  named?: string;
  detail?: JobDetail;
  operation?: JobOperation;
  /** What the row says while its job runs without a progress yet. */
  running?: string;
}) {
  const first = job.inputs[0] ?? '';
  const name = baseName(first);
  const called = named ?? name;
  const status = job.status;
  const outputs = status.state === 'done' ? status.outputs : [];
  const unreadable = status.state === 'done' ? (status.unreadable ?? 0) : 0;
  const notes = status.state === 'done' ? (status.notes ?? []) : [];
  const count = job.inputs.length === 1 ? t('files.countOne') : t('files.count', { n: job.inputs.length });
  const what = [operation?.(job), count].filter(Boolean).join(' · ');
  const friendly = status.state === 'failed' ? friendlyError(status.error) : '';
  // Among several inputs, the one the failure is about is named.
  const failure = namingFile(failedInputName(job), friendly);
  // Cancel goes once the job has ended: the keyboard stays on the row.
  const row = useRef<HTMLLIElement>(null);
  const cancelRef = useFocusAfter<HTMLButtonElement>(row);
  return (
    <li className="job-row" data-job={job.id} ref={row} tabIndex={-1}>
      <div className="job-line">
        <span className="job-name" title={first}>
          {name}
        </span>
        <span className="job-what muted small">{what}</span>
        <span className={status.state === 'failed' ? 'job-status danger' : 'job-status muted'}>{jobStatusText(status, running)}</span>
        {!isFinished(status) && (
          <button
            ref={cancelRef}
            type="button"
            className="icon-button"
            aria-label={t('jobs.cancelNamed', { name: called })}
            title={t('jobs.cancel')}
            onClick={() => CommandApi.cancelJob(job.id).catch(() => {})}
          >
            <X size={16} aria-hidden="true" />
          </button>
        )}
      </div>
      <ProgressBar value={barValue(job)} name={called} />
      {outputs.length > 0 && (
        <div className="job-outputs">
          <span className="job-output-names" title={outputs.join('\n')}>
            {'→ ' + outputs.map(baseName).join(', ')}
          </span>
          <button type="button" className="link-button" onClick={() => revealInFolder(outputs[0]).catch(() => {})}>
            {t('jobs.showInFolder')}
          </button>
          {Detail && <Detail job={job} />}
        </div>
      )}
      {unreadable > 0 && (
        <p className="job-unreadable small">
          {unreadable === 1 ? t('jobs.unreadableOne') : t('jobs.unreadable', { n: unreadable })}
        </p>
      )}
      {notes.length > 0 && (
        <div className="job-notes small">
          {notes.map((note) => (
            <p key={note}>{note}</p>
          ))}
        </div>
      )}
      {status.state === 'failed' && (
        <div className="job-error">
          <p className="danger">{failure}</p>
          {errorHasDetails(status.error) && (
            <details>
              <summary>{t('jobs.details')}</summary>
              <pre className="error-details">{status.error}</pre>
            </details>
          )}
        </div>
      )}
    </li>
  );
});
