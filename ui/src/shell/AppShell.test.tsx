import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppShell, preloadStartPage } from './AppShell';
import { ToolRegistry } from './registry';

const route = () => window.location.hash;
const gear = () => screen.getByRole('link', { name: 'Settings' });
// A slow first render on a busy machine is not a failure: the wait is long.
const heading = (name: string) => screen.findByRole('heading', { level: 1, name }, { timeout: 15_000 });
const escape = () => fireEvent.keyDown(document.body, { key: 'Escape' });

describe('AppShell (PDF edition)', () => {
  beforeEach(() => {
    window.location.hash = '#/pdf';
  });

  it.each<[string, () => void]>([
    ['the gear, pressed again', () => fireEvent.click(gear())],
    ['Escape', () => escape()],
    ['the edition name', () => fireEvent.click(screen.getByRole('link', { name: 'Velk PDF Toolkit' }))],
  ])('leaves the settings for the tool by %s', async (_name, goBack) => {
    render(<AppShell />);
    expect(screen.queryByRole('navigation', { name: 'Tools' })).toBeNull();
    await heading('PDF Toolkit');
    fireEvent.click(gear());
    await heading('Settings');
    expect(route()).toBe('#/settings');
    goBack();
    await heading('PDF Toolkit');
    expect(route()).toBe('#/pdf');
  });

  it('a visit to the settings keeps the open card and its options, by Escape and by the theme', async () => {
    render(<AppShell />);
    await heading('PDF Toolkit');
    fireEvent.click(await screen.findByRole('button', { name: /^Split/ }));
    fireEvent.change(screen.getByLabelText('Split into'), { target: { value: 'ranges' } });
    fireEvent.change(screen.getByLabelText('Page ranges'), { target: { value: '2-3, z' } });

    fireEvent.click(gear());
    await heading('Settings');
    // Out of sight the page is still there, hidden, and nothing of it can be reached.
    expect(screen.queryByRole('heading', { level: 2, name: 'Split' })).toBeNull();
    fireEvent.click(screen.getByRole('radio', { name: 'Dark' }));
    escape();
    await heading('PDF Toolkit');
    expect(screen.getByRole('heading', { level: 2, name: 'Split' })).toBeTruthy();
    expect((screen.getByLabelText('Split into') as HTMLSelectElement).value).toBe('ranges');
    expect((screen.getByLabelText('Page ranges') as HTMLInputElement).value).toBe('2-3, z');

    // The edition name is the way back to the cards' page too: it keeps the card as well.
    fireEvent.click(gear());
    await heading('Settings');
    fireEvent.click(screen.getByRole('link', { name: 'Velk PDF Toolkit' }));
    await heading('PDF Toolkit');
    expect((screen.getByLabelText('Page ranges') as HTMLInputElement).value).toBe('2-3, z');
  });

  it('settings opened straight (no page before them) go to the tool; a key a control took does not', async () => {
    window.location.hash = '#/settings';
    render(<AppShell />);
    await heading('Settings');
    const taken = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    taken.preventDefault();
    act(() => void document.body.dispatchEvent(taken));
    expect(route()).toBe('#/settings');
    escape();
    await waitFor(() => expect(route()).toBe('#/pdf'), { timeout: 15_000 });
    // Escape on the tool page leaves nothing.
    escape();
    expect(route()).toBe('#/pdf');
  });
});

describe('preloadStartPage (PDF edition)', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each<[string, boolean]>([
    ['#/pdf', true],
    ['', true],
    ['#/', true],
    ['#/pdf?edit=1', true],
    ['#/nowhere', true],
    ['#/settings', false],
  ])('for %s fetches the tool page: %s', (hash, fetched) => {
    const pdf = ToolRegistry.find(({ id }) => id === 'pdf')!;
    const preload = vi.spyOn(pdf, 'preload');
    preloadStartPage(hash);
    expect(preload).toHaveBeenCalledTimes(fetched ? 1 : 0);
  });
});
