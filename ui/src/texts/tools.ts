// English texts of the "tools" area.
export const tools = {
  compress: {
    name: "Video Compressor",
    summary: "Shrink videos to a target size or quality",
  },
  docs: {
    name: "Document Converter",
    summary: "DOCX, ODT, MD, HTML, EPUB, TXT and PDF",
  },
  image: {
    name: "Image Converter",
    summary: "Convert, resize and compress images in batch",
  },
  pdf: {
    name: "PDF Toolkit",
    summary: "Merge, split, compress, rotate, OCR, protect",
  },
  recorder: {
    name: "Screen Recorder",
    summary: "Record your screen, then trim and export",
  },
  screenshot: {
    name: "Screenshot",
    summary: "Capture the screen or read text from it, from anywhere with a shortcut",
  },
  video: {
    name: "Video Converter",
    summary: "Convert video and audio between formats, extract audio",
  },
};
