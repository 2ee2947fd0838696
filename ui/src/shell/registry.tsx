import type { ComponentType } from 'react';
import { Camera, FilePlay, FileStack, FileText, Image, MonitorPlay, Shrink, type LucideIcon } from 'lucide-react';
import type { Tool } from '../services/commandApi';
import { PdfPage } from '../pdf/PdfPage';
import { CompressPage } from '../compress/CompressPage';
import { ImagePage } from '../image/ImagePage';
import { DocsPage } from '../docs/DocsPage';
import { ScreenshotPage } from '../capture/ScreenshotPage';
import { RecorderPage } from '../recorder/RecorderPage';
import { VideoPage } from '../video/VideoPage';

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
