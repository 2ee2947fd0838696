// The text or logo watermark, and the rename pattern with its example.
import { CommandApi } from '../services/commandApi';
import { baseName } from '../services/helpers';
import { t } from '../services/texts';
import { namePreview, POSITIONS, watermarkStart, type ImagePageOptions, type Position, type Watermark } from './imageOptions';

interface Props {
  options: ImagePageOptions;
  update: (f: (o: ImagePageOptions) => ImagePageOptions) => void;
}

export function WatermarkEditor({ options: o, update }: Props) {
  const w = o.watermark;
  const setW = (patch: Partial<Watermark>) =>
    update((cur) => (cur.watermark ? { ...cur, watermark: { ...cur.watermark, ...patch } as Watermark } : cur));
  const chooseLogo = async () => {
    const path = await CommandApi.pickImage();
    if (path) setW({ path });
  };
  return (
    <div className="option-column watermark-block">
      <div className="option-row wrap">
        <strong>{t('image.watermark.title')}</strong>
        <select aria-label={t('image.watermark.title')} value={w?.kind ?? 'none'}
          onChange={(e) => {
            const kind = e.target.value;
            update((cur) => {
              const { watermark, ...rest } = cur;
              void watermark;
              return kind === 'none' ? rest : { ...rest, watermark: watermarkStart(kind as Watermark['kind']) };
            });
          }}>
          <option value="none">{t('image.watermark.none')}</option>
          <option value="text">{t('image.watermark.text')}</option>
          <option value="image">{t('image.watermark.logo')}</option>
        </select>
        {w?.kind === 'text' && (
          <>
            <input type="text" maxLength={200} aria-label={t('image.watermark.text')} placeholder={t('image.watermark.textPlaceholder')}
              value={w.text} onChange={(e) => setW({ text: e.target.value })} />
            <input type="color" aria-label={t('image.watermark.color')} value={w.color} onChange={(e) => setW({ color: e.target.value })} />
          </>
        )}
        {w?.kind === 'image' && (
          <button type="button" className="chip" onClick={chooseLogo} title={w.path || undefined}>
            {w.path ? baseName(w.path) : t('image.watermark.chooseLogo')}
          </button>
        )}
      </div>
      {w && (
        <div className="option-row wrap">
          <label>
            {t('image.watermark.position')}
            <select value={w.position} onChange={(e) => setW({ position: e.target.value as Position })}>
              {POSITIONS.map((p) => (
                <option key={p} value={p}>
                  {t(`image.watermark.positions.${p}`)}
                </option>
              ))}
            </select>
          </label>
          <label>
            {t('image.watermark.size')}
            <input type="range" min={1} max={w.kind === 'text' ? 20 : 60} aria-label={t('image.watermark.size')} value={w.size}
              onChange={(e) => setW({ size: Number(e.target.value) })} />
            <span className="tabular">{w.size}%</span>
          </label>
          <label>
            {t('image.watermark.opacity')}
            <input type="range" min={10} max={100} aria-label={t('image.watermark.opacity')} value={Math.round(w.opacity * 100)}
              onChange={(e) => setW({ opacity: Number(e.target.value) / 100 })} />
            <span className="tabular">{Math.round(w.opacity * 100)}%</span>
          </label>
        </div>
      )}
      <label className="strong-label">
        <input type="checkbox" checked={o.rename !== undefined}
          onChange={(e) => update((cur) => {
            const { rename, ...rest } = cur;
            void rename;
            return e.target.checked ? { ...rest, rename: '{name}-{n}' } : rest;
          })} />
        <strong>{t('image.rename.title')}</strong>
      </label>
      {o.rename !== undefined && (
        <div className="option-column indented">
          <input type="text" className="mono" maxLength={120} aria-label={t('image.rename.title')} value={o.rename}
            onChange={(e) => update((cur) => ({ ...cur, rename: e.target.value }))} />
          <span className="muted small">
            {t('image.rename.hint')} {t('image.rename.example', { example: namePreview(o.rename, 'IMG_2041', 0, 12) })}
          </span>
        </div>
      )}
    </div>
  );
}
