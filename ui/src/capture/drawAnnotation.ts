// Draws one shape of the picture editor on a 2D canvas.
import type { Annotation } from './annotationHistory';

const WHITE = '#ffffff';
const NEAR_BLACK = '#111111';

export const textFontSize = (width: number) => 12 + 4 * width;
export const stepRadius = (width: number) => 12 + 2 * width;
/** Ink that stays readable on a shape of this colour. */
export const contrastOn = (color: string) => (color.toLowerCase() === WHITE ? NEAR_BLACK : WHITE);

function spanned(s: Annotation) {
  const a = s.points[0];
  const b = s.points[1] ?? a;
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), w: Math.abs(a.x - b.x), h: Math.abs(a.y - b.y) };
}

/** Pixelates what the canvas shows under the rectangle so far. */
function pixelate(ctx: CanvasRenderingContext2D, s: Annotation) {
  const r = spanned(s);
  const x = Math.round(r.x);
  const y = Math.round(r.y);
  const w = Math.round(r.w);
  const h = Math.round(r.h);
  if (w < 2 || h < 2) return;
  const block = Math.max(8, Math.round(Math.min(w, h) / 8));
  const small = document.createElement('canvas');
  small.width = Math.max(1, Math.ceil(w / block));
  small.height = Math.max(1, Math.ceil(h / block));
  const sctx = small.getContext('2d');
  if (!sctx) return;
  sctx.drawImage(ctx.canvas, x, y, w, h, 0, 0, small.width, small.height);
  ctx.imageSmoothingEnabled = false;
  ctx.drawImage(small, 0, 0, small.width, small.height, x, y, w, h);
}

export function drawAnnotation(ctx: CanvasRenderingContext2D, s: Annotation) {
  ctx.save();
  ctx.strokeStyle = s.color;
  ctx.fillStyle = s.color;
  ctx.lineWidth = s.width;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  const [a] = s.points;
  const b = s.points[1] ?? a;
  switch (s.tool) {
    case 'rect': {
      const r = spanned(s);
      ctx.strokeRect(r.x, r.y, r.w, r.h);
      break;
    }
    case 'ellipse': {
      const r = spanned(s);
      ctx.beginPath();
      ctx.ellipse(r.x + r.w / 2, r.y + r.h / 2, r.w / 2, r.h / 2, 0, 0, Math.PI * 2);
      ctx.stroke();
      break;
    }
    case 'blur':
      pixelate(ctx, s);
      break;
    case 'line':
    case 'arrow': {
      ctx.beginPath();
      ctx.moveTo(a.x, a.y);
      ctx.lineTo(b.x, b.y);
      ctx.stroke();
      if (s.tool === 'arrow') {
        const angle = Math.atan2(b.y - a.y, b.x - a.x);
        const len = 6 + 3 * s.width;
        ctx.beginPath();
        ctx.moveTo(b.x, b.y);
        ctx.lineTo(b.x - len * Math.cos(angle - Math.PI / 7), b.y - len * Math.sin(angle - Math.PI / 7));
        ctx.lineTo(b.x - len * Math.cos(angle + Math.PI / 7), b.y - len * Math.sin(angle + Math.PI / 7));
        ctx.closePath();
        ctx.fill();
      }
      break;
    }
    case 'pen':
    case 'highlight': {
      if (s.tool === 'highlight') {
        ctx.globalAlpha = 0.35;
        ctx.lineWidth = 5 * s.width;
        ctx.lineCap = 'square';
      }
      ctx.beginPath();
      s.points.forEach((p, i) => (i === 0 ? ctx.moveTo(p.x, p.y) : ctx.lineTo(p.x, p.y)));
      ctx.stroke();
      break;
    }
    case 'text': {
      const size = textFontSize(s.width);
      const lines = (s.text ?? '').split('\n');
      ctx.font = `600 ${size}px system-ui, "Nyala", "Ebrima", sans-serif`;
      ctx.textBaseline = 'top';
      const widest = Math.max(...lines.map((l) => ctx.measureText(l).width));
      ctx.globalAlpha = 0.85;
      ctx.fillStyle = contrastOn(s.color);
      ctx.fillRect(a.x - 4, a.y - 3, widest + 8, lines.length * size * 1.25 + 6);
      ctx.globalAlpha = 1;
      ctx.fillStyle = s.color;
      lines.forEach((line, i) => ctx.fillText(line, a.x, a.y + i * size * 1.25));
      break;
    }
    case 'step': {
      const r = stepRadius(s.width);
      ctx.beginPath();
      ctx.arc(a.x, a.y, r, 0, Math.PI * 2);
      ctx.fill();
      ctx.fillStyle = contrastOn(s.color);
      ctx.font = `700 ${r * 1.1}px system-ui, sans-serif`;
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.fillText(String(s.n ?? 1), a.x, a.y + 1);
      break;
    }
  }
  ctx.restore();
}
