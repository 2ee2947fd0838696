// The compressor's options: presets, mode with size or level, caps, audio and codec.
import { t } from '../services/texts';
import {
  activePreset,
  AUDIO_RATES,
  LEVELS,
  MAX_FPS,
  MAX_HEIGHTS,
  PRESETS,
  TARGET_SIZES,
  withOptional,
  type Codec,
  type CompressOptions,
} from './compressOptions';

interface Props {
  options: CompressOptions;
  onChange: (o: CompressOptions) => void;
}

function SmallButton({ pressed, onClick, children }: { pressed: boolean; onClick: () => void; children: React.ReactNode }) {
  return (
    <button type="button" className={`chip${pressed ? ' chip-pressed' : ''}`} aria-pressed={pressed} onClick={onClick}>
      {children}
    </button>
  );
}

const optionalNumber = (value: string): number | undefined => (value === '' ? undefined : Number(value));

export function CompressOptionsPanel({ options, onChange }: Props) {
  const preset = activePreset(options);
  const mode = options.mode;
  const custom = mode.kind === 'target' && !(TARGET_SIZES as readonly number[]).includes(mode.mb);

  return (
    <section className="compress-options" aria-label={t('compress.options')}>
      <div className="option-row wrap">
        <span className="muted">{t('compress.platforms')}</span>
        {PRESETS.map((p) => (
          <SmallButton key={p.id} pressed={preset === p.id} onClick={() => onChange({ ...p.options })}>
            {t(`compress.platformNames.${p.id}`)}
          </SmallButton>
        ))}
      </div>

      <div className="option-row wrap">
        <label>
          {t('compress.mode')}
          <select
            value={mode.kind}
            onChange={(e) =>
              onChange({
                ...options,
                mode: e.target.value === 'target' ? { kind: 'target', mb: 50 } : { kind: 'quality', level: 'medium' },
              })
            }
          >
            <option value="target">{t('compress.modes.target')}</option>
            <option value="quality">{t('compress.modes.quality')}</option>
          </select>
        </label>
        {mode.kind === 'target' ? (
          <div role="group" aria-label={t('compress.size')} className="option-row">
            {TARGET_SIZES.map((mb) => (
              <SmallButton key={mb} pressed={mode.mb === mb} onClick={() => onChange({ ...options, mode: { kind: 'target', mb } })}>
                {`${mb} MB`}
              </SmallButton>
            ))}
            <label>
              <span className={custom ? 'custom-label' : 'custom-label muted'}>{t('compress.custom')}</span>
              <input
                type="number"
                min={0.5}
                step={1}
                value={mode.mb}
                onChange={(e) => onChange({ ...options, mode: { kind: 'target', mb: e.target.value === '' ? 0 : Number(e.target.value) } })}
              />
              MB
            </label>
          </div>
        ) : (
          <div role="group" aria-label={t('compress.modes.quality')} className="option-row">
            {LEVELS.map((level) => (
              <SmallButton key={level} pressed={mode.level === level} onClick={() => onChange({ ...options, mode: { kind: 'quality', level } })}>
                {t(`compress.levels.${level}`)}
              </SmallButton>
            ))}
          </div>
        )}
      </div>

      <div className="option-row wrap">
        <label>
          {t('compress.maxResolution')}
          <select
            value={options.maxHeight ?? ''}
            onChange={(e) => onChange(withOptional(options, 'maxHeight', optionalNumber(e.target.value)))}
          >
            <option value="">{t('compress.keep')}</option>
            {MAX_HEIGHTS.map((h) => (
              <option key={h} value={h}>{`${h}p`}</option>
            ))}
          </select>
        </label>
        <label>
          {t('compress.maxFps')}
          <select value={options.maxFps ?? ''} onChange={(e) => onChange(withOptional(options, 'maxFps', optionalNumber(e.target.value)))}>
            <option value="">{t('compress.keep')}</option>
            {MAX_FPS.map((f) => (
              <option key={f} value={f}>
                {f}
              </option>
            ))}
          </select>
        </label>
        <label>
          {t('compress.audio')}
          <select value={options.audioKbps} onChange={(e) => onChange({ ...options, audioKbps: Number(e.target.value) })}>
            {AUDIO_RATES.map((k) => (
              <option key={k} value={k}>{`${k} kbps`}</option>
            ))}
          </select>
        </label>
        <label title={t('codec.hint')}>
          {t('codec.label')}
          <select value={options.codec ?? 'h264'} onChange={(e) => onChange({ ...options, codec: e.target.value as Codec })}>
            <option value="h264">{t('codec.h264')}</option>
            <option value="av1">{t('codec.av1')}</option>
          </select>
        </label>
      </div>
      <p className="muted small">{t('compress.outputNote')}</p>
    </section>
  );
}
