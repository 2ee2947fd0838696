import { useEffect, useState, type ReactNode } from 'react';
import { inShell, listen } from '../bridge';
import { CommandApi, type AppPrefs, type Tool } from '../services/commandApi';
import { friendlyError } from '../services/errors';
import { appVersion, confinementNotice, openUrl } from '../services/helpers';
import { useSettingsStore } from '../services/settings';
import { useUpdateStore } from '../services/updates';
import { t } from '../services/texts';
import { Brand } from '../shell/edition';
import { editionDisplayName, editionTools } from '../shell/editions';
import { ShortcutSettings } from '../capture/ShortcutSettings';
import { LibreOfficePanel } from '../docs/LibreOfficePanel';
import { useLibreOfficeDetection } from '../docs/useLibreOfficeDetection';
import type { Theme } from '../shell/theme';
import { OutputFolderRow } from '../tool/OutputFolderRow';

/** Highest count the parallel list offers; the program never runs more than this many at once on its own. */
export const MAX_PARALLEL_CHOICE = 4;

const THEMES: Theme[] = ['system', 'light', 'dark'];

function SettingsSection({ title, children }: { title: string; children: ReactNode }) {
  const id = `settings-${title.toLowerCase().replace(/[^a-z]+/g, '-')}`;
  return (
    <section className="settings-section" aria-labelledby={id}>
      <h2 id={id}>{title}</h2>
      {children}
    </section>
  );
}

function UpdateRow() {
  const state = useUpdateStore((s) => s.state);
  const busy = state.at === 'checking' || state.at === 'downloading';
  return (
    <div className="update-row">
      <button type="button" className="button" disabled={busy} onClick={() => useUpdateStore.getState().checkNow(true)}>
        {state.at === 'checking' ? t('updates.checking') : t('updates.check')}
      </button>
      {state.at === 'none' && <span className="muted">{t('updates.none')}</span>}
      {state.at === 'available' && (
        <button type="button" className="button primary" onClick={() => useUpdateStore.getState().install()}>
          {t('updates.available', { v: state.version })} {t('updates.install')}
        </button>
      )}
      {state.at === 'error' && <span className="danger">{t('updates.failed', { e: state.message })}</span>}
    </div>
  );
}

