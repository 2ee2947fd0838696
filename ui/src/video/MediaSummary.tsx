// A short summary of each listed file, probed once per path for the life of the page's script.
import { useEffect, useState } from 'react';
import { inShell } from '../bridge';
import { CommandApi } from '../services/commandApi';
import { formatSize } from '../services/helpers';
import { t } from '../services/texts';
import { mediaSummary } from './videoOptions';

// Never emptied: a file that changed on disk keeps its first summary.
const probes = new Map<string, Promise<string>>();

function summaryOf(path: string): Promise<string> {
  let pending = probes.get(path);
  if (!pending) {
    pending = CommandApi.probeMedia(path).then(
      (answer) => mediaSummary(answer, formatSize),
      () => t('video.unreadable'),
    );
    probes.set(path, pending);
  }
  return pending;
}

export function MediaSummary({ path }: { path: string }) {
  const [text, setText] = useState<string | null>(null);
  useEffect(() => {
    setText(null);
    if (!inShell()) return;
    let live = true;
    summaryOf(path).then((s) => live && setText(s));
    return () => {
      live = false;
    };
  }, [path]);
  return text === null ? null : <span className="media-summary muted small tabular">{text}</span>;
}
