// Turn, flip and crop: the crop is drawn on the first chosen picture.
import { useEffect, useRef, useState, type PointerEvent } from 'react';
import { Crop as CropIcon, FlipHorizontal2, FlipVertical2, RotateCcw, RotateCw } from 'lucide-react';
import { inShell } from '../bridge';
import { CommandApi } from '../services/commandApi';
import { t } from '../services/texts';
import {
  ASPECTS,
  aspectCrop,
  aspectRatio,
  drawnCrop,
  insideCrop,
  movedCrop,
  turned,
  type Aspect,
  type Crop,
  type ImagePageOptions,
  type Point,
} from './imageOptions';

interface Props {
  options: ImagePageOptions;
  firstFile: string | undefined;
  update: (f: (o: ImagePageOptions) => ImagePageOptions) => void;
}

interface Drag {
  mode: 'move' | 'new';
  start: Point;
  crop: Crop;
}

export function CropEditor({ options: o, firstFile, update }: Props) {
  const [aspect, setAspect] = useState<Aspect>('free');
  const [picture, setPicture] = useState<{ path: string; url: string } | null>(null);
  const [natural, setNatural] = useState<number>(1);
  const drag = useRef<Drag | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const cropOn = !!o.crop;

  // The picture is asked again whenever crop is switched on or the first
  // file changes; a late answer for an earlier file is dropped.
  useEffect(() => {
    if (!cropOn || !firstFile || !inShell()) return;
    if (picture?.path === firstFile) return;
    let current = true;
    CommandApi.imageDataUrl(firstFile).then(
      (url) => {
        if (current) setPicture({ path: firstFile, url });
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [cropOn, firstFile, picture?.path]);

  const shown = picture && picture.path === firstFile ? picture : null;
  const ratioP = shown ? natural : 1;

  const chooseAspect = (a: Aspect) => {
    setAspect(a);
    const r = aspectRatio(a);
    if (r !== null) update((cur) => ({ ...cur, crop: aspectCrop(r, ratioP) }));
  };

  const point = (e: PointerEvent): Point => {
    const rect = box.current!.getBoundingClientRect();
    const clamp = (v: number) => Math.min(1, Math.max(0, v));
    return { x: clamp((e.clientX - rect.left) / (rect.width || 1)), y: clamp((e.clientY - rect.top) / (rect.height || 1)) };
  };
  const down = (e: PointerEvent<HTMLDivElement>) => {
    if (!o.crop) return;
    const p = point(e);
    drag.current = { mode: insideCrop(o.crop, p) ? 'move' : 'new', start: p, crop: o.crop };
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const move = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d) return;
    const p = point(e);
    if (d.mode === 'move') update((cur) => ({ ...cur, crop: movedCrop(d.crop, d.start, p) }));
    else {
      const next = drawnCrop(d.start, p, aspectRatio(aspect), ratioP);
      if (next) update((cur) => ({ ...cur, crop: next }));
    }
  };
  const up = () => {
    drag.current = null;
  };

  const toggle = (key: 'flipH' | 'flipV') => update((cur) => ({ ...cur, [key]: !cur[key] }));
  const c = o.crop;
  return (
    <div className="option-column">
      <div className="option-row wrap">
        <span className="muted">{t('image.edit.title')}</span>
        <button type="button" className="chip" aria-label={t('image.edit.left')} title={t('image.edit.left')}
          onClick={() => update((cur) => ({ ...cur, rotate: turned(cur.rotate, -90) }))}>
          <RotateCcw size={14} />
        </button>
        <button type="button" className="chip" aria-label={t('image.edit.right')} title={t('image.edit.right')}
          onClick={() => update((cur) => ({ ...cur, rotate: turned(cur.rotate, 90) }))}>
          <RotateCw size={14} />
        </button>
        <button type="button" className={`chip${o.flipH ? ' chip-pressed' : ''}`} aria-pressed={!!o.flipH} onClick={() => toggle('flipH')}>
          <FlipHorizontal2 size={14} /> {t('image.edit.flipH')}
        </button>
        <button type="button" className={`chip${o.flipV ? ' chip-pressed' : ''}`} aria-pressed={!!o.flipV} onClick={() => toggle('flipV')}>
          <FlipVertical2 size={14} /> {t('image.edit.flipV')}
        </button>
        <button type="button" className={`chip${c ? ' chip-pressed' : ''}`} aria-pressed={!!c}
          onClick={() => update((cur) => {
            const { crop, ...rest } = cur;
            return crop ? rest : { ...rest, crop: { x: 0, y: 0, w: 1, h: 1 } };
          })}>
          <CropIcon size={14} /> {t('image.edit.crop')}
        </button>
        {!!o.rotate && <span className="muted small">{t('image.edit.turned', { deg: o.rotate })}</span>}
      </div>
      {c && (
        <div className="option-column indented">
          <div className="option-row wrap">
            {ASPECTS.map((a) => (
              <button key={a} type="button" className={`chip${aspect === a ? ' chip-pressed' : ''}`} aria-pressed={aspect === a}
                onClick={() => chooseAspect(a)}>
                {a === 'free' ? t('image.edit.free') : a}
              </button>
            ))}
            <span className="muted small">{t('image.edit.cropHint')}</span>
          </div>
          {!firstFile ? (
            <span className="muted small">{t('image.edit.addFirst')}</span>
          ) : !shown ? (
            <span className="muted small">{t('image.edit.loading')}</span>
          ) : (
            <div ref={box} className="crop-box" data-testid="crop-box" onPointerDown={down} onPointerMove={move} onPointerUp={up}
              onPointerCancel={up}>
              <img src={shown.url} alt="" draggable={false}
                onLoad={(e) => setNatural(e.currentTarget.naturalWidth / (e.currentTarget.naturalHeight || 1) || 1)} />
              <div className="crop-area" style={{ left: `${c.x * 100}%`, top: `${c.y * 100}%`, width: `${c.w * 100}%`, height: `${c.h * 100}%` }} />
            </div>
          )}
          <span className="muted small">{t('image.edit.batchNote')}</span>
        </div>
      )}
    </div>
  );
}
