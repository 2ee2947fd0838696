import { useEffect } from 'react';
import { useNavigate } from 'react-router';
import { inShell, listen } from '../bridge';
import { CommandApi } from '../services/commandApi';

/** Takes the intent another window left for the main window and goes to its route. */
export function IntentListener() {
  const navigate = useNavigate();
  useEffect(() => {
    if (!inShell()) return;
    let live = true;
    const take = () => {
      CommandApi.takeIntent().then(
        (intent) => {
          if (!live || !intent) return;
          navigate(intent.route, intent.edit ? { state: { edit: intent.edit } } : undefined);
        },
        () => {},
      );
    };
    take();
    const stop = listen('app://intent', take);
    return () => {
      live = false;
      stop();
    };
  }, [navigate]);
  return null;
}
