import { Folder } from 'lucide-react';
import { inShell } from '../bridge';
import { CommandApi } from '../services/commandApi';
import { useCurrentOutputDir } from '../services/helpers';
import { useSettingsStore } from '../services/settings';
import { t } from '../services/texts';

export function OutputFolderRow() {
  const folder = useCurrentOutputDir();
  const setOutputDir = useSettingsStore((s) => s.setOutputDir);
  const change = async () => {
    if (!inShell()) return;
    try {
      const picked = await CommandApi.pickFolder();
      if (picked) setOutputDir(picked);
    } catch {
      // Cancelled or failed: keep the folder.
    }
  };
  return (
    <div className="output-row">
      <span className="output-label">{t('output.label')}</span>
      <span className="output-path" title={folder ?? undefined} data-testid="output-folder">
        {folder ?? '…'}
      </span>
      <button type="button" className="button" onClick={change}>
        <Folder size={16} aria-hidden="true" />
        {t('output.change')}
      </button>
    </div>
  );
}
