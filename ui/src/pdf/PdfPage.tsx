// The PDF tool: a grid of operation cards, and the chosen card's tool page.
import { Activity, useContext, useEffect, useLayoutEffect, useRef, useState, type Ref } from 'react';
import { inShell, listen } from '../bridge';
import { CommandApi } from '../services/commandApi';
import { ArrowLeft } from 'lucide-react';
import { baseName } from '../services/helpers';
import type { JobInfo } from '../services/jobs';
import { useSettingsStore } from '../services/settings';
import { t } from '../services/texts';
import { ScrollAreaContext } from '../tool/scrollArea';
import { modelMissing, useModelEntry } from '../tool/ModelPanel';
import { ToolPage } from '../tool/ToolPage';
import { ToolHeading } from '../tools/ToolHeading';
import { checkPdfOptions } from './checkPdfOptions';
import { pageRangesProblem } from './pageRanges';
import { CompressSavings } from './CompressSavings';
import { cardOfOptions, initialPdfOptions, pdfCard, PdfOpCards, type PdfCardId, type PdfOptions } from './pdfCards';
import { PdfOptionsPanel } from './PdfOptionsPanel';
import './pdf.css';

export function PdfOpChooser({ onChoose, ref }: { onChoose: (id: PdfCardId) => void; ref?: Ref<HTMLElement> }) {
  return (
    <section className="pdf-cards" aria-label={t('pdf.choose')} ref={ref}>
      {PdfOpCards.map(({ id, icon: Icon }) => (
        <button key={id} type="button" className="pdf-card" data-card={id} onClick={() => onChoose(id)}>
          <Icon size={22} aria-hidden="true" className="pdf-card-icon" />
          <span className="pdf-card-name">{t(`pdf.ops.${id}.name`)}</span>
          <span className="pdf-card-desc muted small">{t(`pdf.ops.${id}.desc`)}</span>
        </button>
      ))}
    </section>
  );
}

/** What Start sends: the options as edited, plus the chosen LibreOffice for conversions through it. */
export function optionsToSend(options: PdfOptions, libreofficePath: string | null): PdfOptions {
  if (options.op !== 'toOffice' || !libreofficePath) return options;
  return { ...options, libreofficePath };
}

const NO_FILES: readonly string[] = [];

/** The page count of each file, as the program reads it (asked once per file); a file it cannot read is left out. */
function usePageCounts(files: readonly string[]): ReadonlyMap<string, number> {
  const [counts, setCounts] = useState<ReadonlyMap<string, number>>(new Map());
  const asked = useRef(new Set<string>());
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  useEffect(() => {
    if (!inShell()) return;
    for (const path of files) {
      if (asked.current.has(path)) continue;
      asked.current.add(path);
      // An answer that comes while the page is out of sight is asked again when it shows.
      CommandApi.pdfPageCount(path).then(
        (n) => (live.current ? setCounts((known) => new Map(known).set(path, n)) : asked.current.delete(path)),
        () => live.current || asked.current.delete(path),
      );
    }
  }, [files]);
  return counts;
}

/** The program's message for typed ranges that some file cannot be split by; the file is named when there are several. */
export function splitRangesProblem(options: PdfOptions, files: readonly string[], counts: ReadonlyMap<string, number>): string | null {
  if (options.op !== 'split') return null;
  const mode = options.mode as { kind?: string; ranges?: unknown } | undefined;
  if (mode?.kind !== 'ranges') return null;
  const text = String(mode.ranges ?? '');
  const grammar = pageRangesProblem(text);
  if (grammar !== null) return grammar;
  for (const path of files) {
    const pages = counts.get(path);
    const problem = pages === undefined ? null : pageRangesProblem(text, pages);
    if (problem !== null) return files.length > 1 ? `${baseName(path)}: ${problem}` : problem;
  }
  return null;
}

/** The compress savings belong to compress rows only, whichever card lists them. */
function PdfJobDetail({ job }: { job: JobInfo }) {
  return (job.options as { op?: unknown } | null)?.op === 'compress' ? <CompressSavings job={job} /> : null;
}

/** A row names the card its job came from, so rows of different operations on one file differ. */
export function pdfJobOperation(job: JobInfo): string | null {
  const card = cardOfOptions(job.options);
  return card === null ? null : t(`pdf.ops.${card}.name`);
}

