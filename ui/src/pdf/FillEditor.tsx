// The fill & edit card: form fields of the one PDF, then texts, pictures and shapes placed on its pages.
import { useEffect, useState, type ReactNode } from 'react';
import { inShell } from '../bridge';
import { CommandApi } from '../services/commandApi';
import { friendlyError } from '../services/errors';
import { baseName } from '../services/helpers';
import { t } from '../services/texts';
import type { FillSpec, ImageBox, ShapeBox, TextBox } from '../generated/pdfOptions';
import type { PdfOptions, PdfOptionsOf } from './pdfCards';
import { Select } from './Select';

export interface FormField {
  name: string;
  kind: 'text' | 'checkbox' | 'radio' | 'choice';
  value: string | null;
  options: string[];
  page: number;
}

/** The lists of placed items, by their keys in the fill options. */
type ItemKey = Extract<keyof FillSpec, 'texts' | 'images' | 'shapes'>;
type Items = { [K in ItemKey]-?: NonNullable<FillSpec[K]> };
type FieldValues = NonNullable<FillSpec['values']>;

export interface FillEditorProps {
  options: PdfOptionsOf<'fill'>;
  onChange: (options: PdfOptions) => void;
  /** The one PDF of the file list, or null. */
  file: string | null;
}

/** The text positions offered, with the x and y they set (then "custom"). */
export const FILL_SPOTS = [
  ['topLeft', 0.08, 0.06],
  ['topCenter', 0.4, 0.06],
  ['topRight', 0.7, 0.06],
  ['middleLeft', 0.08, 0.48],
  ['center', 0.4, 0.48],
  ['middleRight', 0.7, 0.48],
  ['bottomLeft', 0.08, 0.9],
  ['bottomCenter', 0.4, 0.9],
  ['bottomRight', 0.7, 0.9],
] as const;

export const SHAPE_KINDS = ['rect', 'ellipse', 'line', 'highlight'] as const satisfies readonly ShapeBox['kind'][];

export const newText = (): TextBox => ({ page: 1, x: 0.08, y: 0.06, text: '', size: 12, color: '#000000' });
export const newPicture = (): ImageBox => ({ page: 1, x: 0.1, y: 0.1, width: 0.3, path: '' });
export const newShape = (): ShapeBox => ({ page: 1, kind: 'rect', x: 0.1, y: 0.1, w: 0.3, h: 0.1, color: '#dc2626', filled: false, stroke: 2 });

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** Pages from 1: the typed number rounded down, at least 1; not a number gives 1. */
export function pageFrom(text: string): number {
  const n = Math.floor(Number(text));
  return text.trim() === '' || !Number.isFinite(n) ? 1 : Math.max(1, n);
}

/** A percentage box's fraction, kept within 0..1. */
export function fractionFrom(text: string): number {
  const n = Number(text);
  return Number.isFinite(n) ? clamp(n / 100, 0, 1) : 0;
}

/** A text size within 4..96; not a number, or 0, gives 12. */
export function textSizeFrom(text: string): number {
  const n = Number(text);
  return !Number.isFinite(n) || n === 0 || text.trim() === '' ? 12 : clamp(n, 4, 96);
}

/** A line width within 0.25..20; not a number, or 0, gives 2. */
export function lineWidthFrom(text: string): number {
  const n = Number(text);
  return !Number.isFinite(n) || n === 0 || text.trim() === '' ? 2 : clamp(n, 0.25, 20);
}

export function spotOf(x: unknown, y: unknown): string {
  return FILL_SPOTS.find(([, sx, sy]) => sx === x && sy === y)?.[0] ?? 'custom';
}

/** The value a field shows: the requested value for its name, else its own, else empty. */
export function shownValue(values: FieldValues, field: FormField): string {
  const v = values[field.name];
  return typeof v === 'string' ? v : (field.value ?? '');
}

function NumberBox({
  label,
  value,
  min,
  max,
  step,
  onType,
}: {
  label: string;
  value: number;
  min: number;
  max?: number;
  step?: number;
  onType: (text: string) => void;
}) {
  return (
    <label className="field">
      <span>{label}</span>
      <input type="number" aria-label={label} min={min} max={max} step={step} value={String(value)} onChange={(e) => onType(e.target.value)} />
    </label>
  );
}

