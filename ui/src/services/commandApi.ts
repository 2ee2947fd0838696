// One method per named command of the program, plus the native pickers.
// Arguments go out with exactly the keys the command expects.
import { invoke, service } from '../bridge';
import type { JobInfo } from './jobs';
import { lookupText } from './texts';
import type { JobOptions, JobTool } from './optionTypes';

export type Tool = 'video' | 'image' | 'docs' | 'pdf' | 'compress' | 'recorder' | 'screenshot';

export interface AppPrefs {
  parallelJobs: number | null;
  hardwareEncoding: boolean;
}

export interface Intent {
  route: string;
  edit?: string | null;
}

export interface ModelEntry {
  id: string;
  bytes: number;
  installed: boolean;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** A monitor of the desktop: position and size in physical pixels. */
export interface Monitor {
  x: number;
  y: number;
  width: number;
  height: number;
}

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
type Obj = Record<string, unknown>;

export interface DialogFilter {
  name: string;
  extensions: string[];
}

interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
}

function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  return service<string | string[] | null>('dialog.open', options);
}

async function pickOne(options: OpenDialogOptions): Promise<string | null> {
  const answer = await openDialog({ ...options, multiple: false });
  if (Array.isArray(answer)) return answer[0] ?? null;
  return answer ?? null;
}

export const CommandApi = {
  enqueueJobs: <T extends JobTool>(tool: T, inputs: string[], options: JobOptions[T], outputDir: string) =>
    invoke<string[]>('enqueue_jobs', { tool, inputs, options, outputDir }),
  cancelJob: (id: string) => invoke<boolean>('cancel_job', { id }),
  cancelAll: () => invoke<null>('cancel_all', {}),
  listJobs: () => invoke<JobInfo[]>('list_jobs', {}),
  expandInputs: (paths: string[], recursive: boolean) => invoke<string[]>('expand_inputs', { paths, recursive }),
  inputsLeftOut: (paths: string[], recursive: boolean) =>
    invoke<{ hidden: number; empty: number; emptyFolders: string[] }>('inputs_left_out', { paths, recursive }),
  defaultOutputDir: () => invoke<string>('default_output_dir', {}),
  probeMedia: (path: string) => invoke<Obj>('probe_media', { path }),
  detectLibreoffice: (custom: string | null) => invoke<string | null>('detect_libreoffice', { custom }),
  libreofficeInstallerAvailable: () => invoke<boolean>('libreoffice_installer_available', {}),
  installLibreoffice: () => invoke<string | null>('install_libreoffice', {}),
  modelStatus: () => invoke<ModelEntry[]>('model_status', {}),
  downloadModel: (id: string) => invoke<null>('download_model', { id }),
  cancelModelDownload: () => invoke<null>('cancel_model_download', {}),
  removeModel: (id: string) => invoke<null>('remove_model', { id }),
  flushCrashReports: (send: boolean) => invoke<number>('flush_crash_reports', { send }),
  sendErrorReport: (message: string) => invoke<null>('send_error_report', { message }),
  pdfFormFields: (path: string) => invoke<Obj[]>('pdf_form_fields', { path }),
  pdfThumbnails: (path: string, width: number) => invoke<string[]>('pdf_thumbnails', { path, width }),
  pdfPageCount: (path: string) => invoke<number>('pdf_page_count', { path }),
  fileSize: (path: string) => invoke<number>('file_size', { path }),
  recorderSources: () => invoke<Obj>('recorder_sources', {}),
  recorderStart: (options: object, outputDir: string) => invoke<null>('recorder_start', { options, outputDir }),
  recorderPause: () => invoke<null>('recorder_pause', {}),
  recorderResume: () => invoke<null>('recorder_resume', {}),
  recorderStop: () => invoke<string>('recorder_stop', {}),
  recorderTimeline: (path: string) => invoke<Obj>('recorder_timeline', { path }),
  captureStart: (mode: string) => invoke<null>('capture_start', { mode }),
  captureInfo: (index: number) => invoke<[string, Obj]>('capture_info', { index }),
  captureFinish: (index: number, rect: Rect) => invoke<null>('capture_finish', { index, rect }),
  captureCancel: () => invoke<null>('capture_cancel', {}),
  previewInfo: () => invoke<Obj | null>('preview_info', {}),
  previewAction: (action: string) => invoke<null>('preview_action', { action }),
  saveAnnotated: (original: string, pngBase64: string) => invoke<string>('save_annotated', { original, pngBase64 }),
  imageDataUrl: (path: string) => invoke<string>('image_data_url', { path }),
  snippingToolOwnsPrtscn: () => invoke<boolean>('snipping_tool_owns_prtscn', {}),
  openPrtscnSettings: () => invoke<null>('open_prtscn_settings', {}),
  captureSettings: () => invoke<[Obj, string]>('capture_settings', {}),
  setCaptureSettings: (settings: object) => invoke<[string, boolean][]>('set_capture_settings', { settings }),
  autostartEnabled: () => invoke<boolean>('autostart_enabled', {}),
  setAutostart: (enabled: boolean) => invoke<boolean>('set_autostart', { enabled }),
  appPrefs: () => invoke<AppPrefs>('app_prefs', {}),
  setAppPrefs: (prefs: AppPrefs) => invoke<AppPrefs>('set_app_prefs', { prefs }),
  takeIntent: () => invoke<Intent | null>('take_intent', {}),
  captureShortcuts: () => invoke<[string, boolean][]>('capture_shortcuts', {}),
  estimateCompress: (path: string, options: object) => invoke<Obj>('estimate_compress', { path, options }),

  /** The monitors of the desktop, in the shell's order. */
  listMonitors: () => service<Monitor[]>('window.monitors', {}),
  minimizeWindow: () => service<null>('window.minimize', {}),
  restoreWindow: async () => {
    await service<null>('window.unminimize', {});
    await service<null>('window.setFocus', {});
  },
  /** A global shortcut ("CommandOrControl+Shift+P"); its presses arrive as "shortcut://pressed". */
  registerShortcut: (shortcut: string) => service<null>('globalShortcut.register', { shortcut }),
  unregisterShortcut: (shortcut: string) => service<null>('globalShortcut.unregister', { shortcut }),

  /** Several files; an empty list when cancelled. With a filter it is offered first, then every file. */
  pickFiles: async (filter?: DialogFilter): Promise<string[]> => {
    const filters = filter ? [filter, { name: lookupText('files.allFiles'), extensions: ['*'] }] : undefined;
    const answer = await openDialog({ multiple: true, directory: false, ...(filters && { filters }) });
    if (answer === null || answer === undefined) return [];
    return Array.isArray(answer) ? answer : [answer];
  },
  pickImage: () => pickOne({ filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'webp', 'bmp'] }] }),
  pickSubtitles: () => pickOne({ filters: [{ name: 'Subtitles', extensions: ['srt', 'ass', 'ssa', 'vtt'] }] }),
  pickFolder: () => pickOne({ directory: true }),
  pickSoffice: () => pickOne({}),
};

