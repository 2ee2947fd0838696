// The recorder's first face: what to record and with which sound, the
// countdown, and the controls of the running recording.
import { useCallback, useEffect, useRef, useState } from 'react';
import { RefreshCw } from 'lucide-react';
import { inShell, listen } from '../bridge';
import { CommandApi, type Monitor, type Rect } from '../services/commandApi';
import { friendlyError } from '../services/errors';
import { useCurrentOutputDir } from '../services/helpers';
import { t } from '../services/texts';
import { OutputFolderRow } from '../tool/OutputFolderRow';
import { formatClock } from './clock';

export interface RecorderSources {
  supported: boolean;
  reason?: string | null;
  microphones: string[];
  windows: string[];
  cameras: string[];
}

export type SourceKind = 'screen' | 'region' | 'window';
export type RecordSource =
  | { kind: 'screen'; x: number; y: number; width: number; height: number }
  | { kind: 'region'; x: number; y: number; width: number; height: number }
  | { kind: 'window'; title: string };

export type SetupView =
  | { kind: 'setup' }
  | { kind: 'countdown'; n: number }
  | { kind: 'recording'; paused: boolean; elapsed: number }
  | { kind: 'saving' };

export const PAUSE_SHORTCUT = 'CommandOrControl+Shift+P';
export const STOP_SHORTCUT = 'CommandOrControl+Shift+S';
const COUNTDOWN_STEP_MS = 1000;

export interface SetupChoices {
  kind: SourceKind;
  monitor: number;
  windowTitle: string;
  region: Rect | null;
}

/** The source sent for the choices; null while it is not complete. */
export function recordSource(c: SetupChoices, monitors: readonly Monitor[]): RecordSource | null {
  if (c.kind === 'screen') {
    const m = monitors[c.monitor];
    return m ? { kind: 'screen', x: m.x, y: m.y, width: m.width, height: m.height } : null;
  }
  if (c.kind === 'region') return c.region ? { kind: 'region', ...c.region } : null;
  return c.windowTitle ? { kind: 'window', title: c.windowTitle } : null;
}

function unregisterShortcuts() {
  for (const s of [PAUSE_SHORTCUT, STOP_SHORTCUT]) CommandApi.unregisterShortcut(s).catch(() => {});
}

function restoreMain() {
  CommandApi.restoreWindow().catch(() => {});
}

