import { isFinished, type JobInfo } from '../services/jobs';
import { t } from '../services/texts';

export function jobSummaryText(jobs: readonly JobInfo[]): string {
  if (!jobs.some((j) => isFinished(j.status))) return '';
  const done = jobs.filter((j) => j.status.state === 'done').length;
  const failed = jobs.filter((j) => j.status.state === 'failed').length;
  let text = t('jobs.summary', { done, total: jobs.length });
  if (failed > 0) text += t('jobs.summaryFailed', { n: failed });
  return text;
}

/** Announces the tally of finished jobs to assistive technology only. */
export function JobSummary({ jobs }: { jobs: readonly JobInfo[] }) {
  return (
    <p className="visually-hidden" aria-live="polite">
      {jobSummaryText(jobs)}
    </p>
  );
}
