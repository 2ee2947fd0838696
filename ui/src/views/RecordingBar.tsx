// The floating bar of a running recording: elapsed time, pause or resume, stop.
import { useEffect, useState, type MouseEvent } from 'react';
import { Pause, Play, Square } from 'lucide-react';
import { listen, service } from '../bridge';
import { CommandApi } from '../services/commandApi';
import { t } from '../services/texts';
import { formatClock } from '../recorder/clock';
import './recordingViews.css';

export interface RecordingTick {
  state: 'recording' | 'paused';
  elapsed: number;
}

// The background and the time move the window, as a title bar would.
function startDrag(e: MouseEvent) {
  if (e.button !== 0 || e.target !== e.currentTarget) return;
  service('window.startDragging', {}).catch(() => {});
}

export function RecordingBar() {
  const [tick, setTick] = useState<RecordingTick>({ state: 'recording', elapsed: 0 });
  const [saving, setSaving] = useState(false);
  useEffect(() => listen<RecordingTick>('recorder://tick', setTick), []);
  const paused = tick.state === 'paused';

  const toggle = () => {
    (paused ? CommandApi.recorderResume() : CommandApi.recorderPause()).catch(() => {});
  };
  const stop = () => {
    if (saving) return;
    setSaving(true);
    // On success the program closes this window; a failure gives the buttons back.
    CommandApi.recorderStop().catch(() => setSaving(false));
  };

  return (
    <div className="recbar" data-drag-region onMouseDown={startDrag}>
      <span className={paused ? 'rec-dot paused' : 'rec-dot'} aria-hidden="true" />
      <span className="recbar-time" data-drag-region onMouseDown={startDrag} data-testid="recbar-time">
        {saving ? t('recorder.saving') : formatClock(tick.elapsed)}
      </span>
      <button
        type="button"
        className="recbar-button"
        aria-label={paused ? t('recorder.resume') : t('recorder.pause')}
        title={paused ? t('recorder.resume') : t('recorder.pause')}
        disabled={saving}
        onClick={toggle}
      >
        {paused ? <Play size={16} aria-hidden="true" /> : <Pause size={16} aria-hidden="true" />}
      </button>
      <button
        type="button"
        className="recbar-button stop"
        aria-label={t('recorder.stop')}
        title={t('recorder.stop')}
        disabled={saving}
        onClick={stop}
      >
        <Square size={14} fill="currentColor" aria-hidden="true" />
      </button>
    </div>
  );
}
