import { useEffect, useRef } from 'react';
import { useNavigate } from 'react-router';
import { inShell, listen } from '../bridge';
import { CommandApi } from '../services/commandApi';

/** Takes the intent another window left for the main window and goes to its route. */
export function IntentListener() {
  // useNavigate changes with the location; the subscription must not, or each
  // navigation would ask for (and use up) another intent.
  const navigateNow = useNavigate();
  const navigate = useRef(navigateNow);
  navigate.current = navigateNow;
  useEffect(() => {
    if (!inShell()) return;
    let live = true;
    const take = () => {
      CommandApi.takeIntent().then(
        (intent) => {
          if (!live || !intent) return;
          navigate.current(intent.route, intent.edit ? { state: { edit: intent.edit } } : undefined);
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
  }, []);
  return null;
}
