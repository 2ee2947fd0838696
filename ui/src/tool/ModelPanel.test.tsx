import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { listenerCount } from '../bridge';
import { installFakeBridge, type Handler } from '../test/fakeBridge';
import { ModelPanel, modelHintKey } from './ModelPanel';

const MISSING = [
  { id: 'assistant', bytes: 1_500_000_000, installed: false },
  { id: 'faces', bytes: 400_000, installed: false },
];

/** A bridge whose download stays open until the test settles it. */
function setup(id = 'assistant', overrides: Record<string, Handler> = {}) {
  let installed = false;
  let settle: { resolve: (v: null) => void; reject: (e: string) => void } | null = null;
  const bridge = installFakeBridge({
    model_status: () => MISSING.map((m) => (m.id === id && installed ? { ...m, installed: true } : m)),
    download_model: () =>
      new Promise<null>((resolve, reject) => {
        settle = { resolve, reject };
      }),
    cancel_model_download: () => {
      settle?.reject('Cancelled');
      return null;
    },
    ...overrides,
  });
  let ready = 0;
  const view = render(<ModelPanel id={id} onReady={() => (ready += 1)} />);
  return {
    bridge,
    view,
    ready: () => ready,
    finish: async (error?: string) => {
      await act(async () => {
        if (error) settle!.reject(error);
        else {
          installed = true;
          settle!.resolve(null);
        }
      });
    },
  };
}

const offer = () => screen.findByRole('button', { name: /^Download the AI model/ });

describe('ModelPanel', () => {
  it('offers the download with the size and the hint of its model', async () => {
    setup();
    expect((await offer()).textContent).toBe('Download the AI model (1.5 GB, once)');
    expect(screen.getByText('It runs on this computer: your documents never leave it.')).toBeTruthy();
  });

  it.each<[string, Handler]>([
    ['installed', () => MISSING.map((m) => ({ ...m, installed: true }))],
    ['status fails', () => {
      throw 'no models folder';
    }],
    ['another model only', () => [MISSING[1]]],
  ])('shows nothing when %s', async (_, status) => {
    const { bridge, view } = setup('assistant', { model_status: status });
    await waitFor(() => expect(bridge.namesCalled()).toContain('model_status'));
    await act(async () => {});
    expect(view.container.innerHTML).toBe('');
  });

  it('shows 0 B of the size at once, follows only its own progress events, then disappears when installed', async () => {
    const { bridge, ready, finish } = setup();
    fireEvent.click(await offer());
    const status = screen.getByRole('status');
    expect(status.textContent).toContain('Downloading the AI model: 0 B of 1.5 GB');
    const fill = () => (document.querySelector('.model-bar-fill') as HTMLElement).style.width;
    expect(fill()).toBe('0%');
    act(() => bridge.emit('model://progress', { id: 'assistant', done: 500_000_000, total: 1_500_000_000 }));
    act(() => bridge.emit('model://progress', { id: 'faces', done: 400_000, total: 400_000 }));
    expect(status.textContent).toContain('500.0 MB of 1.5 GB');
    expect(fill()).toBe('33%');
    expect(bridge.calls.find((c) => c.name === 'download_model')!.args).toEqual({ id: 'assistant' });
    await finish();
    await waitFor(() => expect(document.querySelector('.model-panel')).toBeNull());
    expect(ready()).toBe(1);
  });

  it('Cancel goes to the program and returns to the offer without an error', async () => {
    const { bridge, ready } = setup();
    fireEvent.click(await offer());
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Cancel' })));
    expect(bridge.namesCalled()).toContain('cancel_model_download');
    await offer();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(ready()).toBe(0);
  });

  it.each([
    ['the model download was damaged (checksum mismatch); please try again'],
    ['the model download is larger than expected; it was not kept'],
  ])('a failed download shows "%s" and offers the download again', async (message) => {
    const { finish, ready } = setup();
    fireEvent.click(await offer());
    await finish(message);
    expect(screen.getByRole('alert').textContent).toBe(message);
    expect(await offer()).toBeTruthy();
    expect(ready()).toBe(0);
  });

  it('picks the hint by model and ends its subscription when it goes away', async () => {
    const { view } = setup('faces');
    await offer();
    expect(screen.getByText('It runs on this computer: your pictures never leave it.')).toBeTruthy();
    expect(listenerCount('model://progress')).toBe(1);
    view.unmount();
    expect(listenerCount('model://progress')).toBe(0);
    expect(['speechStandard', 'speechBetter', 'assistant', 'upscale', 'background'].map(modelHintKey)).toEqual([
      'ai.whySpeech',
      'ai.whySpeech',
      'ai.whyText',
      'ai.whyBackground',
      'ai.whyBackground',
    ]);
  });
});
