import { lazy, type ComponentType } from 'react';
import { Camera, FilePlay, FileStack, FileText, Image, MonitorPlay, Shrink, type LucideIcon } from 'lucide-react';
import type { Tool } from '../services/commandApi';

// Each tool's page is its own chunk, fetched when the tool is first opened:
// the window paints its frame without parsing every tool.
const VideoPage = lazy(() => import('../video/VideoPage').then((m) => ({ default: m.VideoPage })));
const ImagePage = lazy(() => import('../image/ImagePage').then((m) => ({ default: m.ImagePage })));
const DocsPage = lazy(() => import('../docs/DocsPage').then((m) => ({ default: m.DocsPage })));
const PdfPage = lazy(() => import('../pdf/PdfPage').then((m) => ({ default: m.PdfPage })));
const CompressPage = lazy(() => import('../compress/CompressPage').then((m) => ({ default: m.CompressPage })));
const RecorderPage = lazy(() => import('../recorder/RecorderPage').then((m) => ({ default: m.RecorderPage })));
const ScreenshotPage = lazy(() => import('../capture/ScreenshotPage').then((m) => ({ default: m.ScreenshotPage })));

export interface ToolEntry {
  id: Tool;
  icon: LucideIcon;
  screen: ComponentType;
  standaloneName: string;
  slug: string;
  color: string;
}

export const ToolRegistry: readonly ToolEntry[] = [
  { id: 'video', icon: FilePlay, screen: VideoPage, standaloneName: 'Video Converter', slug: 'video-converter', color: '#E4572E' },
  { id: 'image', icon: Image, screen: ImagePage, standaloneName: 'Image Converter', slug: 'image-converter', color: '#2E9E6B' },
  { id: 'docs', icon: FileText, screen: DocsPage, standaloneName: 'Document Converter', slug: 'document-converter', color: '#2F6FDE' },
  { id: 'pdf', icon: FileStack, screen: PdfPage, standaloneName: 'PDF Toolkit', slug: 'pdf-toolkit', color: '#C8372D' },
  { id: 'compress', icon: Shrink, screen: CompressPage, standaloneName: 'Video Compressor', slug: 'video-compressor', color: '#B87600' },
  { id: 'recorder', icon: MonitorPlay, screen: RecorderPage, standaloneName: 'Screen Recorder', slug: 'screen-recorder', color: '#7A4FD0' },
  { id: 'screenshot', icon: Camera, screen: ScreenshotPage, standaloneName: 'Screenshot', slug: 'screenshot', color: '#0E8A94' },
];
