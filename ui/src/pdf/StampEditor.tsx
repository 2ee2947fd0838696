// The editor of the three stamp cards (page numbers, watermark, sign): every control writes a new options object.
import { useId } from 'react';
import { CommandApi } from '../services/commandApi';
import { baseName } from '../services/helpers';
import { t } from '../services/texts';
import type { PageNumbers, Signature, StampSpec, TextWatermark } from '../generated/pdfOptions';
import type { PdfOptions, PdfOptionsOf } from './pdfCards';
import { Select } from './Select';

export interface StampEditorProps {
  options: PdfOptionsOf<'stamp'>;
  onChange: (options: PdfOptions) => void;
}

export const NUMBER_STYLES = ['{n}', 'Page {n}', 'Page {n} of {total}', '{n} / {total}', '- {n} -'] as const;
type NumberPosition = NonNullable<PageNumbers['position']>;
export const NUMBER_POSITIONS = ['bottomCenter', 'bottomRight', 'bottomLeft', 'topCenter', 'topRight', 'topLeft'] as const satisfies readonly NumberPosition[];

/** The signature positions offered, with the x and y they set. */
export const SIGNATURE_SPOTS = [
  ['bottomRight', 0.62, 0.82],
  ['bottomLeft', 0.08, 0.82],
  ['bottomCenter', 0.375, 0.82],
  ['middleRight', 0.62, 0.45],
  ['topRight', 0.62, 0.06],
] as const;

interface CardProps {
  spec: StampSpec;
  setSpec: (spec: StampSpec) => void;
}

/** The typed number rounded down and at least `min`; anything that is not a number gives `fallback`. */
export function wholeAtLeast(text: string, min: number, fallback: number): number {
  const n = Math.floor(Number(text));
  if (text.trim() === '' || !Number.isFinite(n)) return fallback;
  return Math.max(min, n);
}

function Slider({ label, value, min, max, onMove }: { label: string; value: number; min: number; max: number; onMove: (v: number) => void }) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      <input id={id} type="range" min={min} max={max} step={1} value={value} onChange={(e) => onMove(Number(e.target.value))} />
      <span className="slider-value">{value}%</span>
    </div>
  );
}

function NumberCard({ spec, setSpec }: CardProps) {
  const numbers: PageNumbers = spec.pageNumbers ?? {};
  const setNumbers = (patch: PageNumbers) => setSpec({ ...spec, pageNumbers: { ...numbers, ...patch } });
  const textLine = (key: 'header' | 'footer') => {
    const on = key in spec;
    const name = t(`pdf.stamp.${key}`);
    return (
      <div className="stamp-line" key={key}>
        <label className="check">
          <input
            type="checkbox"
            checked={on}
            onChange={(e) => {
              if (e.target.checked) {
                setSpec({ ...spec, [key]: '' });
              } else {
                const { [key]: _gone, ...rest } = spec;
                setSpec(rest);
              }
            }}
          />
          {name}
        </label>
        {on && (
          <input
            type="text"
            aria-label={name}
            maxLength={200}
            value={String(spec[key] ?? '')}
            onChange={(e) => setSpec({ ...spec, [key]: e.target.value })}
          />
        )}
      </div>
    );
  };
  return (
    <div className="stamp-rows small">
      <div className="stamp-row">
        <Select
          label={t('pdf.stamp.format')}
          value={String(numbers.format ?? '{n}')}
          choices={NUMBER_STYLES.map((s) => [s, s.replaceAll('{n}', '3').replaceAll('{total}', '12')] as const)}
          onPick={(format) => setNumbers({ format })}
        />
        <Select
          label={t('pdf.stamp.position')}
          value={String(numbers.position ?? 'bottomCenter')}
          choices={NUMBER_POSITIONS.map((p) => [p, t(`pdf.stamp.edges.${p}`)] as const)}
          onPick={(position) => setNumbers({ position: position as NumberPosition })}
        />
        <label className="field">
          <span>{t('pdf.stamp.start')}</span>
          <input
            type="number"
            min={0}
            max={100000}
            value={String(numbers.start ?? 1)}
            onChange={(e) => setNumbers({ start: wholeAtLeast(e.target.value, 0, 0) })}
          />
        </label>
        <label className="check">
          <input type="checkbox" checked={numbers.skipFirst === true} onChange={(e) => setNumbers({ skipFirst: e.target.checked })} />
          {t('pdf.stamp.skipFirst')}
        </label>
      </div>
      <div className="stamp-row">{(['header', 'footer'] as const).map(textLine)}</div>
    </div>
  );
}

