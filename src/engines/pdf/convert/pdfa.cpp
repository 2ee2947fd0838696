#include "engines/pdf/convert/pdfa.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <future>
#include <optional>

#include "sandbox/engine_table.h"
#include "core/executor.h"
#include "core/engine_output.h"
#include "sandbox/hand_off.h"
#include "core/file_utils.h"
#include "core/text_rules.h"
#include "engines/office/typst.h"
#include "engines/pdf/edit/page_drawing.h"
#include "engines/pdf/convert/pdfa_join.h"
#include "engines/pdf/helper/pdfium_document.h"
#include "engines/pdf/helper/pdfium_helper_tasks.h"
#include "engines/pdf/helper/pdfium_worker.h"
#include "engines/picture/image_encode.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

constexpr double kPdfaScale = 200.0 / 72.0;
constexpr int kPdfaJpegQuality = 85;
constexpr float kPdfaWordGap = 1.2f;

// What a Typst run holds, measured on text pages: the program and its fonts
// (about 66 MB), 1.2 times each decoded picture, and about 7 kB a laid-out
// word. Rounded up.
constexpr uint64_t kTypstRunBase = uint64_t(80) << 20;
constexpr uint64_t kTypstWordBytes = 8 << 10;
// Parts are not made smaller than needed: each run costs a start of Typst.
constexpr size_t kMostPagesPerPart = 50;
// Typst runs side by side, each given at least this share of the engine
// memory limit, so that together they stay within one limit.
constexpr int kMostRunsAtOnce = 4;
constexpr uint64_t kLeastRunShare = uint64_t(256) << 20;

std::string dump(const velk::Json& j) { return j.dump(-1, ' ', false, velk::Json::error_handler_t::replace); }

// The words of each direction's lines, placed on the page as shown.
std::vector<PdfaWord> layer_words(const velk::Json& lists, float width, float height, const CharCoverage& covers) {
  const ShownChars shown = shown_from_json(lists);
  std::vector<PdfaWord> words;
  for (int q = 0; q < 4; ++q) {
    const float frame_height = q % 2 ? width : height;
    auto turned = pdfa_words(group_chars_into_lines(shown[size_t(q)], kPdfaWordGap),
                             frame_height, covers);
    const PdfMatrix back = inverse(reading_frame(q, width, height));
    for (auto& w : turned) {
      // The word's top-left corner in its frame, on the page as shown.
      const auto [x, y] = apply(back, w.x, frame_height - w.y);
      w.x = float(x), w.y = height - float(y), w.turn = q;
      words.push_back(std::move(w));
    }
  }
  return words;
}

}  // namespace

std::string pdfa_image_name(int page) { return fmt::format("p{:04}.jpg", page); }

std::vector<PdfaWord> pdfa_words(const std::vector<TextLine>& lines, float page_height, const CharCoverage& covers) {
  std::vector<PdfaWord> words;
  for (const auto& line : lines) {
    for (const auto& w : line) {
      std::string text;
      for (char32_t c : code_points(w.text))
        if (c == ' ' || !covers || covers(c)) append_utf8(text, c);
      if (is_blank(text)) continue;
      words.push_back(
          PdfaWord{std::move(text), w.left, page_height - w.top, w.height, std::max(w.right - w.left, 0.0f), 0});
    }
  }
  return words;
}

// Helper side: each page of the shard rendered and written as its picture,
// then sent as an item holding its size and characters. The next page
// renders while the last one is encoded.
Status pdfa_pages_body(const HelperArgs& args, FrameWriter& out) {
  VELK_TRY_ASSIGN(pdf, args.path("path"));
  VELK_TRY_ASSIGN(folder, args.path("folder"));
  std::optional<std::pair<uint32_t, std::future<Status>>> pending;
  std::string pending_info;
  auto send_pending = [&]() -> Status {
    if (!pending) return {};
    Status written = pending->second.get();
    const uint32_t index = pending->first;
    pending.reset();
    VELK_TRY(written);
    out.item(index, pending_info);
    return {};
  };
  auto walked = for_each_shard_page(pdf, args.shard(), out, {}, [&](PdfiumDoc& doc, int i, int) -> Status {
    VELK_TRY_ASSIGN(page, doc.page(i));
    VELK_TRY_ASSIGN(pic, render_page(doc, page, kPdfaScale));
    // The page is rendered as shown, so the text layer is placed the same
    // way, without the characters a crop hides.
    const PageFrame frame = page_frame(doc.api(), page);
    velk::Json info = {{"w", frame.width}, {"h", frame.height}, {"c", shown_to_json(page_shown_chars(doc, page))}};
    VELK_TRY(send_pending());
    pending_info = dump(info);
    pending.emplace(uint32_t(i), Executor::instance().run_blocking(
                                     [pic = std::move(pic), path = folder / pdfa_image_name(i + 1)]() -> Status {
                                       VELK_TRY_ASSIGN(jpeg, encode_jpeg(pic, kPdfaJpegQuality));
                                       return write_whole_file(path, jpeg);
                                     }));
    return {};
  });
  // Nothing may still run once the body answers.
  auto last = send_pending();
  if (!walked) return walked.error();
  return last;
}

