import { lazy, type ComponentType } from 'react';
import { Camera, FilePlay, FileStack, FileText, Image, MonitorPlay, Shrink, type LucideIcon } from 'lucide-react';
import type { Tool } from '../services/commandApi';

// Each tool's page is its own chunk, fetched when the tool is first opened:
// the window paints its frame without parsing every tool. `preload` starts the
// fetch sooner; the module map shares it with the later render.
function toolPage(load: () => Promise<ComponentType>): { screen: ComponentType; preload: () => void } {
  return { screen: lazy(() => load().then((page) => ({ default: page }))), preload: () => void load().catch(() => {}) };
}

const VideoPage = toolPage(() => import('../video/VideoPage').then((m) => m.VideoPage));
const ImagePage = toolPage(() => import('../image/ImagePage').then((m) => m.ImagePage));
const DocsPage = toolPage(() => import('../docs/DocsPage').then((m) => m.DocsPage));
const PdfPage = toolPage(() => import('../pdf/PdfPage').then((m) => m.PdfPage));
const CompressPage = toolPage(() => import('../compress/CompressPage').then((m) => m.CompressPage));
const RecorderPage = toolPage(() => import('../recorder/RecorderPage').then((m) => m.RecorderPage));
const ScreenshotPage = toolPage(() => import('../capture/ScreenshotPage').then((m) => m.ScreenshotPage));

export interface ToolEntry {
  id: Tool;
  icon: LucideIcon;
  screen: ComponentType;
  /** Starts fetching the page's chunk before it is first rendered. */
  preload: () => void;
  standaloneName: string;
  slug: string;
  color: string;
  /**
   * The page keeps its files and options while out of sight. The recorder and screenshot pages
   * follow the program's live state (a recording, the capture settings) and start afresh.
   */
  keepsWork: boolean;
}

export const ToolRegistry: readonly ToolEntry[] = [
  { id: 'video', icon: FilePlay, ...VideoPage, standaloneName: 'Video Converter', slug: 'video-converter', color: '#E4572E', keepsWork: true },
  { id: 'image', icon: Image, ...ImagePage, standaloneName: 'Image Converter', slug: 'image-converter', color: '#2E9E6B', keepsWork: true },
  { id: 'docs', icon: FileText, ...DocsPage, standaloneName: 'Document Converter', slug: 'document-converter', color: '#2F6FDE', keepsWork: true },
  { id: 'pdf', icon: FileStack, ...PdfPage, standaloneName: 'PDF Toolkit', slug: 'pdf-toolkit', color: '#C8372D', keepsWork: true },
  { id: 'compress', icon: Shrink, ...CompressPage, standaloneName: 'Video Compressor', slug: 'video-compressor', color: '#B87600', keepsWork: true },
  { id: 'recorder', icon: MonitorPlay, ...RecorderPage, standaloneName: 'Screen Recorder', slug: 'screen-recorder', color: '#7A4FD0', keepsWork: false },
  { id: 'screenshot', icon: Camera, ...ScreenshotPage, standaloneName: 'Screenshot', slug: 'screenshot', color: '#0E8A94', keepsWork: false },
];
