// Entries of the what's-new notice, by version and then by entry number.
// Read directly by the notice, not through lookupText.
export const changelog: { [version: string]: { [entry: string]: string } } = {
  '1.0.0': {
    '1': 'PDF to Excel, PDF to PowerPoint and PDF/A (archive) in the PDF Toolkit.',
    '2': 'Fill & edit: add pictures, shapes and highlights to PDF pages.',
    '3': 'Spreadsheets in the Document Converter: CSV, Excel and ODS.',
    '4': 'AI summary and translation of PDFs, on your own computer.',
  },
};
