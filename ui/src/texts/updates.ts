// English texts of the "updates" area.
export const updates = {
  available: "Version {v} is ready.",
  check: "Check for updates",
  checking: "Checking…",
  downloading: "Downloading the update… {p}",
  failed: "Could not check for updates: {e}",
  install: "Install and restart",
  later: "Later",
  none: "You have the latest version.",
};
