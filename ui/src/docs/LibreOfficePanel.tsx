// Where LibreOffice stands: found (and where), or missing with a one-click
// installer and its progress; the user may point to soffice instead.
import { useEffect, useState } from 'react';
import { inShell, listen } from '../bridge';
import { CommandApi } from '../services/commandApi';
import { friendlyError } from '../services/errors';
import { useSettingsStore } from '../services/settings';
import { t } from '../services/texts';
import { isSofficeName, loProgressPercent, loProgressText, type LoProgress } from './docsCheck';
import type { LoDetection } from './useLibreOfficeDetection';
import '../tool/ModelPanel.css';
import './docs.css';

export interface LibreOfficePanelProps {
  detected: LoDetection;
  onRedetect: () => void;
  offerInstall: boolean;
  /** False in builds that cannot install: the box then says how to install by hand. */
  canInstall?: boolean;
}

export function LibreOfficePanel({ detected, onRedetect, offerInstall, canInstall = true }: LibreOfficePanelProps) {
  const custom = useSettingsStore((s) => s.libreofficePath);
  const setLibreofficePath = useSettingsStore((s) => s.setLibreofficePath);
  const [progress, setProgress] = useState<LoProgress | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [refused, setRefused] = useState(false);
  const [installed, setInstalled] = useState(false);

  useEffect(() => {
    if (!inShell()) return;
    return listen<LoProgress>('libreoffice://progress', (p) => setProgress(p));
  }, []);

  if (detected === undefined) return null;

  const choose = async () => {
    let picked: string | null;
    try {
      picked = await CommandApi.pickSoffice();
    } catch {
      return;
    }
    if (picked === null) return;
    if (isSofficeName(picked)) {
      setRefused(false);
      setLibreofficePath(picked);
    } else {
      setRefused(true);
    }
  };

  const install = async () => {
    setError(null);
    setProgress({ phase: 'download', done: 0, total: 0 });
    try {
      await CommandApi.installLibreoffice();
      setInstalled(true);
      onRedetect();
    } catch (e) {
      const text = typeof e === 'string' ? e : e instanceof Error ? e.message : String(e);
      if (!/cancel/i.test(text)) setError(friendlyError(e));
    } finally {
      setProgress(null);
    }
  };

  return (
    <div className="lo-panel">
      <div className="lo-status">
        {detected ? (
          <span className="muted" title={detected}>
            {installed ? t('docs.loInstalled') : t('docs.loFound')}
          </span>
        ) : (
          <span className="warning">{t('docs.loMissing')}</span>
        )}
        <button type="button" className="link-button" onClick={choose}>
          {t('docs.loChoose')}
        </button>
        {custom !== null && (
          <button type="button" className="link-button" onClick={() => setLibreofficePath(null)}>
            {t('docs.loReset')}
          </button>
        )}
      </div>
      {detected === null && offerInstall && (
        <div className="model-panel lo-installer">
          {!canInstall ? (
            <div className="model-offer">
              <span>{t('docs.loLinux')}</span>
              <button type="button" className="link-button" onClick={onRedetect}>
                {t('docs.loCheck')}
              </button>
            </div>
          ) : progress ? (
            <div className="model-progress" role="status">
              <span>{loProgressText(progress)}</span>
              <div className="model-bar">
                <div className="model-bar-fill" style={{ width: `${loProgressPercent(progress)}%` }} />
              </div>
            </div>
          ) : (
            <div className="model-offer">
              <button type="button" className="button primary" onClick={install}>
                {t('docs.loInstall')}
              </button>
              <span className="muted small">{t('docs.loInstallWhy')}</span>
            </div>
          )}
        </div>
      )}
      {error && (
        <p role="alert" className="danger">
          {error}
        </p>
      )}
      {refused && (
        <p role="alert" className="danger">
          {t('docs.loInvalid')}
        </p>
      )}
    </div>
  );
}
