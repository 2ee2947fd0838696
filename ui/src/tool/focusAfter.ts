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
