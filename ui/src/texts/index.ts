// The page's English texts, one module per area, joined into one catalog.
import { actions } from './actions';
import { ai } from './ai';
import { annotate } from './annotate';
import { app } from './app';
import { capture } from './capture';
import { codec } from './codec';
import { compress } from './compress';
import { docs } from './docs';
import { dropzone } from './dropzone';
import { errors } from './errors';
import { files } from './files';
import { image } from './image';
import { jobs } from './jobs';
import { notices } from './notices';
import { output } from './output';
import { pdf } from './pdf';
import { recorder } from './recorder';
import { settings } from './settings';
import { tools } from './tools';
import { updates } from './updates';
import { video } from './video';
import { changelog } from './changelog';

export interface TextTree {
  [key: string]: string | TextTree;
}

export const TextCatalog = {
  actions,
  ai,
  annotate,
  app,
  capture,
  changelog,
  codec,
  compress,
  docs,
  dropzone,
  errors,
  files,
  image,
  jobs,
  notices,
  output,
  pdf,
  recorder,
  settings,
  tools,
  updates,
  video,
} satisfies TextTree;
