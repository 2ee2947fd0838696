// The Screen Recorder page: the setup while nothing is being edited, the
// recording editor for a finished recording or an opened video.
import { useEffect, useState } from 'react';
import { useLocation } from 'react-router';
import { inShell } from '../bridge';
import { CommandApi } from '../services/commandApi';
import { baseName } from '../services/helpers';
import { t } from '../services/texts';
import { ToolHeading } from '../tools/ToolHeading';
import { RecorderSetup } from './RecorderSetup';
import { RecordingEditor } from './RecordingEditor';
import './recorder.css';

function intentEdit(state: unknown): string | null {
  const edit = (state as { edit?: unknown } | null)?.edit;
  return typeof edit === 'string' && edit !== '' ? edit : null;
}

export function RecorderPage() {
  const location = useLocation();
  const routeEdit = intentEdit(location.state);
  const [editing, setEditing] = useState<string | null>(routeEdit);
  const [notice, setNotice] = useState<string | null>(null);

  // A new intent (a new navigation carrying "edit") opens its file.
  useEffect(() => {
    if (routeEdit) setEditing(routeEdit);
  }, [location.key, routeEdit]);

  const finished = (path: string) => {
    setEditing(path);
    setNotice((n) => n ?? t('recorder.saved', { name: baseName(path) }));
  };

  const openVideo = async () => {
    if (!inShell()) return;
    try {
      const files = await CommandApi.pickFiles();
      if (files.length === 0) return;
      setNotice(null);
      setEditing(files[0]);
    } catch {
      // A dialog that fails to open leaves the page as it is.
    }
  };

  return (
    <div className="tool-screen">
      <div className="rec-header">
        <ToolHeading tool="recorder" />
        <div className="rec-header-links">
          {editing && (
            <button type="button" className="link-button" onClick={() => setEditing(null)}>
              {t('recorder.newRecording')}
            </button>
          )}
          <button type="button" className="link-button" onClick={openVideo}>
            {t('recorder.openVideo')}
          </button>
        </div>
      </div>
      {notice && (
        <p role="status" className="rec-notice">
          {notice}
        </p>
      )}
      {editing ? <RecordingEditor key={editing} path={editing} /> : <RecorderSetup onFinished={finished} />}
    </div>
  );
}
