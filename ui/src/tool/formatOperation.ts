// The row text of a conversion job: the format it converts to, by the tool's names of its formats.
import type { JobInfo } from '../services/jobs';
import { lookupText, t } from '../services/texts';
import type { JobOperation } from './JobRow';

/** "To Word (DOCX)" from the job's "format" and the texts under "<area>.formatNames". */
export function formatOperation(area: 'video' | 'docs'): JobOperation {
  return (job: JobInfo) => {
    const format = (job.options as { format?: unknown } | null)?.format;
    if (typeof format !== 'string') return null;
    const key = `${area}.formatNames.${format}`;
    const name = lookupText(key);
    return name === key ? null : t('jobs.to', { format: name });
  };
}
