// Views of the program's other windows. The recording views come with the
// recorder pages; until then each draws an empty surface.
export { CaptureOverlay } from '../capture/CaptureOverlay';
export { PreviewToast } from '../capture/PreviewToast';

export function RecordingBar() {
  return <div className="capture-view" data-view="recbar" />;
}
export function CursorRing() {
  return <div className="capture-view" data-view="cursor-ring" />;
}
