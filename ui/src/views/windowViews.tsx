// Views of the program's other windows.
export { CaptureOverlay } from '../capture/CaptureOverlay';
export { StandbyOverlay, watchStandby } from '../capture/StandbyOverlay';
export { PreviewToast } from '../capture/PreviewToast';
export { RecordingBar } from './RecordingBar';
export { CursorRing } from './CursorRing';
