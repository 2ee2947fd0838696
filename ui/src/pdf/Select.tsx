// A labelled drop-down list of the PDF options.
import { useId } from 'react';

export function Select({
  label,
  value,
  choices,
  onPick,
  disabled = [],
}: {
  label: string;
  value: string | number;
  choices: readonly (readonly [string | number, string])[];
  onPick: (value: string) => void;
  /** Values shown but not choosable. */
  disabled?: readonly (string | number)[];
}) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      <select id={id} value={String(value)} onChange={(e) => onPick(e.target.value)}>
        {choices.map(([v, text]) => (
          <option key={String(v)} value={String(v)} disabled={disabled.includes(v)}>
            {text}
          </option>
        ))}
      </select>
    </div>
  );
}
