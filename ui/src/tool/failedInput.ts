// Which input a failure is about, so its job row and the Start line can say which file to look
// at, and the file list can mark it.
import { baseName } from '../services/helpers';
import type { JobInfo } from '../services/jobs';
import { t } from '../services/texts';

const escaped = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The longest of the inputs' names that the error names. */
function nameInError(inputs: readonly string[], error: string): string | null {
  const names = inputs.map(baseName).sort((a, b) => b.length - a.length);
  // A name stands on its own: "a.pdf" is not named by "alpha.pdf".
  return names.find((name) => name !== '' && new RegExp(`(^|[\\s:"'/(])${escaped(name)}($|[\\s:"',)])`).test(error)) ?? null;
}

/** The inputs whose name an error names (the longest name it names). */
export function inputsNamedBy(inputs: readonly string[], error: string): string[] {
  const name = nameInError(inputs, error);
  return name === null ? [] : inputs.filter((path) => baseName(path) === name);
}

/** The name of the input the failed job's error names, when the job took several; the longest match wins. */
export function failedInputName(job: JobInfo): string | null {
  if (job.status.state !== 'failed' || job.inputs.length < 2) return null;
  return nameInError(job.inputs, job.status.error);
}

/**
 * The inputs a failed job failed on: those its error names, else the one file of a one-file job,
 * unless that job was refused for its options, which no file is to blame for.
 */
export function failedInputs(job: JobInfo): string[] {
  if (job.status.state !== 'failed') return [];
  const named = inputsNamedBy(job.inputs, job.status.error);
  if (named.length > 0 || job.inputs.length > 1 || job.status.error.startsWith('Invalid options: ')) return named;
  return [...job.inputs];
}

/** A failure's text led by the name of the file it is about, unless the text names it already. */
export function namingFile(name: string | null, text: string): string {
  return name && !text.includes(name) ? t('jobs.failedInput', { name, e: text }) : text;
}