function ColourBox({ value, onPick }: { value: unknown; onPick: (colour: string) => void }) {
  return (
    <label className="field">
      <span>{t('pdf.fill.color')}</span>
      <input
        type="color"
        aria-label={t('pdf.fill.color')}
        value={typeof value === 'string' && /^#[0-9a-fA-F]{6}$/.test(value) ? value.toLowerCase() : '#000000'}
        onChange={(e) => onPick(e.target.value.toLowerCase())}
      />
    </label>
  );
}

function RemoveButton({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" className="button small-button danger fill-remove" onClick={onClick}>
      {t('pdf.fill.remove')}
    </button>
  );
}

function Percent({ label, value, onSet, min = 0 }: { label: string; value: unknown; onSet: (f: number) => void; min?: number }) {
  return <NumberBox label={label} value={Math.round(Number(value ?? 0) * 100)} min={min} max={100} onType={(s) => onSet(fractionFrom(s))} />;
}

function PageBox({ value, onSet }: { value: unknown; onSet: (p: number) => void }) {
  return <NumberBox label={t('pdf.fill.page')} value={Number(value ?? 1)} min={1} onType={(s) => onSet(pageFrom(s))} />;
}

type FieldsState = { file: string; fields: FormField[] } | { file: string; error: string } | null;

function FieldBlock({ field, values, setValue }: { field: FormField; values: FieldValues; setValue: (name: string, value: string) => void }) {
  const shown = shownValue(values, field);
  let control: ReactNode;
  switch (field.kind) {
    case 'text':
      control = <input type="text" aria-label={field.name} maxLength={5000} value={shown} onChange={(e) => setValue(field.name, e.target.value)} />;
      break;
    case 'checkbox':
      control = (
        <label className="check">
          <input type="checkbox" checked={shown === 'true'} onChange={(e) => setValue(field.name, e.target.checked ? 'true' : 'false')} />
          {t('pdf.fill.yes')}
        </label>
      );
      break;
    case 'radio':
      control = (
        <div role="radiogroup" aria-label={field.name} className="fill-radios">
          {field.options.map((option) => (
            <label key={option} className="check">
              <input type="radio" name={`fill-${field.name}`} checked={option === shown} onChange={() => setValue(field.name, option)} />
              {option}
            </label>
          ))}
        </div>
      );
      break;
    default:
      control = (
        <span title={t('pdf.fill.readOnly')}>
          {shown || '—'} <span className="muted small">({t('pdf.fill.readOnly')})</span>
        </span>
      );
  }
  return (
    <div className="fill-field" role="group" aria-label={field.name}>
      <span className="muted">
        {field.name} <small>· p{field.page}</small>
      </span>
      {control}
    </div>
  );
}

function FormFields({ file, values, setValue }: { file: string; values: FieldValues; setValue: (name: string, value: string) => void }) {
  const [state, setState] = useState<FieldsState>(null);
  useEffect(() => {
    if (!inShell()) return;
    let live = true;
    CommandApi.pdfFormFields(file).then(
      (fields) => live && setState({ file, fields: fields as unknown as FormField[] }),
      (e) => live && setState({ file, error: friendlyError(e) }),
    );
    return () => {
      live = false;
    };
  }, [file]);
  let body: ReactNode;
  if (!state || state.file !== file) body = <p className="muted">{t('pdf.fill.loading')}</p>;
  else if ('error' in state) body = <p className="danger">{state.error}</p>;
  else if (state.fields.length === 0) body = <p className="muted">{t('pdf.fill.noFields')}</p>;
  else
    body = (
      <div className="fill-fields">
        {state.fields.map((f) => (
          <FieldBlock key={f.name} field={f} values={values} setValue={setValue} />
        ))}
      </div>
    );
  return (
    <section className="fill-section" aria-label={t('pdf.fill.fields')}>
      <h3 className="fill-heading">{t('pdf.fill.fields')}</h3>
      {body}
    </section>
  );
}

export function FillEditor({ options, onChange, file }: FillEditorProps) {
  if (!file) return <p className="muted">{t('pdf.pickOne')}</p>;
  const spec = options.spec ?? {};
  const setSpec = (patch: FillSpec) => onChange({ ...options, spec: { ...spec, ...patch } });
  const values = spec.values ?? {};
  const texts = spec.texts ?? [];
  const images = spec.images ?? [];
  const shapes = spec.shapes ?? [];
  const editItem = <K extends ItemKey>(key: K, items: Items[K], i: number, patch: Partial<Items[K][number]>) =>
    setSpec({ [key]: items.map((item, j) => (j === i ? { ...item, ...patch } : item)) });
  const removeItem = <K extends ItemKey>(key: K, items: Items[K], i: number) =>
    setSpec({ [key]: items.filter((_, j) => j !== i) });
  const pickPicture = async (i: number) => {
    const path = await CommandApi.pickImage();
    if (path) editItem('images', images, i, { path });
  };

  return (
    <div className="fill-editor">
      <FormFields file={file} values={values} setValue={(name, value) => setSpec({ values: { ...values, [name]: value } })} />
      <hr />
      {texts.map((text, i) => (
        <div key={i} className="fill-card">
          <textarea
            rows={2}
            maxLength={1000}
            aria-label={t('pdf.fill.text')}
            placeholder={t('pdf.fill.text')}
            value={String(text.text ?? '')}
            onChange={(e) => editItem('texts', texts, i, { text: e.target.value })}
          />
          <div className="fill-row">
            <PageBox value={text.page} onSet={(page) => editItem('texts', texts, i, { page })} />
            <Select
              label={t('pdf.fill.where')}
              value={spotOf(text.x, text.y)}
              choices={[...FILL_SPOTS.map(([s]) => [s, t(`pdf.fill.spots.${s}`)] as const), ['custom', t('pdf.fill.spots.custom')] as const]}
              disabled={['custom']}
              onPick={(s) => {
                const found = FILL_SPOTS.find(([name]) => name === s);
                if (found) editItem('texts', texts, i, { x: found[1], y: found[2] });
              }}
            />
            <Percent label={t('pdf.fill.across')} value={text.x} onSet={(x) => editItem('texts', texts, i, { x })} />
            <Percent label={t('pdf.fill.down')} value={text.y} onSet={(y) => editItem('texts', texts, i, { y })} />
            <NumberBox label={t('pdf.fill.size')} value={Number(text.size ?? 12)} min={4} max={96} onType={(s) => editItem('texts', texts, i, { size: textSizeFrom(s) })} />
            <ColourBox value={text.color} onPick={(color) => editItem('texts', texts, i, { color })} />
            <RemoveButton onClick={() => removeItem('texts', texts, i)} />
          </div>
        </div>
      ))}
      <button type="button" className="button" onClick={() => setSpec({ texts: [...texts, newText()] })}>
        + {t('pdf.fill.addText')}
      </button>
      <hr />
      {images.map((image, i) => {
        const path = String(image.path ?? '');
        return (
          <div key={i} className="fill-card fill-row">
            <button type="button" className="button" title={path || undefined} onClick={() => void pickPicture(i)}>
              {path ? baseName(path) : t('pdf.fill.choosePicture')}
            </button>
            <PageBox value={image.page} onSet={(page) => editItem('images', images, i, { page })} />
            <Percent label={t('pdf.fill.across')} value={image.x} onSet={(x) => editItem('images', images, i, { x })} />
            <Percent label={t('pdf.fill.down')} value={image.y} onSet={(y) => editItem('images', images, i, { y })} />
            <Percent label={t('pdf.fill.width')} value={image.width} min={1} onSet={(w) => editItem('images', images, i, { width: Math.max(0.01, w) })} />
            <RemoveButton onClick={() => removeItem('images', images, i)} />
          </div>
        );
      })}
      {shapes.map((shape, i) => (
        <div key={i} className="fill-card fill-row">
          <Select
            label={t('pdf.fill.addShape')}
            value={String(shape.kind ?? 'rect')}
            choices={SHAPE_KINDS.map((k) => [k, t(`pdf.fill.shapes.${k}`)] as const)}
            onPick={(kind) => editItem('shapes', shapes, i, { kind: kind as ShapeBox['kind'] })}
          />
          <PageBox value={shape.page} onSet={(page) => editItem('shapes', shapes, i, { page })} />
          <Percent label={t('pdf.fill.across')} value={shape.x} onSet={(x) => editItem('shapes', shapes, i, { x })} />
          <Percent label={t('pdf.fill.down')} value={shape.y} onSet={(y) => editItem('shapes', shapes, i, { y })} />
          <Percent label={t('pdf.fill.width')} value={shape.w} onSet={(w) => editItem('shapes', shapes, i, { w })} />
          <Percent label={t('pdf.fill.height')} value={shape.h} onSet={(h) => editItem('shapes', shapes, i, { h })} />
          <ColourBox value={shape.color} onPick={(color) => editItem('shapes', shapes, i, { color })} />
          {(shape.kind === 'rect' || shape.kind === 'ellipse') && (
            <label className="check">
              <input type="checkbox" checked={shape.filled === true} onChange={(e) => editItem('shapes', shapes, i, { filled: e.target.checked })} />
              {t('pdf.fill.filled')}
            </label>
          )}
          {shape.kind !== 'highlight' && (
            <NumberBox
              label={t('pdf.fill.lineWidth')}
              value={Number(shape.stroke ?? 2)}
              min={0.25}
              max={20}
              step={0.5}
              onType={(s) => editItem('shapes', shapes, i, { stroke: lineWidthFrom(s) })}
            />
          )}
          <RemoveButton onClick={() => removeItem('shapes', shapes, i)} />
        </div>
      ))}
      <div className="fill-row">
        <button type="button" className="button" onClick={() => setSpec({ images: [...images, newPicture()] })}>
          + {t('pdf.fill.addPicture')}
        </button>
        <button type="button" className="button" onClick={() => setSpec({ shapes: [...shapes, newShape()] })}>
          + {t('pdf.fill.addShape')}
        </button>
      </div>
      <p className="muted small">{t('pdf.fill.editNote')}</p>
    </div>
  );
}
