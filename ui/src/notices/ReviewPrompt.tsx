import { Star } from 'lucide-react';
import { openUrl } from '../services/helpers';
import { useSettingsStore } from '../services/settings';
import { t } from '../services/texts';
import { NoticeClose } from './NoticeClose';
import { Brand } from '../shell/edition';

export function shouldAskReview(s: { reviewAsked: boolean; successfulJobs: number }): boolean {
  return !s.reviewAsked && s.successfulJobs >= 5;
}

/** Asks once, after five successful jobs, for a review; either answer hides it for good. */
export function ReviewPrompt() {
  const ask = useSettingsStore(shouldAskReview);
  if (!ask) return null;
  const setAsked = () => useSettingsStore.getState().setReviewAsked();
  return (
    <div className="notice-bar review-prompt" role="status">
      <Star size={18} aria-hidden="true" className="review-star" />
      <span>{t('notices.review')}</span>
      <button
        type="button"
        className="button primary small-button"
        onClick={() => {
          setAsked();
          // A build without a review page only stops asking.
          if (Brand.reviewUrl) openUrl(Brand.reviewUrl).catch(() => {});
        }}
      >
        {t('notices.leaveReview')}
      </button>
      <NoticeClose label={t('notices.notNow')} onClick={setAsked} />
    </div>
  );
}
