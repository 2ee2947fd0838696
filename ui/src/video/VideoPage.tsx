// The video converter: containers, audio extraction, joining, trimming and subtitles.
import { useState } from 'react';
import { CommandApi } from '../services/commandApi';
import { baseName } from '../services/helpers';
import { t } from '../services/texts';
import { ModelPanel } from '../tool/ModelPanel';
import { ProblemAlert } from '../tool/ProblemAlert';
import { formatOperation } from '../tool/formatOperation';
import { ToolPage } from '../tool/ToolPage';
import { ToolHeading } from '../tools/ToolHeading';
import { MediaSummary } from './MediaSummary';
import { CONVERTER_INPUTS } from './mediaInputs';
import { TimeField } from './TimeField';
import {
  AUDIO_FORMATS,
  AUDIO_RATES,
  checkVideoOptions,
  FRAME_RATES,
  hasAudioRateChoice,
  hasCodecChoice,
  initialVideoOptions,
  isAudioFormat,
  LANGUAGES,
  optionsToSend,
  RESOLUTIONS,
  startingAutoSubtitles,
  VIDEO_FORMATS,
  type AutoSubtitles,
  type Codec,
  type QualityLevel,
  type VideoFormat,
  type VideoPageOptions,
} from './videoOptions';
import '../tool/toolOptions.css';

const VIDEO_OPERATION = formatOperation('video');

