#include "engines/pdf/searchable_pdf.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "sandbox/confinement.h"
#include "core/engine_output.h"
#include "sandbox/hand_off.h"
#include "sandbox/engine_table.h"
#include "core/executor.h"
#include "core/file_utils.h"
#include "core/published_outputs.h"
#include "core/spoken_list.h"
#include "sandbox/tessdata.h"
#include "core/work_dir.h"
#include "engines/pdf/page/page_render.h"
#include "engines/pdf/pdf_operations.h"
#include "engines/pdf/helper/pdfium_worker.h"
#include "engines/pdf/qpdf/qpdf_runner.h"
#include "engines/pdf/convert/ocr_letters.h"
#include "engines/pdf/convert/ocr_text_layer.h"
#include "engines/pdf/convert/tesseract_runner.h"
#include "engines/picture/picture_input.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// The most text one page may hold: far past any page's.
constexpr uint64_t kMostPageTextBytes = uint64_t(16) << 20;

fs::path with_extension(fs::path base, const char* ext) {
  base += ext;
  return base;
}

// The page pictures as they are rendered, and the recognised pages, shared
// between the rendering, the Tesseract runs and the flow that waits on them.
struct PageFeed {
  std::mutex mu;
  std::condition_variable cv;
  int count = -1;  // pages, once known
  int rendered = 0;
  bool render_ended = false;
  std::optional<AppError> render_error;
  bool stopping = false;  // the flow is ending: the rendering gives up
  std::map<size_t, TesseractPage> waiting;  // rendered, not yet started, by page
  std::vector<std::optional<Status>> recognised;
  std::vector<char> unclear;  // by page: Tesseract read no text on it with confidence
  size_t running = 0;
  // The job's engines share one memory limit: past it side by side, a run
  // is stopped and its page waits until fewer runs go on at once.
  const SharedEngineMemory* memory = nullptr;
  size_t at_most = SIZE_MAX;  // runs at once, lowered by a run crowded out
  bool remove_pictures = true;  // never the source picture itself
};

// Rendered pictures waiting for Tesseract: past this the rendering waits, so
// a long document never fills the disk with pages read much later.
size_t backlog_limit(size_t at_once) { return at_once + 2; }

// Renders `source` in the background into `work`, handing each page to the
// feed as soon as it is written. The answer says when the rendering has ended.
std::future<void> start_rendering(const fs::path& source, const std::shared_ptr<WorkDir>& work, PageFeed& feed,
                                  size_t at_once, std::stop_token stop) {
  // Rendering takes a fraction of Tesseract's time: a helper for every four
  // Tesseract runs keeps them fed.
  const int helpers = std::clamp(int(at_once) / 4, 1, pdfium_parallelism());
  return Executor::instance().run_blocking([source, work, &feed, at_once, helpers, stop] {
    ScanPageCallbacks cb;
    cb.cancelled = [&feed, stop] {
      std::lock_guard lock(feed.mu);
      return feed.stopping || stop.stop_requested();
    };
    cb.on_count = [&feed](int n) -> Status {
      std::lock_guard lock(feed.mu);
      feed.count = n;
      feed.recognised.resize(size_t(n));
      feed.unclear.resize(size_t(n));
      feed.cv.notify_all();
      return {};
    };
    cb.on_progress = [&feed](int done, int) {
      std::lock_guard lock(feed.mu);
      feed.rendered = done;
      feed.cv.notify_all();
    };
    cb.on_page = [&feed, &work, at_once, stop](size_t index, ScanPage page) -> Status {
      std::unique_lock lock(feed.mu);
      feed.waiting.emplace(index, TesseractPage{fs::absolute(page.picture), fs::absolute(work->path()) / fmt::format("o{:04}", index + 1), page.dpi});
      feed.cv.notify_all();
      feed.cv.wait(lock, [&] { return feed.waiting.size() < backlog_limit(at_once) || feed.stopping || stop.stop_requested(); });
      return {};
    };
    Status r;
    try {
      r = render_pages_task(source, fs::absolute(work->path()), helpers, cb, feed.memory);
    } catch (...) {
      r = worker_crashed_error(std::current_exception());
    }
    std::lock_guard lock(feed.mu);
    feed.render_ended = true;
    if (!r) feed.render_error = r.error();
    feed.cv.notify_all();
  });
}

