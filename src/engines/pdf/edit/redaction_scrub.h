#pragma once
// What a redaction takes out of the pages it copies as they are: annotations
// and form fields that hold a redacted word anywhere (their strings, actions,
// appearances, attached files, parent fields), strings holding it in the
// page's own entries and resources (marked-content properties, private
// data, metadata) and in the text its content draws (read through its
// fonts, drawn_text.h), page-label prefixes, layer names, every page's
// private data (/PieceInfo) and pictures' own metadata, and resources the
// page does not draw (so a page sharing its resources with a redacted one
// carries nothing of it). What this does not reach, the output check
// (redaction_check.h) still stops. libqpdf does it, so only inside a helper.
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <vector>

#include "engines/pdf/edit/drawn_text.h"
#include "engines/pdf/edit/redaction_terms.h"

class QPDF;

namespace velk {

class RedactionScrub {
 public:
  explicit RedactionScrub(const RedactionTerms& terms) : terms_(terms) {}

  // The annotations of `page` that hold a word: how many, and the
  // rectangles of those whose appearance draws it (painted over when the
  // page becomes a picture).
  struct Finds {
    size_t count = 0;
    std::vector<Box> shown;
  };
  Finds annotations_holding(QPDFObjectHandle page);

  // How many of the document's own entries hold a word (its title,
  // bookmarks, structure tree, names, layers, XFA, output intents, ...): a
  // page operation leaves them out or cleans them, so they count as found.
  size_t document_places_holding(QPDF& pdf);

  // Cleans the pages of `pdf` at `copied` (indexes from 0) and the page
  // labels and layers, in place: `pdf` is then only read to copy those pages.
  void clean_copied_pages(QPDF& pdf, const std::vector<size_t>& copied);

  // Whether `h` or anything it leads to (pages aside) holds a word.
  bool holds(QPDFObjectHandle h);

  // The copied pages (from 0) whose own content drew a word (now emptied).
  const std::vector<size_t>& rewritten_pages() const { return rewritten_; }

 private:
  bool rich_text_holds(QPDFObjectHandle v);
  void clean(QPDFObjectHandle h);
  // `resources` for content without its own (a glyph's font's).
  void clean_content(QPDF& pdf, QPDFObjectHandle page_or_form, bool page, QPDFObjectHandle resources);

  const RedactionTerms& terms_;
  FontTexts fonts_;
  std::vector<size_t> rewritten_;
  bool changed_ = false;
  std::map<QPDFObjGen, bool> held_;  // objects looked through, and whether they hold a word
  std::map<QPDFObjGen, bool> cleaned_;
};

// How a stream is searched for words: drawn content (a form, a tiling
// pattern, an appearance) by the text it draws, data (metadata, attached files,
// private data) as text; pictures, font programs, character maps, colour
// profiles and object streams not at all (a short word can occur there by
// chance). `key` is the dictionary key it was found under, if known.
enum class StreamKind { Content, Data, Unsearched };
StreamKind stream_kind(QPDFObjectHandle stream, const std::string& key = {});
// Whether rich text (an /RC string or stream) shows a word.
bool rich_text_holds(QPDFObjectHandle rc, const RedactionTerms& terms);

}  // namespace velk
