// English texts of the "codec" area.
export const codec = {
  av1: "Smaller file (AV1, slower)",
  h264: "Standard (H.264, plays everywhere)",
  hint: "AV1 makes noticeably smaller files at the same quality, but takes longer and very old devices may not play it.",
  label: "Codec",
  vp9: "Standard (VP9, plays in browsers)",
};
