import { useEffect, useState } from 'react';
import { Sparkles } from 'lucide-react';
import { inShell } from '../bridge';
import { appVersion } from '../services/helpers';
import { useSettingsStore } from '../services/settings';
import { t } from '../services/texts';
import { changesSince } from '../services/versions';

/** Once after an update: what changed since the version last seen. */
export function WhatsNewNotice() {
  const lastSeen = useSettingsStore((s) => s.lastSeenVersion);
  const [running, setRunning] = useState<string | null>(null);

  useEffect(() => {
    if (!inShell()) return;
    let live = true;
    appVersion().then(
      (v) => {
        if (!live) return;
        // A new installation has nothing to catch up on.
        if (!useSettingsStore.getState().lastSeenVersion) useSettingsStore.getState().setLastSeenVersion(v);
        setRunning(v);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  if (!running) return null;
  const changes = changesSince(lastSeen ?? '', running);
  if (changes.length === 0) return null;
  const heading = t('notices.whatsNew', { v: running });
  return (
    <section className="whats-new" aria-label={heading}>
      <Sparkles size={18} aria-hidden="true" className="notice-icon" />
      <div className="whats-new-body">
        <h2>{heading}</h2>
        <ul className="muted">
          {changes.flatMap((c) => c.entries.map((entry, i) => <li key={`${c.version}-${i}`}>{entry}</li>))}
        </ul>
      </div>
      <button type="button" className="button primary small-button" onClick={() => useSettingsStore.getState().setLastSeenVersion(running)}>
        {t('notices.gotIt')}
      </button>
    </section>
  );
}
