import { changelog as defaultChangelog } from '../texts/changelog';

export type Changelog = { [version: string]: { [entry: string]: string } };

function pieces(v: string): number[] {
  return v.split(/[.+-]/).map((p) => {
    const digits = /^\d+/.exec(p);
    return digits ? Number(digits[0]) : 0;
  });
}

/** −1, 0 or 1; missing pieces count as 0 and a piece without leading digits as 0 ("1.0.0-beta" = "1.0.0"). */
export function compareVersions(a: string, b: string): number {
  const x = pieces(a);
  const y = pieces(b);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return 0;
}

export interface VersionChanges {
  version: string;
  entries: string[];
}

/** The changelog versions after `lastSeen` up to `running`, newest first, entries in number order. */
export function changesSince(lastSeen: string, running: string, changelog: Changelog = defaultChangelog): VersionChanges[] {
  if (!lastSeen || compareVersions(running, lastSeen) <= 0) return [];
  return Object.keys(changelog)
    .filter((v) => compareVersions(v, lastSeen) > 0 && compareVersions(v, running) <= 0)
    .sort((a, b) => compareVersions(b, a))
    .map((version) => ({
      version,
      entries: Object.keys(changelog[version])
        .sort((a, b) => Number(a) - Number(b))
        .map((k) => changelog[version][k]),
    }));
}
