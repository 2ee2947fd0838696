// axe-core in the page under test: its violations, in the light and the dark theme.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { Page } from 'playwright-core';

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

interface Violation {
  id: string;
  help: string;
  nodes: { target: unknown[] }[];
}

/** axe's violations on the page as it stands, one line per failing element. */
export async function axeViolations(page: Page): Promise<string[]> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ content: AXE_SOURCE });
  const found = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run: (c: Document) => Promise<{ violations: Violation[] }> } }).axe;
    return (await axe.run(document)).violations;
  });
  return found.flatMap((v) => v.nodes.map((n) => `${v.id} (${v.help}): ${JSON.stringify(n.target)}`));
}

/**
 * Turns the dark theme on or off and waits until the colours have eased into it (a looping
 * animation, such as a recording's pulse, never finishes and is not waited for).
 */
export async function setDark(page: Page, dark: boolean): Promise<void> {
  await page.evaluate(async (on) => {
    document.documentElement.classList.toggle('dark', on);
    const ending = document.getAnimations().filter((a) => Number.isFinite(a.effect?.getComputedTiming().endTime ?? 0));
    await Promise.all(ending.map((a) => a.finished.catch(() => {})));
  }, dark);
}

/**
 * The page's violations in both themes, each line led by `name` and the theme; when `shot` is
 * given, the page is also saved as a picture in each theme under that name.
 */
export async function axeBothThemes(page: Page, name: string, shot?: (theme: string) => Promise<void>): Promise<string[]> {
  const failed: string[] = [];
  for (const dark of [false, true]) {
    const theme = dark ? 'dark' : 'light';
    await setDark(page, dark);
    await shot?.(theme);
    for (const v of await axeViolations(page)) failed.push(`${name} (${theme}): ${v}`);
  }
  await setDark(page, false);
  return failed;
}
