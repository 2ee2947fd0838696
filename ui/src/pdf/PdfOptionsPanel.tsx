// The options area of a PDF card: every control writes a whole new options object.
import type { ReactNode } from 'react';
import { ModelPanel } from '../tool/ModelPanel';
import { t } from '../services/texts';
import { FillEditor } from './FillEditor';
import { PageEditor } from './PageEditor';
import { Select } from './Select';
import { StampEditor } from './StampEditor';
import type { SplitMode } from '../generated/pdfOptions';
import { TranslateLanguages, type PdfOp, type PdfOptions, type PdfOptionsOf } from './pdfCards';

export interface PdfOptionsPanelProps {
  options: PdfOptions;
  onChange: (options: PdfOptions) => void;
  files: readonly string[];
  repeatPassword: string;
  onRepeatPassword: (text: string) => void;
  /** Called once the model the operation needs has been downloaded here. */
  onModelReady?: () => void;
}

type DocFormat = NonNullable<PdfOptionsOf<'toOffice'>['format']>;

/** The panel's props for the named operations, their options narrowed. */
type OpProps<K extends PdfOp> = Omit<PdfOptionsPanelProps, 'options'> & { options: PdfOptionsOf<K> };

const MAX_REDACT_TERMS = 50;
const OCR_LANGUAGES = ['eng', 'amh'] as const;
const CROP_SIDES = ['top', 'right', 'bottom', 'left'] as const;

const Note = ({ k }: { k: string }) => <p className="muted small">{t(k)}</p>;

function SplitControls({ options, onChange }: OpProps<'split'>) {
  const mode: SplitMode = options.mode ?? { kind: 'every' };
  const pick = (kind: string) => {
    const next: SplitMode =
      kind === 'everyN' ? { kind, n: 2 } : kind === 'ranges' ? { kind, ranges: '' } : { kind: 'every' };
    onChange({ ...options, mode: next });
  };
  return (
    <>
      <Select
        label={t('pdf.splitMode')}
        value={String(mode.kind)}
        choices={(['every', 'everyN', 'ranges'] as const).map((k) => [k, t(`pdf.splitModes.${k}`)] as const)}
        onPick={pick}
      />
      {mode.kind === 'everyN' && (
        <label className="field">
          <span>{t('pdf.pagesPerFile')}</span>
          <input
            type="number"
            min={1}
            value={String(mode.n)}
            onChange={(e) => {
              const n = Math.trunc(Number(e.target.value));
              onChange({ ...options, mode: { kind: 'everyN', n: Number.isFinite(n) ? n : 0 } });
            }}
          />
        </label>
      )}
      {mode.kind === 'ranges' && (
        <label className="field">
          <span>{t('pdf.splitModes.ranges')}</span>
          <input
            type="text"
            className="wide-input"
            placeholder={t('pdf.rangesHint')}
            value={String(mode.ranges ?? '')}
            onChange={(e) => onChange({ ...options, mode: { kind: 'ranges', ranges: e.target.value } })}
          />
        </label>
      )}
    </>
  );
}

type CompressLevel = PdfOptionsOf<'compress'>['level'];

function CompressControls({ options, onChange }: OpProps<'compress'>) {
  const shrink = (value: string) => {
    const { dpi: _dropped, ...rest } = options;
    onChange(value === '0' ? rest : { ...options, dpi: Number(value) });
  };
  return (
    <>
      <Select
        label={t('pdf.level')}
        value={String(options.level)}
        choices={(['high', 'medium', 'low'] as const).map((l) => [l, t(`pdf.levels.${l}`)] as const)}
        onPick={(level) => onChange({ ...options, level: level as CompressLevel })}
      />
      <Select
        label={t('pdf.shrinkImages')}
        value={typeof options.dpi === 'number' ? options.dpi : 0}
        choices={[
          [0, t('pdf.shrinkOff')],
          [150, t('pdf.shrink150')],
          [100, t('pdf.shrink100')],
          [72, t('pdf.shrink72')],
        ]}
        onPick={shrink}
      />
      <Note k="pdf.shrinkHint" />
    </>
  );
}

