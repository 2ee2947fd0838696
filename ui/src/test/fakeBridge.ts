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

/** What every tool page asks of the shell before and at Start: dropped paths kept as they are,
 * "/out" as the output folder, one new job and an empty job list. */
export const toolPageHandlers = (): Record<string, Handler> => ({
  expand_inputs: (a) => a.paths as string[],
  default_output_dir: () => '/out',
  enqueue_jobs: () => ['11111111-1111-4111-8111-111111111111'],
  list_jobs: () => [],
});
