// Driving a tool page in tests: dropping files and pressing Start.
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { expect } from 'vitest';
import type { installFakeBridge } from './fakeBridge';

type Bridge = ReturnType<typeof installFakeBridge>;

export const dropPaths = (bridge: Bridge, ...paths: string[]) =>
  act(async () => bridge.emit('velk://drag-drop', { paths, position: { x: 1, y: 1 } }));

export const startButton = () => screen.getByRole('button', { name: 'Start' }) as HTMLButtonElement;

/** Presses Start once it is allowed and answers the options the job was sent with. */
export async function sentOptions(bridge: Bridge): Promise<unknown> {
  await waitFor(() => expect(startButton().disabled).toBe(false));
  await act(async () => fireEvent.click(startButton()));
  const call = bridge.calls.filter((c) => c.name === 'enqueue_jobs').at(-1);
  expect(call).toBeDefined();
  return call!.args.options;
}
