#pragma once
// The steps of each "pdf" operation, called by the driver's one dispatch
// switch (pdf_driver.cpp).
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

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

// Merge's work in its helper: the pages of `inputs`, in order, into
// `output`. `step` hears each input opened (done 1..n) and then the writing
// by the hundredth (n+1..n+100), out of n+100.
Status qpdf_merge_files(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& output,
                        const std::function<void(int done, int total)>& step);

// The page count, as every operation that takes pages counts them (the page
// tree walked, whatever its /Count says).
Result<uint32_t> pdf_page_count_task(const std::filesystem::path& pdf, const std::function<bool()>& cancelled = {});

// "fromImages": one PDF of all the pictures, a page each, named after the first.
Result<JobOutputs> run_from_images(const PdfRun& run);

// The pictures as one PDF of JPEG pages, "<stem>.pdf" in `output_dir`: each
// read upright, transparency on white, encoded at `quality`. Runs on the
// calling (blocking) thread: `progress` rises to 0.95 as pictures are read,
// then 1 once published; `cancelled` is asked before each picture and before
// publishing.
Result<std::filesystem::path> join_pictures(const std::vector<std::filesystem::path>& pictures,
                                            const std::filesystem::path& output_dir, const std::string& stem,
                                            int quality, const std::function<void(float)>& progress,
                                            const std::function<bool()>& cancelled);

// The compression step on one file, published as "<stem> (compressed).pdf":
// also the last step of compressing with a resolution, on the downsampled file,
// where the pictures already encoded at the level's quality (`keep`, by
// digest) are not encoded again.
Result<std::filesystem::path> compress_to_output(const std::filesystem::path& input, PdfCompressLevel level,
                                                 const PdfRun& run, const std::set<uint64_t>& keep = {});

}  // namespace velk
