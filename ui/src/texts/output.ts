// English texts of the "output" area.
export const output = {
  change: "Change",
  label: "Save to:",
};
