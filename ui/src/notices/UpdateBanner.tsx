import { useEffect } from 'react';
import { Download } from 'lucide-react';
import { useUpdateStore } from '../services/updates';
import { t } from '../services/texts';
import { NoticeClose } from './NoticeClose';

/** The bar that offers a found update; the automatic check runs at most once a day. */
export function UpdateBanner() {
  const state = useUpdateStore((s) => s.state);
  const dismissed = useUpdateStore((s) => s.dismissed);

  useEffect(() => {
    useUpdateStore.getState().checkNow(false);
  }, []);

  if (dismissed || (state.at !== 'available' && state.at !== 'downloading')) return null;
  return (
    <div className="notice-bar update-banner" role="status">
      <Download size={18} aria-hidden="true" className="notice-icon" />
      {state.at === 'available' ? (
        <>
          <span>{t('updates.available', { v: state.version })}</span>
          <button type="button" className="button primary small-button" onClick={() => useUpdateStore.getState().install()}>
            {t('updates.install')}
          </button>
          <NoticeClose label={t('updates.later')} onClick={() => useUpdateStore.getState().dismiss()} />
        </>
      ) : (
        <span>
          {t('updates.downloading', { p: state.progress === null ? '…' : `${Math.round(state.progress * 100)}%` })}
        </span>
      )}
    </div>
  );
}
