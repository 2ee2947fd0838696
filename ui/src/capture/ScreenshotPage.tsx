// The screenshot tool's page: a card per kind of capture, a card that opens a
// picture in the editor, and the capture settings. With an "edit" path in the
// navigation state it shows only the picture editor.
import { useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { Camera, Clapperboard, ImagePlus, Pipette, ScanText, ScrollText, Video, type LucideIcon } from 'lucide-react';
import { CommandApi } from '../services/commandApi';
import { friendlyError } from '../services/errors';
import { t } from '../services/texts';
import { acceptFilter } from '../tool/fileFilter';
import { ToolHeading } from '../tools/ToolHeading';
import { AnnotateEditor } from './AnnotateEditor';
import { ShortcutSettings } from './ShortcutSettings';
// The cards look like the PDF page's operation cards.
import '../pdf/pdf.css';
import './capture.css';

/** What the picture editor opens: the dialog offers these first. */
const EDITABLE_PICTURES = ['png', 'jpg', 'jpeg', 'webp', 'bmp'];

const CARDS: [string, LucideIcon][] = [
  ['image', Camera],
  ['text', ScanText],
  ['color', Pipette],
  ['record', Video],
  ['gif', Clapperboard],
  ['scroll', ScrollText],
];

function Card({ icon: Icon, name, desc, onClick }: { icon: LucideIcon; name: string; desc: string; onClick: () => void }) {
  return (
    <button type="button" className="pdf-card" onClick={onClick}>
      <Icon size={22} aria-hidden="true" className="pdf-card-icon" />
      <span className="pdf-card-name">{name}</span>
      <span className="muted small">{desc}</span>
    </button>
  );
}

export function ScreenshotPage() {
  const location = useLocation();
  const navigate = useNavigate();
  const [error, setError] = useState<string | null>(null);
  const edit = (location.state as { edit?: unknown } | null)?.edit;

  if (typeof edit === 'string' && edit !== '') {
    return (
      <div className="tool-screen">
        <AnnotateEditor key={edit} path={edit} onClose={() => navigate('/screenshot')} />
      </div>
    );
  }

  const annotate = async () => {
    try {
      const [first] = await CommandApi.pickFiles(acceptFilter(EDITABLE_PICTURES));
      if (first) navigate('/screenshot', { state: { edit: first } });
    } catch (e) {
      setError(friendlyError(e));
    }
  };

  return (
    <div className="tool-screen">
      <ToolHeading tool="screenshot" />
      <div className="capture-cards">
        {CARDS.map(([mode, icon]) => (
          <Card
            key={mode}
            icon={icon}
            name={t(`capture.actions.${mode}.name`)}
            desc={t(`capture.actions.${mode}.desc`)}
            onClick={() => CommandApi.captureStart(mode).catch((e) => setError(friendlyError(e)))}
          />
        ))}
        <Card icon={ImagePlus} name={t('capture.annotateOpen')} desc={t('capture.annotateOpenDesc')} onClick={() => void annotate()} />
      </div>
      <ShortcutSettings />
      {error && (
        <p role="alert" className="error-line">
          {error}
        </p>
      )}
    </div>
  );
}
