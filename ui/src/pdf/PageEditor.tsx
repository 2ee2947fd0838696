// Thumbnails of one PDF's pages to reorder, turn and delete; hands the kept pages on every change.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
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

/** The card button that holds the grid's one tab stop. */
interface GridCursor {
  page: number;
  action: CardAction;
}

interface CardButtonProps {
  name: string;
  action: CardAction;
  icon: LucideIcon;
  disabled?: boolean;
  /** A move arrow at the first or last place: it keeps the keyboard and does nothing. */
  atEnd?: boolean;
  /** The grid's tab stop: the other buttons are reached with the arrow keys. */
  tabStop: boolean;
  onClick: () => void;
}

function CardButton({ name, action, icon: Icon, disabled = false, atEnd = false, tabStop, onClick }: CardButtonProps) {
  return (
    <button
      type="button"
      className="icon-button"
      data-action={action}
      aria-label={name}
      title={name}
      disabled={disabled}
      tabIndex={tabStop ? 0 : -1}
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
  // The grid is one stop of the Tab key, so that a long document's buttons do not stand between
  // the file list and Start: the stop is the button last used, and the arrows walk the grid.
  const [cursor, setCursor] = useState<GridCursor>({ page: 1, action: 'earlier' });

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
  const stop = tabStopOf(entries, cursor);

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
      <ul className="page-grid" ref={grid} onFocus={(e) => setCursor((c) => cursorAt(e.target) ?? c)} onKeyDown={walkGrid}>
        {entries.map((entry, index) => {
          const name = (key: string) => `${t(key)}: ${label(entry)}`;
          const tabStop = (action: CardAction) => stop?.page === entry.page && stop.action === action;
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
                  tabStop={tabStop('earlier')}
                  atEnd={index === 0}
                  onClick={() => move(index, index - 1, 'earlier')}
                />
                <CardButton name={name('pdf.rotateLeft')} action="left" icon={RotateCcw} disabled={entry.deleted} tabStop={tabStop('left')} onClick={() => turn(index, -90)} />
                <CardButton name={name('pdf.rotateRight')} action="right" icon={RotateCw} disabled={entry.deleted} tabStop={tabStop('right')} onClick={() => turn(index, 90)} />
                <CardButton
                  name={name(entry.deleted ? 'pdf.restore' : 'pdf.remove')}
                  action="delete"
                  icon={entry.deleted ? Undo2 : Trash2}
                  tabStop={tabStop('delete')}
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
                  tabStop={tabStop('later')}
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

/**
 * The button that holds the grid's tab stop: the cursor's, or, when the cursor's page is gone, the
 * first page's first button, or, when its button cannot take the keyboard (a deleted page's turns),
 * the page's Delete or Restore, which never goes.
 */
function tabStopOf(entries: readonly PageEntry[], cursor: GridCursor): GridCursor | null {
  const entry = entries.find((e) => e.page === cursor.page);
  if (!entry) return entries.length > 0 ? { page: entries[0].page, action: 'earlier' } : null;
  const turn = cursor.action === 'left' || cursor.action === 'right';
  return entry.deleted && turn ? { page: entry.page, action: 'delete' } : cursor;
}

/** The card button an element is, if it is one. */
function cursorAt(target: EventTarget): GridCursor | null {
  if (!(target instanceof HTMLElement)) return null;
  const action = target.dataset.action as CardAction | undefined;
  const page = Number(target.closest<HTMLElement>('[data-page]')?.dataset.page);
  return action && Number.isInteger(page) ? { page, action } : null;
}

/**
 * The arrow keys inside the grid: Left and Right go to the button before or after in reading order,
 * on to the next page's at the end of a card; Up and Down go to the same button of the page a row of
 * the grid above or below; Home and End to the first and last button.
 */
function walkGrid(e: KeyboardEvent<HTMLUListElement>) {
  if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
  const grid = e.currentTarget;
  const buttons = [...grid.querySelectorAll<HTMLButtonElement>('button[data-action]:not(:disabled)')];
  const from = buttons.indexOf(e.target as HTMLButtonElement);
  if (from < 0) return;
  let to: HTMLButtonElement | undefined;
  if (e.key === 'ArrowRight') to = buttons[from + 1];
  else if (e.key === 'ArrowLeft') to = buttons[from - 1];
  else if (e.key === 'Home') to = buttons[0];
  else if (e.key === 'End') to = buttons[buttons.length - 1];
  else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
    const cards = [...grid.querySelectorAll<HTMLElement>(':scope > [data-page]')];
    const card = cards.findIndex((c) => c.contains(buttons[from]));
    // Cards of one row share their top; the grid wraps them as its width allows.
    const top = cards[0].getBoundingClientRect().top;
    const columns = cards.findIndex((c) => c.getBoundingClientRect().top !== top);
    // All in one row: no row above or below.
    const other = columns > 0 ? cards[card + (e.key === 'ArrowDown' ? columns : -columns)] : undefined;
    const action = buttons[from].dataset.action;
    to =
      other?.querySelector<HTMLButtonElement>(`[data-action="${action}"]:not(:disabled)`) ??
      other?.querySelector<HTMLButtonElement>('[data-action="delete"]') ??
      undefined;
  } else return;
  e.preventDefault();
  to?.focus();
}
