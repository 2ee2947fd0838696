// A button that records a key combination: click, then press the keys.
import { useState, type KeyboardEvent } from 'react';
import { t } from '../services/texts';
import { acceleratorFromKey, acceleratorLabel } from './accelerators';

export function KeyRecorder({
  value,
  onChange,
  label,
}: {
  value: string;
  onChange: (accelerator: string) => void;
  label: string;
}) {
  const [listening, setListening] = useState(false);

  const onKeyDown = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (!listening) return;
    e.preventDefault();
    if (e.key === 'Escape') return setListening(false);
    const accelerator = acceleratorFromKey(e);
    if (accelerator === null) return;
    setListening(false);
    onChange(accelerator);
  };

  const shown = listening ? t('capture.pressKeys') : acceleratorLabel(value);
  return (
    <button
      type="button"
      className={listening ? 'button key-recorder listening' : 'button key-recorder'}
      // The name holds what the button shows, after the action it is for.
      aria-label={`${label}: ${shown}`}
      onClick={() => setListening(true)}
      onBlur={() => setListening(false)}
      onKeyDown={onKeyDown}
    >
      {shown}
    </button>
  );
}
