// Stand-in views of the tools whose own pages come later: each shows its heading.
import { ToolHeading } from './ToolHeading';

export const RecorderScreen = () => (
  <div className="tool-screen">
    <ToolHeading tool="recorder" />
  </div>
);
