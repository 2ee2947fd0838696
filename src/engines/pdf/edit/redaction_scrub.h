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

#include <filesystem>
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
  // An attached PDF that cannot be read through goes too (it is no find:
  // a job that finds the word nowhere else saves nothing).
  void clean_copied_pages(QPDF& pdf, const std::vector<size_t>& copied);

  // Whether `h` or anything it leads to (pages aside) holds a word.
  bool holds(QPDFObjectHandle h);

  // The copied pages (from 0) whose own content drew a word (now emptied).
  const std::vector<size_t>& rewritten_pages() const { return rewritten_; }
  // How many places of the copied pages held a word that the cleaning took
  // out: drawn text, strings and data of their entries and resources.
  size_t removed() const { return removed_; }
  // The copied pages (from 0) whose own content drew a word without ink:
  // the word was in their text but not found where it shows (a scan's text
  // layer over its picture), so nothing was painted over what shows it.
  const std::vector<size_t>& unpainted_pages() const { return unpainted_; }
  // The copied pages (from 0) that draw text in a font whose letters cannot
  // be read (FontText::unreadable): a word there is neither found nor removed.
  const std::vector<size_t>& unreadable_pages() const { return unreadable_; }

  // How many places of the revisions before the newest one in the file at
  // `input` (an incremental update's earlier states, which a rewritten file
  // leaves out) hold a word.
  size_t earlier_revisions_holding(const std::filesystem::path& input);

 private:
  bool rich_text_holds(QPDFObjectHandle v);
  // A data stream (metadata, an attached file, private data) holds a word.
  bool data_holds(QPDFObjectHandle stream);
  // Bytes of data; with `file`, those of an attached file or a package's
  // part: also text in other encodings, and a ZIP package by its parts.
  bool bytes_hold(const std::string& data, bool file);
  bool pdf_holds(const std::string& data);
  bool zip_holds(const std::string& data);
  // Files inside files (PDFs attached to attached PDFs, packages in
  // packages): a chain deeper than this is no find, and goes when cleaning.
  static constexpr int kMostNestedFiles = 16;
  // What a package's parts are read to: past it a package is no find (its
  // raw bytes were read), and goes when cleaning.
  static constexpr size_t kMostPackageFiles = 10000;
  static constexpr size_t kMostPackageFileBytes = size_t(64) << 20;
  static constexpr uint64_t kMostPackageBytes = uint64_t(256) << 20;
  int depth_ = 0;
  bool cleaning_ = false;  // attached PDFs that cannot be read through count as holding a word
  void clean(QPDFObjectHandle h);
  // `resources` for content without its own (a glyph's font's).
  void clean_content(QPDF& pdf, QPDFObjectHandle page_or_form, bool page, QPDFObjectHandle resources);

  const RedactionTerms& terms_;
  FontTexts fonts_;
  std::vector<size_t> rewritten_;
  std::vector<size_t> unreadable_;
  std::vector<size_t> unpainted_;
  size_t removed_ = 0;
  size_t unseen_ = 0;
  bool changed_ = false;
  bool unreadable_seen_ = false;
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
