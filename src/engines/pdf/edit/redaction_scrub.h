#pragma once
// What a redaction takes out of the pages it copies as they are: annotations
// and form fields that hold a redacted word anywhere (their strings, actions,
// appearances, attached files, parent fields), strings holding it in the
// page's own entries and resources (marked-content properties, private
// data, metadata) and in its content, page-label prefixes, and resources
// the page does not draw (so a page sharing its resources with a redacted
// one carries nothing of it). What this does not reach, the output check
// (redaction_check.h) still stops. libqpdf does it, so only inside a helper.
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <vector>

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

  // Cleans the pages of `pdf` at `copied` (indexes from 0) and the page
  // labels, in place: `pdf` is then only read to copy those pages.
  void clean_copied_pages(QPDF& pdf, const std::vector<size_t>& copied);

  // Whether `h` or anything it leads to (pages aside) holds a word.
  bool holds(QPDFObjectHandle h);

 private:
  void clean(QPDFObjectHandle h);
  void clean_content(QPDF& pdf, QPDFObjectHandle page_or_form, bool page);

  const RedactionTerms& terms_;
  std::map<QPDFObjGen, bool> held_;  // objects looked through, and whether they hold a word
  std::map<QPDFObjGen, bool> cleaned_;
};

// How a stream is searched for words: drawn content (a form, a tiling
// pattern, an appearance) by its strings, data (metadata, attached files,
// private data) as text; pictures, font programs, character maps, colour
// profiles and object streams not at all (a short word can occur there by
// chance). `key` is the dictionary key it was found under, if known.
enum class StreamKind { Content, Data, Unsearched };
StreamKind stream_kind(QPDFObjectHandle stream, const std::string& key = {});
// Whether a string or comment of drawn content holds a word.
bool content_holds_word(QPDFObjectHandle stream, const RedactionTerms& terms);

}  // namespace velk
