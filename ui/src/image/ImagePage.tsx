// The image converter: formats, quality, size, presets, turn/flip/crop, AI
// steps, watermark and renaming.
import { useState } from 'react';
import { t } from '../services/texts';
import { ModelPanel } from '../tool/ModelPanel';
import { ToolPage } from '../tool/ToolPage';
import { ToolHeading } from '../tools/ToolHeading';
import { CropEditor } from './CropEditor';
import {
  applyPreset,
  checkImageOptions,
  fieldNumber,
  IMAGE_EXTENSIONS,
  IMAGE_FORMATS,
  initialImageOptions,
  METADATA_FORMATS,
  OPAQUE_FORMATS,
  PRESETS,
  presetPressed,
  QUALITY_FORMATS,
  resizeStart,
  type Fit,
  type ImageFormat,
  type ImagePageOptions,
  type Preset,
  type Resize,
} from './imageOptions';
import { WatermarkEditor } from './WatermarkEditor';
import '../tool/toolOptions.css';
import './image.css';

export function ImagePage() {
  const [o, setOptions] = useState<ImagePageOptions>(initialImageOptions);
  const [files, setFiles] = useState<string[]>([]);
  const update = (f: (o: ImagePageOptions) => ImagePageOptions) => setOptions(f);
  const set = (patch: Partial<ImagePageOptions>) => setOptions((cur) => ({ ...cur, ...patch }));
  const setResize = (patch: Partial<Resize>) => setOptions((cur) => ({ ...cur, resize: { ...cur.resize, ...patch } as Resize }));
  const opaque = OPAQUE_FORMATS.includes(o.format);
  const r = o.resize;

  const sideField = (key: 'width' | 'height' | 'percent', value: number | undefined, label: string) => (
    <input type="number" min={1} max={20000} aria-label={label} value={value ?? ''}
      onChange={(e) => {
        const n = fieldNumber(e.target.value);
        if (key === 'percent') setResize({ percent: n ?? 100 });
        else if (r.mode === 'max') setResize({ [key]: n });
        else setResize({ [key]: n ?? 1 });
      }} />
  );

  return (
    <div className="tool-screen">
      <ToolHeading tool="image" />
      <ToolPage tool="image" options={o} accept={IMAGE_EXTENSIONS} canStart={checkImageOptions(o)} onFilesChange={setFiles}>
        <section className="compress-options" aria-label={t('image.options')}>
          <div className="option-row wrap">
            <span>{t('image.presets')}</span>
            {(Object.keys(PRESETS) as Preset[]).map((p) => {
              const pressed = presetPressed(o, p);
              return (
                <button key={p} type="button" className={`chip${pressed ? ' chip-pressed' : ''}`} aria-pressed={pressed}
                  onClick={() => setOptions((cur) => applyPreset(cur, p))}>
                  {t(`image.presetNames.${p}`)}
                </button>
              );
            })}
          </div>

          <div className="option-row wrap">
            <label>
              {t('image.format')}
              <select value={o.format} onChange={(e) => set({ format: e.target.value as ImageFormat })}>
                {IMAGE_FORMATS.map((f) => (
                  <option key={f} value={f}>
                    {f.toUpperCase()}
                  </option>
                ))}
              </select>
            </label>
            {QUALITY_FORMATS.includes(o.format) && (
              <label>
                {t('image.quality')}
                <input type="range" min={1} max={100} aria-label={t('image.quality')} value={o.quality} onChange={(e) => set({ quality: Number(e.target.value) })} />
                <span className="tabular">{o.quality}</span>
              </label>
            )}
            {opaque && (
              <label>
                {t('image.background')}
                <input type="color" aria-label={t('image.background')} value={o.background} onChange={(e) => set({ background: e.target.value })} />
              </label>
            )}
          </div>

          <div className="option-row wrap">
            <label>
              {t('image.resize')}
              <select value={r.mode} onChange={(e) => set({ resize: resizeStart(e.target.value as Resize['mode']) })}>
                {(['none', 'percent', 'max', 'exact'] as const satisfies readonly Resize['mode'][]).map((m) => (
                  <option key={m} value={m}>
                    {t(`image.resizeModes.${m}`)}
                  </option>
                ))}
              </select>
            </label>
            {r.mode === 'percent' && (
              <label>
                {sideField('percent', r.percent, '%')}%
              </label>
            )}
            {(r.mode === 'max' || r.mode === 'exact') && (
              <>
                <label>
                  {t('image.width')}
                  {sideField('width', r.width, t('image.width'))}
                </label>
                <label>
                  {t('image.height')}
                  {sideField('height', r.height, t('image.height'))}
                </label>
              </>
            )}
            {r.mode === 'exact' && (
              <label>
                {t('image.fit')}
                <select value={r.fit} onChange={(e) => setResize({ fit: e.target.value as Fit })}>
                  {(['contain', 'cover', 'stretch'] as const satisfies readonly Fit[]).map((f) => (
                    <option key={f} value={f}>
                      {t(`image.fitModes.${f}`)}
                    </option>
                  ))}
                </select>
              </label>
            )}
          </div>

          <div className="option-row wrap">
            {o.format === 'pdf' && (
              <label>
                {t('image.pdfMode')}
                <select value={o.pdfMode} onChange={(e) => set({ pdfMode: e.target.value as ImagePageOptions['pdfMode'] })}>
                  <option value="perImage">{t('image.pdfModes.perImage')}</option>
                  <option value="combined">{t('image.pdfModes.combined')}</option>
                </select>
              </label>
            )}
            <label>
              <input type="checkbox" checked={o.autoOrient} onChange={(e) => set({ autoOrient: e.target.checked })} />
              {t('image.autoOrient')}
            </label>
            <label>
              <input type="checkbox" checked={o.keepMetadata} onChange={(e) => set({ keepMetadata: e.target.checked })} />
              {t('image.keepMetadata')}
            </label>
            <span className="muted small">
              {o.keepMetadata
                ? t(METADATA_FORMATS.includes(o.format) ? 'image.metadataKept' : 'image.metadataUnsupported')
                : t('image.metadataNote')}
            </span>
          </div>

          <CropEditor options={o} firstFile={files[0]} update={update} />

          <div className="option-column">
            <div className="option-row wrap">
              <label>
                {t('image.upscale')}
                <select value={o.upscale ?? ''}
                  onChange={(e) => update((cur) => {
                    const { upscale, ...rest } = cur;
                    void upscale;
                    return e.target.value === '' ? rest : { ...rest, upscale: Number(e.target.value) as 2 | 4 };
                  })}>
                  <option value="">{t('image.upscaleOff')}</option>
                  <option value="2">2×</option>
                  <option value="4">4×</option>
                </select>
              </label>
              <span className="muted small">{t('image.upscaleHint')}</span>
            </div>
            {o.upscale && <ModelPanel id="upscale" />}
            <label>
              <input type="checkbox" checked={!!o.blurFaces} onChange={(e) => set({ blurFaces: e.target.checked })} />
              {t('image.blurFaces')}
            </label>
            <span className="muted small">{t('image.blurFacesHint')}</span>
            {o.blurFaces && <ModelPanel id="faces" />}
          </div>

          <div className="option-column">
            <label>
              <input type="checkbox" checked={!!o.removeBackground} onChange={(e) => set({ removeBackground: e.target.checked })} />
              {t('image.removeBg')}
            </label>
            <span className="muted small">{t(opaque ? 'image.removeBgColour' : 'image.removeBgHint')}</span>
            {o.removeBackground && <ModelPanel id="background" />}
          </div>

          <WatermarkEditor options={o} update={update} />
        </section>
      </ToolPage>
    </div>
  );
}