type OcrLanguage = (typeof OCR_LANGUAGES)[number];

function LanguageControls({ options, onChange }: OpProps<'ocr' | 'scan'>) {
  const languages = options.languages ?? [];
  const toggle = (code: OcrLanguage, on: boolean) =>
    onChange({ ...options, languages: on ? [...languages.filter((l) => l !== code), code] : languages.filter((l) => l !== code) });
  return (
    <>
      <fieldset className="theme-choice">
        <legend>{t('pdf.ocrLanguages')}</legend>
        {OCR_LANGUAGES.map((code) => (
          <label key={code} className="check">
            <input type="checkbox" checked={languages.includes(code)} onChange={(e) => toggle(code, e.target.checked)} />
            {t(`pdf.ocrLang.${code}`)}
          </label>
        ))}
      </fieldset>
      {options.op === 'ocr' && (
        <label className="check">
          <input
            type="checkbox"
            checked={options.alsoText === true}
            onChange={(e) => onChange({ ...options, alsoText: e.target.checked })}
          />
          {t('pdf.ocrAlsoText')}
        </label>
      )}
      <Note k={options.op === 'scan' ? 'pdf.scanNote' : 'pdf.ocrNote'} />
      {languages.length === 0 && (
        <p role="alert" className="danger">
          {t('pdf.ocrNoLang')}
        </p>
      )}
    </>
  );
}

function PasswordControls({ options, onChange, repeatPassword, onRepeatPassword }: OpProps<'protect' | 'unlock'>) {
  return (
    <>
      <label className="field">
        <span>{t('pdf.password')}</span>
        <input
          type="password"
          autoComplete="new-password"
          value={String(options.password ?? '')}
          onChange={(e) => onChange({ ...options, password: e.target.value })}
        />
      </label>
      {options.op === 'protect' && (
        <>
          <label className="field">
            <span>{t('pdf.confirm')}</span>
            <input
              type="password"
              autoComplete="new-password"
              value={repeatPassword}
              onChange={(e) => onRepeatPassword(e.target.value)}
            />
          </label>
          <Note k="pdf.protectNote" />
        </>
      )}
    </>
  );
}

function PagesControls({ files, onChange }: PdfOptionsPanelProps) {
  if (files.length === 0) return <p className="muted">{t('pdf.pickOne')}</p>;
  if (files.length > 1) return <p className="muted">{t('pdf.onlyOne')}</p>;
  const file = files[0];
  return <PageEditor key={file} file={file} onChange={(pages) => onChange({ op: 'pages', pages })} />;
}

/** The output format of a conversion ("Save as"), then its note. */
function FormatChoice({
  options,
  onChange,
  formats,
  texts,
  note,
}: OpProps<'toOffice' | 'toSheet'> & { formats: readonly DocFormat[]; texts: string; note: string }) {
  return (
    <>
      <Select
        label={t('pdf.toWord.format')}
        value={String(options.format)}
        choices={formats.map((f) => [f, t(`${texts}.${f}`)] as const)}
        onPick={(format) => onChange({ ...options, format: format as DocFormat })}
      />
      <Note k={note} />
    </>
  );
}

type Margins = PdfOptionsOf<'crop'>['margins'];

function CropControls({ options, onChange }: OpProps<'crop'>) {
  const margins: Margins = options.margins ?? [0, 0, 0, 0];
  return (
    <>
      <div className="crop-fields">
        {CROP_SIDES.map((side, i) => (
          <label key={side} className="field">
            <span>{t(`pdf.crop.${side}`)}</span>
            <input
              type="number"
              aria-label={t(`pdf.crop.${side}`)}
              min={0}
              max={45}
              step={0.5}
              value={String(margins[i])}
              onChange={(e) => {
                const typed = e.target.value === '' ? 0 : Number(e.target.value);
                onChange({ ...options, margins: margins.map((m, j) => (j === i ? typed : m)) as Margins });
              }}
            />
            <span>%</span>
          </label>
        ))}
      </div>
      <Note k="pdf.crop.note" />
    </>
  );
}