/** Where LibreOffice is, for the editions that convert through it (documents, PDF to Word). */
function DocumentsSection() {
  const { detected, redetect } = useLibreOfficeDetection();
  const hasDocs = hasTool('docs');
  const [canInstall, setCanInstall] = useState<boolean | null>(null);
  useEffect(() => {
    if (!inShell()) return;
    let live = true;
    CommandApi.libreofficeInstallerAvailable().then(
      (available) => live && setCanInstall(available === true),
      () => live && setCanInstall(false),
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <SettingsSection title={t('settings.documents')}>
      <p>{t(hasDocs ? 'settings.libreofficeHelp' : 'settings.libreofficeHelpPdf')}</p>
      <LibreOfficePanel detected={detected} onRedetect={redetect} offerInstall canInstall={canInstall !== false} />
    </SettingsSection>
  );
}

/** Whether the edition shows one of these tools: lines about a tool's work show only beside it. */
function hasTool(...ids: Tool[]): boolean {
  return editionTools().some((tool) => ids.includes(tool.id));
}

function withoutScheme(url: string): string {
  const at = url.indexOf('//');
  return at < 0 ? url : url.slice(at + 2);
}

export function SettingsPage() {
  const theme = useSettingsStore((s) => s.theme);
  const setTheme = useSettingsStore((s) => s.setTheme);
  const crashReports = useSettingsStore((s) => s.crashReports);
  const setCrashReports = useSettingsStore((s) => s.setCrashReports);
  const [prefs, setPrefs] = useState<AppPrefs | null>(null);
  const [version, setVersion] = useState('');
  const [confinement, setConfinement] = useState('');
  const [error, setError] = useState<string | null>(null);
  // No tool takes files while the settings are shown: a drop here is refused out loud.
  const [dropRefused, setDropRefused] = useState(false);
  useEffect(() => {
    if (!inShell()) return;
    return listen<{ paths?: unknown }>('velk://drag-drop', (p) => {
      if (Array.isArray(p?.paths) && p.paths.length > 0) setDropRefused(true);
    });
  }, []);

  useEffect(() => {
    if (!inShell()) return;
    let live = true;
    CommandApi.appPrefs().then(
      (p) => live && setPrefs(p),
      (e) => live && setError(friendlyError(e)),
    );
    appVersion().then(
      (v) => live && setVersion(v),
      () => {},
    );
    confinementNotice().then(
      (n) => live && setConfinement(n),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  const save = async (next: AppPrefs) => {
    try {
      setPrefs(await CommandApi.setAppPrefs(next));
      setError(null);
    } catch (e) {
      setError(friendlyError(e));
    }
  };

  const n = MAX_PARALLEL_CHOICE;
  const counts = Array.from({ length: n }, (_, i) => i + 1);

  return (
    <div className="settings-page">
      <h1>{t('settings.title')}</h1>
      <p className="muted small">{t('settings.intro')}</p>
      {dropRefused && (
        <p role="status" className="error-line">
          {t('settings.dropRefused')}
        </p>
      )}

      <SettingsSection title={t('settings.general')}>
        <OutputFolderRow />
        <fieldset className="theme-choice">
          <legend>{t('settings.theme')}</legend>
          {THEMES.map((value) => (
            <label key={value} className="radio">
              <input type="radio" name="theme" value={value} checked={theme === value} onChange={() => setTheme(value)} />
              {t(`settings.themes.${value}`)}
            </label>
          ))}
        </fieldset>
      </SettingsSection>

      {prefs && (
        <SettingsSection title={t('settings.performance')}>
          <label className="field">
            <span>{t('settings.parallel')}</span>
            <select
              value={prefs.parallelJobs ?? 0}
              disabled={n <= 1}
              onChange={(e) => {
                const chosen = Number(e.target.value);
                save({ ...prefs, parallelJobs: chosen === 0 ? null : chosen });
              }}
            >
              <option value={0}>{t('settings.parallelAuto', { n })}</option>
              {counts.map((c) => (
                <option key={c} value={c}>
                  {c}
                </option>
              ))}
            </select>
          </label>
          {hasTool('video', 'compress', 'recorder') && (
            <>
              <label className="check">
                <input
                  type="checkbox"
                  checked={prefs.hardwareEncoding}
                  onChange={(e) => save({ ...prefs, hardwareEncoding: e.target.checked })}
                />
                {t('settings.hardware')}
              </label>
              <p className="muted small">{t('settings.hardwareHelp')}</p>
            </>
          )}
        </SettingsSection>
      )}

      {hasTool('screenshot') && <ShortcutSettings />}
      {hasTool('docs', 'pdf') && <DocumentsSection />}

      <SettingsSection title={t('settings.about')}>
        <p>
          {editionDisplayName()}
          {version && <span className="muted"> {t('settings.version', { v: version })}</span>}
        </p>
        <UpdateRow />
        {confinement && <p className="muted small">{confinement}.</p>}
        {hasTool('screenshot') && <p className="muted">{t('capture.privacy')}</p>}
        <label className="check">
          <input type="checkbox" checked={crashReports} onChange={(e) => setCrashReports(e.target.checked)} />
          <span>
            {t('settings.crashReports')}
            <span className="muted small block">{t('settings.crashReportsHelp')}</span>
          </span>
        </label>
        {Brand.productUrl && (
          <button type="button" className="link-button" onClick={() => openUrl(Brand.productUrl).catch(() => {})}>
            {withoutScheme(Brand.productUrl)}
          </button>
        )}
      </SettingsSection>

      {error && (
        <p role="alert" className="error-line">
          {error}
        </p>
      )}
    </div>
  );
}
