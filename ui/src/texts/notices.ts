// English texts of the "notices" area.
export const notices = {
  gotIt: "Got it",
  leaveReview: "Leave a review",
  notNow: "Not now",
  review: "Enjoying Velk Tools? A short review helps other people find it.",
  whatsNew: "What's new in version {v}",
};
