import { useEffect } from 'react';
import { inShell } from '../bridge';
import { CommandApi } from '../services/commandApi';
import { useSettingsStore } from '../services/settings';

const MAX_REPORTS = 5;
const MAX_CHARS = 4000;

function describe(reason: unknown): string {
  if (reason instanceof Error) return `${reason.message}\n${reason.stack ?? ''}`;
  return String(reason);
}

/** The text of a page error: its message, a line break and the stack when there is an error object. */
export function errorEventText(e: ErrorEvent): string {
  return `${e.message}\n${e.error instanceof Error ? (e.error.stack ?? '') : ''}`;
}

export function rejectionText(e: PromiseRejectionEvent): string {
  return `Unhandled: ${describe(e.reason)}`;
}

/** Draws nothing: flushes stored crash reports at start and, with consent, reports page errors. */
export function CrashReporter() {
  const consent = useSettingsStore((s) => s.crashReports);

  useEffect(() => {
    if (!inShell()) return;
    CommandApi.flushCrashReports(useSettingsStore.getState().crashReports).catch(() => {});
  }, []);

  useEffect(() => {
    if (!inShell() || !consent) return;
    // A fresh count of five each time reporting is turned on.
    let sent = 0;
    const report = (text: string) => {
      if (sent >= MAX_REPORTS) return;
      sent += 1;
      CommandApi.sendErrorReport(Array.from(text).slice(0, MAX_CHARS).join('')).catch(() => {});
    };
    const onError = (e: ErrorEvent) => report(errorEventText(e));
    const onRejection = (e: PromiseRejectionEvent) => report(rejectionText(e));
    window.addEventListener('error', onError);
    window.addEventListener('unhandledrejection', onRejection);
    return () => {
      window.removeEventListener('error', onError);
      window.removeEventListener('unhandledrejection', onRejection);
    };
  }, [consent]);

  return null;
}
