// English texts of the "annotate" area.
export const annotate = {
  close: "Close",
  redo: "Redo (Ctrl+Y)",
  removeCrop: "Remove crop",
  save: "Save and copy",
  saved: "Saved and copied.",
  textPrompt: "Type the text, then press Enter",
  title: "Annotate",
  tools: "Tools",
  undo: "Undo (Ctrl+Z)",
  width: "Thickness",
};