function WatermarkCard({ spec, setSpec }: CardProps) {
  const mark: Partial<TextWatermark> = spec.watermark ?? {};
  // The card starts with its text, so the mark is whole once edited.
  const setMark = (patch: Partial<TextWatermark>) => setSpec({ ...spec, watermark: { ...mark, ...patch } as TextWatermark });
  return (
    <div className="stamp-row">
      <label className="field">
        <span>{t('pdf.stamp.text')}</span>
        <input
          type="text"
          maxLength={200}
          placeholder={t('pdf.stamp.watermarkPlaceholder')}
          value={String(mark.text ?? '')}
          onChange={(e) => setMark({ text: e.target.value })}
        />
      </label>
      <Slider
        label={t('pdf.stamp.opacity')}
        value={Math.round(Number(mark.opacity ?? 0.15) * 100)}
        min={5}
        max={60}
        onMove={(v) => setMark({ opacity: v / 100 })}
      />
      <p className="muted small">{t('pdf.stamp.watermarkHint')}</p>
    </div>
  );
}

function SignCard({ spec, setSpec }: CardProps) {
  const sig: Partial<Signature> = spec.signature ?? {};
  // The card starts with its picture and place, so the signature is whole once edited.
  const setSig = (patch: Partial<Signature>) => setSpec({ ...spec, signature: { ...sig, ...patch } as Signature });
  const image = String(sig.image ?? '');
  const page = Number(sig.page ?? 0);
  const spot = SIGNATURE_SPOTS.find(([, x, y]) => x === sig.x && y === sig.y)?.[0] ?? 'bottomRight';
  const choose = async () => {
    const path = await CommandApi.pickImage();
    if (path) setSig({ image: path });
  };
  return (
    <div className="stamp-rows">
      <div className="stamp-row">
        <button type="button" className="button" onClick={() => void choose()} title={image || undefined}>
          {image ? baseName(image) : t('pdf.stamp.chooseSignature')}
        </button>
        <p className="muted small">{t('pdf.stamp.signatureHint')}</p>
      </div>
      <div className="stamp-row">
        <Select
          label={t('pdf.stamp.page')}
          value={page === 0 ? 0 : page === 1 ? 1 : 2}
          choices={[
            [0, t('pdf.stamp.lastPage')],
            [1, t('pdf.stamp.firstPage')],
            [2, t('pdf.stamp.pageNumber')],
          ]}
          onPick={(v) => setSig({ page: Number(v) })}
        />
        {page > 1 && (
          <input
            type="number"
            aria-label={t('pdf.stamp.pageNumber')}
            min={2}
            value={String(page)}
            onChange={(e) => setSig({ page: wholeAtLeast(e.target.value, 2, 2) })}
          />
        )}
        <Select
          label={t('pdf.stamp.position')}
          value={spot}
          choices={SIGNATURE_SPOTS.map(([s]) => [s, t(`pdf.stamp.spots.${s}`)] as const)}
          onPick={(s) => {
            const found = SIGNATURE_SPOTS.find(([name]) => name === s);
            if (found) setSig({ x: found[1], y: found[2] });
          }}
        />
        <Slider
          label={t('pdf.stamp.size')}
          value={Math.round(Number(sig.width ?? 0.25) * 100)}
          min={10}
          max={50}
          onMove={(v) => setSig({ width: v / 100 })}
        />
      </div>
    </div>
  );
}

export function StampEditor({ options, onChange }: StampEditorProps) {
  const spec = options.spec ?? {};
  const setSpec = (next: StampSpec) => onChange({ ...options, spec: next });
  switch (options.card) {
    case 'watermark':
      return <WatermarkCard spec={spec} setSpec={setSpec} />;
    case 'sign':
      return <SignCard spec={spec} setSpec={setSpec} />;
    default:
      return <NumberCard spec={spec} setSpec={setSpec} />;
  }
}
