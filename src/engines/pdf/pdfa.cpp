#include "engines/pdf/pdfa.h"

#include <fmt/format.h>
#include <future>
#include <optional>

#include "core/executor.h"
#include "core/file_utils.h"
#include "core/text_rules.h"
#include "engines/office/typst.h"
#include "engines/pdf/pdfium_document.h"
#include "engines/pdf/pdfium_helper_tasks.h"
#include "engines/pdf/pdfium_worker.h"
#include "engines/picture/image_encode.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

constexpr double kPdfaScale = 200.0 / 72.0;
constexpr int kPdfaJpegQuality = 85;
constexpr float kPdfaWordGap = 1.2f;

std::string dump(const velk::Json& j) { return j.dump(-1, ' ', false, velk::Json::error_handler_t::replace); }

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
      words.push_back(PdfaWord{std::move(text), w.left, page_height - w.top, w.height, std::max(w.right - w.left, 0.0f)});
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
    velk::Json info = {{"w", page.width()}, {"h", page.height()}, {"c", chars_to_json(page_chars(doc, page))}};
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
      const auto lines = group_chars_into_lines(chars_from_json(info.at("c")), kPdfaWordGap);
      page.words = pdfa_words(lines, page.height, covers);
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

std::string pdfa_typst_source(const std::vector<PdfaPage>& pages) {
  std::string out =
      "#set text(font: (\"Arial\", \"DejaVu Sans\", \"Noto Sans Ethiopic\", \"Abyssinica SIL\", \"Nyala\", "
      "\"Ebrima\"), fallback: true, fill: rgb(0, 0, 0, 0), top-edge: \"ascender\")\n"
      // The layer's font is not the page's: each word is stretched to the
      // width it has on the page, so a run of words never drifts from the
      // words on the picture and keeps the gaps that read as spaces.
      "#let w(dx, width, body) = place(dx: dx, context {\n"
      "  let natural = measure(body).width\n"
      "  if natural > 0pt and width > 0pt { scale(x: width / natural * 100%, origin: left, reflow: false, body) }"
      " else { body }\n"
      "})\n";
  for (const auto& p : pages) {
    out += fmt::format("#page(width: {:.2f}pt, height: {:.2f}pt, margin: 0pt)[\n", p.width, p.height);
    out += fmt::format("  #place(top + left, image({}, width: 100%, height: 100%, fit: \"stretch\"))\n",
                       typst_escape_lines(p.image));
    // Words at the same height and size share one placement and text style,
    // each keeping its own offset: Typst lays out a line of placements in
    // less time than as many placements on the page, and every word lands
    // where it would alone.
    std::string line_key;
    for (const auto& w : p.words) {
      const std::string key = fmt::format("dy: {:.2f}pt, text(size: {:.2f}pt)", w.y, std::max(w.size, 1.0f));
      if (key != line_key) {
        if (!line_key.empty()) out += "])\n";
        out += fmt::format("  #place(top + left, {}[", key);
        line_key = key;
      }
      out += fmt::format("#w({:.2f}pt, {:.2f}pt, text({}))", w.x, w.width, typst_escape_lines(w.text));
    }
    if (!line_key.empty()) out += "])\n";
    out += "]\n";
  }
  return out;
}

}  // namespace velk
