// Which tools this build shows: one tool id, or "suite" for all of them.
import type { Tool } from '../services/commandApi';

export type Edition = Tool | 'suite';

export const TOOL_IDS: readonly Tool[] = ['video', 'image', 'docs', 'pdf', 'compress', 'recorder', 'screenshot'];

export const Brand = {
  name: 'Velk All-in-One Tools',
  shortName: 'Velk',
  // The maker's product page; empty (and not shown) unless the build sets one.
  productUrl: (import.meta.env.VITE_PRODUCT_URL as string | undefined) || '',
  // The page "Leave a review" opens; empty unless the build sets one.
  reviewUrl: (import.meta.env.VITE_REVIEW_URL as string | undefined) || '',
} as const;

export function resolveEdition(value: unknown): Edition {
  return typeof value === 'string' && (TOOL_IDS as readonly string[]).includes(value) ? (value as Tool) : 'suite';
}

export function brandedName(toolName: string): string {
  return `${Brand.shortName} ${toolName}`;
}

/** Fixed when the page is built; the shipped build is the PDF edition. */
export const EDITION: Edition = resolveEdition(import.meta.env.VITE_EDITION ?? 'pdf');
