#pragma once
// The words a redaction removes, and how they are looked for: in texts of
// the file and in a page's text through PDFium. Texts are compared as full
// case folds of their compatibility composed form (final sigma, ß and SS,
// composed and decomposed accents alike), without the characters that show
// nothing (soft hyphen, zero-width joiners, variation selectors), with
// typographic apostrophes read as the plain one. A term of digits and
// letters in groups (an IBAN, a phone number) is also found written with its
// groups run together or spaced otherwise, and run together in the text.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/pdf/helper/pdfium_api.h"

namespace velk {

// A hit's rectangle in PDF user space.
struct Box {
  double left, bottom, right, top;
};

// The text rich text (XHTML) shows: markup left out, character
// references and the usual entities read.
std::string rich_text_shown(std::string_view xhtml);

class RedactionTerms {
 public:
  // `terms` as the user gave them: trimmed, blank ones dropped.
  explicit RedactionTerms(const std::vector<std::string>& terms);
  RedactionTerms(const RedactionTerms&) = delete;
  RedactionTerms& operator=(const RedactionTerms&) = delete;

  // How often the terms occur in UTF-8 text (each term counted apart).
  size_t count_in(std::string_view utf8) const;
  bool in(std::string_view utf8) const { return count_in(utf8) > 0; }
  // A PDF string's bytes read as PDFDocEncoding or UTF-16 (as its byte
  // order mark says), and as UTF-8.
  bool in_pdf_string(const std::string& bytes) const;
  // Rich text (XHTML in a PDF string or stream) as the text it shows.
  bool in_rich_text(const std::string& bytes) const;
  // Stream data: as UTF-8 or Latin-1 text, and as UTF-16 when it starts
  // with a byte order mark.
  bool in_data(const std::string& bytes) const;

  // Matches in a page's text, each match's rectangles added to `boxes`
  // (when given).
  uint64_t find_in_page_text(const pdfium::Api& api, pdfium::TextPage text, std::vector<Box>* boxes) const;

  // The same, with the page's text also read in the order its content draws
  // it (when `page` is given).
  uint64_t find_in_page_text(const pdfium::Api& api, pdfium::TextPage text, pdfium::Page page,
                             std::vector<Box>* boxes) const;

  struct Match {
    size_t at, length;
    size_t term;  // index among the kept terms
  };
  // Where the terms occur in `text`: each match's first character and
  // length (letter case, forms, invisible characters and runs of white
  // space aside).
  std::vector<std::pair<size_t, size_t>> matches(std::u32string_view text) const;
  std::vector<Match> find(std::u32string_view text) const;

  // Marks a line's end in text read line by line.
  static constexpr char32_t kLineEnd = 1;
  // Where the terms occur in text read line by line (kLineEnd between
  // lines): read with a space at each line end, and joined as a reader joins
  // a word broken there (a hyphen ending the line kept, or dropped; letters
  // of Chinese, Japanese or Korean, full-width forms among them, without a
  // space between). A match across a line end covers it.
  std::vector<Match> find_in_lines(std::u32string_view text) const;

  bool empty() const { return folded_.empty(); }
  size_t size() const { return folded_.size(); }
  // The kept terms, as given (trimmed).
  const std::vector<std::string>& terms() const { return kept_; }

  // Every search above notes which terms it found: the terms no search has
  // found yet, in their order, and whether there are none.
  std::vector<std::string> not_found() const;
  bool all_found() const;

 private:
  std::vector<std::string> kept_;
  std::unique_ptr<std::atomic<bool>[]> found_;
  std::vector<std::u32string> folded_;
  // For a term of digit and letter groups: the same without its spaces.
  std::vector<std::u32string> compact_;
};

}  // namespace velk