function controlsFor(props: PdfOptionsPanelProps): ReactNode {
  const { options, onChange } = props;
  switch (options.op) {
    case 'merge':
    case 'fromImages':
      return <Note k="pdf.orderNote" />;
    case 'split':
      return <SplitControls {...props} options={options} />;
    case 'compress':
      return <CompressControls {...props} options={options} />;
    case 'pages':
      return <PagesControls {...props} />;
    case 'toImages':
      return (
        <>
          <Select
            label={t('pdf.imageFormat')}
            value={String(options.format)}
            choices={[
              ['png', 'PNG'],
              ['jpg', 'JPG'],
            ]}
            onPick={(format) => onChange({ ...options, format: format as PdfOptionsOf<'toImages'>['format'] })}
          />
          <Select
            label={t('pdf.dpi')}
            value={Number(options.dpi)}
            choices={[72, 150, 300, 600].map((d) => [d, String(d)] as const)}
            onPick={(dpi) => onChange({ ...options, dpi: Number(dpi) })}
          />
        </>
      );
    case 'ocr':
    case 'scan':
      return <LanguageControls {...props} options={options} />;
    case 'toOffice':
      return <FormatChoice {...props} options={options} formats={['docx', 'odt', 'rtf', 'md', 'txt']} texts="pdf.toWord" note="pdf.toWord.note" />;
    case 'toSheet':
      return <FormatChoice {...props} options={options} formats={['xlsx', 'ods', 'csv']} texts="pdf.toExcel" note="pdf.toExcel.note" />;
    case 'summarize':
      return (
        <>
          <ModelPanel id="assistant" onReady={props.onModelReady} />
          <Select
            label={t('pdf.ai.length')}
            value={String(options.length)}
            choices={(['short', 'detailed'] as const).map((l) => [l, t(`pdf.ai.${l}`)] as const)}
            onPick={(length) => onChange({ ...options, length: length as PdfOptionsOf<'summarize'>['length'] })}
          />
          <Note k="pdf.ai.summaryNote" />
        </>
      );
    case 'translate':
      return (
        <>
          <ModelPanel id="assistant" onReady={props.onModelReady} />
          <Select
            label={t('pdf.ai.to')}
            value={String(options.to)}
            choices={TranslateLanguages.map((name) => [name, name] as const)}
            onPick={(to) => onChange({ ...options, to })}
          />
          <Note k="pdf.ai.translateNote" />
        </>
      );
    case 'toPdfa':
      return <Note k="pdf.pdfa.note" />;
    case 'toSlides':
      return <Note k="pdf.toPowerPoint.note" />;
    case 'redact':
      return (
        <>
          <label className="stacked-field">
            <span>{t('pdf.redact.terms')}</span>
            <textarea
              rows={4}
              className="mono-input"
              placeholder={t('pdf.redact.placeholder')}
              value={(options.terms ?? []).join('\n')}
              onChange={(e) => onChange({ ...options, terms: e.target.value.split('\n').slice(0, MAX_REDACT_TERMS) })}
            />
          </label>
          <Note k="pdf.redact.note" />
        </>
      );
    case 'crop':
      return <CropControls {...props} options={options} />;
    case 'repair':
      return <Note k="pdf.repair.note" />;
    case 'compare':
      return <Note k="pdf.compare.note" />;
    case 'protect':
    case 'unlock':
      return <PasswordControls {...props} options={options} />;
    case 'stamp':
      return <StampEditor options={options} onChange={onChange} />;
    case 'fill':
      return <FillEditor options={options} onChange={onChange} file={props.files.length === 1 ? props.files[0] : null} />;
    default:
      return null;
  }
}

export function PdfOptionsPanel(props: PdfOptionsPanelProps) {
  return <div className="pdf-options">{controlsFor(props)}</div>;
}
