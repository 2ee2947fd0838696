import { useLayoutEffect, useMemo, useRef, type ComponentType } from 'react';
import { ChevronDown, ChevronUp, X } from 'lucide-react';
import { baseName, namesTellingApart } from '../services/helpers';
import { t } from '../services/texts';
import { endOfListButton } from './focusAfter';

export type FileDetail = ComponentType<{ path: string }>;

interface FileListProps {
  files: readonly string[];
  /** Files a job failed on, marked in their rows. */
  failed?: ReadonlySet<string>;
  onRemove: (path: string) => void;
  onClear: () => void;
  detail?: FileDetail;
  onMove?: (from: number, to: number) => void;
  /** Takes the focus when the last file's Remove, or Clear, goes with the list. */
  onEmptied?: () => void;
  /** Hands the keyboard on past a long list (to Start). */
  onSkip?: () => void;
}

/** From this many files on, the list offers a way past its controls. */
const SKIP_FROM = 10;

export function FileList({ files, failed, onRemove, onClear, detail: Detail, onMove, onEmptied, onSkip }: FileListProps) {
  // A Remove pressed takes its row away: the keyboard goes on to the Remove of the row that took
  // its place (or the one before it), and out of the list when it was the last.
  const rows = useRef<HTMLUListElement>(null);
  const focusRow = useRef<number | null>(null);
  const emptied = useRef(onEmptied);
  emptied.current = onEmptied;
  useLayoutEffect(() => {
    const index = focusRow.current;
    if (index === null) return;
    focusRow.current = null;
    const removes = rows.current?.querySelectorAll<HTMLElement>('.file-remove') ?? [];
    if (removes.length === 0) emptied.current?.();
    else removes[Math.min(index, removes.length - 1)].focus();
  }, [files]);
  const hasFocus = (e: { currentTarget: HTMLElement }) => e.currentTarget.ownerDocument.activeElement === e.currentTarget;
  const names = useMemo(() => namesTellingApart(files), [files]);
  if (files.length === 0) return null;
  return (
    <section className="panel" aria-label={t('files.title')}>
      <header className="panel-header">
        <span>{files.length === 1 ? t('files.countOne') : t('files.count', { n: files.length })}</span>
        {onSkip && files.length >= SKIP_FROM && (
          <button type="button" className="link-button skip-to-start" onClick={onSkip}>
            {t('files.skipToStart')}
          </button>
        )}
        <button
          type="button"
          className="link-button"
          onClick={(e) => {
            if (hasFocus(e)) focusRow.current = 0;
            onClear();
          }}
        >
          {t('files.clear')}
        </button>
      </header>
      <ul className="file-rows" ref={rows}>
        {files.map((path, index) => {
          const name = baseName(path);
          const called = names.get(path) ?? name;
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
                    aria-label={`${t('files.moveUp')} ${called}`}
                    {...endOfListButton(index === 0, () => onMove(index, index - 1))}
                  >
                    <ChevronUp size={16} aria-hidden="true" />
                  </button>
                  <button
                    type="button"
                    className="icon-button"
                    aria-label={`${t('files.moveDown')} ${called}`}
                    {...endOfListButton(index === files.length - 1, () => onMove(index, index + 1))}
                  >
                    <ChevronDown size={16} aria-hidden="true" />
                  </button>
                </>
              )}
              <button
                type="button"
                className="icon-button file-remove"
                aria-label={`${t('files.remove')} ${called}`}
                onClick={(e) => {
                  if (hasFocus(e)) focusRow.current = index;
                  onRemove(path);
                }}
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
