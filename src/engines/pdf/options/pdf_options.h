#pragma once
// The options of a "pdf" job: one of 22 operations, tagged by "op", with that
// operation's settings.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "engines/office/doc_format.h"
#include "sandbox/tessdata.h"

namespace velk {

enum class PdfOperation {
  Merge, Split, Compress, Pages, ToImages, FromImages, Protect, Unlock, Fill, Stamp, ToOffice,
  Redact, Repair, Crop, ToSheet, Summarize, Translate, ToPdfa, ToSlides, Compare, Scan, Ocr
};
inline constexpr std::array<std::string_view, 22> kPdfOperationNames = {
    "merge",  "split",   "compress", "pages",     "toImages",  "fromImages", "protect", "unlock",
    "fill",   "stamp",   "toOffice", "redact",    "repair",    "crop",       "toSheet", "summarize",
    "translate", "toPdfa", "toSlides", "compare", "scan",      "ocr"};

struct SplitEvery {};
struct SplitEveryN { uint32_t n = 0; };
struct SplitRanges { std::string ranges; };
using SplitMode = std::variant<SplitEvery, SplitEveryN, SplitRanges>;

enum class PdfCompressLevel { High, Medium, Low };
enum class PageImageFormat { Png, Jpg };
enum class SummaryLength { Short, Detailed };

struct PageEdit {
  uint32_t page = 0;
  uint16_t rotate = 0;
  bool operator==(const PageEdit&) const = default;
};

// Fill and stamp specifications: positions are fractions of the page from
// its top-left corner, sizes and line widths in points.
enum class StampPosition { TopLeft, TopCenter, TopRight, BottomLeft, BottomCenter, BottomRight };
struct PageNumbers {
  StampPosition position = StampPosition::BottomCenter;
  std::string format = "{n}";
  uint32_t start = 1;
  bool skip_first = false;
};
struct TextWatermark {
  std::string text;
  float opacity = 0.15f;
};
struct Signature {
  std::string image;
  uint32_t page = 0;  // 0: the last page
  float x = 0;
  float y = 0;
  float width = 0.25f;
};
struct StampSpec {
  std::optional<PageNumbers> page_numbers;
  std::optional<std::string> header;
  std::optional<std::string> footer;
  std::optional<TextWatermark> watermark;
  std::optional<Signature> signature;
};

enum class ShapeKind { Rect, Ellipse, Line, Highlight };
struct TextBox {
  uint64_t page = 0;
  float x = 0;
  float y = 0;
  std::string text;
  float size = 12;
  std::string color = "#000000";
};
struct ImageBox {
  uint64_t page = 0;
  float x = 0;
  float y = 0;
  float width = 0;
  std::string path;
};
struct ShapeBox {
  uint64_t page = 0;
  ShapeKind kind = ShapeKind::Rect;
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  std::string color = "#dc2626";
  bool filled = false;
  float stroke = 2;
};
struct FillSpec {
  std::map<std::string, std::string> values;  // sorted by field name
  std::vector<TextBox> texts;
  std::vector<ImageBox> images;
  std::vector<ShapeBox> shapes;
};

namespace pdfop {
struct Merge {};
struct Split { SplitMode mode; };
struct Compress { PdfCompressLevel level = PdfCompressLevel::High; std::optional<uint32_t> dpi; };
struct Pages { std::vector<PageEdit> pages; };
struct ToImages { PageImageFormat format = PageImageFormat::Png; uint32_t dpi = 0; };
struct FromImages {};
struct Protect { std::string password; };
struct Unlock { std::string password; };
struct Fill { FillSpec spec; };
struct Stamp { StampSpec spec; };
struct ToOffice { DocFormat format = DocFormat::Docx; std::optional<std::string> libreoffice_path; };
struct Redact { std::vector<std::string> terms; };
struct Repair {};
struct Crop { std::array<float, 4> margins{}; };  // top, right, bottom, left, percent
struct ToSheet { DocFormat format = DocFormat::Xlsx; };
struct Summarize { SummaryLength length = SummaryLength::Short; };
struct Translate { std::string to; };
struct ToPdfa {};
struct ToSlides {};
struct Compare {};
struct Scan { std::vector<OcrLanguage> languages; };
struct Ocr { std::vector<OcrLanguage> languages; bool also_text = false; };
}  // namespace pdfop

// Alternatives in the order of PdfOperation.
using PdfOptions = std::variant<pdfop::Merge, pdfop::Split, pdfop::Compress, pdfop::Pages, pdfop::ToImages,
                                pdfop::FromImages, pdfop::Protect, pdfop::Unlock, pdfop::Fill, pdfop::Stamp,
                                pdfop::ToOffice, pdfop::Redact, pdfop::Repair, pdfop::Crop, pdfop::ToSheet,
                                pdfop::Summarize, pdfop::Translate, pdfop::ToPdfa, pdfop::ToSlides, pdfop::Compare,
                                pdfop::Scan, pdfop::Ocr>;

inline PdfOperation pdf_operation(const PdfOptions& o) { return static_cast<PdfOperation>(o.index()); }
inline std::string_view pdf_operation_name(PdfOperation op) { return kPdfOperationNames[static_cast<size_t>(op)]; }

// Whether all inputs of a submission go to one job (merge, fromImages,
// compare, scan) instead of one job per input.
bool pdf_takes_all_inputs(const PdfOptions& o);

// Decoding only: the decoder's sentence on failure (without the
// "Invalid options: " prefix).
Result<PdfOptions> deserialize_pdf_options(const velk::Json& v);

// The JSON Schema of these options, printed from the table that decodes them.
Result<velk::Json> pdf_options_schema();

// Decodes a copy of the job's options and checks every field the operation
// uses; every failure is InvalidOptions.
Result<PdfOptions> parse_pdf_options(const velk::Json& v);

// One of the 20 language names "translate" offers, as written ("Amharic").
bool is_translate_language(std::string_view name);

}  // namespace velk
