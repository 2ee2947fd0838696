import { afterEach, describe, expect, it, vi } from 'vitest';

describe('events the program sent before the page script ran', () => {
  afterEach(() => {
    vi.resetModules();
    window.__VELK_EARLY__ = undefined;
  });

  it('reach the listeners the page registers as it starts, in order, once', async () => {
    window.__VELK_EARLY__ = [
      ['overlay://fill', null],
      ['job://progress', { id: 'a' }],
    ];
    const { heard } = await import('./earlyPage.fixture');
    await vi.waitFor(() => expect(heard).toHaveLength(2));
    expect(heard).toEqual([
      ['overlay://fill', null],
      ['job://progress', { id: 'a' }],
    ]);
    expect(window.__VELK_EARLY__).toBeUndefined();
    // Later events go straight to the page.
    window.__VELK_EVENT__?.('overlay://fill', 1);
    expect(heard).toEqual([
      ['overlay://fill', null],
      ['job://progress', { id: 'a' }],
      ['overlay://fill', 1],
    ]);
  });
});