struct Recognised {
  std::vector<fs::path> page_pdfs;
  std::string text;
  std::vector<size_t> unclear;  // pages (from 0) Tesseract read no text on with confidence
};

// Recognises the pictures of the feed as they come, up to `at_once` at a
// time; results are taken in page order, so progress rises page by page and
// the first failing page in that order is the error. Progress: the rendering
// up to 0.15, then 0.15 + 0.8 k / N after page k. Every run, and the
// rendering, has ended when this returns.
Result<Recognised> recognise_pages(PageFeed& feed, std::future<void> rendering, const fs::path& dir,
                                   const std::vector<OcrLanguage>& languages, const fs::path& tessdata,
                                   bool also_text, size_t at_once, const ProgressFn& progress, std::stop_token stop) {
  auto base_of = [&dir](size_t index) { return dir / fmt::format("o{:04}", index + 1); };
  std::stop_source stop_all;
  std::stop_callback follow(stop, [&] {
    stop_all.request_stop();
    std::lock_guard lock(feed.mu);
    feed.cv.notify_all();
  });
  std::vector<std::future<void>> runs;
  double reported = 0;
  Recognised done;
  std::optional<AppError> failure;
  std::unique_lock lock(feed.mu);
  for (;;) {
    const size_t k = done.page_pdfs.size();
    if (feed.count >= 0 && k == size_t(feed.count)) break;
    if (stop.stop_requested()) {
      failure = AppError::cancelled();
      break;
    }
    if (k < feed.recognised.size() && feed.recognised[k]) {
      const Status page = *feed.recognised[k];
      if (!page) {
        failure = page.error();
        break;
      }
      const double n = double(feed.count);
      if (feed.unclear[k]) done.unclear.push_back(k);
      lock.unlock();
      done.page_pdfs.push_back(with_extension(base_of(k), ".pdf"));
      if (also_text) {
        // A page without readable UTF-8 text adds nothing.
        auto made = EngineOutput::open(with_extension(base_of(k), ".txt"));
        if (!made) {
          failure = made.error();
          lock.lock();
          break;
        }
        auto t = *made ? (*made)->read(kMostPageTextBytes) : Result<std::string>(std::string());
        if (!t) {
          failure = t.error();
          lock.lock();
          break;
        }
        if (lossy_utf8(*t) == *t) done.text += *t;
      }
      reported = 0.15 + 0.8 * double(k + 1) / n;
      if (progress) progress(reported);
      lock.lock();
      continue;
    }
    if (feed.render_error) {
      failure = *feed.render_error;
      break;
    }
    if (feed.render_ended && feed.waiting.empty() && feed.running == 0) {
      // The rendering ended without every page.
      failure = damaged_answer_error();
      break;
    }
    if (!feed.waiting.empty() && feed.running < std::min(at_once, feed.at_most)) {
      auto node = feed.waiting.extract(feed.waiting.begin());
      ++feed.running;
      feed.cv.notify_all();  // the rendering may go on
      runs.push_back(Executor::instance().run_blocking(
          [&feed, index = node.key(), page = std::move(node.mapped()), languages, tessdata, also_text,
           token = stop_all.get_token()] {
            Status r;
            bool crowded_out = false;
            try {
              r = run_tesseract(page, languages, tessdata, also_text, token, feed.memory, &crowded_out);
            } catch (...) {
              r = worker_crashed_error(std::current_exception());
            }
            // Where its letters lie, read while the picture is there; without
            // it the text layer keeps Tesseract's even spacing.
            std::optional<bool> clear;
            if (r) {
              auto read = write_ocr_letters(page.picture, with_extension(page.base, ".hocr"),
                                            with_extension(page.base, ".letters"));
              if (read) clear = *read;
            }
            std::lock_guard done_lock(feed.mu);
            --feed.running;
            if (!r && crowded_out && feed.running > 0) {
              // Again with fewer beside it: at worst alone among the runs,
              // where only its own size can stop it.
              feed.at_most = std::min(feed.at_most, feed.running);
              feed.waiting.emplace(index, page);
              feed.cv.notify_all();
              return;
            }
            std::error_code ec;
            if (feed.remove_pictures) fs::remove(page.picture, ec);  // read: its space is free again
            feed.recognised[index] = std::move(r);
            if (clear == false) feed.unclear[index] = 1;
            feed.cv.notify_all();
          }));
      continue;
    }
    if (feed.count > 0 && 0.15 * feed.rendered / feed.count > reported) {
      reported = 0.15 * feed.rendered / feed.count;
      lock.unlock();
      if (progress) progress(reported);
      lock.lock();
      continue;
    }
    feed.cv.wait(lock);
  }
  // Nothing of this flow may still run once it answers.
  if (failure) {
    feed.stopping = true;
    feed.cv.notify_all();
  }
  lock.unlock();
  if (failure) stop_all.request_stop();
  for (auto& r : runs) r.wait();
  rendering.wait();
  if (failure) return *failure;
  return done;
}

