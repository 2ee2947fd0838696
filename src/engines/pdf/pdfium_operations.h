#pragma once
// The "pdf" operations done in-process with PDFium, called by the driver's
// dispatch switch.
#include "engines/pdf/pdf_driver.h"

namespace velk {

// "toImages": one picture per page, published as the pages are rendered.
Result<JobOutputs> run_to_images(const PdfRun& run, const pdfop::ToImages& op);
// "crop": "<stem> (cropped).pdf".
Result<JobOutputs> run_crop(const PdfRun& run, const pdfop::Crop& op);
// "compress" with a resolution: pictures downsampled first, then compressed.
Result<JobOutputs> run_compress_with_dpi(const PdfRun& run, const pdfop::Compress& op);

// "redact": "<stem> (redacted).pdf".
Result<JobOutputs> run_redact(const PdfRun& run, const pdfop::Redact& op);
// "stamp": "<stem> (signed|numbered|watermarked).pdf".
Result<JobOutputs> run_stamp(const PdfRun& run, const pdfop::Stamp& op);
// "fill": "<stem> (filled).pdf".
Result<JobOutputs> run_fill(const PdfRun& run, const pdfop::Fill& op);
// "compare": "<a> vs <b> (comparison).html".
Result<JobOutputs> run_compare(const PdfRun& run);

}  // namespace velk
