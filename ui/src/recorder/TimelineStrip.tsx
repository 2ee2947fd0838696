// The editor's timeline: thumbnails, the waveform, one button per part and the playhead.
import { memo, type KeyboardEvent, type MouseEvent } from 'react';
import { VolumeX } from 'lucide-react';
import { t } from '../services/texts';
import { formatClock } from './clock';
import type { TimelinePart } from './timeline';

export interface TimelineData {
  duration: number;
  thumbnails: string[];
  hasAudio: boolean;
  peaks: number[];
}

const WAVE_W = 1200;
const WAVE_H = 48;

// Drawn once per timeline: the playhead moves on every time update of the video.
const Waveform = memo(function Waveform({ peaks }: { peaks: number[] }) {
  const step = peaks.length > 0 ? WAVE_W / peaks.length : 0;
  return (
    <svg className="rec-wave" viewBox={`0 0 ${WAVE_W} ${WAVE_H}`} preserveAspectRatio="none" aria-hidden="true">
      {peaks.map((p, i) => {
        const h = Math.max(1, p * WAVE_H);
        return <rect key={i} x={i * step} y={(WAVE_H - h) / 2} width={Math.max(1, step * 0.6)} height={h} />;
      })}
    </svg>
  );
});

const Thumbnails = memo(function Thumbnails({ urls }: { urls: string[] }) {
  return (
    <div className="rec-thumbs" aria-hidden="true">
      {urls.map((src, i) => (
        <img key={i} src={src} alt="" draggable={false} />
      ))}
    </div>
  );
});

/** A part's name: its times, and its speed when it shows one (what is shown is part of the name). */
function partName(p: TimelinePart): string {
  const times = `${formatClock(p.start)}–${formatClock(p.end)}`;
  return p.speed !== 1 ? `${times}, ${p.speed}×` : times;
}

interface Props {
  timeline: TimelineData;
  parts: readonly TimelinePart[];
  selected: number | null;
  playhead: number;
  onSeek: (t: number) => void;
  onSelect: (part: TimelinePart) => void;
}

export function TimelineStrip({ timeline, parts, selected, playhead, onSeek, onSelect }: Props) {
  const duration = timeline.duration > 0 ? timeline.duration : 1;
  const clampTime = (v: number) => Math.min(timeline.duration, Math.max(0, v));
  const keys = (e: KeyboardEvent) => {
    if (e.key === 'ArrowRight') onSeek(clampTime(playhead + 1));
    else if (e.key === 'ArrowLeft') onSeek(clampTime(playhead - 1));
    else return;
    e.preventDefault();
  };
  const click = (e: MouseEvent<HTMLDivElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    if (box.width <= 0) return;
    onSeek(clampTime(((e.clientX - box.left) / box.width) * timeline.duration));
  };
  const pct = (v: number) => `${(v / duration) * 100}%`;
  // The slider and the part buttons lie side by side in the strip, not one inside the other:
  // a control inside a control is lost to screen readers. A click on the strip outside the
  // parts seeks, as the arrow keys do on the slider.
  return (
    <div className="rec-strip" onClick={click}>
      <div
        className="rec-track"
        role="slider"
        tabIndex={0}
        aria-label={t('recorder.editor')}
        aria-valuemin={0}
        aria-valuemax={Math.round(timeline.duration)}
        aria-valuenow={Math.round(playhead)}
        aria-valuetext={formatClock(playhead)}
        onKeyDown={keys}
      >
        <Thumbnails urls={timeline.thumbnails} />
        {timeline.hasAudio && <Waveform peaks={timeline.peaks} />}
      </div>
      <div className="rec-parts">
        {parts.map((p) => (
          <button
            key={p.id}
            type="button"
            className={p.id === selected ? 'rec-part selected' : 'rec-part'}
            style={{ left: pct(p.start), width: pct(p.end - p.start) }}
            aria-pressed={p.id === selected}
            aria-label={partName(p)}
            title={`${formatClock(p.start)}–${formatClock(p.end)}`}
            onClick={(e) => {
              e.stopPropagation();
              onSelect(p);
            }}
          >
            {p.speed !== 1 && <span className="rec-part-speed">{`${p.speed}×`}</span>}
            {p.muted && <VolumeX size={14} aria-hidden="true" />}
          </button>
        ))}
      </div>
      <div className="rec-playhead" style={{ left: pct(playhead) }} aria-hidden="true" />
    </div>
  );
}
