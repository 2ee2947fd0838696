// The capture settings block: the four global shortcuts, the screenshot folder,
// the countdown, the text languages and launching at login. Each change is saved
// at once; a refused save leaves every control on its previous value.
import { useEffect, useRef, useState } from 'react';
import { FolderOpen } from 'lucide-react';
import { inShell, listen } from '../bridge';
import { CommandApi } from '../services/commandApi';
import { friendlyError } from '../services/errors';
import { revealInFolder } from '../services/helpers';
import { t } from '../services/texts';
import { KeyRecorder } from './KeyRecorder';

export interface Shortcuts {
  image: string;
  text: string;
  record: string;
  color: string;
}

export interface CaptureSettings {
  shortcuts: Shortcuts;
  delay: number;
  screenshotDir: string | null;
  ocrLanguages: string[];
  autostartInitialized: boolean;
  trayNoticeShown: boolean;
}

type Status = [string, boolean][];

const ROWS: (keyof Shortcuts)[] = ['image', 'text', 'color', 'record'];
const DELAYS = [0, 3, 5, 10];
const LANGUAGES = ['eng', 'amh'];

/** A row counts as registered unless the status names its accelerator as not registered. */
export function isRegistered(status: Status, accelerator: string): boolean {
  const pair = status.find(([a]) => a === accelerator);
  return pair ? pair[1] : true;
}

/** The language list after a click on one box: removed when present, appended otherwise. */
export function toggleLanguage(list: readonly string[], code: string): string[] {
  return list.includes(code) ? list.filter((c) => c !== code) : [...list, code];
}

export function ShortcutSettings() {
  const [status, setStatus] = useState<Status>([]);
  const [loaded, setLoaded] = useState<{ settings: CaptureSettings; folder: string } | null>(null);
  const [autostart, setAutostart] = useState<boolean | null>(null);
  const [snipping, setSnipping] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef(loaded);
  const saves = useRef(Promise.resolve());

  useEffect(() => {
    if (!inShell()) return;
    let live = true;
    const askStatus = () =>
      CommandApi.captureShortcuts().then(
        (s) => live && setStatus(s),
        () => {},
      );
    void askStatus();
    CommandApi.captureSettings().then(
      ([settings, folder]) => {
        if (!live) return;
        latest.current = { settings: settings as unknown as CaptureSettings, folder };
        setLoaded(latest.current);
      },
      () => {},
    );
    CommandApi.autostartEnabled().then(
      (on) => live && setAutostart(on),
      () => {},
    );
    CommandApi.snippingToolOwnsPrtscn().then(
      (owned) => live && setSnipping(owned),
      () => {},
    );
    const stop = listen('capture://shortcut-failed', () => void askStatus());
    return () => {
      live = false;
      stop();
    };
  }, []);

  if (!loaded) return null;
  const { settings, folder } = loaded;

  // Saves run one after another, each built on the record the last one stored,
  // so a quick second change never sends a record without the first.
  const save = (update: (s: CaptureSettings) => CaptureSettings | null, shownFolder?: string) => {
    saves.current = saves.current.then(async () => {
      const current = latest.current;
      const next = current && update(current.settings);
      if (!current || !next) return;
      try {
        setStatus(await CommandApi.setCaptureSettings(next));
        latest.current = { settings: next, folder: shownFolder ?? current.folder };
        setLoaded(latest.current);
        setError(null);
      } catch (e) {
        setError(friendlyError(e));
      }
    });
  };

  const changeFolder = async () => {
    try {
      const chosen = await CommandApi.pickFolder();
      if (chosen) save((s) => ({ ...s, screenshotDir: chosen }), chosen);
    } catch (e) {
      setError(friendlyError(e));
    }
  };

  const switchAutostart = async (enabled: boolean) => {
    try {
      setAutostart(await CommandApi.setAutostart(enabled));
    } catch (e) {
      setError(friendlyError(e));
    }
  };

  const usesPrintScreen = Object.values(settings.shortcuts).some((a) => a.includes('PrintScreen'));

  return (
    <div className="shortcut-settings">
      <section className="shortcut-section" aria-labelledby="capture-shortcuts">
        <h2 id="capture-shortcuts">{t('capture.shortcuts')}</h2>
        <p className="muted">{t('capture.shortcutsIntro')}</p>
        {ROWS.map((mode) => {
          const accelerator = settings.shortcuts[mode];
          const name = t(`capture.actions.${mode}.name`);
          return (
            <div key={mode} className="shortcut-row">
              <span>{name}</span>
              <KeyRecorder
                label={name}
                value={accelerator}
                onChange={(a) => save((s) => ({ ...s, shortcuts: { ...s.shortcuts, [mode]: a } }))}
              />
              {!isRegistered(status, accelerator) ? <span className="danger">{t('capture.shortcutTaken')}</span> : <span />}
            </div>
          );
        })}
        <p className="muted small">{t('capture.overlayHelp')}</p>
        {usesPrintScreen && snipping && (
          <div className="prtscn-notice" role="status">
            {t('capture.snippingGuide')}{' '}
            <button
              type="button"
              className="link-button"
              onClick={() => CommandApi.openPrtscnSettings().catch((e) => setError(friendlyError(e)))}
            >
              {t('capture.openKeyboardSettings')}
            </button>
          </div>
        )}
      </section>

      <section className="shortcut-section" aria-labelledby="capture-options">
        <h2 id="capture-options">{t('capture.options')}</h2>
        <div className="folder-row">
          <span>{t('capture.saveTo')}</span>
          <code title={folder}>{folder}</code>
          <button type="button" className="button" onClick={() => void changeFolder()}>
            {t('output.change')}
          </button>
          <button type="button" className="button" onClick={() => void revealInFolder(folder).catch((e) => setError(friendlyError(e)))}>
            <FolderOpen size={16} aria-hidden="true" />
            {t('capture.openFolder')}
          </button>
        </div>
        <label className="field">
          <span>{t('capture.delay')}</span>
          <select value={settings.delay} onChange={(e) => {
              const delay = Number(e.target.value);
              save((s) => ({ ...s, delay }));
            }}>
            {DELAYS.map((n) => (
              <option key={n} value={n}>
                {n === 0 ? t('capture.noDelay') : t('capture.seconds', { n })}
              </option>
            ))}
          </select>
        </label>
        <div className="check-row">
          <span>{t('capture.ocrLanguages')}</span>
          {LANGUAGES.map((code) => (
            <label key={code} className="check">
              <input
                type="checkbox"
                checked={settings.ocrLanguages.includes(code)}
                onChange={() =>
                  save((s) => {
                    const next = toggleLanguage(s.ocrLanguages, code);
                    return next.length > 0 ? { ...s, ocrLanguages: next } : null;
                  })
                }
              />
              {t(`pdf.ocrLang.${code}`)}
            </label>
          ))}
        </div>
        {autostart !== null && (
          <label className="check">
            <input type="checkbox" checked={autostart} onChange={(e) => void switchAutostart(e.target.checked)} />
            {t('capture.autostart')}
          </label>
        )}
        <p className="muted small">{t('capture.backgroundNote')}</p>
        <p className="muted small">{t('capture.privacy')}</p>
      </section>

      {error && (
        <p role="alert" className="error-line">
          {error}
        </p>
      )}
    </div>
  );
}
