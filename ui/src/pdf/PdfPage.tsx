// The PDF tool: a grid of operation cards, and the chosen card's tool page.
import { useState } from 'react';
import { ArrowLeft } from 'lucide-react';
import { useSettingsStore } from '../services/settings';
import { t } from '../services/texts';
import { ToolPage } from '../tool/ToolPage';
import { ToolHeading } from '../tools/ToolHeading';
import { checkPdfOptions } from './checkPdfOptions';
import { CompressSavings } from './CompressSavings';
import { initialPdfOptions, pdfCard, PdfOpCards, type PdfCardId, type PdfOptions } from './pdfCards';
import { PdfOptionsPanel } from './PdfOptionsPanel';
import './pdf.css';

export function PdfOpChooser({ onChoose }: { onChoose: (id: PdfCardId) => void }) {
  return (
    <section className="pdf-cards" aria-label={t('pdf.choose')}>
      {PdfOpCards.map(({ id, icon: Icon }) => (
        <button key={id} type="button" className="pdf-card" onClick={() => onChoose(id)}>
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

export function PdfOpPage({ id, onBack }: { id: PdfCardId; onBack: () => void }) {
  const card = pdfCard(id);
  const [options, setOptions] = useState<PdfOptions>(() => initialPdfOptions(id));
  const [files, setFiles] = useState<string[]>([]);
  const [repeatPassword, setRepeatPassword] = useState('');
  const libreofficePath = useSettingsStore((s) => s.libreofficePath);
  const problem = checkPdfOptions(options, files, repeatPassword);
  const name = t(`pdf.ops.${id}.name`);

  return (
    <div className="pdf-op-page">
      <button type="button" className="link-button back-button" onClick={onBack}>
        <ArrowLeft size={16} aria-hidden="true" />
        {t('pdf.back')}
      </button>
      <h2 className="pdf-op-title">{name}</h2>
      <ToolPage
        tool="pdf"
        options={optionsToSend(options, libreofficePath)}
        accept={card.accept}
        reorderable={card.reorderable}
        canStart={problem === null}
        onFilesChange={setFiles}
        jobDetail={id === 'compress' ? CompressSavings : undefined}
      >
        <section className="pdf-options-section" aria-label={name}>
          <PdfOptionsPanel
            options={options}
            onChange={setOptions}
            files={files}
            repeatPassword={repeatPassword}
            onRepeatPassword={setRepeatPassword}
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
  return (
    <div className="tool-screen pdf-page">
      <ToolHeading tool="pdf" />
      {card === null ? <PdfOpChooser onChoose={setCard} /> : <PdfOpPage key={card} id={card} onBack={() => setCard(null)} />}
    </div>
  );
}
