// The recorder's second face: one video cut into parts, given title cards and
// exported as a "recorder" job. The source file is never changed.
import { useEffect, useMemo, useRef, useState } from 'react';
import { convertFileSrc, inShell } from '../bridge';
import { CommandApi } from '../services/commandApi';
import { friendlyError } from '../services/errors';
import { baseName, useCurrentOutputDir } from '../services/helpers';
import { useJobsStore } from '../services/jobs';
import { t } from '../services/texts';
import { JobRow } from '../tool/JobRow';
import { formatClock } from './clock';
import {
  cardSeconds,
  DEFAULT_CARD_SECONDS,
  exportedLength,
  exportOptions,
  partAt,
  playbackTime,
  SPEEDS,
  splitAt,
  wholePart,
  type Quality,
  type TimelinePart,
} from './timeline';
import { TimelineStrip, type TimelineData } from './TimelineStrip';

const QUALITIES: Quality[] = ['high', 'medium', 'low'];

function stemOf(path: string): string {
  const name = baseName(path);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

export function RecordingEditor({ path }: { path: string }) {
  const outputDir = useCurrentOutputDir();
  const [timeline, setTimeline] = useState<TimelineData | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [parts, setParts] = useState<TimelinePart[]>([]);
  const [selected, setSelected] = useState<number | null>(null);
  const [playhead, setPlayhead] = useState(0);
  const [quality, setQuality] = useState<Quality>('medium');
  const [intro, setIntro] = useState('');
  const [outro, setOutro] = useState('');
  const [seconds, setSeconds] = useState(DEFAULT_CARD_SECONDS);
  const [secondsText, setSecondsText] = useState(String(DEFAULT_CARD_SECONDS));
  const [exporting, setExporting] = useState(false);
  const video = useRef<HTMLVideoElement>(null);
  const partsRef = useRef(parts);
  partsRef.current = parts;

  useEffect(() => {
    if (!inShell()) return;
    let live = true;
    CommandApi.recorderTimeline(path).then(
      (answer) => {
        if (!live) return;
        const data = answer as unknown as TimelineData;
        setTimeline(data);
        setParts([wholePart(data.duration)]);
      },
      (e) => {
        if (live) setLoadError(friendlyError(e));
      },
    );
    return () => {
      live = false;
    };
  }, [path]);

  const allJobs = useJobsStore((s) => s.jobs);
  const jobs = useMemo(
    () => [...allJobs.values()].filter((j) => j.tool === 'recorder' && j.inputs[0] === path),
    [allJobs, path],
  );

  // Playback follows the edit: gaps are skipped, each part plays at its speed and sound.
  const follow = () => {
    const v = video.current;
    if (!v) return;
    const target = playbackTime(partsRef.current, v.currentTime);
    if (target === null) {
      v.pause();
    } else if (target !== v.currentTime) {
      v.currentTime = target;
    }
    const part = partAt(partsRef.current, v.currentTime);
    if (part) {
      v.playbackRate = part.speed;
      v.muted = part.muted;
    }
    setPlayhead(v.currentTime);
  };

  const seek = (time: number) => {
    setPlayhead(time);
    if (video.current) video.current.currentTime = time;
  };

  const selectedPart = parts.find((p) => p.id === selected);
  const updateSelected = (change: Partial<TimelinePart>) =>
    setParts((list) => list.map((p) => (p.id === selected ? { ...p, ...change } : p)));

  const startExport = async () => {
    if (!outputDir || exporting) return;
    setError(null);
    setExporting(true);
    try {
      await CommandApi.enqueueJobs('recorder', [path], exportOptions(parts, quality, intro, outro, seconds), outputDir);
      useJobsStore.getState().sync(await CommandApi.listJobs());
    } catch (e) {
      setError(friendlyError(e));
    } finally {
      setExporting(false);
    }
  };

  if (loadError) {
    return (
      <p role="alert" className="error-line">
        {loadError}
      </p>
    );
  }

  return (
    <section className="rec-editor">
      <h2 className="rec-title" title={path}>
        {baseName(path)}
      </h2>
      <div className="rec-video">
        <video ref={video} src={convertFileSrc(path)} controls onTimeUpdate={follow} onSeeked={follow} />
      </div>
      {!timeline ? (
        <p className="muted" role="status">
          {t('recorder.loading')}
        </p>
      ) : (
        <>
          <TimelineStrip
            timeline={timeline}
            parts={parts}
            selected={selected}
            playhead={playhead}
            onSeek={seek}
            onSelect={(p) => {
              setSelected(p.id);
              seek(Math.max(p.start, Math.min(playhead, p.end - 0.01)));
            }}
          />
          <div className="rec-times tabular">
            <span>{formatClock(playhead)}</span>
            <span>{t('recorder.partCount', { n: parts.length, len: formatClock(exportedLength(parts)) })}</span>
            <span>{formatClock(timeline.duration)}</span>
          </div>
          <div className="option-row wrap">
            <button type="button" className="button" onClick={() => setParts(splitAt(parts, playhead))}>
              {t('recorder.split')}
            </button>
            <button
              type="button"
              className="button"
              disabled={!selectedPart || parts.length <= 1}
              onClick={() => {
                setParts((list) => list.filter((p) => p.id !== selected));
                setSelected(null);
              }}
            >
              {t('recorder.remove')}
            </button>
            <label className="field">
              {t('recorder.speed')}
              <select
                value={selectedPart?.speed ?? 1}
                disabled={!selectedPart}
                onChange={(e) => updateSelected({ speed: Number(e.target.value) })}
              >
                {SPEEDS.map((s) => (
                  <option key={s} value={s}>{`${s}×`}</option>
                ))}
              </select>
            </label>
            <button
              type="button"
              className="button"
              disabled={!selectedPart}
              onClick={() => updateSelected({ muted: !selectedPart?.muted })}
            >
              {selectedPart?.muted ? t('recorder.unmute') : t('recorder.mute')}
            </button>
            {!selectedPart && <span className="muted">{t('recorder.selectHint')}</span>}
          </div>
        </>
      )}

      <fieldset className="rec-fieldset">
        <legend>{t('recorder.cards.title')}</legend>
        <div className="rec-cards">
          {(
            [
              ['intro', intro, setIntro],
              ['outro', outro, setOutro],
            ] as const
          ).map(([card, text, setText]) => (
            <label key={card} className="option-column">
              {t(`recorder.cards.${card}`)}
              <textarea
                rows={2}
                maxLength={200}
                value={text}
                placeholder={t(`recorder.cards.${card}Placeholder`)}
                onChange={(e) => setText(e.target.value)}
              />
            </label>
          ))}
        </div>
        <label className="field">
          {t('recorder.cards.seconds')}
          <input
            type="number"
            className="time-field"
            min={1}
            max={10}
            value={secondsText}
            onChange={(e) => {
              const s = cardSeconds(e.target.value);
              setSeconds(s);
              setSecondsText(String(s));
            }}
          />
        </label>
      </fieldset>

      <div className="option-row wrap">
        <label className="field">
          {t('recorder.quality')}
          <select value={quality} onChange={(e) => setQuality(e.target.value as Quality)}>
            {QUALITIES.map((q) => (
              <option key={q} value={q}>
                {t(`recorder.qualities.${q}`)}
              </option>
            ))}
          </select>
        </label>
        <button type="button" className="button primary" disabled={!outputDir || !timeline || exporting} onClick={startExport}>
          {t('recorder.export')}
        </button>
      </div>
      <p className="muted">{t('recorder.exportNote', { name: stemOf(path) })}</p>
      {error && (
        <p role="alert" className="error-line">
          {error}
        </p>
      )}
      {jobs.length > 0 && (
        <ul className="job-rows">
          {jobs.map((job) => (
            <JobRow key={job.id} job={job} />
          ))}
        </ul>
      )}
    </section>
  );
}
