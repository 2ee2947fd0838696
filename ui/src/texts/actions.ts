// English texts of the "actions" area.
export const actions = {
  start: "Start",
};
