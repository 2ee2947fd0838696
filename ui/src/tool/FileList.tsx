import type { ComponentType } from 'react';
import { ChevronDown, ChevronUp, X } from 'lucide-react';
import { baseName } from '../services/helpers';
import { t } from '../services/texts';

export type FileDetail = ComponentType<{ path: string }>;

interface FileListProps {
  files: readonly string[];
  /** Files a job failed on, marked in their rows. */
  failed?: ReadonlySet<string>;
  onRemove: (path: string) => void;
  onClear: () => void;
  detail?: FileDetail;
  onMove?: (from: number, to: number) => void;
}

export function FileList({ files, failed, onRemove, onClear, detail: Detail, onMove }: FileListProps) {
  if (files.length === 0) return null;
  return (
    <section className="panel" aria-label={t('files.title')}>
      <header className="panel-header">
        <span>{files.length === 1 ? t('files.countOne') : t('files.count', { n: files.length })}</span>
        <button type="button" className="link-button" onClick={onClear}>
          {t('files.clear')}
        </button>
      </header>
      <ul className="file-rows">
        {files.map((path, index) => {
          const name = baseName(path);
          return (
            <li key={path} className={failed?.has(path) ? 'file-row failed' : 'file-row'}>
              <span className="file-name" title={path}>
                {name}
              </span>
              {failed?.has(path) && <span className="file-failed danger small">{t('files.failed')}</span>}
              {Detail && <Detail path={path} />}
              {onMove && (
                <>
                  <button
                    type="button"
                    className="icon-button"
                    aria-label={`${t('files.moveUp')} ${name}`}
                    disabled={index === 0}
                    onClick={() => onMove(index, index - 1)}
                  >
                    <ChevronUp size={16} aria-hidden="true" />
                  </button>
                  <button
                    type="button"
                    className="icon-button"
                    aria-label={`${t('files.moveDown')} ${name}`}
                    disabled={index === files.length - 1}
                    onClick={() => onMove(index, index + 1)}
                  >
                    <ChevronDown size={16} aria-hidden="true" />
                  </button>
                </>
              )}
              <button
                type="button"
                className="icon-button"
                aria-label={`${t('files.remove')} ${name}`}
                onClick={() => onRemove(path)}
              >
                <X size={16} aria-hidden="true" />
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
