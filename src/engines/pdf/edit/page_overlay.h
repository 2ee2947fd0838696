#pragma once
// Marks drawn over the pages of a PDF (stamps, the page editor's texts,
// pictures and shapes) at a cost that grows with the pages, not with their
// square. PDFium writes a page's new objects into content only through
// FPDFPage_GenerateContent, which looks over the whole document it edits for
// shared resources: once per page on a long document, pages x document. So
// each page's objects are drawn on a page of a small scratch document, saved
// a batch of pages at a time, and libqpdf lays every scratch page over its
// page as a form XObject (the page's own content kept as it is, wrapped in
// q ... Q) and writes the document once.
// Include only from .cpp files that talk to PDFium; runs in the helper.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "core/result.h"
#include "engines/pdf/edit/page_drawing.h"

class QPDF;

namespace velk {

class PageOverlays {
 public:
  // Marks for the pages of `base`, a PDF of `pages` pages, drawn with
  // Helvetica and, when given, `font`. Takes PDFium's lock for each batch:
  // no other PDFium document may be open in this thread meanwhile.
  static Result<PageOverlays> open(const std::filesystem::path& base, int pages, std::optional<TextFont> font);
  PageOverlays(PageOverlays&&) noexcept;
  ~PageOverlays();

  // A blank canvas for the page at `index` (in increasing order) whose frame
  // is `frame`; valid until end_page.
  Result<Canvas> begin_page(int index, const PageFrame& frame);
  // Writes what was drawn since begin_page; nothing drawn leaves the page as
  // it is.
  Status end_page();

  // Calls `edit` on the document with every mark laid over its page, then
  // writes it to `output` (created or truncated); nothing is written when
  // `edit` fails.
  Status write(const std::filesystem::path& output, const std::function<Status(QPDF&)>& edit = {});

 private:
  struct State;
  explicit PageOverlays(std::unique_ptr<State> s);
  Status flush();
  std::unique_ptr<State> s_;
};

}  // namespace velk
