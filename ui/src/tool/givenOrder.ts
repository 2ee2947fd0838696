// The order of the files a person adds at once.

/**
 * The files `expanded` from the paths a person `given` in one go (dropped or chosen), in the
 * order they gave them: each file where it was given, a folder's files (in the order the
 * program listed them) where the folder was. The program lists every file of a drop sorted by
 * name, but the order someone picks files in is the order they mean: the pages of a merge.
 */
export function inGivenOrder(given: readonly string[], expanded: readonly string[]): string[] {
  const asFile = new Map<string, number>();
  given.forEach((path, i) => asFile.has(path) || asFile.set(path, i));
  const folders = given.map((path, i) => [path.endsWith('/') ? path : `${path}/`, i] as const);
  const place = (file: string) => asFile.get(file) ?? folders.find(([folder]) => file.startsWith(folder))?.[1] ?? given.length;
  return expanded
    .map((file, i) => ({ file, i, at: place(file) }))
    .sort((a, b) => a.at - b.at || a.i - b.i)
    .map(({ file }) => file);
}
