/** Splits files into those whose extension the tool accepts and a count of the rest.
 * Without an accept list every file is kept. */
export function filterByExtension(files: readonly string[], accept?: readonly string[]): { kept: string[]; skipped: number } {
  if (!accept) return { kept: [...files], skipped: 0 };
  const wanted = new Set(accept.map((e) => e.toLowerCase()));
  const kept = files.filter((path) => {
    const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
    const dot = name.lastIndexOf('.');
    return dot >= 0 && wanted.has(name.slice(dot + 1).toLowerCase());
  });
  return { kept, skipped: files.length - kept.length };
}
