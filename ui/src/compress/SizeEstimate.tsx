// The expected output size of one file row, asked 300 ms after the last change.
import { useEffect, useRef, useState } from 'react';
import { inShell } from '../bridge';
import { CommandApi } from '../services/commandApi';
import { friendlyError } from '../services/errors';
import { formatSize } from '../services/helpers';
import { t } from '../services/texts';
import { checkCompressOptions, type CompressOptions } from './compressOptions';

export const ESTIMATE_DELAY_MS = 300;

type Shown = { text: string; error: boolean } | null;

export function SizeEstimate({ path, options }: { path: string; options: CompressOptions }) {
  const [shown, setShown] = useState<Shown>(null);
  const asked = useRef(0);
  const key = JSON.stringify(options);
  const ok = checkCompressOptions(options) === null;

  useEffect(() => {
    if (!inShell() || !ok) return;
    const ticket = ++asked.current;
    const timer = setTimeout(() => {
      CommandApi.estimateCompress(path, JSON.parse(key)).then(
        (plan) => {
          if (ticket !== asked.current) return;
          let text = t('compress.estimate', { size: formatSize(Number(plan.estBytes)) });
          if (plan.downscaled) text += ' · ' + t('compress.downscaled', { h: Number(plan.height) });
          setShown({ text, error: false });
        },
        (e) => {
          if (ticket === asked.current) setShown({ text: friendlyError(e), error: true });
        },
      );
    }, ESTIMATE_DELAY_MS);
    return () => {
      clearTimeout(timer);
      // A later change or the row's end makes any pending answer stale.
      asked.current += 1;
    };
  }, [path, key, ok]);

  if (!shown) return null;
  if (shown.error)
    return (
      <span className="size-estimate danger small" title={shown.text}>
        {shown.text.slice(0, 60)}
      </span>
    );
  return (
    <span className="size-estimate muted small tabular" title={shown.text}>
      {shown.text}
    </span>
  );
}
