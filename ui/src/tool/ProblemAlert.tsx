import { t } from '../services/texts';

/** A page check's problem (a catalog key) as an alert in the danger colour; nothing without one. */
export function ProblemAlert({ problem }: { problem: string | null }) {
  if (!problem) return null;
  return (
    <p role="alert" className="danger">
      {t(problem)}
    </p>
  );
}
