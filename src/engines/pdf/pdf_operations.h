#pragma once
// The steps of each "pdf" operation, called by the driver's one dispatch
// switch (pdf_driver.cpp).
#include <filesystem>
#include <set>

#include "engines/pdf/pdf_driver.h"

namespace velk {

// qpdf operations.
Result<JobOutputs> run_merge(const PdfRun& run);
Result<JobOutputs> run_split(const PdfRun& run, const pdfop::Split& op);
Result<JobOutputs> run_compress(const PdfRun& run, const pdfop::Compress& op);
Result<JobOutputs> run_pages(const PdfRun& run, const pdfop::Pages& op);
Result<JobOutputs> run_protect(const PdfRun& run, const pdfop::Protect& op);
Result<JobOutputs> run_unlock(const PdfRun& run, const pdfop::Unlock& op);
Result<JobOutputs> run_repair(const PdfRun& run);

// "fromImages": one PDF of all the pictures, a page each, named after the first.
Result<JobOutputs> run_from_images(const PdfRun& run);

// The compression step on one file, published as "<stem> (compressed).pdf":
// also the last step of compressing with a resolution, on the downsampled file,
// where the pictures already encoded at the level's quality (`keep`, by
// digest) are not encoded again.
Result<std::filesystem::path> compress_to_output(const std::filesystem::path& input, PdfCompressLevel level,
                                                 const PdfRun& run, const std::set<uint64_t>& keep = {});

}  // namespace velk
