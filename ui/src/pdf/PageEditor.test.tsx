import { Activity } from 'react';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import { PageEditor, rotated, type PageEdit } from './PageEditor';

const thumbs = (n: number) => Array.from({ length: n }, (_, i) => `data:image/jpeg;base64,${btoa(String(i))}`);

function setup(pages = 3, file = '/in/three.pdf') {
  const bridge = installFakeBridge({ pdf_thumbnails: (a) => thumbs((a.path as string).includes('five') ? 5 : pages) });
  const sent: PageEdit[][] = [];
  const view = render(<PageEditor file={file} onChange={(p) => sent.push(p)} />);
  return { bridge, sent, view, last: () => sent.at(-1) };
}

const press = (action: string, n: number) => fireEvent.click(screen.getByRole('button', { name: `${action}: Page ${n}` }));
const button = (action: string, n: number) => screen.getByRole('button', { name: `${action}: Page ${n}` }) as HTMLButtonElement;
const captions = () => [...document.querySelectorAll('.page-caption')].map((c) => c.textContent);
// The picture of the card whose caption names page n (the caption is its only name).
const picture = (n: number) =>
  [...document.querySelectorAll('.page-card')].find((c) => c.querySelector('.page-caption')?.textContent === `Page ${n}`)!.querySelector('img')!;
const turn = (n: number) => picture(n).style.transform;

