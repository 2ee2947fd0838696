// Whether the person is using the keyboard, for the focus rings the engine does not give.

/**
 * Marks the page's root with `data-keyboard` from a key press until the next pointer press. The
 * window's engine does not count a radio button chosen by an arrow key as focused by the keyboard
 * (`:focus-visible` stays off), so the page rings radio buttons and checkboxes that have the focus
 * while the root is marked. Answers the function that stops following.
 */
export function followKeyboardUse(root: HTMLElement = document.documentElement): () => void {
  const doc = root.ownerDocument;
  const keyboard = () => root.setAttribute('data-keyboard', '');
  const pointer = () => root.removeAttribute('data-keyboard');
  doc.addEventListener('keydown', keyboard, true);
  doc.addEventListener('pointerdown', pointer, true);
  return () => {
    doc.removeEventListener('keydown', keyboard, true);
    doc.removeEventListener('pointerdown', pointer, true);
    pointer();
  };
}
