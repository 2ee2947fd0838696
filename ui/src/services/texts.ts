import { TextCatalog, type TextTree } from '../texts';

export { TextCatalog };

/** Text of a dotted key; the key itself when there is no text there (missing, or a group). */
export function lookupText(key: string): string {
  let node: string | TextTree = TextCatalog as TextTree;
  for (const part of key.split('.')) {
    if (typeof node !== 'object' || node === null || !Object.prototype.hasOwnProperty.call(node, part)) {
      return key;
    }
    node = node[part];
  }
  return typeof node === 'string' ? node : key;
}

/** Fills the brace placeholders of a text: numbers as plain decimals, everything else as its text. */
export function fillText(text: string, values: Record<string, string | number>): string {
  return text.replace(/\{([a-zA-Z0-9]+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

/** lookupText and fillText in one step. */
export function t(key: string, values?: Record<string, string | number>): string {
  const text = lookupText(key);
  return values ? fillText(text, values) : text;
}
