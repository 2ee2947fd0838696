import type { Tool } from '../services/commandApi';
import { t } from '../services/texts';

/** The tool's name and summary line above its page. */
export function ToolHeading({ tool }: { tool: Tool }) {
  return (
    <header className="tool-heading">
      <h1>{t(`tools.${tool}.name`)}</h1>
      <p className="muted">{t(`tools.${tool}.summary`)}</p>
    </header>
  );
}
