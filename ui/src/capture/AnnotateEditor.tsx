// The picture editor: shapes, text, numbered steps and pixelated areas drawn on
// one canvas at the picture's own size, an optional crop, and "Save and copy",
// which writes a new PNG beside the picture. A failed save keeps everything, so
// the user can try again.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type PointerEvent, type ReactNode } from 'react';
import {
  ArrowUpRight,
  Circle,
  Crop,
  EyeOff,
  Hash,
  Highlighter,
  Minus,
  Pencil,
  Redo2,
  Square,
  Type,
  Undo2,
  type LucideIcon,
} from 'lucide-react';
import { CommandApi } from '../services/commandApi';
import { friendlyError } from '../services/errors';
import { baseName, revealInFolder } from '../services/helpers';
import { t } from '../services/texts';
import {
  ANNOTATE_TOOLS,
  addShape,
  cropFromDrag,
  emptyHistory,
  keepsShape,
  nextShapeId,
  nextStepNumber,
  redo,
  setCrop,
  undo,
  type Annotation,
  type AnnotateTool,
  type AnnotationHistory,
} from './annotationHistory';
import { drawAnnotation } from './drawAnnotation';
import { spanRect, type Point } from './overlayGeometry';
import './capture.css';

export const ANNOTATE_COLORS = ['#e5484d', '#f5a524', '#30a46c', '#1f6feb', '#8e4ec6', '#111111', '#ffffff'] as const;
export const ANNOTATE_WIDTHS = [2, 4, 8] as const;

const TOOL_ICONS: Record<AnnotateTool, LucideIcon> = {
  arrow: ArrowUpRight,
  rect: Square,
  ellipse: Circle,
  line: Minus,
  pen: Pencil,
  highlight: Highlighter,
  text: Type,
  step: Hash,
  blur: EyeOff,
  crop: Crop,
};

