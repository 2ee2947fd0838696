// merge, compress, pages, protect, unlock and repair on qpdf (split: qpdf_split.cpp).
// Merge and pages run on libqpdf in a helper (pdf_page_map.h), the rest is
// the qpdf program.
#include <fmt/format.h>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <string_view>

#include "core/temp_file.h"
#include "core/work_dir.h"
#include "engines/pdf/helper/password_errors.h"
#include "engines/pdf/pdf_operations.h"
#include "engines/pdf/qpdf/pdf_page_map.h"
#include "engines/pdf/helper/pdfium_helper_tasks.h"
#include "engines/pdf/qpdf/qpdf_library.h"
#include "engines/pdf/qpdf/qpdf_encryption.h"
#include "engines/pdf/qpdf/qpdf_input_file.h"
#include "engines/pdf/qpdf/qpdf_pictures.h"
#include "engines/pdf/qpdf/qpdf_runner.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// Past this many inputs a merge opens each file only while it reads it, as
// the qpdf program does, so a long list does not run out of file handles.
constexpr size_t kKeepFilesOpen = 200;

// "<page>:<turn>" for each page of the result, separated by commas.
std::string page_list_text(const std::vector<PageEdit>& pages) {
  std::string text;
  for (const auto& e : pages) {
    if (!text.empty()) text += ',';
    text += fmt::format("{}:{}", e.page, e.rotate);
  }
  return text;
}

Result<std::vector<PageEdit>> parse_page_list(std::string_view text) {
  std::vector<PageEdit> pages;
  while (!text.empty()) {
    const std::string_view item = text.substr(0, text.find(','));
    text.remove_prefix(std::min(text.size(), item.size() + 1));
    PageEdit e;
    const char* end = item.data() + item.size();
    auto [colon, ec] = std::from_chars(item.data(), end, e.page);
    if (ec != std::errc() || colon == end || *colon != ':') return damaged_answer_error();
    auto [last, ec2] = std::from_chars(colon + 1, end, e.rotate);
    if (ec2 != std::errc() || last != end || e.page == 0) return damaged_answer_error();
    pages.push_back(e);
  }
  return pages;
}

}  // namespace

Status qpdf_merge_files(const std::vector<fs::path>& inputs, const fs::path& output,
                        const std::function<void(int done, int total)>& step) {
  const bool many = inputs.size() > kKeepFilesOpen;
  const int total = int(inputs.size()) + 100;
  std::vector<std::unique_ptr<QPDF>> pdfs;
  std::vector<std::shared_ptr<QpdfInputFile>> files;
  std::vector<std::unique_ptr<PageSource>> sources;
  std::optional<size_t> empty;  // an input without pages
  VELK_TRY(qpdf_guarded([&] {
    for (size_t i = 0; i < inputs.size() && !empty; ++i) {
      auto pdf = std::make_unique<QPDF>();
      files.push_back(qpdf_open_quietly(*pdf, inputs[i], !many));
      sources.push_back(std::make_unique<PageSource>(*pdf, true));
      if (sources.back()->pages().empty()) empty = i;
      pdfs.push_back(std::move(pdf));
      if (step) step(int(i) + 1, total);
    }
  }));
  if (empty) return AppError::unsupported_file(fmt::format("{} has no pages", inputs[*empty].filename().string()));
  auto written = qpdf_guarded([&] {
    std::vector<PageSource*> from;
    std::vector<PageCopy> copies;
    for (size_t s = 0; s < sources.size(); ++s) {
      from.push_back(sources[s].get());
      for (size_t p = 0; p < sources[s]->pages().size(); ++p) copies.emplace_back(s, p);
    }
    write_pages(from, copies, output, [&](int percent) {
      if (step) step(int(inputs.size()) + percent, total);
    });
  });
  // A file changed under the reading explains what libqpdf found of it.
  for (const auto& f : files) VELK_TRY(qpdf_check_unchanged(*f));
  return written;
}

