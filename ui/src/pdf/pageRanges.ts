// The program's reading of typed split ranges, so a bad text is reported while it is typed,
// with the program's own words. `pages` is the document's page count; until it is known only
// the grammar is judged.

const PAGE_NUMBER = /^\+?[0-9]+$/;
const MAX_PAGE = 0xffffffff;
// Trimmed as the program trims: Unicode White_Space at both ends.
const WHITE = '[\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000]';
const TRIM = new RegExp(`^${WHITE}+|${WHITE}+$`, 'g');
const trim = (s: string) => s.replace(TRIM, '');

/** The page a text names: its number, or `last` for a blank text or "z". */
function pageNumber(text: string, last: number): number | string {
  const t = trim(text);
  if (t === '' || t === 'z' || t === 'Z') return last;
  const value = PAGE_NUMBER.test(t) ? Number(t.replace(/^\+/, '')) : Number.NaN;
  return Number.isFinite(value) && value <= MAX_PAGE ? value : `"${t}" is not a page number`;
}

/** The program's message for the first bad piece of `text`, or null when every piece reads. */
export function pageRangesProblem(text: string, pages?: number): string | null {
  const last = pages ?? MAX_PAGE;
  let any = false;
  for (const raw of text.split(',')) {
    const piece = trim(raw);
    if (piece === '') continue;
    const dash = piece.indexOf('-');
    const head = dash < 0 ? piece : piece.slice(0, dash);
    const first = dash >= 0 && trim(head) === '' ? 1 : pageNumber(head, last);
    if (typeof first === 'string') return first;
    const end = dash < 0 ? first : pageNumber(piece.slice(dash + 1), last);
    if (typeof end === 'string') return end;
    if (pages !== undefined && (first === 0 || first > end || end > pages)) return `"${piece}" is outside pages 1-${pages}`;
    any = true;
  }
  return any ? null : 'enter page ranges';
}