function ToolButton({
  label,
  pressed,
  disabled,
  onClick,
  children,
}: {
  label: string;
  pressed?: boolean;
  disabled?: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className="tool-button"
      aria-label={label}
      title={label}
      aria-pressed={pressed}
      disabled={disabled}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

interface TextBox {
  point: Point;
  left: number;
  top: number;
  value: string;
}

function render(
  canvas: HTMLCanvasElement,
  picture: HTMLImageElement,
  shapes: readonly Annotation[],
  shade: { x: number; y: number; width: number; height: number } | null,
) {
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  if (canvas.width !== picture.naturalWidth) canvas.width = picture.naturalWidth;
  if (canvas.height !== picture.naturalHeight) canvas.height = picture.naturalHeight;
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  ctx.drawImage(picture, 0, 0);
  for (const s of shapes) drawAnnotation(ctx, s);
  if (!shade) return;
  ctx.save();
  ctx.fillStyle = 'rgb(0 0 0 / 50%)';
  const { x, y, width, height } = shade;
  ctx.fillRect(0, 0, canvas.width, y);
  ctx.fillRect(0, y + height, canvas.width, canvas.height - y - height);
  ctx.fillRect(0, y, x, height);
  ctx.fillRect(x + width, y, canvas.width - x - width, height);
  ctx.strokeStyle = '#ffffff';
  ctx.lineWidth = 1;
  ctx.setLineDash([6, 4]);
  ctx.strokeRect(x, y, width, height);
  ctx.restore();
}

/** The finished picture as PNG Base64: the shapes without any shade, cut to the crop when it is at least 2 by 2. */
function encodePicture(canvas: HTMLCanvasElement, picture: HTMLImageElement, history: AnnotationHistory): string {
  render(canvas, picture, history.present, null);
  let out = canvas;
  const c = history.crop;
  if (c && c.width >= 2 && c.height >= 2) {
    out = document.createElement('canvas');
    out.width = Math.round(c.width);
    out.height = Math.round(c.height);
    out.getContext('2d')?.drawImage(canvas, Math.round(c.x), Math.round(c.y), out.width, out.height, 0, 0, out.width, out.height);
  }
  const url = out.toDataURL('image/png');
  return url.slice(url.indexOf(',') + 1);
}

export function AnnotateEditor({ path, onClose }: { path: string; onClose: () => void }) {
  const [picture, setPicture] = useState<HTMLImageElement | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [history, setHistory] = useState<AnnotationHistory>(emptyHistory);
  const [tool, setTool] = useState<AnnotateTool>('arrow');
  const [color, setColor] = useState<string>(ANNOTATE_COLORS[0]);
  const [width, setWidth] = useState<number>(4);
  const [drawing, setDrawing] = useState<Annotation | null>(null);
  const [cropDrag, setCropDrag] = useState<{ a: Point; b: Point } | null>(null);
  const [savedPath, setSavedPath] = useState<string | null>(null);
  const [textBox, setTextBox] = useState<TextBox | null>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const areaRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let live = true;
    setPicture(null);
    setError(null);
    CommandApi.imageDataUrl(path).then(
      (url) => {
        if (!live) return;
        const img = new Image();
        img.onload = () => live && setPicture(img);
        img.onerror = () => live && setError(t('errors.damaged'));
        img.src = url;
      },
      (e) => live && setError(friendlyError(e)),
    );
    return () => {
      live = false;
    };
  }, [path]);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas || !picture) return;
    const shapes = drawing ? [...history.present, drawing] : history.present;
    const shade = cropDrag ? spanRect(cropDrag.a, cropDrag.b) : history.crop;
    render(canvas, picture, shapes, shade);
  }, [picture, history, drawing, cropDrag]);

  const save = useCallback(async () => {
    const canvas = canvasRef.current;
    if (!canvas || !picture) return;
    const base64 = encodePicture(canvas, picture, history);
    try {
      setSavedPath(await CommandApi.saveAnnotated(path, base64));
      setSaveError(null);
    } catch (e) {
      setSaveError(friendlyError(e));
    }
    // Shown again, with its crop shade.
    setHistory((h) => ({ ...h }));
  }, [picture, history, path]);

  const saveRef = useRef(save);
  saveRef.current = save;
  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey)) return;
      if (e.key === 'z') setHistory(undo);
      else if (e.key === 'y') setHistory(redo);
      else if (e.key === 's') {
        e.preventDefault();
        void saveRef.current();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const toPicture = (e: PointerEvent<HTMLCanvasElement>): Point => {
    const canvas = e.currentTarget;
    const r = canvas.getBoundingClientRect();
    return {
      x: ((e.clientX - r.left) / r.width) * canvas.width,
      y: ((e.clientY - r.top) / r.height) * canvas.height,
    };
  };

  const onPointerDown = (e: PointerEvent<HTMLCanvasElement>) => {
    if (!picture) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const p = toPicture(e);
    if (tool === 'crop') return setCropDrag({ a: p, b: p });
    if (tool === 'text') {
      const area = areaRef.current!.getBoundingClientRect();
      return setTextBox({
        point: p,
        left: e.clientX - area.left + areaRef.current!.scrollLeft,
        top: e.clientY - area.top + areaRef.current!.scrollTop,
        value: '',
      });
    }
    if (tool === 'step') {
      const id = nextShapeId();
      return setHistory((h) => addShape(h, { id, tool: 'step', color, width, points: [p], n: nextStepNumber(h) }));
    }
    setDrawing({ id: nextShapeId(), tool, color, width, points: [p, p] });
  };

  const onPointerMove = (e: PointerEvent<HTMLCanvasElement>) => {
    if (cropDrag) return setCropDrag({ a: cropDrag.a, b: toPicture(e) });
    if (!drawing) return;
    const p = toPicture(e);
    const freehand = drawing.tool === 'pen' || drawing.tool === 'highlight';
    setDrawing({ ...drawing, points: freehand ? [...drawing.points, p] : [drawing.points[0], p] });
  };

  const onPointerUp = () => {
    if (cropDrag) {
      setHistory((h) => setCrop(h, cropFromDrag(cropDrag.a, cropDrag.b)));
      setCropDrag(null);
    }
    if (drawing) {
      if (keepsShape(drawing.points)) setHistory((h) => addShape(h, drawing));
      setDrawing(null);
    }
  };

  const commitText = () => {
    if (!textBox) return;
    if (textBox.value.trim() !== '') {
      const shape: Annotation = { id: nextShapeId(), tool: 'text', color, width, points: [textBox.point], text: textBox.value };
      setHistory((h) => addShape(h, shape));
    }
    setTextBox(null);
  };

  const onTextKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      commitText();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      setTextBox(null);
    }
  };

  if (error) {
    return (
      <p role="alert" className="error-line">
        {error}
      </p>
    );
  }

  const name = baseName(path);
  return (
    <section className="annotate" aria-label={t('annotate.title')}>
      <div className="annotate-head">
        <h1 title={path}>
          {t('annotate.title')}: {name}
        </h1>
        <button type="button" className="button" onClick={onClose}>
          {t('annotate.close')}
        </button>
      </div>

      <div className="annotate-tools" role="toolbar" aria-label={t('annotate.tools')}>
        {ANNOTATE_TOOLS.map((id) => {
          const Icon = TOOL_ICONS[id];
          const label = t(`annotate.toolNames.${id}`);
          return (
            <ToolButton key={id} label={label} pressed={tool === id} onClick={() => setTool(id)}>
              <Icon size={18} aria-hidden="true" />
            </ToolButton>
          );
        })}
        <span className="divider" />
        {ANNOTATE_COLORS.map((c) => (
          <button
            key={c}
            type="button"
            className="swatch"
            aria-label={c}
            title={c}
            aria-pressed={color === c}
            style={{ background: c }}
            onClick={() => setColor(c)}
          />
        ))}
        <span className="divider" />
        <label className="field">
          <span className="visually-hidden">{t('annotate.width')}</span>
          <select aria-label={t('annotate.width')} value={width} onChange={(e) => setWidth(Number(e.target.value))}>
            {ANNOTATE_WIDTHS.map((w, i) => (
              <option key={w} value={w}>
                {t(`annotate.widths.${i}`)}
              </option>
            ))}
          </select>
        </label>
        <span className="divider" />
        <ToolButton label={t('annotate.undo')} disabled={history.past.length === 0} onClick={() => setHistory(undo)}>
          <Undo2 size={18} aria-hidden="true" />
        </ToolButton>
        <ToolButton label={t('annotate.redo')} disabled={history.future.length === 0} onClick={() => setHistory(redo)}>
          <Redo2 size={18} aria-hidden="true" />
        </ToolButton>
      </div>

      <div className="annotate-area" ref={areaRef}>
        <canvas
          ref={canvasRef}
          data-testid="annotate-canvas"
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerUp}
        />
        {textBox && (
          <textarea
            className="annotate-text-box"
            autoFocus
            rows={1}
            aria-label={t('annotate.textPrompt')}
            placeholder={t('annotate.textPrompt')}
            style={{ left: textBox.left, top: textBox.top, color }}
            value={textBox.value}
            onChange={(e) => setTextBox({ ...textBox, value: e.target.value })}
            onKeyDown={onTextKey}
            onBlur={commitText}
          />
        )}
      </div>

      <div className="annotate-foot">
        <button type="button" className="button primary" disabled={!picture} onClick={() => void save()}>
          {t('annotate.save')}
        </button>
        {history.crop && (
          <button type="button" className="button" onClick={() => setHistory((h) => setCrop(h, null))}>
            {t('annotate.removeCrop')}
          </button>
        )}
        <span className="muted small">{t('annotate.saveNote')}</span>
        {savedPath && (
          <span role="status">
            {t('annotate.saved')}{' '}
            <button type="button" className="link-button" onClick={() => void revealInFolder(savedPath).catch(() => {})}>
              {t('jobs.showInFolder')}
            </button>
          </span>
        )}
        {saveError && (
          <p role="alert" className="error-line">
            {saveError}
          </p>
        )}
      </div>
    </section>
  );
}
