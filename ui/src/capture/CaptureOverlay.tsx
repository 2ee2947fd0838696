// The view of an "overlay-N" window: the frozen picture of monitor N, over which
// the user drags a region, clicks a window, presses Enter for the whole monitor or
// (colour mode) clicks a pixel under a loupe. The answer goes back as one
// rectangle in the picture's physical pixels. The window itself paints the
// picture beneath this see-through page, which draws only the shade, the
// selection, the hint and the loupe.
import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent } from 'react';
import { convertFileSrc } from '../bridge';
import { CommandApi, type Rect } from '../services/commandApi';
import { showAndFocusWindow } from '../services/helpers';
import { t } from '../services/texts';
import {
  hoveredWindow,
  isSmall,
  loupePosition,
  LOUPE_SIZE,
  LOUPE_ZOOM,
  spanRect,
  toCss,
  toPhysical,
  type MonitorShot,
  type Point,
} from './overlayGeometry';
import './capture.css';

interface Info {
  mode: string;
  shot: MonitorShot;
}

/** The program's answer to "capture_info": [mode, shot]. */
export type CaptureAnswer = [string, unknown];

const infoOf = ([mode, shot]: CaptureAnswer): Info => ({ mode, shot: shot as MonitorShot });

const NO_POINTER: Point = { x: -1, y: -1 };
const LOUPE_BORDER = 4;

function useInnerSize() {
  const [size, setSize] = useState({ width: window.innerWidth, height: window.innerHeight });
  useEffect(() => {
    const update = () => setSize({ width: window.innerWidth, height: window.innerHeight });
    window.addEventListener('resize', update);
    // A resize between the first render and this effect sent its event to no one.
    update();
    return () => window.removeEventListener('resize', update);
  }, []);
  return size;
}

const cancel = () => void CommandApi.captureCancel().catch(() => {});
const reveal = () => void showAndFocusWindow().catch(() => {});

// The page is see-through while it holds a capture: the window's frozen picture shows under it.
const SEE_THROUGH = 'transparent-window';

export function CaptureOverlay({ index, given = null }: { index: number; given?: CaptureAnswer | null }) {
  // Handed over with the fill, the answer is drawn at the first render.
  const [info, setInfo] = useState<Info | null>(() => (given ? infoOf(given) : null));
  const inner = useInnerSize();

  useEffect(() => {
    if (given) return;
    let live = true;
    CommandApi.captureInfo(index).then(
      (answer) => live && setInfo(infoOf(answer)),
      () => live && cancel(),
    );
    return () => {
      live = false;
    };
  }, [index, given]);

  useLayoutEffect(() => {
    const root = document.documentElement;
    const had = root.classList.contains(SEE_THROUGH);
    root.classList.add(SEE_THROUGH);
    return () => {
      if (!had) root.classList.remove(SEE_THROUGH);
    };
  }, []);

  // The window already holds the picture: it shows as soon as the capture's answer is drawn.
  const answered = info !== null;
  useEffect(() => {
    if (answered) reveal();
  }, [answered]);

  // Keys reach the overlay from the start: Escape works before the answer is there.
  const infoRef = useRef(info);
  infoRef.current = info;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        cancel();
      } else if (e.key === 'Enter' && infoRef.current) {
        e.preventDefault();
        const { shot } = infoRef.current;
        finish(index, { x: 0, y: 0, width: shot.width, height: shot.height });
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [index]);

  if (!info) return null;
  const scale = inner.width > 0 ? info.shot.width / inner.width : 1;
  const view =
    info.mode === 'color' ? (
      <ColourView index={index} shot={info.shot} scale={scale} inner={inner} />
    ) : (
      <SelectionView index={index} shot={info.shot} scale={scale} />
    );
  return (
    <div className="capture-overlay" data-mode={info.mode} onContextMenu={(e) => e.preventDefault()}>
      {view}
      <div className="capture-hint" role="status">
        {t(`capture.hints.${info.mode}`)}
      </div>
    </div>
  );
}

