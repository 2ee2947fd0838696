import { deliverEvent } from '../bridge';

export type Handler = (args: Record<string, unknown>) => unknown;

/** Installs a stand-in for the shell's bridge that answers from per-command handlers
 * and records every call. A handler that throws makes the call reject with that text. */
export function installFakeBridge(handlers: Record<string, Handler>, label = 'main') {
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  const answer = async (name: string, args: object) => {
    calls.push({ name, args: args as Record<string, unknown> });
    const handler = handlers[name];
    if (!handler) throw `no handler for ${name}`;
    return handler(args as Record<string, unknown>);
  };
  window.__VELK__ = {
    label,
    invoke: (cmd, args) => answer(cmd, args),
    service: (name, args) => answer(name, args),
  };
  return {
    calls,
    namesCalled: () => calls.map((c) => c.name),
    emit: (event: string, payload: unknown) => deliverEvent(event, payload),
  };
}
