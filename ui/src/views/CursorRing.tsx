// The gold ring around the pointer during a recording; the program moves its window.
import './recordingViews.css';

export function CursorRing() {
  return (
    <div className="cursor-ring" aria-hidden="true">
      <div className="cursor-ring-circle" />
    </div>
  );
}
