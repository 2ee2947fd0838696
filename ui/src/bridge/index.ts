// The page's only door to the native shell. Everything that touches
// window.__VELK__ or window.__VELK_EVENT__ lives here.

export interface VelkBridge {
  readonly label: string;
  invoke(cmd: string, args: object): Promise<unknown>;
  service(name: string, args: object): Promise<unknown>;
}

type EventHandler = (payload: unknown) => void;

declare global {
  interface Window {
    __VELK__?: VelkBridge;
    __VELK_EVENT__?: (event: string, payload: unknown) => void;
    __VELK_EARLY__?: [string, unknown][];
  }
}

const listeners = new Map<string, Set<EventHandler>>();
// Events the program sent before this script ran (it may see the page as
// loaded first), each kept until something listens for it.
const early: [string, unknown][] = [];

function bridge(): VelkBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__VELK__;
}

/** True when the page runs inside the program's window (or a harness standing in for it). */
export function inShell(): boolean {
  return bridge() !== undefined;
}

/** The label of this page's window; "main" outside the shell. */
export function windowLabel(): string {
  return bridge()?.label ?? 'main';
}

// The shell rejects with a plain string; keep it that way for friendlyError,
// but make sure whatever comes back is a string.
function asErrorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

async function ask<T>(door: 'invoke' | 'service', name: string, args: object): Promise<T> {
  const b = bridge();
  if (!b) throw 'not running inside the app';
  try {
    return (await b[door](name, args)) as T;
  } catch (e) {
    throw asErrorText(e);
  }
}

/** Runs a named command of the program; rejects with its error sentence. */
export function invoke<T = unknown>(cmd: string, args: object = {}): Promise<T> {
  return ask<T>('invoke', cmd, args);
}

/** Calls a shell service (dialogs, opener, window); rejects with a plain sentence. */
export function service<T = unknown>(name: string, args: object = {}): Promise<T> {
  return ask<T>('service', name, args);
}

/** Subscribes to a program event; answers the function that ends the subscription. */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  const h = handler as EventHandler;
  set.add(h);
  const waiting = early.filter(([e]) => e === event);
  if (waiting.length > 0) {
    early.splice(0, early.length, ...early.filter(([e]) => e !== event));
    // After the caller's own set-up, to every listener it has added by then.
    queueMicrotask(() => waiting.forEach(([e, payload]) => deliverEvent(e, payload)));
  }
  return () => {
    const s = listeners.get(event);
    if (!s) return;
    s.delete(h);
    if (s.size === 0) listeners.delete(event);
  };
}

/** Fans one event out to its listeners (the native side calls it through window.__VELK_EVENT__). */
export function deliverEvent(event: string, payload: unknown): void {
  const set = listeners.get(event);
  if (!set) return;
  for (const h of [...set]) {
    try {
      h(payload);
    } catch (e) {
      console.error(`listener of ${event} failed`, e);
    }
  }
}

/** Number of live subscriptions of an event (used by tests to spot leaks). */
export function listenerCount(event: string): number {
  return listeners.get(event)?.size ?? 0;
}

/** Address under which the shell serves a local file to the page. */
export function convertFileSrc(path: string): string {
  return 'velk-asset://localhost/' + encodeURIComponent(path);
}

if (typeof window !== 'undefined') {
  window.__VELK_EVENT__ = deliverEvent;
  early.push(...(window.__VELK_EARLY__ ?? []));
  window.__VELK_EARLY__ = undefined;
}
