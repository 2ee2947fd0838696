import { EDITION, type Edition } from './edition';
import { ToolRegistry } from './registry';

const GOLD = '#F2A93B';
const WAVE = `<path d="M6 48 C18 40 26 56 38 48 S54 42 58 46" fill="none" stroke="${GOLD}" stroke-width="3.5" stroke-linecap="round"/>`;

function square(color: string, inner: string): string {
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64"><rect width="64" height="64" rx="16" fill="${color}"/>${inner}</svg>`;
}

const PDF_PAGE =
  '<path d="M20 10 H37 L45 18 V44 H20 Z" fill="none" stroke="#fff" stroke-width="2.5" stroke-linejoin="round"/>' +
  '<path d="M37 10 V18 H45" fill="none" stroke="#fff" stroke-width="2.5" stroke-linejoin="round"/>' +
  '<text x="32.5" y="36" text-anchor="middle" font-family="Arial, sans-serif" font-weight="700" font-size="11" fill="#fff">PDF</text>';

function suitePicture(): string {
  const colors = ToolRegistry.map((t) => t.color);
  const dots = colors
    .map((c, i) => {
      const a = (i / colors.length) * 2 * Math.PI - Math.PI / 2;
      return `<circle cx="${(32 + 15 * Math.cos(a)).toFixed(2)}" cy="${(32 + 15 * Math.sin(a)).toFixed(2)}" r="4" fill="${c}"/>`;
    })
    .join('');
  return square(
    '#0B1B2B',
    `<rect x="6" y="6" width="52" height="52" rx="11" fill="none" stroke="${GOLD}" stroke-width="2"/>${dots}<circle cx="32" cy="32" r="5" fill="${GOLD}"/>`,
  );
}

export function editionPicture(edition: Edition): string {
  if (edition === 'suite') return suitePicture();
  const entry = ToolRegistry.find((t) => t.id === edition)!;
  return square(entry.color, WAVE + (edition === 'pdf' ? PDF_PAGE : ''));
}

export function EditionIcon({ edition = EDITION }: { edition?: Edition }) {
  const src = 'data:image/svg+xml,' + encodeURIComponent(editionPicture(edition));
  return <img className="edition-icon" src={src} alt="" aria-hidden="true" />;
}
