/*
 * Stamps a header, a footer, page numbers, a diagonal watermark and a signature picture onto the
 * pages of a PDF through the PDFium worker. stamp_pages_task turns the spec into JSON, makes a
 * work directory and runs the "stamp" task. In the worker, stamp_body parses that JSON back into a
 * StampSpec and calls stamp_in_process. stamp_in_process first opens the input once to record
 * every page's frame, pick a text font, decode the signature and save a base copy. Only after that
 * document is closed does it lay each page's marks over the base copy with PageOverlays, between
 * begin_page and end_page, and then write the output.
 */
#include "engines/pdf/edit/page_stamp.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "core/file_utils.h"
#include "core/text_rules.h"
#include "core/work_dir.h"
#include "engines/pdf/edit/page_drawing.h"
#include "engines/pdf/edit/page_overlay.h"
#include "engines/pdf/helper/pdfium_document.h"
#include "engines/pdf/helper/pdfium_helper_tasks.h"
#include "engines/pdf/helper/pdfium_worker.h"
#include "engines/picture/image_decode.h"

namespace velk {

namespace {

// Opaque gray for the header, footer and page numbers; the watermark uses its own lighter gray
// with the requested opacity.
constexpr Rgba kStampColor{90, 90, 90, 255};
// Cosine and sine of 45 degrees. In place_watermark the matrix {c, s, -s, c} turns the text 45
// degrees counterclockwise.
constexpr double kCos45 = 0.70710677;

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// replaced again: "p{n}/{n}" with "7" gives "p7/7".
std::string replace_all(std::string text, std::string_view what, std::string_view with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// Names used in the JSON of stamp_spec_json. The return after the switch covers a value outside
// the listed positions.
std::string_view position_name(StampPosition p) {
  switch (p) {
    case StampPosition::TopLeft: return "topLeft";
    case StampPosition::TopCenter: return "topCenter";
    case StampPosition::TopRight: return "topRight";
    case StampPosition::BottomLeft: return "bottomLeft";
    case StampPosition::BottomCenter: return "bottomCenter";
    case StampPosition::BottomRight: return "bottomRight";
  }
  return "bottomCenter";
}

// Holds references, so the canvas and frame must outlive it. It is built once per page, and its
// size and color are shared by header, footer and page number.
struct PageContext {
  const Canvas& canvas;
  const PageFrame& frame;
  float size;
  Rgba color;
};

// One text object at `position` of the shown page.
Status place_page_text(const PageContext& ctx, std::string_view text, StampPosition position, pdfium::Font font) {
  const auto& api = *ctx.canvas.api;
  VELK_TRY_ASSIGN(obj, new_text_object(ctx.canvas, font, ctx.size, text, ctx.color));
  VELK_TRY_ASSIGN(size, object_size(api, obj.get()));
  const auto [tw, th] = size;
  const double w = ctx.frame.width, h = ctx.frame.height;
  // Positions are measured from the frame's lower-left corner. On a 612x792 page the margin is
  // min(36.72, 28) = 28, so text 100 wide at BottomRight gets x = 612 - 100 - 28 = 484 and y = 28.
  const double m = stamp_margin(ctx.frame.width, ctx.frame.height);
  double x = m, y = m;
  switch (position) {
    case StampPosition::TopCenter:
    // Centered text ignores the horizontal margin; left positions keep x = m.
    case StampPosition::BottomCenter: x = (w - tw) * 0.5; break;
    case StampPosition::TopRight:
    case StampPosition::BottomRight: x = w - tw - m; break;
    default: break;
  }
  // Top positions put the text's top edge m below the page top, which is why the text height is
  // subtracted.
  if (position == StampPosition::TopLeft || position == StampPosition::TopCenter ||
      position == StampPosition::TopRight)
    y = h - m - th;
  transform(api, obj.get(), {1, 0, 0, 1, x, y});
  put_on_page(ctx.canvas, ctx.frame, std::move(obj));
  return {};
}

// The font size comes from the shorter side divided by the character count, which is never below
// 4, then multiplied by 1.3. A 612-wide page with "CONFIDENTIAL" (12 characters) gives 612 / 12 *
// 1.3 = 66.3. Opacity is scaled to an alpha and clamped to 0..255, so 0.5 gives lround(127.5) =
// 128.
Status place_watermark(const Canvas& canvas, const PageFrame& frame, const TextWatermark& mark) {
  const auto& api = *canvas.api;
  const double chars = double(std::max<size_t>(char_count(mark.text), 4));
  const float size = float(std::min(frame.width, frame.height) / chars * 1.3);
  const long alpha = std::lround(double(mark.opacity) * 255.0);
  const Rgba color{120, 120, 120, uint8_t(std::clamp<long>(alpha, 0, 255))};
  VELK_TRY_ASSIGN(obj, new_text_object(canvas, canvas.text, size, mark.text, color));
  VELK_TRY_ASSIGN(box, object_size(api, obj.get()));
  // The order matters. The text is first centered on the origin, then rotated about its own
  // middle, and only then moved to the page center. Rotating first would swing it around its
  // corner.
  transform(api, obj.get(), {1, 0, 0, 1, -box.first * 0.5, -box.second * 0.5});
  transform(api, obj.get(), {kCos45, kCos45, -kCos45, kCos45, 0, 0});
  transform(api, obj.get(), {1, 0, 0, 1, frame.width * 0.5, frame.height * 0.5});
  put_on_page(canvas, frame, std::move(obj));
  return {};
}

Status place_signature(const Canvas& canvas, const PageFrame& frame, const Signature& sig, const Picture& pic) {
  const auto& api = *canvas.api;
  const double w = frame.width, h = frame.height;
  const double sw = w * sig.width;
  const double sh = sw * pic.height / std::max<double>(pic.width, 1);
  const double sx = std::max(0.0, std::min(w * sig.x, w - sw));
  const double sy = std::max(0.0, h - h * sig.y - sh);
  VELK_TRY_ASSIGN(obj, new_picture_object(canvas, pic));
  // The picture object is a unit square, so it is scaled to sw by sh before being moved.
  transform(api, obj.get(), {sw, 0, 0, sh, 0, 0});
  transform(api, obj.get(), {1, 0, 0, 1, sx, sy});
  put_on_page(canvas, frame, std::move(obj));
  return {};
}

// The marks of page `i` of `n`.
Status stamp_page(const Canvas& canvas, const PageFrame& frame, const StampSpec& spec, int i, int n,
                  uint64_t signature_page, const std::optional<Picture>& signature) {
  // Marks are drawn in the order header, footer, page number, watermark, signature. Only page
  // numbers use the chosen position, and they are drawn with the latin1 font. The signature goes
  // only on the page whose 1-based number equals signature_page.
  const PageContext ctx{canvas, frame, stamp_text_size(frame.width, frame.height), kStampColor};
  if (spec.header) VELK_TRY(place_page_text(ctx, *spec.header, StampPosition::TopCenter, canvas.text));
  if (spec.footer) VELK_TRY(place_page_text(ctx, *spec.footer, StampPosition::BottomLeft, canvas.text));
  if (spec.page_numbers) {
    if (auto num = page_number_of(*spec.page_numbers, i, n))
      VELK_TRY(place_page_text(ctx, page_number_text(spec.page_numbers->format, num->number, num->total),
                               spec.page_numbers->position, canvas.latin1));
  }
  if (spec.watermark) VELK_TRY(place_watermark(canvas, frame, *spec.watermark));
  if (signature && uint64_t(i) + 1 == signature_page) VELK_TRY(place_signature(canvas, frame, *spec.signature, *signature));
  return {};
}

// The first block closes the input before PageOverlays opens the base copy. The signature page is
// checked only after the frames are read, and a failure there writes nothing.
Status stamp_in_process(const std::filesystem::path& input, const std::filesystem::path& output,
                        const StampSpec& spec, const std::filesystem::path& work, FrameWriter& frames) {
  // First the document itself: the frame of every page, then a full copy as
  // PDFium holds it, which the marks are laid over.
  const auto base = work / "base.pdf";
  std::vector<PageFrame> page_frames;
  std::optional<TextFont> font;
  std::optional<Picture> signature;
  uint64_t signature_page = 0;
  {
    VELK_TRY_ASSIGN(doc, PdfiumDoc::open(input));
    const auto& api = doc.api();
    const int n = doc.page_count();
    frames.page_count(n);
    // Page numbers are left out of the font choice because they are drawn with canvas.latin1.
    std::vector<std::string_view> texts;
    if (spec.header) texts.push_back(*spec.header);
    if (spec.footer) texts.push_back(*spec.footer);
    if (spec.watermark) texts.push_back(spec.watermark->text);
    VELK_TRY_ASSIGN(chosen, text_font_for(texts));
    font = std::move(chosen);
    if (spec.signature) {
      VELK_TRY(check_input_file(spec.signature->image));
      auto pic = decode_picture_file(spec.signature->image);
      if (!pic) {
        // A missing image keeps its not-found error; any other decoding failure is reported as an
        // unsupported signature image.
        if (pic.error().is(AppError::Kind::FileNotFound)) return pic.error();
        return AppError::unsupported_file("signature image: " + pic.error().detail());
      }
      signature = std::move(*pic);
      // Page 0 means the last page, so with 5 pages the signature goes on page 5.
      signature_page = spec.signature->page == 0 ? uint64_t(n) : spec.signature->page;
    }
    for (int i = 0; i < n; ++i) {
      auto page = doc.page(i);
      if (!page) return edit_failed(page.error().text());
      page_frames.push_back(page_frame(api, *page));
    }
    // Page numbers are 1-based, so signature_page == n is accepted.
    if (spec.signature && signature_page > uint64_t(n))
      return AppError::invalid_options(fmt::format("this PDF has only {} pages", n));
    auto saved = doc.save_copy(base);
    if (!saved) return edit_failed(saved.error().text());
  }
  // The count is taken again from the frames because doc is out of scope here.
  const int n = int(page_frames.size());
  VELK_TRY_ASSIGN(overlays, PageOverlays::open(base, n, std::move(font)));
  for (int i = 0; i < n; ++i) {
    VELK_TRY_ASSIGN(canvas, overlays.begin_page(i, page_frames[size_t(i)]));
    VELK_TRY(stamp_page(canvas, page_frames[size_t(i)], spec, i, n, signature_page, signature));
    VELK_TRY(overlays.end_page());
  }
  return overlays.write(output);
}

}  // namespace

// With only a watermark the word is "watermarked"; adding page numbers gives "numbered"; with only
// a header it is also "numbered".
std::string_view stamp_output_word(const StampSpec& spec) {
  if (spec.signature) return "signed";
  if (spec.page_numbers || !spec.watermark) return "numbered";
  return "watermarked";
}

std::string page_number_text(std::string_view format, uint64_t number, uint64_t total) {
  return replace_all(replace_all(std::string(format), "{n}", std::to_string(number)), "{total}",
                     std::to_string(total));
}

// With start 1 and skip_first on 5 pages, index 0 gets nothing, index 1 gets 1 + 1 - 1 = 1, and
// the total is 1 + 4 - 1 = 4. Without skipping, start 3 on 5 pages numbers 3..7 of 7. When no page
// is counted, the total is start.
std::optional<PageNumber> page_number_of(const PageNumbers& numbers, int index, int pages) {
  const uint64_t skip = numbers.skip_first ? 1 : 0;
  if (index == 0 && numbers.skip_first) return std::nullopt;
  const uint64_t counted = uint64_t(std::max(pages, 0)) >= skip ? uint64_t(pages) - skip : 0;
  PageNumber p;
  p.number = uint64_t(index) + numbers.start - skip;
  p.total = counted == 0 ? numbers.start : numbers.start + counted - 1;
  return p;
}

// The shorter side divided by 60, held between 8 and 12. A 595-wide page gives about 9.9; a
// 300-wide page gives 8.
float stamp_text_size(float width, float height) { return std::clamp(std::min(width, height) / 60.0f, 8.0f, 12.0f); }

// 6% of the shorter side, capped at 28. A 300-wide page gives 18.
float stamp_margin(float width, float height) { return std::min(std::min(width, height) * 0.06f, 28.0f); }

// Parts the spec lacks are left out, and the keys are the ones stamp_body reads back through
// deserialize_pdf_options.
velk::Json stamp_spec_json(const StampSpec& spec) {
  velk::Json j = velk::Json::object();
  if (spec.page_numbers) {
    const auto& p = *spec.page_numbers;
    j["pageNumbers"] = {{"format", p.format}, {"position", position_name(p.position)}, {"start", p.start},
                        {"skipFirst", p.skip_first}};
  }
  if (spec.header) j["header"] = *spec.header;
  if (spec.footer) j["footer"] = *spec.footer;
  if (spec.watermark) j["watermark"] = {{"text", spec.watermark->text}, {"opacity", spec.watermark->opacity}};
  if (spec.signature) {
    const auto& s = *spec.signature;
    j["signature"] = {{"image", s.image}, {"page", s.page}, {"x", s.x}, {"y", s.y}, {"width", s.width}};
  }
  return j;
}

Status stamp_body(const HelperArgs& args, FrameWriter& out) {
  VELK_TRY_ASSIGN(input, args.path("input"));
  VELK_TRY_ASSIGN(output, args.path("output"));
  VELK_TRY_ASSIGN(work, args.path("work"));
  VELK_TRY_ASSIGN(spec_text, args.text("spec"));
  // JSON is parsed without exceptions, and unparsable spec text is reported as a damaged answer.
  // The options are then rebuilt under op "stamp", so the worker gets the Stamp alternative that
  // std::get takes.
  auto spec_json = velk::Json::parse(spec_text, nullptr, false);
  if (spec_json.is_discarded()) return damaged_answer_error();
  auto options = deserialize_pdf_options({{"op", "stamp"}, {"spec", spec_json}});
  if (!options) return options.error();
  return stamp_in_process(input, output, std::get<pdfop::Stamp>(*options).spec, work, out);
}

Status stamp_pages_task(const std::filesystem::path& input, const std::filesystem::path& output,
                        const StampSpec& spec, const std::function<bool()>& cancelled) {
  // The replace error handler substitutes invalid UTF-8 in user text instead of throwing while
  // dumping.
  const std::string spec_text = stamp_spec_json(spec).dump(-1, ' ', false, velk::Json::error_handler_t::replace);
  // The helper's intermediate copy of the document; removed however it ends.
  VELK_TRY_ASSIGN(work, make_work_dir());
  WorkerTask task{"stamp",
                  {{"input", input.string()}, {"output", output.string()}, {"work", work.path().string()}, {"spec", spec_text}}};
  if (spec.signature) task.reads.emplace_back(spec.signature->image);
  WorkerCallbacks cb;
  cb.cancelled = cancelled;
  VELK_TRY(run_pdfium_worker(task, cb));
  return {};
}

}  // namespace velk
