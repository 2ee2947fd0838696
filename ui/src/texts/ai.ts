// English texts of the "ai" area.
export const ai = {
  cancel: "Cancel",
  download: "Download the AI model ({size}, once)",
  downloading: "Downloading the AI model: {done} of {total}",
  whyBackground: "It runs on this computer: your pictures never leave it.",
  whySpeech: "It runs on this computer: your audio never leaves it.",
  whyText: "It runs on this computer: your documents never leave it.",
};
