// English texts of the "app" area.
export const app = {
  settings: "Settings",
  toolsNav: "Tools",
};