// Helper side of merge: every input's pages in input order, read once and
// written once, each input's bookmarks and links leading to its pages.
Status qpdf_merge_body(const HelperArgs& args, FrameWriter& out) {
  VELK_TRY_ASSIGN(output, args.path("output"));
  VELK_TRY_ASSIGN(inputs, args.paths("input"));
  int reported = 0;
  VELK_TRY(qpdf_merge_files(inputs, output, [&](int done, int total) {
    if (reported == 0) out.page_count(total);
    for (; reported < done; ++reported) out.page_done();
  }));
  out.answer("{}");
  return {};
}

Status qpdf_page_count_body(const HelperArgs& args, FrameWriter& out) {
  VELK_TRY_ASSIGN(input, args.path("input"));
  QPDF pdf;
  size_t count = 0;
  VELK_TRY(qpdf_guarded([&] {
    qpdf_open_quietly(pdf, input);
    count = pdf.getAllPages().size();
  }));
  out.answer(fmt::format("{{\"pages\":{}}}", count));
  return {};
}

Result<uint32_t> pdf_page_count_task(const fs::path& pdf, const std::function<bool()>& cancelled) {
  VELK_TRY_ASSIGN(answer, run_qpdf_helper(WorkerTask{"qpdf_page_count", {{"input", pdf.string()}}}, cancelled));
  if (!answer.is_object() || !answer.contains("pages") || !answer["pages"].is_number_unsigned())
    return damaged_answer_error();
  return answer["pages"].get<uint32_t>();
}

// Helper side of Rotate & reorder: the listed pages in their order, each
// turned as asked, from one reading of the document.
Status qpdf_pages_body(const HelperArgs& args, FrameWriter& out) {
  VELK_TRY_ASSIGN(input, args.path("input"));
  VELK_TRY_ASSIGN(output, args.path("output"));
  VELK_TRY_ASSIGN(list, args.text("pages"));
  VELK_TRY_ASSIGN(pages, parse_page_list(list));
  QPDF pdf;
  size_t count = 0;
  std::shared_ptr<QpdfInputFile> file;
  VELK_TRY(qpdf_guarded([&] {
    file = qpdf_open_quietly(pdf, input);
    count = pdf.getAllPages().size();
  }));
  for (const auto& e : pages) {
    if (e.page > count) return AppError::invalid_options(fmt::format("this PDF has only {} pages", count));
  }
  VELK_TRY(qpdf_guarded([&] {
    PageSource source(pdf, true);
    std::vector<PageCopy> copies;
    for (const auto& e : pages) copies.emplace_back(0, size_t(e.page) - 1, int(e.rotate));
    write_pages({&source}, copies, output);
  }));
  VELK_TRY(qpdf_check_unchanged(*file));
  out.answer("{}");
  return {};
}

Result<JobOutputs> run_merge(const PdfRun& run) {
  const OutputStem name{run.stem, " (merged)"};
  auto joined = [&]() -> Result<fs::path> {
    TempFile temp(run.output_dir, name);
    WorkerTask task{"qpdf_merge", path_list_args("input", run.inputs)};
    task.args.emplace_back("output", temp.path().string());
    WorkerCallbacks cb;
    cb.cancelled = run.cancelled();
    cb.on_progress = [&](int done, int total) {
      if (run.progress && total > 0) run.progress(0.99 * double(done) / double(total));
    };
    VELK_TRY(run_qpdf_helper(std::move(task), cb));
    return move_to_unique_output(std::move(temp), run.output_dir, name, "pdf");
  };
  auto out = joined();
  if (out) return JobOutputs{*out};
  // libqpdf's message may not say which file it could not take pages from:
  // each input is read on its own, and the first that fails is named. A
  // time limit or a file changed under the reading is no file's damage.
  if (!out.error().is(AppError::Kind::UnsupportedFile)) return out.error();
  for (const auto& input : run.inputs) {
    if (run.stop.stop_requested()) break;
    auto count = pdf_page_count_task(input, run.cancelled());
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
  const OutputStem name{run.stem, " (edited)"};
  TempFile temp(run.output_dir, name);
  WorkerTask task{"qpdf_pages", {{"input", run.first().string()}, {"output", temp.path().string()}, {"pages", page_list_text(op.pages)}}};
  VELK_TRY(run_qpdf_helper(std::move(task), run.cancelled()));
  VELK_TRY_ASSIGN(out, move_to_unique_output(std::move(temp), run.output_dir, name, "pdf"));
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
