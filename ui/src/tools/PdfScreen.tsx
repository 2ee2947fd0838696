import { ToolPage } from '../tool/ToolPage';
import { ToolHeading } from './ToolHeading';

const ACCEPT = ['pdf'];
const MERGE = { op: 'merge' };

/** Stand-in PDF view until the PDF operations page exists: the shared tool page joining PDFs. */
export function PdfScreen() {
  return (
    <div className="tool-screen">
      <ToolHeading tool="pdf" />
      <ToolPage tool="pdf" accept={ACCEPT} options={MERGE} reorderable />
    </div>
  );
}
