#include "engines/pdf/page/page_text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>

#include "core/json.h"
#include "engines/pdf/edit/page_drawing.h"
#include "engines/pdf/helper/pdfium_document.h"
#include "engines/pdf/helper/pdfium_helper_tasks.h"
#include "engines/pdf/helper/pdfium_shards.h"
#include "engines/pdf/helper/pdfium_worker.h"
#include "core/text_rules.h"
#include "engines/pdf/page/text_layout.h"

namespace velk {

namespace {

constexpr int kTextCheckPages = 5;

struct TextPageCloser {
  const pdfium::Api* api;
  void operator()(pdfium::TextPageT* t) const { api->FPDFText_ClosePage(t); }
};
using TextPagePtr = std::unique_ptr<pdfium::TextPageT, TextPageCloser>;

TextPagePtr load_text_page(const PdfiumDoc& doc, const PdfiumPage& page) {
  return TextPagePtr(doc.api().FPDFText_LoadPage(page.handle()), TextPageCloser{&doc.api()});
}

// The text inside the whole page; "" when the text page cannot be loaded
// or the text is not valid UTF-16.
std::string whole_page_text(const PdfiumDoc& doc, const PdfiumPage& page) {
  auto text = load_text_page(doc, page);
  if (!text) return {};
  const auto& api = doc.api();
  // The page's box in user space: the shown width and height would cut off
  // a turned page or one whose box does not start at 0,0.
  pdfium::RectF box{0, page.height(), page.width(), 0};
  api.FPDF_GetPageBoundingBox(page.handle(), &box);
  const double l = std::min(box.left, box.right), r = std::max(box.left, box.right);
  const double b = std::min(box.bottom, box.top), t = std::max(box.bottom, box.top);
  const int n = api.FPDFText_GetBoundedText(text.get(), l, t, r, b, nullptr, 0);
  if (n <= 0) return {};
  std::vector<unsigned short> buf(size_t(n) + 1, 0);
  const int got = api.FPDFText_GetBoundedText(text.get(), l, t, r, b, buf.data(), n + 1);
  std::string out;
  if (got <= 0 || !utf16_to_utf8(buf.data(), std::min<size_t>(size_t(got), size_t(n)), out)) return {};
  return out;
}

// Whether a page draws a picture, or a form that may hold one.
bool holds_picture(const pdfium::Api& api, const PdfiumPage& page) {
  for (int i = 0, n = api.FPDFPage_CountObjects(page.handle()); i < n; ++i) {
    const int type = api.FPDFPageObj_GetType(api.FPDFPage_GetObject(page.handle(), i));
    if (type == pdfium::kPageObjImage || type == pdfium::kPageObjForm) return true;
  }
  return false;
}

// Whether the first pages hold text, and if not whether they hold
// pictures: pages of pictures without text are a scan; pages without
// either are none, only empty.
TextCheck check_text(const PdfiumDoc& doc) {
  TextCheck check;
  for (int i = 0, n = std::min(doc.page_count(), kTextCheckPages); i < n; ++i) {
    auto page = doc.page(i);
    if (!page) continue;
    if (count_non_blank_chars(whole_page_text(doc, *page)) > 0) return {true, check.pictures};
    check.pictures = check.pictures || holds_picture(doc.api(), *page);
  }
  return check;
}

Result<TextCheck> has_text_in_process(const std::filesystem::path& pdf) {
  VELK_TRY_ASSIGN(doc, PdfiumDoc::open(pdf));
  return check_text(doc);
}

velk::Json to_json(const TextCheck& check) { return {{"text", check.has_text}, {"pictures", check.pictures}}; }

TextCheck text_check_from_json(const velk::Json& j) {
  return {j.at("text").get<bool>(), j.at("pictures").get<bool>()};
}

// Every page's entry of a task's answer, each read by `parse` (which throws
// on an entry of the wrong shape).
template <class Page, class Parse>
Result<std::vector<Page>> collect_pages(const char* task, const std::filesystem::path& pdf, Parse parse) {
  VELK_TRY_ASSIGN(answer, pdfium_answer(task, pdf));
  if (!answer.is_array()) return damaged_answer_error();
  std::vector<Page> pages;
  try {
    for (const auto& page : answer) pages.push_back(parse(page));
  } catch (const std::exception&) {
    return damaged_answer_error();
  }
  return pages;
}

std::string dump(const velk::Json& j) { return j.dump(-1, ' ', false, velk::Json::error_handler_t::replace); }

// The answer of a task that reads every page: one entry a page, `empty`
// for a page that cannot be loaded.
template <class Read>
Status answer_pages(const HelperArgs& args, FrameWriter& out, const velk::Json& empty, Read read) {
  VELK_TRY_ASSIGN(pdf, args.path("path"));
  VELK_TRY_ASSIGN(doc, PdfiumDoc::open(pdf));
  auto list = velk::Json::array();
  for (int i = 0, n = doc.page_count(); i < n; ++i) {
    auto page = doc.page(i);
    list.push_back(page ? read(doc, *page) : empty);
  }
  out.answer(dump(list));
  return {};
}

}  // namespace

namespace {

// A font's ascent and descent tell less than this many ems between them
// when they are missing or wrong (PDFium then boxes each glyph's ink).
constexpr float kLeastLooseEm = 0.5f;
// Where a font tells no ascent and descent: usual depths below and heights
// above the baseline, in ems.
constexpr float kDescender = 0.2f;
constexpr float kAscender = 0.8f;

// What a character's text object tells of it, looked up once for each run of
// characters drawn by one object.
struct DrawnBy {
  pdfium::PageObject object = nullptr;
  float space = 0;
  // Upright text in a font that tells no ascent and descent (or far too
  // little), whose boxes PDFium makes no more than each glyph's ink: how
  // high an em is.
  float tight_em = 0;
  // The box of the object's clip, page points; none when nothing clips it.
  std::optional<pdfium::RectF> clip;
  // Whether its text runs left to right along the page, upright.
  bool upright = false;
  // Whether a negative font size turns its glyphs half round: they run
  // against the way its matrix points, upside down.
  bool turned = false;
};

// The bounding box of every path of a clip, intersected: what a character
// can show through. Clips are rectangles in nearly every PDF.
std::optional<pdfium::RectF> clip_box(const pdfium::Api& api, pdfium::PageObject object) {
  const auto clip = api.FPDFPageObj_GetClipPath(object);
  if (!clip) return std::nullopt;
  const int paths = api.FPDFClipPath_CountPaths(clip);
  std::optional<pdfium::RectF> box;
  for (int p = 0; p < paths; ++p) {
    const int n = api.FPDFClipPath_CountPathSegments(clip, p);
    constexpr float kInf = std::numeric_limits<float>::infinity();
    pdfium::RectF b{kInf, -kInf, -kInf, kInf};
    for (int k = 0; k < n; ++k) {
      float x = 0, y = 0;
      if (!api.FPDFPathSegment_GetPoint(api.FPDFClipPath_GetPathSegment(clip, p, k), &x, &y)) continue;
      b = {std::min(b.left, x), std::max(b.top, y), std::max(b.right, x), std::min(b.bottom, y)};
    }
    if (!(b.left <= b.right)) continue;
    if (!box) box = b;
    else box = pdfium::RectF{std::max(box->left, b.left), std::min(box->top, b.top), std::min(box->right, b.right),
                             std::max(box->bottom, b.bottom)};
  }
  return box;
}

DrawnBy drawn_by(const pdfium::Api& api, pdfium::TextPageT* text, int index) {
  DrawnBy by;
  by.object = api.FPDFText_GetTextObject(text, index);
  if (!by.object) return by;
  pdfium::Matrix m{};
  float width = 0, ascent = 0, descent = 0;
  const auto font = api.FPDFTextObj_GetFont(by.object);
  const auto size = float(api.FPDFText_GetFontSize(text, index));
  by.turned = size < 0;
  if (font && api.FPDFText_GetMatrix(text, index, &m)) {
    if (api.FPDFFont_GetGlyphWidth(font, U' ', size, &width) && width > 0) by.space = width * std::hypot(m.a, m.b);
    by.upright = m.b == 0 && m.c == 0 && m.a > 0 && m.d > 0;
    const bool metrics = api.FPDFFont_GetAscent(font, size, &ascent) && api.FPDFFont_GetDescent(font, size, &descent);
    if (by.upright && metrics && ascent - descent < kLeastLooseEm * size) by.tight_em = size * m.d;
  }
  by.clip = clip_box(api, by.object);
  return by;
}

// A character partly shown by its clip still reads: it is hidden once
// less than this share of its box, across or up and down, lies inside.
constexpr float kLeastShown = 0.25f;

bool hidden_by(const std::optional<pdfium::RectF>& clip, const PositionedChar& c) {
  if (!clip) return false;
  const auto hidden_along = [](float lo, float hi, float clip_lo, float clip_hi) {
    if (!(hi > lo)) return lo < clip_lo || lo > clip_hi;
    return std::min(hi, clip_hi) - std::max(lo, clip_lo) < kLeastShown * (hi - lo);
  };
  return hidden_along(c.left, c.right, clip->left, clip->right) ||
         hidden_along(c.bottom, c.top, clip->bottom, clip->top);
}

// A text object that goes on from where the one before ended leaves no gap,
// or less than this many heights where positions are rounded.
constexpr float kGoesOn = 0.02f;
// Where the scripts printers shape start: Hebrew, then Arabic, the Indic
// scripts, Thai and on; Latin, Greek, Cyrillic and Armenian come before.
constexpr char32_t kShapedScripts = 0x0590;

// Whether character `c`, the first a text object draws, starts text apart
// from the text drawn before it, which ended with `last` under `clip`: it
// lies outside that clip, or further along the line than that text ended,
// or inside the space it ended with.
// A printer draws each cell's text as an object of its own, and the next
// cell's may start a fraction of a point after a long text ends.
bool starts_apart(const PositionedChar& last, const std::optional<pdfium::RectF>& clip, const PositionedChar& c) {
  if (hidden_by(clip, c)) return true;
  // Scripts that are shaped (Hebrew, Arabic, Thai, Indic) come as several
  // objects inside a word, a little apart: their letters go on.
  if (last.ch >= kShapedScripts || c.ch >= kShapedScripts) return false;
  const float h = std::max(c.top - c.bottom, 1.0f);
  const bool level = std::min(c.top, last.top) - std::max(c.bottom, last.bottom) > h / 2;
  // A space that ends a cell's text, the cell's edge cutting it short,
  // keeps its whole width (having no ink, it may come without its clip):
  // the next cell's text starts under it.
  const bool under_space = last.ch == U' ' && c.left > last.left + kGoesOn * h && c.left < last.right - kGoesOn * h;
  return level && (under_space || c.left - last.right > kGoesOn * h);
}

}  // namespace

std::vector<PositionedChar> page_chars(const PdfiumDoc& doc, const PdfiumPage& page, std::vector<float>* angles) {
  std::vector<PositionedChar> chars;
  auto text = load_text_page(doc, page);
  if (!text) return chars;
  const auto& api = doc.api();
  const int count = api.FPDFText_CountChars(text.get());
  chars.reserve(size_t(std::max(count, 0)));
  if (angles) angles->reserve(size_t(std::max(count, 0)));
  DrawnBy by;
  // The last character drawn that the PDF holds.
  std::optional<PositionedChar> last;
  for (int k = 0; k < count; ++k) {
    unsigned int cp = api.FPDFText_GetUnicode(text.get(), k);
    const int first = k;
    // PDFium gives a character beyond the first 65,536 (a math letter, an
    // emoji) as two UTF-16 halves, each an entry of its own.
    if (cp >= 0xD800 && cp <= 0xDBFF && k + 1 < count) {
      const unsigned int low = api.FPDFText_GetUnicode(text.get(), k + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++k;
      }
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) continue;
    // PDFium marks a hyphen that ends a line, which it would join to the
    // next, as U+0002: the text as printed has the hyphen.
    if (cp == 0x02) cp = '-';
    pdfium::RectF r{};
    if (!api.FPDFText_GetLooseCharBox(text.get(), first, &r)) {
      if (first == k || !api.FPDFText_GetLooseCharBox(text.get(), k, &r)) continue;
    }
    PositionedChar c{char32_t(cp), std::min(r.left, r.right), std::max(r.left, r.right), std::min(r.bottom, r.top),
                     std::max(r.bottom, r.top)};
    c.generated = api.FPDFText_IsGenerated(text.get(), first) == 1;
    if (!c.generated) {
      if (api.FPDFText_GetTextObject(text.get(), first) != by.object) {
        c.apart = by.object != nullptr && last && starts_apart(*last, by.clip, c);
        by = drawn_by(api, text.get(), first);
      }
      if (hidden_by(by.clip, c)) continue;
      // A character its clip cuts lies where it shows: a cell's text that
      // runs on past its edge ends there.
      if (by.clip && by.upright) {
        c.left = std::max(c.left, by.clip->left);
        c.right = std::min(c.right, by.clip->right);
      }
      c.space = by.space;
      // A box of ink alone puts a full stop below its line and a short
      // letter off the middle of a tall one's: the box runs from a
      // descender's depth to an ascender's height above the baseline.
      double x = 0, y = 0;
      if (by.tight_em > 0 && api.FPDFText_GetCharOrigin(text.get(), first, &x, &y)) {
        c.bottom = float(y) - kDescender * by.tight_em;
        c.top = float(y) + kAscender * by.tight_em;
      }
    }
    chars.push_back(c);
    if (!c.generated) last = c;
    if (angles) {
      float angle = std::max(api.FPDFText_GetCharAngle(text.get(), first), 0.0f);
      if (by.turned) angle = std::fmod(angle + std::numbers::pi_v<float>, 2 * std::numbers::pi_v<float>);
      angles->push_back(angle);
    }
  }
  return chars;
}

PdfMatrix reading_frame(int q, double w, double h) {
  switch (q) {
    case 1: return {0, 1, -1, 0, h, 0};   // (x, y) -> (h - y, x)
    case 2: return {-1, 0, 0, -1, w, h};  // (x, y) -> (w - x, h - y)
    case 3: return {0, -1, 1, 0, 0, w};   // (x, y) -> (y, w - x)
    default: return {};
  }
}

ShownChars shown_chars(const PageFrame& frame, const std::vector<PositionedChar>& chars,
                       const std::vector<float>& angles) {
  const PdfMatrix to_shown = inverse(frame.to_user);
  // The baseline's direction as shown, to the nearest quarter turn clockwise.
  const auto turn_of = [&](float angle) {
    const double a = -double(angle);  // counter-clockwise
    const double dx = to_shown.a * std::cos(a) + to_shown.c * std::sin(a);
    const double dy = to_shown.b * std::cos(a) + to_shown.d * std::sin(a);
    return int(((std::lround(-std::atan2(dy, dx) / (std::numbers::pi / 2)) % 4) + 4) % 4);
  };
  const std::array<PdfMatrix, 4> turns{reading_frame(0, frame.width, frame.height),
                                       reading_frame(1, frame.width, frame.height),
                                       reading_frame(2, frame.width, frame.height),
                                       reading_frame(3, frame.width, frame.height)};
  // Characters come in runs at one angle: each run's turn is found once.
  float last_angle = 0;
  int last_q = turn_of(0);
  ShownChars by_turn;
  by_turn[0].reserve(chars.size());  // most text runs upright as shown
  for (size_t i = 0; i < chars.size(); ++i) {
    const auto& c = chars[i];
    const auto [x0, y0] = apply(to_shown, c.left, c.bottom);
    const auto [x1, y1] = apply(to_shown, c.right, c.top);
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    if (!(cx >= 0 && cx <= frame.width && cy >= 0 && cy <= frame.height)) continue;
    const float angle = i < angles.size() ? angles[i] : 0.0f;
    if (angle != last_angle) {
      last_angle = angle;
      last_q = turn_of(angle);
    }
    const int q = last_q;
    const PdfMatrix& turn = turns[size_t(q)];
    const auto [u0, v0] = apply(turn, x0, y0);
    const auto [u1, v1] = apply(turn, x1, y1);
    by_turn[size_t(q)].push_back(PositionedChar{c.ch, float(std::min(u0, u1)), float(std::max(u0, u1)),
                                                float(std::min(v0, v1)), float(std::max(v0, v1)), c.space,
                                                c.generated, c.apart});
  }
  return by_turn;
}

ShownChars page_shown_chars(const PdfiumDoc& doc, const PdfiumPage& page) {
  std::vector<float> angles;
  const auto chars = page_chars(doc, page, &angles);
  return shown_chars(page_frame(doc.api(), page), chars, angles);
}

velk::Json shown_to_json(const ShownChars& shown) {
  auto lists = velk::Json::array();
  for (const auto& list : shown) lists.push_back(chars_to_json(list));
  return lists;
}

ShownChars shown_from_json(const velk::Json& lists) {
  if (!lists.is_array() || lists.size() != 4) throw std::runtime_error("four character lists expected");
  ShownChars shown;
  for (size_t q = 0; q < 4; ++q) shown[q] = chars_from_json(lists.at(q));
  return shown;
}

velk::Json chars_to_json(const std::vector<PositionedChar>& chars) {
  auto page = velk::Json::array();
  for (const auto& c : chars) page.push_back({uint32_t(c.ch), c.left, c.right, c.bottom, c.top, c.space, c.generated, c.apart});
  return page;
}

std::vector<PositionedChar> chars_from_json(const velk::Json& page) {
  std::vector<PositionedChar> chars;
  chars.reserve(page.size());
  for (const auto& c : page)
    chars.push_back(PositionedChar{char32_t(c.at(0).get<uint32_t>()), c.at(1).get<float>(), c.at(2).get<float>(),
                                   c.at(3).get<float>(), c.at(4).get<float>(), c.at(5).get<float>(),
                                   c.at(6).get<bool>(), c.at(7).get<bool>()});
  return chars;
}

Result<velk::Json> pdfium_answer(const char* task, const std::filesystem::path& pdf) {
  VELK_TRY_ASSIGN(answers, run_pdfium_worker({task, {{"path", pdf.string()}}}, {}));
  if (answers.empty()) return damaged_answer_error();
  return std::move(answers[0]);
}

Status answer_shown_pages(const HelperArgs& args, FrameWriter& out,
                          const std::function<std::string(const ShownChars&)>& read) {
  return answer_shown_pages(args, out,
                            [&](const ShownChars& shown, const PdfiumDoc*, const PdfiumPage*) { return read(shown); });
}

Status answer_shown_pages(const HelperArgs& args, FrameWriter& out,
                          const std::function<std::string(const ShownChars&, const PdfiumDoc*, const PdfiumPage*)>& read) {
  VELK_TRY_ASSIGN(pdf, args.path("path"));
  const std::string none = read({}, nullptr, nullptr);
  // Reading text decodes no pictures: the document stays open for all the
  // shard's pages, so fonts are parsed once.
  constexpr int kNeverReopen = std::numeric_limits<int>::max();
  return for_each_shard_page(
      pdf, args.shard(), out, {},
      [&](PdfiumDoc& doc, int i, int) -> Status {
        auto page = doc.page(i);
        out.item(uint32_t(i), page ? read(page_shown_chars(doc, *page), &doc, &*page) : none);
        return {};
      },
      kNeverReopen);
}

Result<std::vector<std::string>> shown_page_items(const char* task, const std::filesystem::path& pdf,
                                                  std::stop_token stop) {
  std::vector<std::string> pages;
  std::vector<bool> seen;
  WorkerCallbacks cb;
  cb.on_count = [&](int n) -> Status {
    pages.assign(size_t(std::max(n, 0)), {});
    seen.assign(pages.size(), false);
    return {};
  };
  cb.on_item = [&](const WorkerItem& item) -> Status {
    if (item.index >= pages.size()) return damaged_answer_error();
    pages[item.index].assign(item.bytes);
    seen[item.index] = true;
    return {};
  };
  cb.cancelled = [&stop] { return stop.stop_requested(); };
  // A helper's start costs about what it takes to read 30 pages of text.
  const WorkerTask work{.name = task, .args = {{"path", pdf.string()}}, .least_pages_per_helper = 32};
  VELK_TRY(run_pdfium_worker(work, cb, pdfium_parallelism()));
  if (std::find(seen.begin(), seen.end(), false) != seen.end()) return damaged_answer_error();
  return pages;
}

Status page_texts_body(const HelperArgs& args, FrameWriter& out) {
  return answer_shown_pages(args, out, [](const ShownChars& shown) { return reading_order_text(shown); });
}

Status has_text_body(const HelperArgs& args, FrameWriter& out) {
  VELK_TRY_ASSIGN(pdf, args.path("path"));
  VELK_TRY_ASSIGN(check, has_text_in_process(pdf));
  out.answer(dump(to_json(check)));
  return {};
}

// {"text": whether it has, "sizes": [[width, height], ...] of every page}.
Status text_and_sizes_body(const HelperArgs& args, FrameWriter& out) {
  VELK_TRY_ASSIGN(pdf, args.path("path"));
  VELK_TRY_ASSIGN(doc, PdfiumDoc::open(pdf));
  auto sizes = velk::Json::array();
  for (int i = 0, n = doc.page_count(); i < n; ++i) {
    auto page = doc.page(i);
    sizes.push_back(page ? velk::Json{page->width(), page->height()} : velk::Json{0, 0});
  }
  out.answer(dump(velk::Json{{"check", to_json(check_text(doc))}, {"sizes", std::move(sizes)}}));
  return {};
}

Status page_chars_body(const HelperArgs& args, FrameWriter& out) {
  return answer_pages(args, out, velk::Json::array(), [](const PdfiumDoc& doc, const PdfiumPage& page) {
    return chars_to_json(page_chars(doc, page));
  });
}

Result<std::vector<std::string>> page_texts(const std::filesystem::path& pdf, std::stop_token stop) {
  return shown_page_items("page_texts", pdf, stop);
}

Result<TextCheck> pdf_has_text_task(std::filesystem::path pdf) {
  VELK_TRY_ASSIGN(answer, pdfium_answer("has_text", pdf));
  try {
    return text_check_from_json(answer);
  } catch (const std::exception&) {
    return damaged_answer_error();
  }
}

Result<TextAndSizes> pdf_text_and_sizes_task(std::filesystem::path pdf) {
  VELK_TRY_ASSIGN(answer, pdfium_answer("text_and_sizes", pdf));
  TextAndSizes out;
  try {
    out.check = text_check_from_json(answer.at("check"));
    for (const auto& size : answer.at("sizes")) out.page_sizes.emplace_back(size.at(0).get<float>(), size.at(1).get<float>());
  } catch (const std::exception&) {
    return damaged_answer_error();
  }
  return out;
}

Result<std::vector<std::vector<PositionedChar>>> collect_page_chars_task(std::filesystem::path pdf) {
  return collect_pages<std::vector<PositionedChar>>("page_chars", pdf, chars_from_json);
}

}  // namespace velk
