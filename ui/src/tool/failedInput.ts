// Which input of a job with several a failure names, so its row can say which file to look at.
import { baseName } from '../services/helpers';
import type { JobInfo } from '../services/jobs';

const escaped = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The name of the input the failed job's error names, when the job took several; the longest match wins. */
export function failedInputName(job: JobInfo): string | null {
  if (job.status.state !== 'failed' || job.inputs.length < 2) return null;
  const error = job.status.error;
  const names = job.inputs.map(baseName).sort((a, b) => b.length - a.length);
  // A name stands on its own: "a.pdf" is not named by "alpha.pdf".
  return names.find((name) => name !== '' && new RegExp(`(^|[\\s:"'/(])${escaped(name)}($|[\\s:"',)])`).test(error)) ?? null;
}