export function PdfOpPage({
  id,
  onBack,
  headingRef,
  shown = true,
  given = null,
}: {
  id: PdfCardId;
  onBack: () => void;
  headingRef?: Ref<HTMLHeadingElement>;
  /** False while the card is kept out of sight: its files and options wait for the person's return. */
  shown?: boolean;
  /** Files dropped on the chooser before this card was opened. */
  given?: { paths: readonly string[] } | null;
}) {
  const card = pdfCard(id);
  const [options, setOptions] = useState<PdfOptions>(() => initialPdfOptions(id));
  const [files, setFiles] = useState<string[]>([]);
  const [repeatPassword, setRepeatPassword] = useState('');
  const libreofficePath = useSettingsStore((s) => s.libreofficePath);
  const counts = usePageCounts(options.op === 'split' ? files : NO_FILES);
  const rangesProblem = splitRangesProblem(options, files, counts);
  const problem = checkPdfOptions(options, files, repeatPassword);
  // The card's model is offered above the options; Start waits for its download.
  const model = useModelEntry(card.model ?? null);
  const waitsForModel = modelMissing(model.entry);
  // The mismatch has its own alert under the password fields.
  const blockedBecause = waitsForModel
    ? t('errors.modelMissing')
    : (rangesProblem ?? (problem === null || problem === 'pdf.mismatch' ? null : t(problem)));
  const name = t(`pdf.ops.${id}.name`);

  return (
    <div className="pdf-op-page">
      <button type="button" className="link-button back-button" onClick={onBack}>
        <ArrowLeft size={16} aria-hidden="true" />
        {t('pdf.back')}
      </button>
      {/* Focusable from script only: opening the card moves the keyboard's place here. */}
      <h2 className="pdf-op-title" tabIndex={-1} ref={headingRef}>
        {name}
      </h2>
      <ToolPage
        tool="pdf"
        options={optionsToSend(options, libreofficePath)}
        accept={card.accept}
        reorderable={card.reorderable}
        canStart={problem === null && rangesProblem === null && !waitsForModel}
        blockedBecause={blockedBecause}
        onFilesChange={setFiles}
        jobDetail={PdfJobDetail}
        jobOperation={pdfJobOperation}
        showJobs={shown}
        given={given}
      >
        <section className="pdf-options-section" aria-label={name}>
          <PdfOptionsPanel
            options={options}
            onChange={setOptions}
            files={files}
            repeatPassword={repeatPassword}
            onRepeatPassword={setRepeatPassword}
            onModelReady={() => void model.refresh()}
          />
          {problem === 'pdf.mismatch' && repeatPassword !== '' && (
            <p role="alert" className="danger">
              {t('pdf.mismatch')}
            </p>
          )}
        </section>
      </ToolPage>
    </div>
  );
}

export function PdfPage() {
  const [card, setCard] = useState<PdfCardId | null>(null);
  // Every card opened keeps its files, options and last line while the person uses other cards
  // (to unlock a file a merge refused, say), as the tool's page does while they visit other tools.
  const [opened, setOpened] = useState<readonly PdfCardId[]>([]);
  // Files dropped on the chooser wait for the card the person opens next, however many drops.
  const [dropped, setDropped] = useState<{ paths: readonly string[] } | null>(null);
  const [handed, setHanded] = useState<{ card: PdfCardId; paths: readonly string[] } | null>(null);
  useEffect(() => {
    if (card !== null || !inShell()) return;
    return listen<{ paths?: unknown }>('velk://drag-drop', (p) => {
      const paths = Array.isArray(p?.paths) ? p.paths.filter((x): x is string => typeof x === 'string') : [];
      // A second drop adds to what waits, as a drop on a card's page adds to its list.
      if (paths.length > 0)
        setDropped((waiting) => {
          const before = waiting?.paths ?? [];
          return { paths: [...before, ...paths.filter((path) => !before.includes(path))] };
        });
    });
  }, [card]);
  // A card's page opens at its top, however far down the chooser its card was; back in the
  // chooser, the person is where they left it. Only a change of card moves the page: a page
  // shown again after the settings keeps the place the shell gives it back.
  const area = useContext(ScrollAreaContext);
  // The keyboard follows: into the card's page at its heading, and back onto the card that
  // opened it, so that the control pressed going away never leaves the focus on the page's body.
  const chooserTop = useRef(0);
  const moveTo = useRef<number | null>(null);
  const focusOn = useRef<PdfCardId | 'heading' | null>(null);
  const heading = useRef<HTMLHeadingElement>(null);
  const chooser = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    if (moveTo.current !== null && area.current) area.current.scrollTop = moveTo.current;
    moveTo.current = null;
    const wanted = focusOn.current;
    focusOn.current = null;
    if (wanted === 'heading') heading.current?.focus({ preventScroll: true });
    else if (wanted !== null) chooser.current?.querySelector<HTMLElement>(`[data-card="${wanted}"]`)?.focus({ preventScroll: true });
  }, [card, area]);
  const choose = (id: PdfCardId) => {
    chooserTop.current = area.current?.scrollTop ?? 0;
    moveTo.current = 0;
    focusOn.current = 'heading';
    setCard(id);
    setOpened((list) => (list.includes(id) ? list : [...list, id]));
    if (dropped) setHanded({ card: id, paths: dropped.paths });
    setDropped(null);
  };
  const back = () => {
    moveTo.current = chooserTop.current;
    focusOn.current = card;
    setCard(null);
  };
  return (
    <div className="tool-screen pdf-page">
      <ToolHeading tool="pdf" />
      {card === null && dropped && (
        <p role="status" className="pdf-dropped">
          {dropped.paths.length === 1
            ? t('pdf.dropped', { name: baseName(dropped.paths[0]) })
            : t('pdf.droppedMany', { name: baseName(dropped.paths[0]), n: dropped.paths.length - 1 })}
        </p>
      )}
      {card === null && <PdfOpChooser onChoose={choose} ref={chooser} />}
      {opened.map((id) => (
        <Activity key={id} mode={id === card ? 'visible' : 'hidden'}>
          <PdfOpPage
            id={id}
            onBack={back}
            headingRef={id === card ? heading : undefined}
            shown={id === card}
            given={handed?.card === id ? handed : null}
          />
        </Activity>
      ))}
    </div>
  );
}
