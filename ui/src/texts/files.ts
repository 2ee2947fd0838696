// English texts of the "files" area.
export const files = {
  clear: "Clear all",
  allFiles: "All files",
  count: "{n} files",
  failed: "Failed",
  goneMany: "{names} were moved or deleted. Add them again.",
  namesAnd: "{names} and {last}",
  countOne: "1 file",
  kinds: {
    any: "Files this tool can open",
    pdf: "PDF files",
    pdfAndPictures: "PDFs and pictures",
    pictures: "Pictures",
  },
  moveDown: "Move down",
  moveUp: "Move up",
  remove: "Remove",
  skipToStart: "Skip to Start",
  skipped: "{n} files were skipped because this tool can't open them: {names}.",
  skippedMore: "{names} and {n} more",
  skippedOne: "1 file was skipped because this tool can't open it: {name}.",
  title: "Files",
};
