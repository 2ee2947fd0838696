// The files the media tools read: what ffmpeg opens among the files people keep. A folder dropped
// on a media tool lists these only, and the skipped line names the rest.

/** Video containers, and animated pictures, that ffmpeg reads as a video. */
export const VIDEO_INPUTS = [
  'mp4', 'm4v', 'mkv', 'mov', 'qt', 'webm', 'avi', 'wmv', 'asf', 'flv', 'f4v', 'mpg', 'mpeg', 'mpe', 'm2v', 'vob',
  'ts', 'mts', 'm2ts', '3gp', '3g2', 'ogv', 'mxf', 'dv', 'rm', 'rmvb', 'divx', 'gif',
] as const;

/** Sound files: the converter makes audio of them as of any video. */
export const AUDIO_INPUTS = ['mp3', 'wav', 'm4a', 'aac', 'flac', 'ogg', 'oga', 'opus', 'wma', 'aif', 'aiff', 'ac3', 'mka', 'amr'] as const;

/** The video converter's files: videos, and sounds for its audio formats. */
export const CONVERTER_INPUTS = [...VIDEO_INPUTS, ...AUDIO_INPUTS] as const;
