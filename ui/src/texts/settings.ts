// English texts of the "settings" area.
export const settings = {
  about: "About",
  crashReports: "Send anonymous crash reports",
  crashReportsHelp: "Off unless you turn it on. Only the error message, the app version and the name of the system (Linux) are sent: never your files, their names or folders, or your name.",
  documents: "Documents",
  general: "General",
  hardware: "Use the graphics card for H.264 video (faster)",
  hardwareHelp: "Turn this off if exported videos look wrong or a conversion fails on your graphics card.",
  intro: "Settings for the whole app. Options for a single conversion are on each tool's page.",
  libreofficeHelp: "Word, Excel and PowerPoint files are converted with LibreOffice (free).",
  libreofficeHelpPdf: "PDF to Word, OpenDocument and rich text uses LibreOffice (free).",
  parallel: "Files converted at the same time",
  parallelAuto: "Automatic ({n})",
  performance: "Speed",
  theme: "Theme",
  themes: {
    dark: "Dark",
    light: "Light",
    system: "Same as the system",
  },
  title: "Settings",
  version: "version {v}",
};
