// Thumbnails of one PDF's pages to reorder, turn and delete; hands the kept pages on every change.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { ChevronLeft, ChevronRight, RotateCcw, RotateCw, Trash2, Undo2, type LucideIcon } from 'lucide-react';
import { inShell } from '../bridge';
import { CommandApi } from '../services/commandApi';
import { friendlyError } from '../services/errors';
import { baseName } from '../services/helpers';
import { namingFile } from '../tool/failedInput';
import { endOfListButton } from '../tool/focusAfter';
import { moveItem } from '../services/helpers';
import { t } from '../services/texts';

export const THUMBNAIL_WIDTH = 140;

export interface PageEdit {
  page: number;
  rotate: number;
}

export interface PageEntry extends PageEdit {
  deleted: boolean;
}

export function freshPages(count: number): PageEntry[] {
  return Array.from({ length: count }, (_, i) => ({ page: i + 1, rotate: 0, deleted: false }));
}

export function keptPages(entries: readonly PageEntry[]): PageEdit[] {
  return entries.filter((e) => !e.deleted).map(({ page, rotate }) => ({ page, rotate }));
}

export function rotated(rotate: number, delta: number): number {
  return (((rotate + delta) % 360) + 360) % 360;
}

type CardAction = 'earlier' | 'left' | 'right' | 'delete' | 'later';

interface CardButtonProps {
  name: string;
  action: CardAction;
  icon: LucideIcon;
  disabled?: boolean;
  /** A move arrow at the first or last place: it keeps the keyboard and does nothing. */
  atEnd?: boolean;
  onClick: () => void;
}

function CardButton({ name, action, icon: Icon, disabled = false, atEnd = false, onClick }: CardButtonProps) {
  return (
    <button
      type="button"
      className="icon-button"
      data-action={action}
      aria-label={name}
      title={name}
      disabled={disabled}
      {...endOfListButton(atEnd, onClick)}
    >
      <Icon size={16} aria-hidden="true" />
    </button>
  );
}

export function PageEditor({ file, onChange }: { file: string; onChange: (pages: PageEdit[]) => void }) {
  const [thumbnails, setThumbnails] = useState<string[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [entries, setEntries] = useState<PageEntry[]>([]);
  // What the last change did, said politely; and the control that keeps the keyboard after a move.
  const [said, setSaid] = useState('');
  const grid = useRef<HTMLUListElement>(null);
  const keepFocus = useRef<{ page: number; action: CardAction } | null>(null);
  useLayoutEffect(() => {
    const wanted = keepFocus.current;
    if (!wanted) return;
    keepFocus.current = null;
    // The pressed arrow keeps the keyboard, also at the first or last place, where it does nothing.
    const card = grid.current?.querySelector(`[data-page="${wanted.page}"]`);
    card?.querySelector<HTMLButtonElement>(`[data-action="${wanted.action}"]`)?.focus();
  }, [entries]);

  const handler = useRef(onChange);
  handler.current = onChange;
  useEffect(() => {
    handler.current(keptPages(entries));
  }, [entries]);

  // The file whose pages are shown: a page shown again after a while out of sight keeps its edits.
  const loadedFor = useRef<string | null>(null);
  useEffect(() => {
    if (loadedFor.current === file) return;
    setThumbnails(null);
    setError(null);
    setEntries((list) => (list.length === 0 ? list : []));
    if (!inShell()) return;
    let current = true;
    CommandApi.pdfThumbnails(file, THUMBNAIL_WIDTH).then(
      (images) => {
        if (!current) return;
        loadedFor.current = file;
        setThumbnails(images);
        setEntries(freshPages(images.length));
      },
      (e) => {
        if (!current) return;
        loadedFor.current = file;
        setError(namingFile(baseName(file), friendlyError(e)));
      },
    );
    return () => {
      current = false;
    };
  }, [file]);

  if (error) {
    return (
      <p role="alert" className="danger">
        {error}
      </p>
    );
  }
  if (!thumbnails) return <p className="muted">{t('pdf.loading')}</p>;

  const label = (entry: PageEntry) => t('pdf.page', { n: entry.page });
  const update = (index: number, change: (e: PageEntry) => PageEntry, say: (e: PageEntry) => string) => {
    setEntries((list) => list.map((e, i) => (i === index ? change(e) : e)));
    setSaid(say(change(entries[index])));
  };
  const turn = (index: number, delta: number) =>
    update(
      index,
      (e) => ({ ...e, rotate: rotated(e.rotate, delta) }),
      (e) => t('pdf.pageTurned', { page: label(e), degrees: e.rotate }),
    );
  const move = (from: number, to: number, action: CardAction) => {
    const entry = entries[from];
    keepFocus.current = { page: entry.page, action };
    setEntries((list) => moveItem(list, from, to));
    setSaid(t('pdf.pageMoved', { page: label(entry), n: to + 1, total: entries.length }));
  };
  const kept = entries.filter((e) => !e.deleted).length;

  return (
    <div className="page-editor">
      <div className="page-editor-head">
        <span>{t('pdf.keptPages', { kept, total: entries.length })}</span>
        <button type="button" className="link-button" onClick={() => setEntries(freshPages(thumbnails.length))}>
          {t('pdf.reset')}
        </button>
      </div>
      <p className="visually-hidden" aria-live="polite">
        {said}
      </p>
      <ul className="page-grid" ref={grid}>
        {entries.map((entry, index) => {
          const name = (key: string) => `${t(key)}: ${label(entry)}`;
          return (
            <li key={entry.page} data-page={entry.page} className={entry.deleted ? 'page-card deleted' : 'page-card'}>
              <div className="page-thumb">
                {/* The caption beside it names the page. */}
                <img src={thumbnails[entry.page - 1]} alt="" style={{ transform: `rotate(${entry.rotate}deg)` }} />
              </div>
              <span className="page-caption">{label(entry)}</span>
              <div className="page-actions">
                <CardButton
                  name={name('pdf.moveLeft')}
                  action="earlier"
                  icon={ChevronLeft}
                  atEnd={index === 0}
                  onClick={() => move(index, index - 1, 'earlier')}
                />
                <CardButton name={name('pdf.rotateLeft')} action="left" icon={RotateCcw} disabled={entry.deleted} onClick={() => turn(index, -90)} />
                <CardButton name={name('pdf.rotateRight')} action="right" icon={RotateCw} disabled={entry.deleted} onClick={() => turn(index, 90)} />
                <CardButton
                  name={name(entry.deleted ? 'pdf.restore' : 'pdf.remove')}
                  action="delete"
                  icon={entry.deleted ? Undo2 : Trash2}
                  onClick={() =>
                    update(
                      index,
                      (e) => ({ ...e, deleted: !e.deleted }),
                      (e) => t(e.deleted ? 'pdf.pageDeleted' : 'pdf.pageRestored', { page: label(e) }),
                    )
                  }
                />
                <CardButton
                  name={name('pdf.moveRight')}
                  action="later"
                  icon={ChevronRight}
                  atEnd={index === entries.length - 1}
                  onClick={() => move(index, index + 1, 'later')}
                />
              </div>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
