#pragma once
// Reading the text of PDF pages: whole-page texts, characters with their
// boxes, and whether a PDF carries real text at all.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace velk {

struct PositionedChar {
  char32_t ch = 0;
  float left = 0, right = 0, bottom = 0, top = 0;  // page points, origin bottom left; normalised
};

// One string per page, in page order (a page whose text cannot be read is "").
Result<std::vector<std::string>> page_texts(const std::filesystem::path& pdf);

// Every character of every page, in PDFium's order; one list per page.
Result<std::vector<std::vector<PositionedChar>>> collect_page_chars_task(std::filesystem::path pdf);

class PdfiumDoc;
class PdfiumPage;

// One page's characters, for helper tasks that walk pages themselves
// (empty when its text cannot be loaded). With `angles`, it receives each
// kept character's baseline angle in user space, in radians clockwise as
// PDFium measures it (0 when PDFium cannot tell).
std::vector<PositionedChar> page_chars(const PdfiumDoc& doc, const PdfiumPage& page,
                                       std::vector<float>* angles = nullptr);
// Characters as sent between the helper and the program: [code, l, r, b, t].
velk::Json chars_to_json(const std::vector<PositionedChar>& chars);
// The reverse; throws on an entry of the wrong shape.
std::vector<PositionedChar> chars_from_json(const velk::Json& page);

// True when the first five pages hold more than 30 characters that are not
// white space.
Result<bool> pdf_has_text_task(std::filesystem::path pdf);

// The same test, and every page's shown size in points (0 x 0 for a page
// that cannot be loaded), from one reading.
struct TextAndSizes {
  bool has_text = false;
  std::vector<std::pair<float, float>> page_sizes;
};
Result<TextAndSizes> pdf_text_and_sizes_task(std::filesystem::path pdf);

}  // namespace velk
