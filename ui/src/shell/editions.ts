import { Brand, brandedName, EDITION, type Edition } from './edition';
import { ToolRegistry, type ToolEntry } from './registry';

export function editionTools(edition: Edition = EDITION): readonly ToolEntry[] {
  return edition === 'suite' ? ToolRegistry : ToolRegistry.filter((t) => t.id === edition);
}

export function isStandalone(edition: Edition = EDITION): boolean {
  return edition !== 'suite';
}

export function editionDisplayName(edition: Edition = EDITION): string {
  if (edition === 'suite') return Brand.name;
  const entry = ToolRegistry.find((t) => t.id === edition);
  return entry ? brandedName(entry.standaloneName) : Brand.name;
}
