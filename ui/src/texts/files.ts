// English texts of the "files" area.
export const files = {
  clear: "Clear all",
  count: "{n} files",
  countOne: "1 file",
  moveDown: "Move down",
  moveUp: "Move up",
  remove: "Remove",
  skipped: "{n} files were skipped because this tool can't open them.",
  skippedOne: "1 file was skipped because this tool can't open it.",
  title: "Files",
};
