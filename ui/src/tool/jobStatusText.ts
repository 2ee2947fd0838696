import type { JobStatus } from '../services/jobs';
import { t } from '../services/texts';

/** A row's status; a running job with no progress yet says `running`, when given, rather than "0%". */
export function jobStatusText(status: JobStatus, running?: string): string {
  switch (status.state) {
    case 'running':
      if (running && !((status.progress ?? 0) > 0)) return running;
      return `${Math.round((status.progress ?? 0) * 100)}%`;
    case 'failed':
      return t('jobs.failed');
    default:
      return t(`jobs.${status.state}`);
  }
}
