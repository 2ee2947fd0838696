#include "engines/pdf/searchable_pdf.h"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <future>
#include <memory>
#include <optional>

#include "core/executor.h"
#include "core/file_utils.h"
#include "core/tessdata.h"
#include "core/work_dir.h"
#include "engines/image/image_job.h"
#include "engines/image/image_options.h"
#include "engines/pdf/page_render.h"
#include "engines/pdf/qpdf_runner.h"
#include "engines/pdf/tesseract_runner.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

fs::path with_extension(fs::path base, const char* ext) {
  base += ext;
  return base;
}

// The page pictures of the source: rendered pages of a PDF, else the source
// itself once it is known to be a picture Tesseract decodes.
Result<std::vector<fs::path>> page_pictures(const fs::path& source, const std::shared_ptr<WorkDir>& work,
                                            const ProgressFn& progress, std::stop_token stop) {
  if (lower_extension(source) != "pdf") {
    VELK_TRY_ASSIGN(head, read_file_head(source, 16));
    if (!tesseract_picture_signature(head)) return AppError::unsupported_file("this file is not a picture or a PDF");
    // Absolute: a relative "-x.png" would read as an option, "-" as standard input.
    return std::vector<fs::path>{fs::absolute(source)};
  }
  // The work folder is shared with the rendering, so that after a cancel it
  // goes only once the rendering has stopped writing into it.
  VELK_TRY_ASSIGN(pictures, relay_progress<std::vector<fs::path>>(
                                [work, source, stop](const ProgressFn& sender) {
                                  return render_pages_task(source, fs::absolute(work->path()), sender,
                                                           [stop] { return stop.stop_requested(); });
                                },
                                progress, 0.15, stop));
  // qpdf would refuse to join nothing with its help text.
  if (pictures.empty()) return AppError::unsupported_file("this PDF has no pages");
  return pictures;
}

struct Recognised {
  std::vector<fs::path> page_pdfs;
  std::string text;
};

// Recognises the pictures up to one a core at a time; results are taken in
// page order, so progress rises page by page and the first failing page in
// that order is the error. Every run has ended when this returns.
Result<Recognised> recognise_pages(const std::vector<fs::path>& pictures, const fs::path& dir,
                                   const std::vector<OcrLanguage>& languages, const fs::path& tessdata,
                                   bool also_text, const ProgressFn& progress, std::stop_token stop) {
  const size_t n = pictures.size();
  const size_t at_once = std::clamp<size_t>(static_cast<size_t>(usable_cores()), 1, n);
  auto base_of = [&dir](size_t index) { return dir / fmt::format("o{:04}", index + 1); };

  std::stop_source stop_all;
  std::stop_callback follow(stop, [&stop_all] { stop_all.request_stop(); });
  std::deque<std::future<Status>> pending;
  size_t next = 0;
  Recognised done;
  std::optional<AppError> failure;
  while (!failure && done.page_pdfs.size() < n) {
    while (next < n && pending.size() < at_once && !stop.stop_requested()) {
      pending.push_back(Executor::instance().run_blocking(
          [page = TesseractPage{pictures[next], base_of(next)}, languages, tessdata, also_text,
           token = stop_all.get_token()] { return run_tesseract(page, languages, tessdata, also_text, token); }));
      ++next;
    }
    if (pending.empty()) break;
    Status page;
    try {
      page = pending.front().get();
    } catch (...) {
      page = worker_crashed_error(std::current_exception());
    }
    pending.pop_front();
    if (!page) {
      failure = page.error();
      break;
    }
    const size_t k = done.page_pdfs.size();
    done.page_pdfs.push_back(with_extension(base_of(k), ".pdf"));
    if (also_text) {
      // A page without readable UTF-8 text adds nothing.
      if (auto t = read_whole_file(with_extension(base_of(k), ".txt")); t && lossy_utf8(*t) == *t) done.text += *t;
    }
    if (progress) progress(0.15 + 0.8 * static_cast<double>(k + 1) / static_cast<double>(n));
  }
  if (!failure && stop.stop_requested()) failure = AppError::cancelled();
  // Nothing of this flow may still run once it answers.
  stop_all.request_stop();
  for (auto& p : pending) p.wait();
  if (failure) return *failure;
  return done;
}

Result<fs::path> publish_joined(const std::vector<fs::path>& page_pdfs, const fs::path& output_dir,
                                const std::string& name, std::stop_token stop) {
  if (page_pdfs.size() != 1) {
    return qpdf_to_output(
        output_dir, name, [&](const fs::path& t) { return qpdf_merge_args(page_pdfs, t); }, stop);
  }
  TempFile t = temp_output_path(output_dir, name);
  std::error_code ec;
  fs::copy_file(page_pdfs.front(), t.path(), ec);
  if (ec) return AppError::io(ec);
  return move_to_unique_output(std::move(t), output_dir, name, "pdf");
}

}  // namespace

Result<JobOutputs> make_searchable(const fs::path& source, const fs::path& output_dir,
                                   const std::vector<OcrLanguage>& languages, bool also_text,
                                   const ProgressFn& progress, std::stop_token stop) {
  VELK_TRY_ASSIGN(tessdata, tessdata_dir(ocr_language_codes(languages)));
  const std::string stem = file_stem_text(source);
  VELK_TRY_ASSIGN(work_dir, make_work_dir());
  auto work = std::make_shared<WorkDir>(std::move(work_dir));
  VELK_TRY_ASSIGN(pictures, page_pictures(source, work, progress, stop));
  VELK_TRY_ASSIGN(pages, recognise_pages(pictures, fs::absolute(work->path()), languages, tessdata, also_text, progress, stop));

  JobOutputs outputs;
  VELK_TRY_ASSIGN(pdf, publish_joined(pages.page_pdfs, output_dir, stem + " (searchable)", stop));
  outputs.push_back(std::move(pdf));
  if (also_text) {
    const std::string name = stem + " (text)";
    TempFile t = temp_output_path(output_dir, name);
    VELK_TRY(write_whole_file(t.path(), pages.text));
    VELK_TRY_ASSIGN(txt, move_to_unique_output(std::move(t), output_dir, name, "txt"));
    outputs.push_back(std::move(txt));
  }
  return outputs;
}

Result<JobOutputs> run_ocr(const PdfRun& run, const pdfop::Ocr& op) {
  return make_searchable(run.first(), run.output_dir, op.languages, op.also_text, run.progress, run.stop);
}

Result<JobOutputs> run_scan(const PdfRun& run, const pdfop::Scan& op) {
  VELK_TRY_ASSIGN(scan_dir, make_work_dir());
  auto scans = std::make_shared<WorkDir>(std::move(scan_dir));
  Json raw = Json::object();
  raw["format"] = "pdf";
  raw["pdfMode"] = "combined";
  raw["quality"] = 85;
  VELK_TRY_ASSIGN(options, parse_image_options(raw));
  VELK_TRY_ASSIGN(joined, relay_progress<std::vector<fs::path>>(
                              [scans, inputs = run.inputs, options, stop = run.stop](const ProgressFn&) {
                                return run_image_job(
                                    inputs, scans->path(), options, [](float) {},
                                    [stop] { return stop.stop_requested(); });
                              },
                              {}, 1.0, run.stop));
  if (joined.empty()) return AppError::message("the pictures could not be joined into a PDF");
  if (run.progress) run.progress(0.2);
  ProgressFn scaled = [&run](double x) {
    if (run.progress) run.progress(0.2 + 0.8 * x);
  };
  return make_searchable(joined.front(), run.output_dir, op.languages, false, scaled, run.stop);
}

}  // namespace velk
