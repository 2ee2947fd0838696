// Stand-in views of the tools whose own pages come later: each shows its heading,
// and the file tools the shared tool page.
import type { Tool } from '../services/commandApi';
import { ToolPage } from '../tool/ToolPage';
import { ToolHeading } from './ToolHeading';

function FileToolScreen({ tool }: { tool: Tool }) {
  return (
    <div className="tool-screen">
      <ToolHeading tool={tool} />
      <ToolPage tool={tool} canStart={false} />
    </div>
  );
}

export const DocsScreen = () => <FileToolScreen tool="docs" />;

export const ScreenshotScreen = () => (
  <div className="tool-screen">
    <ToolHeading tool="screenshot" />
  </div>
);
