import { X } from 'lucide-react';

/** The cross at the far right of a notice bar, named by its text. */
export function NoticeClose({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button type="button" className="icon-button notice-close" aria-label={label} title={label} onClick={onClick}>
      <X size={16} aria-hidden="true" />
    </button>
  );
}
