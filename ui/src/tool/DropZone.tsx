import { useEffect, useRef, useState } from 'react';
import { Upload } from 'lucide-react';
import { inShell, listen } from '../bridge';
import { CommandApi } from '../services/commandApi';
import { t } from '../services/texts';
import { acceptFilter } from './fileFilter';

interface DropPayload {
  paths: string[];
}

/** The window's own drag-and-drop events: a drop anywhere on the window counts. */
export function DropZone({
  onPaths,
  compact = false,
  accept,
}: {
  onPaths: (paths: string[]) => void;
  compact?: boolean;
  /** The extensions the tool opens: the dialog offers them first. */
  accept?: readonly string[];
}) {
  const [over, setOver] = useState(false);
  const handler = useRef(onPaths);
  handler.current = onPaths;

  useEffect(() => {
    if (!inShell()) return;
    const stops = [
      listen('velk://drag-enter', () => setOver(true)),
      listen('velk://drag-over', () => setOver(true)),
      listen('velk://drag-leave', () => setOver(false)),
      listen<DropPayload>('velk://drag-drop', (p) => {
        setOver(false);
        if (p && Array.isArray(p.paths) && p.paths.length > 0) handler.current(p.paths);
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, []);

  const browse = async () => {
    if (!inShell()) return;
    try {
      const paths = await CommandApi.pickFiles(accept && acceptFilter(accept));
      if (paths.length > 0) handler.current(paths);
    } catch {
      // A dialog that fails to open changes nothing.
    }
  };

  return (
    <div className={`dropzone${compact ? ' compact' : ''}${over ? ' over' : ''}`} data-testid="dropzone">
      {!compact && <Upload className="dropzone-icon" size={32} aria-hidden="true" />}
      <p>{t('dropzone.hint')}</p>
      <button type="button" className="button" onClick={browse}>
        {t('dropzone.browse')}
      </button>
    </div>
  );
}