Result<std::vector<PdfaPage>> pdfa_pages_task(const fs::path& pdf, const fs::path& work_dir,
                                              const std::function<bool()>& cancelled,
                                              const std::function<void(double)>& progress, const CharCoverage& covers) {
  std::vector<PdfaPage> pages;
  std::vector<bool> seen;
  WorkerCallbacks cb;
  cb.cancelled = cancelled;
  cb.on_count = [&](int n) -> Status {
    pages.resize(size_t(n));
    seen.assign(size_t(n), false);
    return {};
  };
  cb.on_item = [&](const WorkerItem& item) -> Status {
    if (item.index >= pages.size() || seen[item.index]) return damaged_answer_error();
    try {
      const auto info = velk::Json::parse(item.bytes);
      PdfaPage& page = pages[item.index];
      page.image = pdfa_image_name(int(item.index) + 1);
      page.width = info.at("w").get<float>();
      page.height = info.at("h").get<float>();
      page.words = layer_words(info.at("c"), page.width, page.height, covers);
    } catch (const std::exception&) {
      return damaged_answer_error();
    }
    seen[item.index] = true;
    return {};
  };
  cb.on_progress = [&](int done, int n) {
    if (progress) progress(double(float(done) / float(n)));
  };
  VELK_TRY(run_pdfium_worker({"pdfa_pages", {{"path", pdf.string()}, {"folder", work_dir.string()}}}, cb,
                             pdfium_parallelism()));
  for (bool s : seen)
    if (!s) return damaged_answer_error();
  return pages;
}

std::string pdfa_typst_source(std::span<const PdfaPage> pages) {
  std::string out =
      "#set text(font: (\"Arial\", \"DejaVu Sans\", \"Noto Sans Ethiopic\", \"Abyssinica SIL\", \"Nyala\", "
      "\"Ebrima\"), fallback: true, fill: rgb(0, 0, 0, 0), top-edge: \"ascender\")\n"
      // The layer's font is not the page's: each word is stretched to the
      // width it has on the page, so a run of words never drifts from the
      // words on the picture and keeps the gaps that read as spaces. A
      // page's words are measured in one context of the page, so each is
      // measured at its line's size, given here: a context per word made
      // Typst take four times the time and twice the memory.
      "#let w(size, dx, width, body) = {\n"
      "  let natural = measure(text(size: size, body)).width\n"
      "  place(dx: dx, if natural > 0pt and width > 0pt {"
      " scale(x: width / natural * 100%, origin: left, reflow: false, text(body)) } else { text(body) })\n"
      "}\n";
  for (const auto& p : pages) {
    out += fmt::format("#page(width: {:.2f}pt, height: {:.2f}pt, margin: 0pt)[\n", p.width, p.height);
    out += fmt::format("  #place(top + left, image({}, width: 100%, height: 100%, fit: \"stretch\"))\n",
                       typst_escape_lines(p.image));
    if (p.words.empty()) {
      out += "]\n";
      continue;
    }
    // Words at the same height and size share one placement and text style,
    // each keeping its own offset: Typst lays out a line of placements in
    // less time than as many placements on the page, and every word lands
    // where it would alone.
    out += "  #context {\n";
    std::string line_key;
    for (const auto& w : p.words) {
      const std::string size = fmt::format("{:.2f}pt", std::max(w.size, 1.0f));
      if (w.turn != 0) {
        // A word that runs turned on the page: placed alone, turned about
        // its first character's top-left corner.
        if (!line_key.empty()) out += " })) }\n";
        line_key.clear();
        out += fmt::format(
            "    {{ let s = {}; place(top + left, dx: {:.2f}pt, dy: {:.2f}pt, rotate({}deg, origin: top + left, "
            "reflow: false, text(size: s, w(s, 0pt, {:.2f}pt, {})))) }}\n",
            size, w.x, w.y, 90 * w.turn, w.width, typst_escape_lines(w.text));
        continue;
      }
      const std::string key = fmt::format("{:.2f}pt {}", w.y, size);
      if (key != line_key) {
        if (!line_key.empty()) out += " })) }\n";
        out += fmt::format("    {{ let s = {}; place(top + left, dy: {:.2f}pt, text(size: s, {{ ", size, w.y);
        line_key = key;
      } else {
        out += "; ";
      }
      out += fmt::format("w(s, {:.2f}pt, {:.2f}pt, {})", w.x, w.width, typst_escape_lines(w.text));
    }
    if (!line_key.empty()) out += " })) }\n";
    out += "  }\n]\n";
  }
  return out;
}

std::string pdfa_part_name(size_t part) { return fmt::format("part-{:04}", part); }

uint64_t pdfa_page_memory(const PdfaPage& page) {
  const auto pixels = [](float points) { return uint64_t(std::ceil(std::max(points, 1.0f) * kPdfaScale)); };
  const uint64_t picture = pixels(page.width) * pixels(page.height) * 3;
  return picture + picture / 2 + kTypstWordBytes * page.words.size();
}

