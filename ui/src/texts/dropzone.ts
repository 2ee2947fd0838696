// English texts of the "dropzone" area.
export const dropzone = {
  browse: "Browse files",
  hint: "Drop files or folders here",
};
