// English texts of the "actions" area.
export const actions = {
  close: "Close",
  start: "Start",
};