std::vector<std::pair<size_t, size_t>> pdfa_parts(std::span<const PdfaPage> pages, uint64_t budget) {
  std::vector<std::pair<size_t, size_t>> parts;
  uint64_t held = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    const uint64_t page = pdfa_page_memory(pages[i]);
    if (parts.empty() || parts.back().second == kMostPagesPerPart || held + page > budget) {
      parts.emplace_back(i, 0);
      held = kTypstRunBase;
    }
    ++parts.back().second;
    held += page;
  }
  return parts;
}

namespace {

// Runs Typst on each part's source, up to `at_once` side by side within
// one Typst's memory together, and answers once every run has ended: the
// first failure in part order, or success. A run stopped for what it held
// beside the others runs again alone once they have ended. `done` hears of
// each part written.
Status compile_parts(const std::vector<fs::path>& sources, const fs::path& work_dir, size_t at_once,
                     const std::function<void(size_t)>& done, std::stop_token stop) {
  const SharedEngineMemory shared(engine_bounds(Engine::Typst, {}).memory_bytes);
  std::stop_source stop_all;
  std::stop_callback follow(stop, [&] { stop_all.request_stop(); });
  auto compile = [&](size_t k, bool beside) {
    fs::path pdf = sources[k];
    pdf.replace_extension(".pdf");
    return Executor::instance().run_blocking(
        [args = typst_pdfa_args(sources[k], pdf, work_dir), work_dir, token = stop_all.get_token(), &shared, beside] {
          bool crowded_out = false;
          Status r = beside ? run_typst_beside(args, work_dir, token, shared, crowded_out)
                            : run_typst(args, work_dir, token);
          return std::pair{std::move(r), crowded_out};
        });
  };
  std::deque<std::future<std::pair<Status, bool>>> running;
  std::vector<size_t> alone;  // parts to run again, one at a time
  size_t next = 0, finished = 0, written = 0;
  std::optional<AppError> failure;
  while (finished < sources.size()) {
    while (!failure && next < sources.size() && running.size() < at_once && !stop.stop_requested())
      running.push_back(compile(next++, at_once > 1));
    if (running.empty()) break;
    auto [part, crowded_out] = running.front().get();
    running.pop_front();
    if (!part && crowded_out && !failure) {
      alone.push_back(finished++);
      continue;
    }
    if (!part && !failure) {
      failure = part.error();
      stop_all.request_stop();
    }
    if (!failure) done(written++);
    ++finished;
  }
  for (size_t k : alone) {
    if (failure || stop.stop_requested()) break;
    Status part = compile(k, false).get().first;
    if (!part) failure = part.error();
    else done(written++);
  }
  if (failure) return *failure;
  if (stop.stop_requested()) return AppError::cancelled();
  return {};
}

}  // namespace

Status pdfa_compile(std::span<const PdfaPage> pages, const fs::path& source, const fs::path& work_dir,
                    const fs::path& output, const std::function<void(double)>& progress, std::stop_token stop) {
  const uint64_t limit = engine_bounds(Engine::Typst, {}).memory_bytes;
  const size_t at_once = size_t(std::clamp<uint64_t>(limit / kLeastRunShare, 1,
                                                       uint64_t(std::min(usable_cores(), kMostRunsAtOnce))));
  const auto parts = pdfa_parts(pages, limit / at_once);
  std::vector<fs::path> sources;
  for (size_t k = 0; k < parts.size(); ++k) {
    const fs::path source = work_dir / (parts.size() == 1 ? std::string("doc") : pdfa_part_name(k + 1)) += ".typ";
    VELK_TRY(write_whole_file(source, pdfa_typst_source(pages.subspan(parts[k].first, parts[k].second))));
    sources.push_back(source);
  }
  // Joining takes a small share of the time.
  const double compiled = parts.size() == 1 ? 1.0 : 0.9;
  VELK_TRY(compile_parts(sources, work_dir, at_once,
                         [&](size_t k) {
                           if (progress) progress(compiled * double(k + 1) / double(parts.size()));
                         },
                         stop));
  // The joining helper is given the program's own copies: each a plain file
  // of Typst's own, taken once its run had ended whole.
  VELK_TRY_ASSIGN(handed, HandOff::make());
  std::vector<fs::path> compiled_parts;
  for (fs::path pdf : sources) {
    pdf.replace_extension(".pdf");
    VELK_TRY_ASSIGN(copy, handed.take(pdf));
    compiled_parts.push_back(std::move(copy));
  }
  auto joined = pdfa_join_task(compiled_parts, source, output, [stop] { return stop.stop_requested(); });
  // The join reads only what Typst wrote (the person's file only for its
  // bookmarks, which it may go without): a part it cannot read is Typst's
  // failure, never the person's file.
  if (!joined && joined.error().is(AppError::Kind::UnsupportedFile))
    return AppError::message("Typst failed: what it wrote is not a valid PDF");
  return joined;
}

}  // namespace velk
