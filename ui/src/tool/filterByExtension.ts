/** Splits files into those whose extension the tool accepts and the rest.
 * Without an accept list every file is kept. */
export function filterByExtension(files: readonly string[], accept?: readonly string[]): { kept: string[]; skipped: string[] } {
  if (!accept) return { kept: [...files], skipped: [] };
  const wanted = new Set(accept.map((e) => e.toLowerCase()));
  const accepted = (path: string) => {
    const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
    const dot = name.lastIndexOf('.');
    return dot >= 0 && wanted.has(name.slice(dot + 1).toLowerCase());
  };
  return { kept: files.filter(accepted), skipped: files.filter((path) => !accepted(path)) };
}
