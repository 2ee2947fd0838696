// Keeping the keyboard's place when the control that has it goes away.
import { useCallback, type RefCallback, type RefObject } from 'react';

/**
 * A ref for a control that goes away once used (a job's Cancel, gone when the job ends): if it
 * has the focus when it goes, the focus moves to `to` instead of falling back to the start of the
 * page, where keyboard and screen reader users would lose their place. React lets go of the ref
 * before it takes the control out of the page, so the focus can still be seen there.
 */
export function useFocusAfter<T extends HTMLElement>(to: RefObject<HTMLElement | null>): RefCallback<T> {
  return useCallback(
    (node: T | null) => {
      if (!node) return;
      return () => {
        if (node.ownerDocument.activeElement === node) to.current?.focus({ preventScroll: true });
      };
    },
    [to],
  );
}

/**
 * The props of a button that can do nothing at the end of a list (Move up on the first row, Move
 * later on the last): marked unavailable, not disabled, so the keyboard that moved a row to the end
 * stays on the button that did it, and pressing it again does nothing. A disabled button would
 * drop the focus, and handing it to the opposite arrow would make the next press undo the move.
 */
export function endOfListButton(atEnd: boolean, onClick: () => void): { 'aria-disabled'?: true; onClick?: () => void } {
  return atEnd ? { 'aria-disabled': true } : { onClick };
}