export function VideoPage() {
  const [o, setOptions] = useState<VideoPageOptions>(initialVideoOptions);
  const set = (patch: Partial<VideoPageOptions>) => setOptions((cur) => ({ ...cur, ...patch }));
  const setAuto = (patch: Partial<AutoSubtitles>) =>
    setOptions((cur) => (cur.autoSubtitles ? { ...cur, autoSubtitles: { ...cur.autoSubtitles, ...patch } } : cur));
  const problem = checkVideoOptions(o);
  const audio = isAudioFormat(o.format);
  const gif = o.format === 'gif';

  const chooseSubtitles = async () => {
    const path = await CommandApi.pickSubtitles();
    if (path) set({ subtitles: path });
  };

  return (
    <div className="tool-screen">
      <ToolHeading tool="video" />
      <ToolPage tool="video" options={optionsToSend(o)} accept={CONVERTER_INPUTS} canStart={problem === null} fileDetail={MediaSummary} jobOperation={VIDEO_OPERATION} reorderable={o.merge}>
        <section className="compress-options" aria-label={t('video.options')}>
          <div className="option-row wrap">
            <label>
              {t('video.format')}
              <select value={o.format} onChange={(e) => set({ format: e.target.value as VideoFormat })}>
                <optgroup label={t('video.videoFormats')}>
                  {VIDEO_FORMATS.map((f) => (
                    <option key={f} value={f}>
                      {t(`video.formatNames.${f}`)}
                    </option>
                  ))}
                </optgroup>
                <optgroup label={t('video.audioFormats')}>
                  {AUDIO_FORMATS.map((f) => (
                    <option key={f} value={f}>
                      {t(`video.formatNames.${f}`)}
                    </option>
                  ))}
                </optgroup>
              </select>
            </label>
            {audio && <span className="muted small">{t('video.extractNote')}</span>}
          </div>

          {!audio && (
            <div className="option-row wrap">
              <label>
                {t('video.resolution')}
                <select value={o.resolution} onChange={(e) => set({ resolution: e.target.value as VideoPageOptions['resolution'] })}>
                  {RESOLUTIONS.map((r) => (
                    <option key={r} value={r}>
                      {r === 'keep' ? t('video.keep') : `${r}p`}
                    </option>
                  ))}
                </select>
              </label>
              <label>
                {t('video.fps')}
                <select
                  value={o.fps ?? ''}
                  onChange={(e) => set({ fps: e.target.value === '' ? undefined : Number(e.target.value) })}
                >
                  <option value="">{t('video.keep')}</option>
                  {FRAME_RATES.map((f) => (
                    <option key={f} value={f}>
                      {f}
                    </option>
                  ))}
                </select>
              </label>
              {!gif && (
                <label>
                  {t('video.quality')}
                  <select
                    value={o.quality.mode === 'quality' ? o.quality.level : 'bitrate'}
                    onChange={(e) =>
                      set({
                        quality:
                          e.target.value === 'bitrate'
                            ? { mode: 'bitrate', kbps: 4000 }
                            : { mode: 'quality', level: e.target.value as QualityLevel },
                      })
                    }
                  >
                    <option value="high">{t('video.levels.high')}</option>
                    <option value="medium">{t('video.levels.medium')}</option>
                    <option value="low">{t('video.levels.low')}</option>
                    <option value="bitrate">{t('video.levels.bitrate')}</option>
                  </select>
                </label>
              )}
              {!gif && o.quality.mode === 'bitrate' && (
                <label>
                  <input
                    type="number"
                    min={100}
                    max={100000}
                    aria-label={t('video.levels.bitrate')}
                    value={o.quality.kbps}
                    onChange={(e) => set({ quality: { mode: 'bitrate', kbps: Number(e.target.value) } })}
                  />
                  kbps
                </label>
              )}
            </div>
          )}

          <div className="option-row wrap">
            {hasAudioRateChoice(o.format) && !o.removeAudio && (
              <label>
                {t('video.audioBitrate')}
                <select value={o.audioKbps} onChange={(e) => set({ audioKbps: Number(e.target.value) })}>
                  {AUDIO_RATES.map((k) => (
                    <option key={k} value={k}>{`${k} kbps`}</option>
                  ))}
                </select>
              </label>
            )}
            {(audio || (!gif && !o.removeAudio)) && (
              <label title={t('video.normalizeHint')}>
                <input type="checkbox" checked={o.normalize} onChange={(e) => set({ normalize: e.target.checked })} />
                {t('video.normalize')}
              </label>
            )}
            {hasCodecChoice(o.format) && (
              <label title={t('codec.hint')}>
                {t('codec.label')}
                <select value={o.codec ?? 'h264'} onChange={(e) => set({ codec: e.target.value as Codec })}>
                  {/* The standard codec is the format's own: WebM is VP9. */}
                  <option value="h264">{t(o.format === 'webm' ? 'codec.vp9' : 'codec.h264')}</option>
                  <option value="av1">{t('codec.av1')}</option>
                </select>
              </label>
            )}
            {!audio && !gif && (
              <label>
                <input type="checkbox" checked={o.removeAudio} onChange={(e) => set({ removeAudio: e.target.checked })} />
                {t('video.removeAudio')}
              </label>
            )}
          </div>

          {!audio && !o.merge && (
            <div className="option-row wrap">
              <span>{t('video.subtitles')}</span>
              {o.subtitles ? (
                <>
                  <span className="mono small ellipsis" title={o.subtitles}>
                    {baseName(o.subtitles)}
                  </span>
                  <button type="button" className="link-button" onClick={() => set({ subtitles: undefined })}>
                    {t('video.subtitlesRemove')}
                  </button>
                </>
              ) : (
                <button type="button" className="chip" onClick={chooseSubtitles}>
                  {t('video.subtitlesAdd')}
                </button>
              )}
              <span className="muted small">{t('video.subtitlesHint')}</span>
            </div>
          )}

          {!o.merge && (
            <div className="option-column">
              <label>
                <input
                  type="checkbox"
                  checked={!!o.autoSubtitles}
                  onChange={(e) => set({ autoSubtitles: e.target.checked ? startingAutoSubtitles() : undefined })}
                />
                {t('video.auto.title')}
              </label>
              <span className="muted small">{t('video.auto.hint')}</span>
              {o.autoSubtitles && (
                <div className="option-column indented">
                  <ModelPanel id={o.autoSubtitles.model === 'better' ? 'speechBetter' : 'speechStandard'} />
                  <label>
                    {t('video.auto.language')}
                    <select value={o.autoSubtitles.language} onChange={(e) => setAuto({ language: e.target.value })}>
                      {LANGUAGES.map((l) => (
                        <option key={l} value={l}>
                          {t(`video.auto.lang.${l}`)}
                        </option>
                      ))}
                    </select>
                  </label>
                  <label>
                    {t('video.auto.model')}
                    <select
                      value={o.autoSubtitles.model}
                      onChange={(e) => setAuto({ model: e.target.value as AutoSubtitles['model'] })}
                    >
                      <option value="standard">{t('video.auto.standard')}</option>
                      <option value="better">{t('video.auto.better')}</option>
                    </select>
                  </label>
                  <label>
                    <input
                      type="checkbox"
                      checked={o.autoSubtitles.translate}
                      onChange={(e) => setAuto({ translate: e.target.checked })}
                    />
                    {t('video.auto.translate')}
                  </label>
                  {!audio && !o.removeAudio && (
                    <div role="radiogroup" aria-label={t('video.auto.output')} className="option-row">
                      {(['file', 'burn'] as const satisfies readonly AutoSubtitles['mode'][]).map((mode) => (
                        <label key={mode}>
                          <input
                            type="radio"
                            name="subtitle-output"
                            checked={o.autoSubtitles!.mode === mode}
                            onChange={() => setAuto({ mode })}
                          />
                          {t(`video.auto.${mode}`)}
                        </label>
                      ))}
                    </div>
                  )}
                </div>
              )}
            </div>
          )}

          <div className="option-row wrap">
            <label>
              <input type="checkbox" checked={o.merge} onChange={(e) => set({ merge: e.target.checked })} />
              {t('video.merge')}
            </label>
            <span className="muted small">{t('video.mergeHint')}</span>
          </div>

          {!o.merge && (
            <div className="option-row wrap">
              <span>{t('video.trim')}</span>
              <TimeField label={t('video.start')} onTime={(start) => setOptions((cur) => ({ ...cur, trim: { ...cur.trim, start } }))} />
              <TimeField label={t('video.end')} onTime={(end) => setOptions((cur) => ({ ...cur, trim: { ...cur.trim, end } }))} />
              <span className="muted small">{t('video.trimHint')}</span>
            </div>
          )}
        </section>
        <ProblemAlert problem={problem} />
      </ToolPage>
    </div>
  );
}
