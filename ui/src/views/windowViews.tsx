// Views of the program's other windows. Their contents come with the capture and
// recording pages; until then each draws an empty surface.
export function CaptureOverlay({ index }: { index: number }) {
  return <div className="capture-view" data-view="overlay" data-monitor={index} />;
}
export function PreviewToast() {
  return <div className="capture-view" data-view="preview" />;
}
export { RecordingBar } from './RecordingBar';
export { CursorRing } from './CursorRing';
