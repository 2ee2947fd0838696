import { fillText, lookupText } from './texts';

/** Key phrases of the back end's sentences, tried in order; the first match decides. A phrase's
 * named groups fill the placeholders of its text. */
export const ErrorTextMap: ReadonlyArray<readonly [RegExp, string]> = [
  [/^Cancelled$/i, 'errors.cancelled'],
  [/File not found|cannot find the (file|path)|os error [23]\b/i, 'errors.notFound'],
  [/No space left|not enough (free )?space|os error 112\b/i, 'errors.diskFull'],
  [/^The output folder .* was moved or deleted/i, 'errors.folderGone'],
  [/^Could not read .* to its end: the drive reported an error/i, 'errors.readFailed'],
  // A folder the program may not write in, refused as the output folder: named as such.
  [/^Permission denied: nothing can be saved in (?<folder>.+?)(?<readOnly>, which is on a read-only drive)?; choose another output folder/i, 'errors.outputFolderRefused'],
  [/Access is denied|Permission denied|os error 5\b|os error 32\b|being used by another process/i, 'errors.access'],
  // Said only where a password was given (Unlock): the file itself is fine.
  [/wrong password/i, 'errors.wrongPassword'],
  [/password|encrypted/i, 'errors.password'],
  [/timed out|timeout/i, 'errors.timeout'],
  // The file is sound: what it lacks is said before the kind of error would call it damaged.
  [/no video track; choose an audio format/i, 'errors.noVideo'],
  [/Unsupported or damaged|Invalid data found|moov atom not found|could not (open|read|decode)|corrupt/i, 'errors.damaged'],
  [/(ffmpeg|ffprobe|pandoc|qpdf|tesseract|soffice)[^\n]*(not found|missing)/i, 'errors.engineMissing'],
  [/^(Invalid options: )?download the .* first \(it is needed once\)/i, 'errors.modelMissing'],
];

const MAX_SHOWN_RAW = 160;

/** The raw, trimmed text of a rejection or thrown value. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message.trim();
  if (error === undefined || error === null) return '';
  return String(error).trim();
}

/** Text to show the user for a failed command or job. */
export function friendlyError(error: unknown): string {
  const text = errorText(error);
  for (const [pattern, key] of ErrorTextMap) {
    const found = pattern.exec(text);
    if (!found) continue;
    const values = Object.fromEntries(Object.entries(found.groups ?? {}).map(([k, v]) => [k, v ?? '']));
    return fillText(lookupText(key), values);
  }
  if (text !== '' && text.length <= MAX_SHOWN_RAW && !/[\r\n]/.test(text)) {
    return text.replace(/^Invalid options: /i, '');
  }
  return lookupText('errors.generic');
}

/** True when the error says a file is gone. */
export function isNotFound(error: unknown): boolean {
  const text = errorText(error);
  return ErrorTextMap.find(([pattern]) => pattern.test(text))?.[1] === 'errors.notFound';
}

/** True when the friendly text hides something of the raw text. */
export function errorHasDetails(error: unknown): boolean {
  return friendlyError(error) !== errorText(error);
}
