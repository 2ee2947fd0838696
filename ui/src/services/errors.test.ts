import { describe, expect, it } from 'vitest';
import { errorHasDetails, friendlyError } from './errors';
import { lookupText } from './texts';

const key = (k: string) => lookupText(k);

describe('friendlyError', () => {
  it.each<[string, unknown, string]>([
    ['whole-text Cancelled in any case, trimmed', '  cANCELLED \n', key('errors.cancelled')],
    ['a text that only begins with Cancelled', 'Cancelled by the user', 'Cancelled by the user'],
    ['earlier row wins over the engine row', 'ffmpeg not found: File not found: /x.mp4', key('errors.notFound')],
    ['password wins over damaged', 'could not open the PDF: it needs a password', key('errors.password')],
    ['password-protected sentence', 'this PDF is password-protected; unlock it first', key('errors.password')],
    ['a wrong password given to Unlock', 'Unsupported or damaged file: wrong password', key('errors.wrongPassword')],
    ['a locked input of a merge, named', 'Unsupported or damaged file: b.pdf: this PDF is password-protected; unlock it first', key('errors.password')],
    ['os error 2 is a missing file', 'No such file or directory (os error 2)', key('errors.notFound')],
    ['os error 50 matches no row (word boundary)', 'Unsupported operation (os error 50)', 'Unsupported operation (os error 50)'],
    ['os error 5 is access', 'failed (os error 5)', key('errors.access')],
    ['disk full', 'No space left on device', key('errors.diskFull')],
    ['full folder named by the program', 'There is not enough free space in /media/usb/out', key('errors.diskFull')],
    ['output folder gone', 'The output folder /media/usb/out was moved or deleted during the job', key('errors.folderGone')],
    ['read error beats damaged', 'Could not read /media/usb/a.mp4 to its end: the drive reported an error', key('errors.readFailed')],
    ['an input gone is a missing file', 'File not found: /media/usb/a.mp4', key('errors.notFound')],
    ['time-out', 'qpdf timed out after 60 s', key('errors.timeout')],
    ['damaged file', 'Unsupported or damaged file: /a.pdf', key('errors.damaged')],
    ['a sound file with no video for a video format', 'Unsupported or damaged file: this file has no video track; choose an audio format', key('errors.noVideo')],
    ['engine missing on the same line', 'qpdf program is missing', key('errors.engineMissing')],
    ['engine name and phrase on different lines', 'qpdf\nnot found', key('errors.generic')],
    ['Invalid options prefix is removed', 'Invalid options: parallel jobs must be between 1 and 16', 'parallel jobs must be between 1 and 16'],
    ['prefix removal ignores letter case', 'INVALID OPTIONS: bad page range', 'bad page range'],
    ['thrown Error uses its message', new Error('Permission denied'), key('errors.access')],
    [
      'a refused output folder is named as the output folder',
      'Permission denied: nothing can be saved in /media/cd/out; choose another output folder',
      'Nothing can be saved in the output folder /media/cd/out. Choose another output folder.',
    ],
    [
      'a read-only drive says so',
      'Permission denied: nothing can be saved in /media/usb/My {n} Files, which is on a read-only drive; choose another output folder',
      'Nothing can be saved in the output folder /media/usb/My {n} Files, which is on a read-only drive. Choose another output folder.',
    ],
    ['missing value', undefined, key('errors.generic')],
    ['a model to download first', 'Invalid options: download the AI text model first (it is needed once)', key('errors.modelMissing')],
    ['exactly 160 characters shows unchanged', 'x'.repeat(160), 'x'.repeat(160)],
    ['161 characters gives the generic text', 'x'.repeat(161), key('errors.generic')],
    ['a line break gives the generic text', 'first line\nsecond line', key('errors.generic')],
  ])('%s', (_name, input, expected) => {
    expect(friendlyError(input)).toBe(expected);
  });

  it('has details only when the friendly text differs from the raw text', () => {
    expect(errorHasDetails('Unsupported or damaged file: /a.pdf')).toBe(true);
    expect(errorHasDetails('  pages must be positive ')).toBe(false);
  });
});