function finish(index: number, rect: Rect) {
  void CommandApi.captureFinish(index, rect).catch(() => {});
}

function pointOf(e: MouseEvent): Point {
  return { x: e.clientX, y: e.clientY };
}

interface ViewProps {
  index: number;
  shot: MonitorShot;
  scale: number;
}

function SelectionView({ index, shot, scale }: ViewProps) {
  const [dragStart, setDragStart] = useState<Point | null>(null);
  const [pointer, setPointer] = useState<Point>(NO_POINTER);
  const monitor = { width: shot.width, height: shot.height };

  const hoverAt = (p: Point) => hoveredWindow(shot.windows, { x: p.x * scale, y: p.y * scale }, monitor);
  const drag = dragStart ? spanRect(dragStart, pointer) : null;
  const dragging = drag !== null && !isSmall(drag);
  const hovered = dragStart === null && pointer.x >= 0 ? hoverAt(pointer) : null;
  const shown = dragging ? drag : hovered ? toCss(hovered, scale) : null;
  const sizeLabel = dragging ? toPhysical(drag, scale, monitor) : hovered;

  const onDown = (e: MouseEvent) => {
    if (e.button === 2) return cancel();
    const p = pointOf(e);
    setPointer(p);
    setDragStart(p);
  };
  const onUp = (e: MouseEvent) => {
    if (!dragStart) return;
    const p = pointOf(e);
    const r = spanRect(dragStart, p);
    setDragStart(null);
    if (!isSmall(r)) return finish(index, toPhysical(r, scale, monitor));
    // A click: the window under it, else the whole monitor.
    finish(index, hoverAt(p) ?? { x: 0, y: 0, width: shot.width, height: shot.height });
  };

  return (
    <div
      className="capture-selection"
      onMouseDown={onDown}
      onMouseMove={(e) => setPointer(pointOf(e))}
      onMouseUp={onUp}
    >
      {shown ? (
        <div
          className="capture-box"
          data-testid="capture-box"
          style={{ left: shown.x, top: shown.y, width: shown.width, height: shown.height }}
        >
          {sizeLabel && (
            <span className="capture-size">
              {sizeLabel.width} × {sizeLabel.height}
            </span>
          )}
        </div>
      ) : (
        <div className="capture-shade" />
      )}
    </div>
  );
}

function ColourView({ index, shot, scale, inner }: ViewProps & { inner: { width: number; height: number } }) {
  const [pointer, setPointer] = useState<Point>(NO_POINTER);
  // Only the loupe reads the picture's pixels: the program serves the file once written.
  const src = convertFileSrc(shot.image);

  const onDown = (e: MouseEvent) => {
    if (e.button === 2) return cancel();
    const p = pointOf(e);
    finish(index, { x: Math.floor(p.x * scale), y: Math.floor(p.y * scale), width: 1, height: 1 });
  };

  const loupe = pointer.x >= 0 ? loupePosition(pointer, inner) : null;
  // The zoomed picture sits so that the pixel under the pointer is in the loupe's middle.
  const middle = LOUPE_SIZE / 2 - LOUPE_BORDER;
  return (
    <div className="capture-colour" onMouseDown={onDown} onMouseMove={(e) => setPointer(pointOf(e))}>
      {loupe && (
        <div className="capture-loupe" data-testid="capture-loupe" style={{ left: loupe.x, top: loupe.y }}>
          <img
            src={src}
            alt=""
            draggable={false}
            style={{
              width: inner.width * LOUPE_ZOOM,
              height: inner.height * LOUPE_ZOOM,
              left: -pointer.x * LOUPE_ZOOM + middle,
              top: -pointer.y * LOUPE_ZOOM + middle,
            }}
          />
          <div className="capture-loupe-mark" />
        </div>
      )}
    </div>
  );
}
