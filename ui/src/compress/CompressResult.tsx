// The size a finished compression reached, against its input.
import { CommandApi } from '../services/commandApi';
import { formatSize, percentSmaller } from '../services/helpers';
import type { JobInfo } from '../services/jobs';
import { t } from '../services/texts';
import { useJobSizes } from '../tool/useJobSizes';

const probedSize = async (path: string) => Number((await CommandApi.probeMedia(path)).size);

export function CompressResult({ job }: { job: JobInfo }) {
  const sizes = useJobSizes(job, probedSize);
  if (!sizes) return null;
  const pct = percentSmaller(sizes[0], sizes[1]);
  const size = formatSize(sizes[1]);
  return (
    <span className="compress-result">
      {pct >= 0 ? t('compress.result', { size, pct }) : t('compress.larger', { size, pct: Math.abs(pct) })}
    </span>
  );
}
