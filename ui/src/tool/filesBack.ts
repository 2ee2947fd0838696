// Where the files of failed jobs go when they come back to the file list.

/**
 * The file list with `back` in it. `startedAt` ranks every file started from the page, in the
 * order they were sent. A file comes back where it stood among the files of its start: after the
 * last listed file started before it, else before the first listed one started after it, else at
 * the top, ahead of files added since. A file already listed stays where it is, so nothing is
 * listed twice, and files added or moved since keep their order.
 */
export function withFilesBack(list: readonly string[], back: readonly string[], startedAt: ReadonlyMap<string, number>): string[] {
  const result = [...list];
  const rank = (path: string) => startedAt.get(path);
  const returning = [...new Set(back)].filter((p) => !result.includes(p)).sort((a, b) => (rank(a) ?? 0) - (rank(b) ?? 0));
  for (const path of returning) {
    const own = rank(path) ?? 0;
    const previous = result.findLastIndex((p) => (rank(p) ?? Infinity) < own);
    const next = result.findIndex((p) => (rank(p) ?? -Infinity) > own);
    result.splice(previous >= 0 ? previous + 1 : Math.max(next, 0), 0, path);
  }
  return result;
}