/** A selector of names whose first entry, the empty value, means none. */
function NameSelect(props: { label: string; none: string; names: readonly string[]; value: string; onChange: (v: string) => void }) {
  return (
    <label className="field">
      {props.label}
      <select value={props.value} onChange={(e) => props.onChange(e.target.value)}>
        <option value="">{props.none}</option>
        {props.names.map((n) => (
          <option key={n} value={n}>
            {n}
          </option>
        ))}
      </select>
    </label>
  );
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export function RecorderSetup({ onFinished }: { onFinished: (path: string) => void }) {
  const outputDir = useCurrentOutputDir();
  const [sources, setSources] = useState<RecorderSources | null>(null);
  const [monitors, setMonitors] = useState<Monitor[]>([]);
  const [choices, setChoices] = useState<SetupChoices>({ kind: 'screen', monitor: 0, windowTitle: '', region: null });
  const [fps, setFps] = useState<30 | 60>(30);
  const [cursor, setCursor] = useState(true);
  const [cursorRing, setCursorRing] = useState(false);
  const [mic, setMic] = useState('');
  const [systemAudio, setSystemAudio] = useState(true);
  const [camera, setCamera] = useState('');
  const [hide, setHide] = useState(true);
  const [view, setView] = useState<SetupView>({ kind: 'setup' });
  const [error, setError] = useState<string | null>(null);
  const pausedRef = useRef(false);
  const onFinishedRef = useRef(onFinished);
  onFinishedRef.current = onFinished;

  const load = useCallback(() => {
    if (!inShell()) return;
    CommandApi.recorderSources().then(
      (answer) => setSources(answer as unknown as RecorderSources),
      (e) => setError(friendlyError(e)),
    );
    CommandApi.listMonitors().then(
      (list) => setMonitors(Array.isArray(list) ? list : []),
      () => {},
    );
  }, []);
  useEffect(load, [load]);

  const pauseOrResume = useCallback(() => {
    (pausedRef.current ? CommandApi.recorderResume() : CommandApi.recorderPause()).catch((e) => setError(friendlyError(e)));
  }, []);
  const stop = useCallback(() => {
    setView({ kind: 'saving' });
    CommandApi.recorderStop().catch((e) => setError(friendlyError(e)));
  }, []);

  useEffect(() => {
    const offPicked = listen<Rect>('capture://picked', (r) =>
      setChoices((c) => ({ ...c, region: { x: r.x, y: r.y, width: r.width, height: r.height } })),
    );
    const offTick = listen<{ state: string; elapsed: number }>('recorder://tick', (tick) => {
      pausedRef.current = tick.state === 'paused';
      setView((v) => (v.kind === 'saving' ? v : { kind: 'recording', paused: pausedRef.current, elapsed: tick.elapsed }));
    });
    const offFinished = listen<{ path?: string | null; error?: string | null }>('recorder://finished', (f) => {
      unregisterShortcuts();
      restoreMain();
      pausedRef.current = false;
      setView({ kind: 'setup' });
      if (f.path) onFinishedRef.current(f.path);
      else if (f.error) setError(friendlyError(f.error));
    });
    const offKeys = listen<{ shortcut: string; state?: string }>('shortcut://pressed', (p) => {
      if (p.state && p.state !== 'Pressed') return;
      if (p.shortcut === PAUSE_SHORTCUT) pauseOrResume();
      else if (p.shortcut === STOP_SHORTCUT) stop();
    });
    return () => {
      offPicked();
      offTick();
      offFinished();
      offKeys();
    };
  }, [pauseOrResume, stop]);

  const pickRegion = () => {
    CommandApi.captureStart('pick').catch((e) => setError(friendlyError(e)));
  };
  const chooseKind = (kind: SourceKind) => {
    setChoices((c) => ({ ...c, kind }));
    if (kind === 'region' && !choices.region) pickRegion();
  };

  const source = recordSource(choices, monitors);
  const canStart = source !== null && outputDir !== null && sources !== null && view.kind === 'setup';

  const start = async () => {
    if (!canStart || !source || !outputDir) return;
    setError(null);
    for (let n = 3; n >= 1; n--) {
      setView({ kind: 'countdown', n });
      await sleep(COUNTDOWN_STEP_MS);
    }
    const options = {
      source,
      fps,
      cursor,
      cursorRing: cursor && cursorRing,
      mic: mic || null,
      systemAudio,
      camera: camera || null,
    };
    if (hide) await CommandApi.minimizeWindow().catch(() => {});
    for (const s of [PAUSE_SHORTCUT, STOP_SHORTCUT]) await CommandApi.registerShortcut(s).catch(() => {});
    try {
      await CommandApi.recorderStart(options, outputDir);
      pausedRef.current = false;
      setView((v) => (v.kind === 'countdown' ? { kind: 'recording', paused: false, elapsed: 0 } : v));
    } catch (e) {
      unregisterShortcuts();
      restoreMain();
      setView({ kind: 'setup' });
      setError(friendlyError(e));
    }
  };

  if (sources && !sources.supported) {
    return <p className="muted">{sources.reason || t('recorder.unsupported')}</p>;
  }

  if (view.kind === 'countdown') {
    return (
      <div className="rec-countdown" role="status" aria-live="assertive">
        <span className="rec-countdown-number" aria-hidden="true">
          {view.n}
        </span>
        <span>{t('recorder.countdown', { n: view.n })}</span>
      </div>
    );
  }

  if (view.kind === 'recording' || view.kind === 'saving') {
    const saving = view.kind === 'saving';
    const paused = view.kind === 'recording' && view.paused;
    return (
      <section className="rec-running">
        <div className="rec-state">
          <span className={paused || saving ? 'rec-dot paused' : 'rec-dot'} aria-hidden="true" />
          <span>{saving ? t('recorder.saving') : paused ? t('recorder.paused') : t('recorder.recording')}</span>
          {view.kind === 'recording' && <span className="tabular rec-elapsed">{formatClock(view.elapsed)}</span>}
        </div>
        <div className="button-row">
          <button type="button" className="button" disabled={saving} onClick={pauseOrResume}>
            {paused ? t('recorder.resume') : t('recorder.pause')}
          </button>
          <button type="button" className="button danger-button" disabled={saving} onClick={stop}>
            {t('recorder.stop')}
          </button>
        </div>
        {error && (
          <p role="alert" className="error-line">
            {error}
          </p>
        )}
        <p className="muted">{t('recorder.hotkeys')}</p>
      </section>
    );
  }

  const kinds: SourceKind[] = ['screen', 'region', 'window'];
  return (
    <section className="rec-setup">
      <fieldset className="rec-fieldset">
        <legend>{t('recorder.source')}</legend>
        <div className="option-row wrap">
          {kinds.map((k) => (
            <label key={k} className="checkbox-label">
              <input type="radio" name="rec-source" checked={choices.kind === k} onChange={() => chooseKind(k)} />
              {t(`recorder.sources.${k}`)}
            </label>
          ))}
        </div>
        {choices.kind === 'screen' && monitors.length > 1 && (
          <select
            aria-label={t('recorder.source')}
            value={choices.monitor}
            onChange={(e) => setChoices((c) => ({ ...c, monitor: Number(e.target.value) }))}
          >
            {monitors.map((m, i) => (
              <option key={i} value={i}>
                {`${t('recorder.monitor', { n: i + 1 })} (${m.width}×${m.height})`}
              </option>
            ))}
          </select>
        )}
        {choices.kind === 'region' && (
          <div className="option-row wrap">
            <button type="button" className="button" onClick={pickRegion}>
              {choices.region ? t('recorder.region.change') : t('recorder.region.select')}
            </button>
            {choices.region && (
              <span className="muted">
                {t('recorder.region.chosen', { w: choices.region.width, h: choices.region.height })}
              </span>
            )}
          </div>
        )}
        {choices.kind === 'window' && (
          <div className="option-row wrap">
            <NameSelect
              label={t('recorder.window')}
              none={t('recorder.pickWindow')}
              names={sources?.windows ?? []}
              value={choices.windowTitle}
              onChange={(windowTitle) => setChoices((c) => ({ ...c, windowTitle }))}
            />
            <button type="button" className="button" onClick={load}>
              <RefreshCw size={16} aria-hidden="true" />
              {t('recorder.refresh')}
            </button>
          </div>
        )}
      </fieldset>

      <div className="option-column">
        <NameSelect
          label={t('recorder.mic')}
          none={t('recorder.noMic')}
          names={sources?.microphones ?? []}
          value={mic}
          onChange={setMic}
        />
        <label className="checkbox-label">
          <input type="checkbox" checked={systemAudio} onChange={(e) => setSystemAudio(e.target.checked)} />
          {t('recorder.systemAudio')}
        </label>
        {sources && sources.cameras.length > 0 && (
          <NameSelect
            label={t('recorder.camera')}
            none={t('recorder.noCamera')}
            names={sources.cameras}
            value={camera}
            onChange={setCamera}
          />
        )}
      </div>

      <div className="option-column">
        <label className="field">
          {t('recorder.fps')}
          <select value={fps} onChange={(e) => setFps(Number(e.target.value) === 60 ? 60 : 30)}>
            <option value={30}>30</option>
            <option value={60}>60</option>
          </select>
        </label>
        <label className="checkbox-label">
          <input type="checkbox" checked={cursor} onChange={(e) => setCursor(e.target.checked)} />
          {t('recorder.cursor')}
        </label>
        <label className="checkbox-label">
          <input
            type="checkbox"
            checked={cursor && cursorRing}
            disabled={!cursor}
            onChange={(e) => setCursorRing(e.target.checked)}
          />
          {t('recorder.cursorRing')}
        </label>
        <label className="checkbox-label">
          <input type="checkbox" checked={hide} onChange={(e) => setHide(e.target.checked)} />
          {t('recorder.hide')}
        </label>
      </div>

      <OutputFolderRow />
      {error && (
        <p role="alert" className="error-line">
          {error}
        </p>
      )}
      <div className="button-row">
        <button type="button" className="button danger-button" disabled={!canStart} onClick={start}>
          {t('recorder.start')}
        </button>
      </div>
    </section>
  );
}
