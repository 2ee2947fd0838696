#pragma once
// Reading the text of PDF pages: whole-page texts, characters with their
// boxes, and whether a PDF carries real text at all.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace velk {

struct PositionedChar {
  char32_t ch = 0;
  float left = 0, right = 0, bottom = 0, top = 0;  // page points, origin bottom left; normalised
  // The width of a space in the character's font at its size, page points
  // along its baseline; 0 when the font does not tell.
  float space = 0;
  // A space or line end PDFium put in where the PDF draws none.
  bool generated = false;
  // The first character of a text object that starts apart from the text
  // drawn before it: outside that text's clip, or along its line a little
  // past where it ended. The text of another cell, however near.
  bool apart = false;
};

// One string per page, in page order (a page whose text cannot be read is
// ""): the page's lines as shown, in reading order. A stop ends the helpers
// and gives Cancelled.
Result<std::vector<std::string>> page_texts(const std::filesystem::path& pdf, std::stop_token stop = {});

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
// Characters as sent between the helper and the program:
// [code, l, r, b, t, space, generated].
velk::Json chars_to_json(const std::vector<PositionedChar>& chars);
// The reverse; throws on an entry of the wrong shape.
std::vector<PositionedChar> chars_from_json(const velk::Json& page);

// A page's characters as shown (its box from that box's lower-left corner,
// turned by its /Rotate), in four lists by the quarter turn clockwise their
// text runs at. Each list is in its reading frame: the shown page turned so
// that its text reads left to right, y up. Characters outside the visible
// box (hidden by a crop) are left out.
using ShownChars = std::array<std::vector<PositionedChar>, 4>;

struct PageFrame;
struct PdfMatrix;

// The frame in which text running `q` quarter turns clockwise on a shown
// page of w x h points reads left to right: the shown page turned q quarter
// turns counter-clockwise.
PdfMatrix reading_frame(int q, double w, double h);

// The characters of a page in user space (with their baseline angles, as
// `page_chars` gives them) as shown.
ShownChars shown_chars(const PageFrame& frame, const std::vector<PositionedChar>& chars,
                       const std::vector<float>& angles);

// One page's characters as shown, for helper tasks.
ShownChars page_shown_chars(const PdfiumDoc& doc, const PdfiumPage& page);

// As sent between the helper and the program: four character lists.
velk::Json shown_to_json(const ShownChars& shown);
// The reverse; throws on an answer of the wrong shape.
ShownChars shown_from_json(const velk::Json& lists);

class HelperArgs;
class FrameWriter;

// Helper side of a task that reads the pages of the PDF "path" as shown:
// each page of its shard is sent as an item, `read` of the page's
// characters (of none for a page that cannot be loaded).
Status answer_shown_pages(const HelperArgs& args, FrameWriter& out,
                          const std::function<std::string(const ShownChars&)>& read);
// The same, `read` also given the document and the page, to look at what
// else the page draws (both null for a page that cannot be loaded).
Status answer_shown_pages(const HelperArgs& args, FrameWriter& out,
                          const std::function<std::string(const ShownChars&, const PdfiumDoc*, const PdfiumPage*)>& read);

// Program side: the items of `task` (one written with answer_shown_pages)
// for every page of `pdf`, in page order. The pages are spread over several
// helpers, each reading its own copy of the document.
Result<std::vector<std::string>> shown_page_items(const char* task, const std::filesystem::path& pdf,
                                                  std::stop_token stop);

// Program side: the answer of a helper running `task` on `pdf`.
Result<velk::Json> pdfium_answer(const char* task, const std::filesystem::path& pdf);

// Whether a PDF carries text: its first five pages hold a character that is
// not white space. Without, it is a scan when they hold pictures.
struct TextCheck {
  bool has_text = false;
  bool pictures = false;
};
Result<TextCheck> pdf_has_text_task(std::filesystem::path pdf);

// The same test, and every page's shown size in points (0 x 0 for a page
// that cannot be loaded), from one reading.
struct TextAndSizes {
  TextCheck check;
  std::vector<std::pair<float, float>> page_sizes;
};
Result<TextAndSizes> pdf_text_and_sizes_task(std::filesystem::path pdf);

}  // namespace velk
