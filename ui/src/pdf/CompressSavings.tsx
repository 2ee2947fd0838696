// The size of a compressed PDF and how much it saved, at the end of its job row.
import { useEffect, useState } from 'react';
import { inShell } from '../bridge';
import { CommandApi } from '../services/commandApi';
import { formatSize, percentSmaller } from '../services/helpers';
import type { JobInfo } from '../services/jobs';
import { t } from '../services/texts';

export function CompressSavings({ job }: { job: JobInfo }) {
  const input = job.inputs[0];
  const output = job.status.state === 'done' ? job.status.outputs[0] : undefined;
  const [sizes, setSizes] = useState<[number, number] | null>(null);

  useEffect(() => {
    setSizes(null);
    if (!inShell() || !input || !output) return;
    let live = true;
    Promise.all([CommandApi.fileSize(input), CommandApi.fileSize(output)]).then(
      ([inBytes, outBytes]) => {
        if (live) setSizes([inBytes, outBytes]);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [input, output]);

  if (!sizes) return null;
  const [inBytes, outBytes] = sizes;
  const pct = percentSmaller(inBytes, outBytes);
  const size = formatSize(outBytes);
  return (
    <span className="compress-savings muted">{pct > 0 ? t('pdf.saved', { size, pct }) : t('pdf.notSmaller', { size })}</span>
  );
}
