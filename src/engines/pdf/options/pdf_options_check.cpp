// parse_pdf_options: decode, then check every field the operation uses;
// the first failed check gives the message.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/text_rules.h"
#include "engines/pdf/options/pdf_options.h"
#include "engines/picture/hex_color.h"

namespace velk {

namespace {

// `is_translate_language` accepts exactly these names and matches case-sensitively, so "arabic" or
// "Arabic " is refused.
constexpr std::array<std::string_view, 20> kTranslateLanguages = {
    "Arabic",  "Amharic", "Chinese", "Dutch",   "English",    "French",  "German",  "Hindi",   "Indonesian", "Italian",
    "Japanese", "Korean", "Polish",  "Portuguese", "Russian", "Spanish", "Swahili", "Turkish", "Ukrainian", "Vietnamese"};

// Every rule in this file fails through here, so each refusal is an InvalidOptions error carrying
// the given sentence.
Status refuse(const char* message) { return AppError::invalid_options(message); }

// Both ends are inclusive. NaN compares false against both bounds, so a NaN coordinate, size or
// margin is refused.
bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }  // NaN fails

// Both carriage return and line feed count, so "a\rb" is refused just like "a\nb".
bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Any stat failure, a missing path or a directory gives false. Since `stat` follows symbolic
// links, a link to a regular file passes.
bool regular_file(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Uses the hex colour parser only for its verdict and returns the parser's own error unchanged, so
// the message is the parser's, not one from `refuse`.
Status check_color(const std::string& color) {
  auto c = parse_hex_color(color);
  if (!c) return c.error();
  return {};
}

// The empty spec is tested first, then the list sizes, then each entry. Every loop stops at its
// first bad entry, so only one message is ever returned.
Status check_fill(const FillSpec& s) {
  if (s.values.empty() && s.texts.empty() && s.images.empty() && s.shapes.empty())
    return refuse("fill in a field or add text, a picture or a shape");
  // The limits are per list: 2000 field values, 500 texts, 100 pictures and 500 shapes. Exceeding
  // any one refuses the whole spec.
  if (s.values.size() > 2000 || s.texts.size() > 500 || s.images.size() > 100 || s.shapes.size() > 500)
    return refuse("too many changes in one go");
  for (const auto& [name, value] : s.values) {
    if (char_count(value) > 5000) return refuse("a field value is too long");
  }
  for (const auto& t : s.texts) {
    // Pages are one-based here, so 0 is refused. The text must be non-blank and at most 1000 by
    // `char_count`.
    if (t.page < 1 || is_blank(t.text) || char_count(t.text) > 1000)
      return refuse("each text needs a page and 1-1000 characters");
    // Example: x = 0.5, y = 1 and size = 4 pass, while size = 3.9 or x = 1.01 fails.
    if (!within(t.x, 0, 1) || !within(t.y, 0, 1) || !within(t.size, 4, 96))
      return refuse("text must be on the page, size 4-96");
    VELK_TRY(check_color(t.color));
  }
  for (const auto& i : s.images) {
    if (i.page < 1 || !within(i.x, 0, 1) || !within(i.y, 0, 1) || !within(i.width, 0.01f, 1))
      return refuse("each picture needs a page and a place on it");
    // Tested after the position, so a misplaced picture reports that first. This test reads the
    // filesystem while the options are parsed.
    if (!regular_file(i.path)) return refuse("a picture file is missing");
  }
  for (const auto& b : s.shapes) {
    // `!(w >= 0)` also refuses NaN. The far corner x+w, y+h must stay within [0, 1]. Example: x =
    // 0.8, w = 0.3 reaches 1.1 and is refused.
    if (b.page < 1 || !within(b.x, 0, 1) || !within(b.y, 0, 1) || !(b.w >= 0) || !(b.h >= 0) ||
        !within(b.x + b.w, 0, 1) || !within(b.y + b.h, 0, 1))
      return refuse("each shape must be on the page");
    // The line width is checked for every shape, including filled ones.
    if (!within(b.stroke, 0.25f, 20)) return refuse("line width must be 0.25-20 points");
    VELK_TRY(check_color(b.color));
  }
  return {};
}

Status check_stamp(const StampSpec& s) {
  if (!s.page_numbers && !s.header && !s.footer && !s.watermark && !s.signature) return refuse("choose what to add");
  if (s.page_numbers) {
    const auto& f = s.page_numbers->format;
    // Both a missing "{n}" and a format longer than 60 characters get this same message.
    if (f.find("{n}") == std::string::npos || char_count(f) > 60)
      return refuse("the page number text must contain {n}");
  }
  // Pointers to both optionals let one loop apply the same rule to each. An absent header or
  // footer is skipped.
  for (const auto* text : {&s.header, &s.footer}) {
    if (*text && (is_blank(**text) || char_count(**text) > 200))
      return refuse("header and footer must be 1-200 characters");
  }
  if (s.watermark) {
    const auto& w = *s.watermark;
    if (is_blank(w.text) || char_count(w.text) > 200 || !within(w.opacity, 0.05f, 1))
      return refuse("watermark text must be 1-200 characters, opacity 5-100%");
  }
  if (s.signature) {
    const auto& g = *s.signature;
    if (!within(g.x, 0, 1) || !within(g.y, 0, 1) || !within(g.width, 0.02f, 1))
      return refuse("the signature must be on the page");
  }
  return {};
}

// Visited over the decoded variant: each operation with rules has its own overload, and the
// template catches the rest. A new operation without an overload passes unchecked.
struct Checks {
  Status operator()(const pdfop::Split& o) const {
    // Only the every-N mode carries a number, and n = 0 is refused. Here the ranges are only
    // tested for blankness, not parsed.
    if (const auto* n = std::get_if<SplitEveryN>(&o.mode); n && n->n < 1)
      return refuse("pages per file must be at least 1");
    if (const auto* r = std::get_if<SplitRanges>(&o.mode); r && is_blank(r->ranges)) return refuse("enter page ranges");
    return {};
  }
  Status operator()(const pdfop::Compress& o) const {
    // An absent dpi passes; a present one must be 50 to 300 inclusive.
    if (o.dpi && (*o.dpi < 50 || *o.dpi > 300)) return refuse("image resolution must be 50-300 DPI");
    return {};
  }
  Status operator()(const pdfop::Pages& o) const {
    if (o.pages.empty()) return refuse("keep at least one page");
    for (const auto& e : o.pages) {
      // Rotation must be 0, 90, 180 or 270. Example: 450 fails the 359 bound, and 45 fails the
      // multiple of 90.
      if (e.page < 1 || e.rotate > 359 || e.rotate % 90 != 0) return refuse("invalid page edit");
    }
    return {};
  }
  Status operator()(const pdfop::ToImages& o) const {
    // Unlike Compress, this dpi is not optional, so the default 0 is refused.
    if (o.dpi < 36 || o.dpi > 600) return refuse("DPI must be between 36 and 600");
    return {};
  }
  Status operator()(const pdfop::Protect& o) const {
    if (o.password.empty()) return refuse("enter a password");
    if (has_line_break(o.password)) return refuse("passwords cannot contain line breaks");
    return {};
  }
  Status operator()(const pdfop::Unlock& o) const {
    // An empty password is allowed here, unlike for protect.
    if (has_line_break(o.password)) return refuse("passwords cannot contain line breaks");
    return {};
  }
  Status operator()(const pdfop::Fill& o) const { return check_fill(o.spec); }
  Status operator()(const pdfop::Stamp& o) const { return check_stamp(o.spec); }
  Status operator()(const pdfop::ToOffice& o) const {
    using F = DocFormat;
    // Only these five formats are accepted, so sheet formats such as Xlsx are refused.
    if (o.format != F::Docx && o.format != F::Odt && o.format != F::Md && o.format != F::Rtf && o.format != F::Txt)
      return refuse("choose Word, ODT, RTF, Markdown or text");
    return {};
  }
  Status operator()(const pdfop::ToSheet& o) const {
    if (o.format != DocFormat::Xlsx && o.format != DocFormat::Ods && o.format != DocFormat::Csv)
      return refuse("choose Excel, ODS or CSV");
    return {};
  }
  Status operator()(const pdfop::Redact& o) const {
    // `all_of` is true on an empty list, so both no terms and only blank terms are refused. Blank
    // terms next to real ones pass.
    if (std::all_of(o.terms.begin(), o.terms.end(), [](const std::string& t) { return is_blank(t); }))
      return refuse("enter the words to black out");
    // Blank terms count towards the 50, so 51 terms fail even if some are blank.
    if (o.terms.size() > 50 ||
        std::any_of(o.terms.begin(), o.terms.end(), [](const std::string& t) { return char_count(t) > 100; }))
      return refuse("up to 50 words or phrases, 100 characters each");
    return {};
  }
  Status operator()(const pdfop::Crop& o) const {
    for (float m : o.margins) {
      if (!within(m, 0, 45)) return refuse("each margin must be 0 to 45%");
    }
    const auto& [top, right, bottom, left] = o.margins;
    // Opposite margins must sum to strictly less than 90. Example: top 45 and bottom 45 each pass
    // on their own, but their sum of 90 is refused.
    if (!(top + bottom < 90) || !(left + right < 90)) return refuse("the margins would leave nothing of the page");
    return {};
  }
  Status operator()(const pdfop::Translate& o) const {
    if (!is_translate_language(o.to)) return refuse("choose a language from the list");
    return {};
  }
  Status operator()(const pdfop::Scan& o) const {
    // The list must not be empty; duplicates are not looked at.
    if (o.languages.empty()) return refuse("choose at least one OCR language");
    return {};
  }
  Status operator()(const pdfop::Ocr& o) const {
    if (o.languages.empty()) return refuse("choose at least one OCR language");
    return {};
  }
  // merge, fromImages, repair, summarize, toPdfa, toSlides, compare.
  template <class Other>
  Status operator()(const Other&) const {
    // These operations have no rules here and always pass.
    return {};
  }
};

}  // namespace

bool is_translate_language(std::string_view name) {
  return std::find(kTranslateLanguages.begin(), kTranslateLanguages.end(), name) != kTranslateLanguages.end();
}

Result<PdfOptions> parse_pdf_options(const velk::Json& v) {
  // A decoding failure keeps the decoder's sentence but is rewrapped as InvalidOptions, so this
  // function fails with one error kind.
  auto decoded = deserialize_pdf_options(v);
  if (!decoded) return AppError::invalid_options(decoded.error().detail());
  // The checks run only on a decoded value. The first failing check's error is returned, and on
  // success the decoded options are returned as they are.
  VELK_TRY(std::visit(Checks{}, *decoded));
  return decoded;
}

}  // namespace velk
