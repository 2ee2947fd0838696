export { PdfPage as PdfScreen } from '../pdf/PdfPage';
