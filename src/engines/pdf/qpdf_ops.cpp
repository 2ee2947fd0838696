// merge, compress, pages, protect, unlock and repair on qpdf (split: qpdf_split.cpp).
#include <fmt/format.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>

#include "core/temp_file.h"
#include "core/work_dir.h"
#include "engines/pdf/password_errors.h"
#include "engines/pdf/pdf_operations.h"
#include "engines/pdf/pdf_outline.h"
#include "engines/pdf/pdfium_helper_tasks.h"
#include "engines/pdf/qpdf_library.h"
#include "engines/pdf/qpdf_encryption.h"
#include "engines/pdf/qpdf_pictures.h"
#include "engines/pdf/qpdf_runner.h"

namespace velk {
namespace fs = std::filesystem;

// Helper side: qpdf joins pages and leaves the inputs' bookmarks behind.
// Each input's bookmarks are pointed at its pages in the joined file, which
// holds every input's pages in input order, and the file is written again
// to "output" with them. Answers whether it wrote it: nothing is written
// when no input has bookmarks.
Status qpdf_merge_outline_body(const HelperArgs& args, FrameWriter& out) {
  VELK_TRY_ASSIGN(merged_path, args.path("merged"));
  VELK_TRY_ASSIGN(output, args.path("output"));
  VELK_TRY_ASSIGN(inputs, args.paths("input"));
  bool written = false;
  VELK_TRY(qpdf_guarded([&] {
    QPDF merged;
    qpdf_open_quietly(merged, merged_path);
    const std::vector<QPDFObjectHandle> pages = merged.getAllPages();
    std::vector<OutlineItem> items;
    size_t first = 0;
    for (const auto& path : inputs) {
      QPDF input;
      qpdf_open_quietly(input, path);
      const size_t n = input.getAllPages().size();
      // A damaged outline costs that input its bookmarks, not the merge.
      std::vector<OutlineItem> own;
      try {
        own = read_outline(input);
      } catch (const std::exception&) {
      }
      if (first + n > pages.size()) return;  // not the file these inputs make: left as it is
      auto kept = map_outline(own, [&](size_t p, QPDFObjectHandle dest) {
        return p < n ? outline_dest_on_page(dest, pages[first + p]) : QPDFObjectHandle::newNull();
      });
      std::move(kept.begin(), kept.end(), std::back_inserter(items));
      first += n;
    }
    if (items.empty() || first != pages.size()) return;
    write_outline(merged, items);
    QPDFWriter writer(merged, output.c_str());
    writer.write();
    written = true;
  }));
  out.answer(velk::Json{{"written", written}}.dump());
  return {};
}

Result<JobOutputs> run_merge(const PdfRun& run) {
  Confinement reads;
  for (const auto& input : run.inputs) reads.read(input);
  const OutputStem name{run.stem, " (merged)"};
  auto joined = [&]() -> Result<fs::path> {
    TempFile temp(run.output_dir, name);
    VELK_TRY(run_qpdf(qpdf_merge_args(run.inputs, temp.path()), Confinement(reads).write(temp.path()), run.stop));
    TempFile outlined(run.output_dir, name);
    WorkerTask task{"qpdf_merge_outline", path_list_args("input", run.inputs)};
    task.args.emplace_back("merged", temp.path().string());
    task.args.emplace_back("output", outlined.path().string());
    VELK_TRY_ASSIGN(answer, run_qpdf_helper(std::move(task), run.cancelled()));
    const bool written = answer.is_object() && answer.value("written", false);
    return move_to_unique_output(written ? std::move(outlined) : std::move(temp), run.output_dir, name, "pdf");
  };
  auto out = joined();
  if (out) return JobOutputs{*out};
  // qpdf's message does not say which file it could not take pages from:
  // each input is read on its own, and the first that fails is named. One
  // without any pages makes qpdf answer with an internal error.
  for (const auto& input : run.inputs) {
    if (run.stop.stop_requested()) break;
    auto count = qpdf_page_count(input, run.stop);
    if (count && *count == 0)
      return AppError::unsupported_file(fmt::format("{} has no pages", input.filename().string()));
    if (!count && run.inputs.size() > 1 && !count.error().is(AppError::Kind::Cancelled))
      return naming_input(input, count.error());
  }
  return out.error();
}

Result<fs::path> compress_to_output(const fs::path& input, PdfCompressLevel level, const PdfRun& run,
                                    const std::set<uint64_t>& keep) {
  // The qpdf program cannot set the JPEG quality: the pictures are
  // recompressed through libqpdf first, then qpdf does the rest.
  VELK_TRY_ASSIGN(work, make_work_dir());
  const fs::path images = work / "images.pdf";
  VELK_TRY(recompress_images_task(input, jpeg_quality(level), images, keep, run.cancelled()));
  return qpdf_to_output(
      run.output_dir, OutputStem{run.stem, " (compressed)"}, Confinement{}.read(images), [&](const fs::path& t) { return qpdf_compress_args(images, t); },
      run.stop);
}

Result<JobOutputs> run_compress(const PdfRun& run, const pdfop::Compress& op) {
  VELK_TRY_ASSIGN(out, compress_to_output(run.first(), op.level, run));
  return JobOutputs{out};
}

Result<JobOutputs> run_pages(const PdfRun& run, const pdfop::Pages& op) {
  VELK_TRY_ASSIGN(count, qpdf_page_count(run.first(), run.stop));
  for (const auto& e : op.pages) {
    if (e.page > count) return AppError::invalid_options(fmt::format("this PDF has only {} pages", count));
  }
  VELK_TRY_ASSIGN(out, qpdf_to_output(
                           run.output_dir, OutputStem{run.stem, " (edited)"}, Confinement{}.read(run.first()),
                           [&](const fs::path& t) { return qpdf_pages_args(run.first(), op.pages, t); }, run.stop));
  return JobOutputs{out};
}

namespace {
Status check_arg_file_paths(const PdfRun& run) {
  VELK_TRY(check_arg_file_path(run.first()));
  return check_arg_file_path(run.output_dir);
}
}  // namespace

Result<JobOutputs> run_protect(const PdfRun& run, const pdfop::Protect& op) {
  VELK_TRY(check_arg_file_paths(run));
  const OutputStem name{run.stem, " (protected)"};
  TempFile temp = temp_output_path(run.output_dir, name);
  VELK_TRY(encrypt_task(run.first(), op.password, temp.path(), run.cancelled()));
  VELK_TRY_ASSIGN(out, move_to_unique_output(std::move(temp), run.output_dir, name, "pdf"));
  return JobOutputs{out};
}

Result<JobOutputs> run_unlock(const PdfRun& run, const pdfop::Unlock& op) {
  VELK_TRY(check_arg_file_paths(run));
  const OutputStem name{run.stem, " (unlocked)"};
  TempFile temp = temp_output_path(run.output_dir, name);
  // qpdf opens the file with the password given: one it cannot open it with is wrong.
  if (auto done = qpdf_with_arg_file(qpdf_decrypt_args(run.first(), op.password, temp.path()),
                                       Confinement{}.read(run.first()).write(temp.path()), run.stop); !done)
    return done.error() == password_protected_error() ? wrong_password_error() : done.error();
  VELK_TRY_ASSIGN(out, move_to_unique_output(std::move(temp), run.output_dir, name, "pdf"));
  return JobOutputs{out};
}

Result<JobOutputs> run_repair(const PdfRun& run) {
  VELK_TRY_ASSIGN(out, qpdf_to_output(
                           run.output_dir, OutputStem{run.stem, " (repaired)"}, Confinement{}.read(run.first()),
                           [&](const fs::path& t) { return qpdf_repair_args(run.first(), t); }, run.stop));
  return JobOutputs{out};
}

}  // namespace velk
