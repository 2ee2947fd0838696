// The open dialog's filter for the files a tool page accepts, named by their kind.
import type { DialogFilter } from '../services/commandApi';
import { t } from '../services/texts';

const PICTURES = new Set(['jpg', 'jpeg', 'png', 'webp', 'gif', 'bmp', 'tif', 'tiff', 'ico', 'avif', 'avifs', 'heic', 'heif']);

/** "PDF files", "Pictures", "PDFs and pictures" or, for any other mix, "Files this tool can open". */
export function acceptFilter(accept: readonly string[]): DialogFilter {
  const exts = [...new Set(accept.map((e) => e.toLowerCase()))];
  const others = exts.filter((e) => e !== 'pdf');
  const pictures = others.length > 0 && others.every((e) => PICTURES.has(e));
  const pdf = others.length < exts.length;
  const kind = !pictures ? (pdf && others.length === 0 ? 'pdf' : 'any') : pdf ? 'pdfAndPictures' : 'pictures';
  return { name: t(`files.kinds.${kind}`), extensions: exts };
}
