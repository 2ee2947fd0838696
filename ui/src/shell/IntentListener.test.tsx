import { act, render } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { describe, expect, it } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import { IntentListener } from './IntentListener';

let seen: { path: string; state: unknown } | null = null;
function Where() {
  const location = useLocation();
  seen = { path: location.pathname, state: location.state };
  return null;
}

describe('IntentListener', () => {
  it('asks at start and on every intent event, and goes to the route with the edit path as state', async () => {
    const intents: unknown[] = [null, { route: '/screenshot', edit: '/pics/a.png' }, { route: '/settings', edit: null }];
    const bridge = installFakeBridge({
      take_intent: () => {
        const next = intents.shift();
        if (next === undefined) throw 'no intent';
        return next;
      },
    });
    render(
      <MemoryRouter initialEntries={['/pdf']}>
        <IntentListener />
        <Routes>
          <Route path="*" element={<Where />} />
        </Routes>
      </MemoryRouter>,
    );
    await act(async () => {});
    expect(seen).toEqual({ path: '/pdf', state: null });
    await act(async () => bridge.emit('app://intent', null));
    expect(seen).toEqual({ path: '/screenshot', state: { edit: '/pics/a.png' } });
    await act(async () => bridge.emit('app://intent', null));
    expect(seen).toEqual({ path: '/settings', state: null });
    // A failing take_intent changes nothing.
    await act(async () => bridge.emit('app://intent', null));
    expect(seen?.path).toBe('/settings');
    expect(bridge.namesCalled()).toEqual(['take_intent', 'take_intent', 'take_intent', 'take_intent']);
  });
});
