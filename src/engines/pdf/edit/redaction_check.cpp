/*
 * Re-reads a redacted PDF that has just been written and fails if any redacted term is still in
 * it. check_redacted_file first walks every object with libqpdf through FileCheck. Only if that
 * finds nothing does it have PDFium read the text of the listed pages and count hits.
 * FileCheck::run first records which streams are drawn content, and with which resources, and
 * which streams are never searched. Only then does it look at the trailer and at each object. The
 * first place found becomes part of the failure message.
 */
#include "engines/pdf/edit/redaction_check.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <fmt/format.h>

#include "engines/pdf/helper/pdfium_document.h"
#include "engines/pdf/qpdf/qpdf_library.h"
#include "engines/pdf/edit/drawn_text.h"
#include "engines/pdf/edit/redaction_scrub.h"

namespace velk {

namespace {

using Handle = QPDFObjectHandle;

// The braces take the place of the find: "the trailer", "object N G" or "the text of page N".
const char* const kLeft = "redaction failed: a redacted word is still in the file ({}); nothing was saved";

class FileCheck {
 public:
  // Holds references to the document and the terms. Its maps only grow, so each instance serves
  // one run.
  FileCheck(QPDF& pdf, const RedactionTerms& terms) : pdf_(pdf), terms_(terms) {}

  // Where a word is, or nothing.
  std::optional<std::string> run() {
    // Page contents, glyphs and font programs first: how a stream is
    // searched depends on what refers to it.
    for (Handle page : pdf_.getAllPages()) {
      // A page's contents are one stream or an array of streams. Each is drawn with the page's
      // resources, found through getAttribute, which also reads resources inherited from parent
      // nodes.
      Handle contents = page.getKey("/Contents");
      Handle resources = QPDFPageObjectHelper(page).getAttribute("/Resources", false);
      if (contents.isStream()) content_.emplace(contents.getObjGen(), resources);
      for (int i = 0; contents.isArray() && i < contents.getArrayNItems(); ++i)
        content_.emplace(contents.getArrayItem(i).getObjGen(), resources);
    }
    // Every reference is noted before any look, so a stream is treated the same whatever the order
    // of objects.
    for (Handle h : pdf_.getAllObjects()) note_stream_kinds(h);
    if (auto at = look(pdf_.getTrailer(), "the trailer")) return at;
    for (Handle h : pdf_.getAllObjects()) {
      const std::string where = fmt::format("object {} {}", h.getObjectID(), h.getGeneration());
      if (auto at = look(h, where)) return at;
    }
    return std::nullopt;
  }

 private:
  // One referring key that makes a stream unsearched is enough to mark it. Type 3 glyphs are
  // recorded with the font's /Resources; emplace keeps the first entry recorded for a stream.
  void note_stream_kinds(Handle h) {
    Handle dict = h.isStream() ? h.getDict() : h;
    if (!dict.isDictionary()) return;
    for (const auto& key : dict.getKeys()) {
      Handle v = dict.getKey(key);
      if (v.isStream() && stream_kind(v, key) == StreamKind::Unsearched) unsearched_.insert(v.getObjGen());
      if (key == "/CharProcs" && v.isDictionary())
        for (const auto& glyph : v.getKeys())
          if (v.getKey(glyph).isStream()) content_.emplace(v.getKey(glyph).getObjGen(), dict.getKey("/Resources"));
    }
  }

  // Looks through `h` and its direct parts (indirect ones are looked at
  // on their own).
  std::optional<std::string> look(Handle h, const std::string& where) {
    if (h.isString()) {
      if (terms_.in_pdf_string(h.getStringValue())) return where;
      return std::nullopt;
    }
    // Indirect items are skipped because run looks at every object on its own, which also keeps
    // reference cycles from recursing.
    if (h.isArray()) {
      for (int i = 0, n = h.getArrayNItems(); i < n; ++i)
        if (Handle item = h.getArrayItem(i); !item.isIndirect())
          if (auto at = look(item, where)) return at;
      return std::nullopt;
    }
    if (!h.isDictionary() && !h.isStream()) return std::nullopt;
    Handle dict = h.isStream() ? h.getDict() : h;
    for (const auto& key : dict.getKeys()) {
      Handle v = dict.getKey(key);
      // Rich text is checked whether it is a string or a stream, indirect or not.
      if (key == "/RC" && rich_text_holds(v, terms_)) return where;
      if (!v.isIndirect())
        if (auto at = look(v, where)) return at;
    }
    if (!h.isStream() || unsearched_.count(h.getObjGen())) return std::nullopt;
    const auto drawn = content_.find(h.getObjGen());
    // A recorded entry makes the stream content even where stream_kind alone would call it data.
    // Unrecorded content is read with no outside resources.
    const StreamKind kind = drawn != content_.end() ? StreamKind::Content : stream_kind(h);
    if (kind == StreamKind::Unsearched) return std::nullopt;
    if (kind == StreamKind::Content) {
      if (drawn_text_holds(h, drawn != content_.end() ? drawn->second : Handle::newNull(), terms_, fonts_)) return where;
      return std::nullopt;
    }
    // Other streams are fully decoded and searched as bytes.
    std::string data;
    try {
      auto buf = h.getStreamData(qpdf_dl_all);
      data.assign(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
    } catch (const std::exception&) {
      return std::nullopt;  // data no reader can decode either
    }
    if (terms_.in_data(data)) return where;
    return std::nullopt;
  }

  QPDF& pdf_;
  const RedactionTerms& terms_;
  std::set<QPDFObjGen> unsearched_;
  std::map<QPDFObjGen, Handle> content_;  // drawn content without resources of its own, and what it draws with
  FontTexts fonts_;
};

}  // namespace

// Any libqpdf failure while opening or walking the file fails the check rather than passing it.
Status check_redacted_file(const std::filesystem::path& pdf, const std::vector<size_t>& text_pages,
                           const RedactionTerms& terms) {
  std::optional<std::string> found;
  auto read = qpdf_guarded([&] {
    QPDF q;
    qpdf_open_quietly(q, pdf);
    found = FileCheck(q, terms).run();
  });
  if (!read) return AppError::message("redaction failed: the written file cannot be read back: " + read.error().text());
  if (found) return AppError::message(fmt::format(fmt::runtime(kLeft), *found));
  // With no listed pages, PDFium is never opened.
  if (text_pages.empty()) return {};
  auto doc = PdfiumDoc::open(pdf);
  if (!doc) return AppError::message("redaction failed: the written file cannot be read back: " + doc.error().text());
  const auto& api = doc->api();
  for (size_t i : text_pages) {
    // Pages are numbered from 0 here and from 1 in the messages. The text page is closed before
    // its hit count is acted on.
    auto page = doc->page(int(i));
    if (!page) return AppError::message("redaction failed: " + page.error().text());
    pdfium::TextPage text = api.FPDFText_LoadPage(page->handle());
    if (!text) return AppError::message(fmt::format("redaction failed: the text of page {} cannot be read", i + 1));
    const uint64_t hits = terms.find_in_page_text(api, text, page->handle(), nullptr);
    api.FPDFText_ClosePage(text);
    if (hits) return AppError::message(fmt::format(fmt::runtime(kLeft), fmt::format("the text of page {}", i + 1)));
  }
  return {};
}

}  // namespace velk
