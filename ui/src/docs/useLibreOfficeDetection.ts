import { useCallback, useEffect, useRef, useState } from 'react';
import { inShell } from '../bridge';
import { CommandApi } from '../services/commandApi';
import { useSettingsStore } from '../services/settings';

/** undefined until the first answer, then the found program's path or null. */
export type LoDetection = string | null | undefined;

/** Asks the program for LibreOffice with the stored path when shown, when the path changes and
 * on request; an answer overtaken by a newer request is dropped, and a failure counts as none. */
export function useLibreOfficeDetection(): { detected: LoDetection; redetect: () => void } {
  const custom = useSettingsStore((s) => s.libreofficePath);
  const [detected, setDetected] = useState<LoDetection>(undefined);
  const [counter, setCounter] = useState(0);
  const latest = useRef(0);

  useEffect(() => {
    if (!inShell()) return;
    const request = ++latest.current;
    const take = (found: string | null) => {
      if (request === latest.current) setDetected(found);
    };
    CommandApi.detectLibreoffice(custom).then(
      (found) => take(typeof found === 'string' ? found : null),
      () => take(null),
    );
  }, [custom, counter]);

  const redetect = useCallback(() => setCounter((n) => n + 1), []);
  return { detected, redetect };
}
