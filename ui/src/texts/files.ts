// English texts of the "files" area.
export const files = {
  clear: "Clear all",
  count: "{n} files",
  moveDown: "Move down",
  moveUp: "Move up",
  remove: "Remove",
  skipped: "{n} files were skipped because this tool can't open them.",
  title: "Files",
};
