// English texts of the "compress" area.
export const compress = {
  audio: "Audio",
  custom: "Custom",
  downscaled: "lowered to {h}p to fit",
  errors: {
    target: "Enter a size between 0.5 and 100000 MB.",
  },
  estimate: "≈ {size}",
  keep: "Keep",
  larger: "{size} · {pct}% larger",
  levels: {
    high: "High",
    low: "Small",
    medium: "Balanced",
  },
  maxFps: "Max frame rate",
  maxResolution: "Max resolution",
  mode: "Compress by",
  modes: {
    quality: "Quality",
    target: "Target size",
  },
  options: "Compression options",
  outputNote: "Saved as MP4 (H.264), named \"<name> (compressed).mp4\".",
  platformNames: {
    email: "Email",
    instagram: "Instagram",
    telegram: "Telegram",
    whatsapp: "WhatsApp",
    youtube: "YouTube",
  },
  platforms: "For:",
  result: "{size} · {pct}% smaller",
  size: "Size",
};
