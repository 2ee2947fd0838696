import type { JobStatus } from '../services/jobs';
import { t } from '../services/texts';

export function jobStatusText(status: JobStatus): string {
  switch (status.state) {
    case 'running':
      return `${Math.round((status.progress ?? 0) * 100)}%`;
    case 'failed':
      return t('jobs.failed');
    default:
      return t(`jobs.${status.state}`);
  }
}
