// The sizes of a finished job's first input and first output, for its row.
import { useEffect, useState } from 'react';
import { inShell } from '../bridge';
import type { JobInfo } from '../services/jobs';

/** Both sizes once both are known and above 0; null before, or when either cannot be had. */
export function useJobSizes(job: JobInfo, sizeOf: (path: string) => Promise<number>): [number, number] | null {
  const input = job.inputs[0];
  const output = job.status.state === 'done' ? job.status.outputs[0] : undefined;
  const [sizes, setSizes] = useState<[number, number] | null>(null);
  const [read] = useState(() => sizeOf);

  useEffect(() => {
    setSizes(null);
    if (!inShell() || !input || !output) return;
    let live = true;
    Promise.all([read(input), read(output)]).then(
      ([inBytes, outBytes]) => {
        if (live && inBytes > 0 && outBytes > 0) setSizes([inBytes, outBytes]);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [input, output, read]);

  return sizes;
}
