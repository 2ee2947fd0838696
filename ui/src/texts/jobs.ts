// English texts of the "jobs" area.
export const jobs = {
  cancel: "Cancel",
  cancelAll: "Cancel all",
  cancelNamed: "Cancel {name}",
  cancelled: "Cancelled",
  clearFinished: "Clear finished",
  details: "Details",
  done: "Done",
  failed: "Failed",
  failedInput: "{name}: {e}",
  queued: "Waiting",
  showInFolder: "Show in folder",
  summary: "{done} of {total} done",
  summaryFailed: ", {n} failed",
  title: "Jobs",
  to: "To {format}",
};
