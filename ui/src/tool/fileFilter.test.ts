import { describe, expect, it } from 'vitest';
import { acceptFilter } from './fileFilter';
import { skippedText } from './ToolPage';

describe('the open dialog filter of a tool page', () => {
  it.each<[string[], string]>([
    [['pdf'], 'PDF files'],
    [['jpg', 'PNG', 'heic'], 'Pictures'],
    [['pdf', 'jpg', 'png'], 'PDFs and pictures'],
    [['pdf', 'txt', 'md'], 'Files this tool can open'],
    [['docx', 'csv'], 'Files this tool can open'],
  ])('%j is offered as "%s"', (accept, name) => {
    expect(acceptFilter(accept)).toEqual({ name, extensions: accept.map((e) => e.toLowerCase()) });
  });
});

describe('the skipped line', () => {
  it.each<[string[], string]>([
    [['/d/notes.txt'], "1 file was skipped because this tool can't open it: notes.txt."],
    [['/d/a.txt', '/d/b.doc'], "2 files were skipped because this tool can't open them: a.txt, b.doc."],
    [
      ['/d/a.txt', '/d/b.doc', '/d/c', '/d/e.png', '/d/f.mp4'],
      "5 files were skipped because this tool can't open them: a.txt, b.doc, c and 2 more.",
    ],
  ])('names the files it leaves out: %j', (skipped, text) => {
    expect(skippedText(skipped)).toBe(text);
  });
});
