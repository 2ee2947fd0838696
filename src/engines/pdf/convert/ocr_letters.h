#pragma once
// Where each letter of a recognised word lies on the page picture.
//
// Tesseract's text layer spreads a word's letters evenly over the word's
// box, so a term inside a longer word is found at the wrong width. Its hOCR
// output gives each letter a box too, but those boxes drift towards a word's
// end; the picture's ink between the letters sets where one ends and the
// next begins. The letters are written to a small file beside the page PDF
// for the text layer's rewriting (ocr_text_layer.h).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace velk {

struct Picture;

struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 excluded
};

struct OcrWord {
  std::string text;  // UTF-8, the letters' texts one after another
  PixelBox box;
  std::vector<PixelBox> boxes;  // one a letter
  std::vector<size_t> units;    // each letter's length in UTF-16 code units
};

// The words of Tesseract's hOCR page (made with hocr_char_boxes), in its
// order; words without a box for each letter are left out.
std::vector<OcrWord> parse_hocr_words(std::string_view hocr);

// Sets each letter's columns from the ink of `picture` within its word's
// box: letters apart are split at the blank columns between them, letters
// that touch at the column the hOCR boxes put nearest. The letters then
// tile the word's box.
void fit_letters_to_ink(const Picture& picture, std::vector<OcrWord>& words);

// The letters file: one line a word, "x0 y0 x1 y1|" then four numbers a
// letter, "|", and the word's text.
std::string letters_file_text(const std::vector<OcrWord>& words);
std::vector<OcrWord> parse_letters_file(std::string_view text);

// Whether Tesseract read text on its hOCR page with confidence: some word,
// and its words' confidence, letter for letter, at least kClearReading. A
// blank page, a picture, or text it could not turn upright (it then reads
// nonsense at a low confidence) is not.
constexpr double kClearReading = 50;
bool hocr_read_clearly(std::string_view hocr);

// Reads `hocr` and `picture`, writes `letters`; gives hocr_read_clearly.
// Fails when any cannot be read; the text layer then keeps its even spacing.
Result<bool> write_ocr_letters(const std::filesystem::path& picture, const std::filesystem::path& hocr,
                               const std::filesystem::path& letters);

}  // namespace velk