Result<fs::path> publish_joined(const std::vector<fs::path>& page_pdfs, const fs::path& output_dir,
                                const OutputStem& name, std::stop_token stop) {
  if (page_pdfs.size() != 1) {
    // qpdf is given the program's own copies: each a plain file of
    // Tesseract's own, taken once its run had ended whole.
    VELK_TRY_ASSIGN(handed, HandOff::make());
    Confinement reads;
    std::vector<fs::path> copies;
    for (const auto& page : page_pdfs) {
      VELK_TRY_ASSIGN(copy, handed.take(page));
      reads.read(copy);
      copies.push_back(std::move(copy));
    }
    return qpdf_to_output(
        output_dir, name, reads, [&](const fs::path& t) { return qpdf_merge_args(copies, t); }, stop);
  }
  TempFile t = temp_output_path(output_dir, name);
  VELK_TRY(copy_engine_output(page_pdfs.front(), t.path()));
  return move_to_unique_output(std::move(t), output_dir, name, "pdf");
}

}  // namespace

Result<JobOutputs> make_searchable(const fs::path& source, const fs::path& output_dir,
                                   const std::vector<OcrLanguage>& languages, bool also_text,
                                   const ProgressFn& progress, std::stop_token stop,
                                   const std::function<void(std::string)>& note) {
  VELK_TRY_ASSIGN(tessdata, tessdata_dir(ocr_language_codes(languages)));
  const std::string stem = file_stem_text(source);
  VELK_TRY_ASSIGN(work_dir, make_work_dir());
  auto work = std::make_shared<WorkDir>(std::move(work_dir));
  const fs::path dir = fs::absolute(work->path());
  const size_t at_once = size_t(std::max(1, usable_cores()));
  // The rendering and the runs side by side hold no more than one engine may.
  const SharedEngineMemory memory(engine_bounds(Engine::Tesseract, {}).memory_bytes);
  PageFeed feed;
  feed.memory = &memory;
  std::future<void> rendering;
  fs::path read = source;
  if (lower_extension(source) != "pdf") {
    VELK_TRY_ASSIGN(head, read_file_head(source, 16));
    if (!tesseract_picture_signature(head)) return AppError::unsupported_file("this file is not a picture or a PDF");
    // Tesseract's picture library copies any other picture through a file in
    // /tmp on its way into the PDF; where engines have no /tmp of their own
    // it may not write there, so such a picture is read as a scan is.
    if (!confinement_support().network_namespace && !tesseract_embeds_directly(head)) {
      VELK_TRY_ASSIGN(joined, join_pictures({source}, dir, "picture", 95, [](float) {},
                                            [stop] { return stop.stop_requested(); }));
      read = joined;
    }
  }
  if (read == source && lower_extension(source) != "pdf") {
    // Tesseract draws a damaged picture as far as its decoder goes, the
    // decoder's warnings unseen: a format the picture decoder reads is read
    // through by it first (at its smallest), and refused as it would be.
    VELK_TRY_ASSIGN(head, read_file_head(source, 64));
    if (sniff_picture_format(head, {}) != PictureFormat::Unknown) {
      VELK_TRY_ASSIGN(bytes, read_picture_input(source));
      VELK_TRY(decode_picture_input_pages(bytes, source, false, [](DecodedPicture) { return Status{}; }, MinSize(1, 1)));
    }
    // Absolute: a relative "-x.png" would read as an option, "-" as standard input.
    feed.count = 1;
    feed.recognised.resize(1);
    feed.unclear.resize(1);
    feed.render_ended = true;
    feed.remove_pictures = false;
    feed.waiting.emplace(0, TesseractPage{fs::absolute(source), dir / "o0001"});
    std::promise<void> nothing;
    nothing.set_value();
    rendering = nothing.get_future();
  } else {
    // The work folder is shared with the rendering, so that after a cancel it
    // goes only once the rendering has stopped writing into it.
    rendering = start_rendering(read, work, feed, at_once, stop);
  }
  VELK_TRY_ASSIGN(pages, recognise_pages(feed, std::move(rendering), dir, languages, tessdata, also_text, at_once,
                                         progress, stop));
  // qpdf would refuse to join nothing with its help text.
  if (pages.page_pdfs.empty()) return AppError::unsupported_file("this PDF has no pages");
  VELK_TRY(fit_ocr_text_layers(pages.page_pdfs, source, stop));

  PublishedOutputs outputs([stop] { return stop.stop_requested(); });  // the PDF is taken back when its text fails
  VELK_TRY_ASSIGN(pdf, publish_joined(pages.page_pdfs, output_dir, OutputStem{stem, " (searchable)"}, stop));
  outputs.hold(std::move(pdf));
  if (also_text) {
    const OutputStem name{stem, " (text)"};
    TempFile t = temp_output_path(output_dir, name);
    VELK_TRY(write_whole_file(t.path(), pages.text));
    VELK_TRY(outputs.publish(std::move(t), output_dir, name, "txt"));
  }
  auto kept = std::move(outputs).keep();
  if (note && !pages.unclear.empty())
    note(fmt::format("{} could not be read: no text was found there, or not the right way up",
                     page_list(pages.unclear)));
  return kept;
}

Result<JobOutputs> run_ocr(const PdfRun& run, const pdfop::Ocr& op) {
  return make_searchable(run.first(), run.output_dir, op.languages, op.also_text, run.progress, run.stop,
                         [&run](std::string n) { run.tell(std::move(n)); });
}

Result<JobOutputs> run_scan(const PdfRun& run, const pdfop::Scan& op) {
  VELK_TRY_ASSIGN(scan_dir, make_work_dir());
  auto scans = std::make_shared<WorkDir>(std::move(scan_dir));
  VELK_TRY_ASSIGN(joined, relay_progress<fs::path>(
                              [scans, inputs = run.inputs, stem = run.stem, stop = run.stop](const ProgressFn&) {
                                return join_pictures(
                                    inputs, scans->path(), stem, 85, [](float) {},
                                    [stop] { return stop.stop_requested(); });
                              },
                              {}, 1.0, run.stop));
  if (run.progress) run.progress(0.2);
  ProgressFn scaled = [&run](double x) {
    if (run.progress) run.progress(0.2 + 0.8 * x);
  };
  return make_searchable(joined, run.output_dir, op.languages, false, scaled, run.stop,
                         [&run](std::string n) { run.tell(std::move(n)); });
}

}  // namespace velk
