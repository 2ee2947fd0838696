// A trim time typed as 90, 1:30 or 1:02:03; keeps its own text and marks it while it does not parse.
import { useState } from 'react';
import { parseTime } from './videoOptions';

export function TimeField({ label, onTime }: { label: string; onTime: (seconds: number | undefined) => void }) {
  const [text, setText] = useState('');
  const value = parseTime(text);
  const invalid = value !== undefined && Number.isNaN(value);
  return (
    <label>
      {label}
      <input
        type="text"
        className={`time-field${invalid ? ' invalid' : ''}`}
        placeholder="0:00"
        aria-invalid={invalid}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          onTime(parseTime(e.target.value));
        }}
      />
    </label>
  );
}
