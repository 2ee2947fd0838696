// English texts of the "errors" area.
export const errors = {
  access: "You don't have permission to use this file or folder. Check its permissions, or choose another output folder.",
  cancelled: "Cancelled.",
  damaged: "This file looks damaged, or it's in a format we can't read.",
  diskFull: "The disk is full. Free some space or choose another output folder.",
  engineMissing: "A part of the app is missing. Reinstall Velk All-in-One Tools.",
  folderGone: "The output folder was moved or deleted while the job ran. Choose an output folder again.",
  noVideo: "This file has no video; choose an audio format such as MP3.",
  modelMissing: "Download the AI model above first. It is needed only once.",
  generic: "Something went wrong. Open \"Details\" to see what happened.",
  outputFolderRefused: "Nothing can be saved in the output folder {folder}{readOnly}. Choose another output folder.",
  notFound: "The file was moved or deleted. Add it again.",
  password: "This file is protected with a password. Remove the password first, then try again.",
  readFailed: "The drive couldn't read this file to its end. The file or the drive may be damaged.",
  timeout: "This took too long and was stopped. Try a smaller file.",
  wrongPassword: "The password is wrong. Type it again and press Start.",
};
