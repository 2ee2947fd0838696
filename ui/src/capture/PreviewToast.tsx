// The view of the "preview" window: the result of the last capture (or
// recording) with its actions. It closes itself every 8 s unless the pointer rests on it.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { CircleCheck, Copy, FolderOpen, Pencil, Trash2, X } from 'lucide-react';
import { convertFileSrc, listen } from '../bridge';
import { CommandApi } from '../services/commandApi';
import { revealInFolder } from '../services/helpers';
import { t } from '../services/texts';
import './capture.css';

export type Preview =
  | { kind: 'image'; path: string; width: number; height: number; copied?: boolean }
  | { kind: 'text'; text: string }
  | { kind: 'color'; hex: string }
  | { kind: 'video'; path: string }
  | { kind: 'error'; message: string }
  | { kind: 'notice'; message: string; action: string | null };

export const AUTO_CLOSE_MS = 8000;

const act = (action: string) => CommandApi.previewAction(action);

function title(p: Preview): string {
  switch (p.kind) {
    case 'image':
      return t(p.copied === false ? 'capture.savedNotCopied' : 'capture.savedCopied');
    case 'text':
      return t('capture.textCopied');
    case 'color':
      return t('capture.colorCopied');
    case 'video':
      return t('capture.recordingSaved');
    case 'error':
      return t('capture.failed');
    case 'notice':
      return t('capture.notice');
  }
}

function Body({ p }: { p: Preview }) {
  switch (p.kind) {
    case 'image':
      return (
        <div className="preview-picture">
          <img src={convertFileSrc(p.path)} alt="" />
        </div>
      );
    case 'text':
      return (
        <p className="preview-text" dir="auto">
          {p.text}
        </p>
      );
    case 'color':
      return (
        <div className="preview-color">
          <div className="preview-swatch" style={{ background: p.hex }} />
          <span className="preview-hex">{p.hex}</span>
        </div>
      );
    case 'video':
      return (
        <div className="preview-picture">
          <video src={convertFileSrc(p.path)} muted autoPlay loop playsInline />
        </div>
      );
    case 'error':
      return <p className="danger">{p.message}</p>;
    case 'notice':
      return (
        <div>
          <p>{p.message}</p>
          {p.action === 'shortcuts' && (
            <button type="button" className="button" onClick={() => void act('open').catch(() => {})}>
              {t('capture.changeShortcut')}
            </button>
          )}
        </div>
      );
  }
}

function FootButton({ icon, label, onClick, className = '' }: { icon: ReactNode; label: string; onClick: () => void; className?: string }) {
  return (
    <button type="button" className={`button ${className}`} onClick={onClick}>
      {icon}
      {label}
    </button>
  );
}

function Footer({ p, copied, onCopied }: { p: Preview; copied: boolean; onCopied: () => void }) {
  if (p.kind === 'error' || p.kind === 'notice') return null;
  const file = p.kind === 'image' || p.kind === 'video' ? p.path : null;
  return (
    <div className="preview-foot">
      {p.kind !== 'video' && (
        <FootButton
          icon={<Copy size={14} aria-hidden="true" />}
          label={t(copied ? 'capture.copied' : 'capture.copy')}
          onClick={() => void act('copy').then(onCopied, () => {})}
        />
      )}
      {file !== null && (
        <>
          <FootButton
            icon={<Pencil size={14} aria-hidden="true" />}
            label={t(p.kind === 'image' ? 'capture.edit' : 'capture.openEditor')}
            onClick={() => void act('edit').catch(() => {})}
          />
          <FootButton
            icon={<FolderOpen size={14} aria-hidden="true" />}
            label={t('jobs.showInFolder')}
            onClick={() => void revealInFolder(file).catch(() => {})}
          />
          <FootButton
            className="danger-button push-right"
            icon={<Trash2 size={14} aria-hidden="true" />}
            label={t('capture.delete')}
            onClick={() => void act('delete').catch(() => {})}
          />
        </>
      )}
      {p.kind === 'image' && (
        <span className="visually-hidden">
          {p.width} × {p.height}
        </span>
      )}
    </div>
  );
}

export function PreviewToast() {
  const [preview, setPreview] = useState<Preview | null>(null);
  const [copied, setCopied] = useState(false);
  const pointerInside = useRef(false);

  useEffect(() => {
    let live = true;
    let updated = false;
    CommandApi.previewInfo().then(
      (p) => {
        // An update that came first is newer than this answer.
        if (live && !updated) setPreview(p as Preview | null);
      },
      () => {},
    );
    const stop = listen<Preview>('preview://update', (p) => {
      updated = true;
      setPreview(p);
      setCopied(false);
    });
    return () => {
      live = false;
      stop();
    };
  }, []);

  // Starts again from zero with every new preview.
  useEffect(() => {
    if (!preview) return;
    const timer = window.setInterval(() => {
      // The toast's own enter may come before it is drawn (a pointer resting
      // where it appeared): the document's hover still knows.
      const inside = pointerInside.current || document.documentElement.matches(':hover');
      if (!inside) void act('close').catch(() => {});
    }, AUTO_CLOSE_MS);
    return () => window.clearInterval(timer);
  }, [preview]);

  if (!preview) return null;
  const ok = preview.kind !== 'error' && preview.kind !== 'notice';
  return (
    <div
      className="preview-toast"
      data-kind={preview.kind}
      onMouseEnter={() => (pointerInside.current = true)}
      onMouseLeave={() => (pointerInside.current = false)}
    >
      <div className="preview-head">
        {ok && <CircleCheck className="ok" size={18} aria-hidden="true" />}
        <span className="preview-title">{title(preview)}</span>
        <button
          type="button"
          className="icon-button"
          aria-label={t('actions.close')}
          title={t('actions.close')}
          onClick={() => void act('close').catch(() => {})}
        >
          <X size={16} aria-hidden="true" />
        </button>
      </div>
      <div className="preview-body">
        <Body p={preview} />
      </div>
      <Footer p={preview} copied={copied} onCopied={() => setCopied(true)} />
    </div>
  );
}
