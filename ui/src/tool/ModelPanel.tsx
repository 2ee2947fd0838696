// The one-time download offer of a model that an option needs; nothing while it is installed.
import { useCallback, useEffect, useRef, useState } from 'react';
import { inShell, listen } from '../bridge';
import { CommandApi, type ModelEntry } from '../services/commandApi';
import { errorText, friendlyError } from '../services/errors';
import { formatSize } from '../services/helpers';
import { t } from '../services/texts';
import './ModelPanel.css';

interface Progress {
  done: number;
  total: number;
}

interface ModelProgressEvent {
  id: string;
  done: number;
  total: number;
}

export function modelHintKey(id: string): string {
  if (id.startsWith('speech')) return 'ai.whySpeech';
  if (id === 'assistant') return 'ai.whyText';
  return 'ai.whyBackground';
}

/** The program's entry of a model (null until it answers, or with no id), asked when shown and on `refresh`. */
export function useModelEntry(id: string | null): { entry: ModelEntry | null; refresh: () => Promise<void> } {
  const [entry, setEntry] = useState<ModelEntry | null>(null);
  const live = useRef(true);
  const refresh = useCallback(async () => {
    if (id === null || !inShell()) return;
    try {
      const all = await CommandApi.modelStatus();
      if (live.current) setEntry(all.find((m) => m.id === id) ?? null);
    } catch {
      if (live.current) setEntry(null);
    }
  }, [id]);
  useEffect(() => {
    live.current = true;
    void refresh();
    return () => {
      live.current = false;
    };
  }, [refresh]);
  return { entry: id === null ? null : entry, refresh };
}

/** Whether a model is known to be missing (not while the program has not answered). */
export const modelMissing = (entry: ModelEntry | null): boolean => entry !== null && !entry.installed;

export function ModelPanel({ id, onReady }: { id: string; onReady?: () => void }) {
  const { entry, refresh } = useModelEntry(id);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    if (!inShell()) return;
    const stop = listen<ModelProgressEvent>('model://progress', (p) => {
      if (p?.id === id && live.current) setProgress({ done: p.done, total: p.total });
    });
    return () => {
      live.current = false;
      stop();
    };
  }, [id]);

  if (!entry || entry.installed) return null;

  const download = async () => {
    setError(null);
    setProgress({ done: 0, total: entry.bytes });
    try {
      await CommandApi.downloadModel(id);
      await refresh();
      onReady?.();
    } catch (e) {
      if (live.current && !/cancel/i.test(errorText(e))) setError(friendlyError(e));
    } finally {
      if (live.current) setProgress(null);
    }
  };

  const percent = progress ? Math.round((progress.done / Math.max(1, progress.total)) * 100) : 0;

  return (
    <div className="model-panel">
      {progress ? (
        <div role="status" className="model-progress">
          <span>{t('ai.downloading', { done: formatSize(progress.done), total: formatSize(progress.total) })}</span>
          <div className="model-bar">
            <div className="model-bar-fill" style={{ width: `${percent}%` }} />
          </div>
          <button type="button" className="link-button" onClick={() => CommandApi.cancelModelDownload().catch(() => {})}>
            {t('ai.cancel')}
          </button>
        </div>
      ) : (
        <div className="model-offer">
          <button type="button" className="button primary" onClick={download}>
            {t('ai.download', { size: formatSize(entry.bytes) })}
          </button>
          <span className="muted small">{t(modelHintKey(id))}</span>
        </div>
      )}
      {error && (
        <p role="alert" className="danger">
          {error}
        </p>
      )}
    </div>
  );
}