describe('PageEditor', () => {
  it('asks for 140-pixel thumbnails, starts with an empty list and then every page upright', async () => {
    const { bridge, sent, last } = setup();
    expect(screen.getByText('Loading pages…')).toBeTruthy();
    expect(sent[0]).toEqual([]);
    await screen.findByText('3 of 3 pages kept');
    expect(bridge.calls[0]).toEqual({ name: 'pdf_thumbnails', args: { path: '/in/three.pdf', width: 140 } });
    // The list reaches the parent from an effect, which may run after the paint.
    await waitFor(() => expect(last()).toEqual([1, 2, 3].map((page) => ({ page, rotate: 0 }))));
    expect(picture(2).src).toBe(thumbs(3)[1]);
    // The caption names each page; its picture adds no second name.
    expect(screen.queryAllByRole('img')).toEqual([]);
  });

  it('out of sight and back (a visit to the settings) keeps the edits and asks for no thumbnails again', async () => {
    const bridge = installFakeBridge({ pdf_thumbnails: () => thumbs(3) });
    const sent: PageEdit[][] = [];
    const editor = (mode: 'visible' | 'hidden') => (
      <Activity mode={mode}>
        <PageEditor file="/in/three.pdf" onChange={(p) => sent.push(p)} />
      </Activity>
    );
    const view = render(editor('visible'));
    await screen.findByText('3 of 3 pages kept');
    press('Delete page', 2);
    view.rerender(editor('hidden'));
    view.rerender(editor('visible'));
    await act(async () => {});
    expect(screen.getByText('2 of 3 pages kept')).toBeTruthy();
    expect(sent.at(-1)).toEqual([
      { page: 1, rotate: 0 },
      { page: 3, rotate: 0 },
    ]);
    expect(bridge.calls.filter((c) => c.name === 'pdf_thumbnails')).toHaveLength(1);
  });

  it('delete page 2, turn page 3 right and move it earlier sends pages 1 and 3', async () => {
    const { last } = setup();
    await screen.findByText('3 of 3 pages kept');
    press('Delete page', 2);
    press('Rotate right', 3);
    press('Move earlier', 3);
    expect(captions()).toEqual(['Page 1', 'Page 3', 'Page 2']);
    expect(screen.getByText('2 of 3 pages kept')).toBeTruthy();
    expect(last()).toEqual([
      { page: 1, rotate: 0 },
      { page: 3, rotate: 90 },
    ]);
    expect(turn(3)).toBe('rotate(90deg)');
    expect(button('Restore page', 2).closest('.page-card')!.className).toContain('deleted');
  });

  it('turns stay on quarter turns; a deleted card moves but does not turn; the ends cannot move out', async () => {
    const { last } = setup();
    await screen.findByText('3 of 3 pages kept');
    press('Rotate left', 1);
    expect(turn(1)).toBe('rotate(270deg)');
    for (let i = 0; i < 4; i++) press('Rotate right', 2);
    expect(turn(2)).toBe('rotate(0deg)');
    expect(button('Move earlier', 1).getAttribute('aria-disabled')).toBe('true');
    expect(button('Move later', 3).getAttribute('aria-disabled')).toBe('true');
    press('Delete page', 3);
    expect(button('Rotate right', 3).disabled).toBe(true);
    expect(button('Rotate left', 3).disabled).toBe(true);
    press('Move earlier', 3);
    expect(captions()).toEqual(['Page 1', 'Page 3', 'Page 2']);
    expect(last()).toEqual([
      { page: 1, rotate: 270 },
      { page: 2, rotate: 0 },
    ]);
    expect([-90, 90, 180, 270, 360, -450].map((d) => rotated(0, d))).toEqual([270, 90, 180, 270, 0, 270]);
  });

  it('an arrow that brings its page to the end keeps the keyboard, and pressing it again moves nothing', async () => {
    const { last } = setup();
    await screen.findByText('3 of 3 pages kept');
    for (const [action, page, order] of [
      ['Move later', 2, ['Page 1', 'Page 3', 'Page 2']],
      ['Move earlier', 3, ['Page 3', 'Page 1', 'Page 2']],
    ] as const) {
      button(action, page).focus();
      press(action, page);
      expect(captions()).toEqual(order);
      expect(document.activeElement).toBe(button(action, page));
      // Enter again on the arrow that now can go no further.
      press(action, page);
      expect(captions()).toEqual(order);
      expect(document.activeElement).toBe(button(action, page));
    }
    expect(last()).toEqual([3, 1, 2].map((page) => ({ page, rotate: 0 })));
  });

  it('the grid is one tab stop, the button last used; the arrow keys walk it', async () => {
    setup(30);
    await screen.findByText('30 of 30 pages kept');
    const stops = () => [...document.querySelectorAll<HTMLElement>('.page-grid button')].filter((b) => b.tabIndex >= 0).map((b) => b.getAttribute('aria-label'));
    const focused = () => document.activeElement?.getAttribute('aria-label');
    const key = (key: string) => fireEvent.keyDown(document.activeElement!, { key });
    expect(stops()).toEqual(['Move earlier: Page 1']);
    act(() => button('Move earlier', 1).focus());
    // Right and Left go button by button and on across the cards; Home and End to the ends.
    const walk: [string, string][] = [
      ['ArrowRight', 'Rotate left: Page 1'],
      ['ArrowLeft', 'Move earlier: Page 1'],
      ['ArrowLeft', 'Move earlier: Page 1'],
      ['End', 'Move later: Page 30'],
      ['ArrowRight', 'Move later: Page 30'],
      ['ArrowLeft', 'Delete page: Page 30'],
      ['Home', 'Move earlier: Page 1'],
    ];
    for (const [k, name] of walk) {
      act(() => key(k));
      expect(focused(), k).toBe(name);
    }
    for (let i = 0; i < 6; i++) act(() => key('ArrowRight'));
    expect(focused()).toBe('Rotate left: Page 2');
    expect(stops()).toEqual(['Rotate left: Page 2']);
    // A deleted page's turns cannot take the keyboard: the walk passes them by, and the stop of a
    // page deleted under it moves to its Restore.
    act(() => button('Rotate left', 3).focus());
    fireEvent.click(button('Delete page', 3));
    expect(stops()).toEqual(['Restore page: Page 3']);
    act(() => button('Move earlier', 3).focus());
    act(() => key('ArrowRight'));
    expect(focused()).toBe('Restore page: Page 3');
    // A move keeps the stop on the moved page's arrow.
    act(() => button('Move later', 5).focus());
    fireEvent.click(button('Move later', 5));
    expect(captions().slice(3, 6)).toEqual(['Page 4', 'Page 6', 'Page 5']);
    expect(stops()).toEqual(['Move later: Page 5']);
  });

  it('deleting every page sends an empty list; Restore and Reset bring pages back', async () => {
    const { last } = setup();
    await screen.findByText('3 of 3 pages kept');
    [1, 2, 3].forEach((n) => press('Delete page', n));
    expect(screen.getByText('0 of 3 pages kept')).toBeTruthy();
    expect(last()).toEqual([]);
    press('Restore page', 2);
    expect(last()).toEqual([{ page: 2, rotate: 0 }]);
    press('Rotate right', 2);
    press('Move earlier', 2);
    fireEvent.click(screen.getByRole('button', { name: 'Reset' }));
    expect(captions()).toEqual(['Page 1', 'Page 2', 'Page 3']);
    expect(last()).toEqual([1, 2, 3].map((page) => ({ page, rotate: 0 })));
    expect(document.querySelectorAll('.page-card.deleted')).toHaveLength(0);
  });

  it('a failing request shows its friendly text in place of the editor', async () => {
    installFakeBridge({
      pdf_thumbnails: () => {
        throw 'Unsupported or damaged file: this PDF is password-protected; unlock it first';
      },
    });
    const sent: PageEdit[][] = [];
    render(<PageEditor file="/in/locked.pdf" onChange={(p) => sent.push(p)} />);
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toMatch(/password/i);
    expect(screen.queryByText('Loading pages…')).toBeNull();
    expect(sent).toEqual([[]]);
  });

  it('another file starts over, and a late answer for the old file is dropped', async () => {
    let answerOld: (v: string[]) => void = () => {};
    installFakeBridge({
      pdf_thumbnails: (a) => ((a.path as string) === '/in/old.pdf' ? new Promise<string[]>((r) => (answerOld = r)) : thumbs(5)),
    });
    const sent: PageEdit[][] = [];
    const view = render(<PageEditor file="/in/old.pdf" onChange={(p) => sent.push(p)} />);
    view.rerender(<PageEditor file="/in/five.pdf" onChange={(p) => sent.push(p)} />);
    await screen.findByText('5 of 5 pages kept');
    press('Delete page', 1);
    await act(async () => answerOld(thumbs(2)));
    expect(screen.getByText('4 of 5 pages kept')).toBeTruthy();
    expect(sent.at(-1)).toHaveLength(4);
  });

  it('outside the program it stays at its loading text and asks nothing', async () => {
    const sent: PageEdit[][] = [];
    render(<PageEditor file="/in/a.pdf" onChange={(p) => sent.push(p)} />);
    await waitFor(() => expect(sent).toEqual([[]]));
    expect(screen.getByText('Loading pages…')).toBeTruthy();
  });
});
