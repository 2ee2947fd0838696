#pragma once
// Pages of one or more documents written as a new one (a merge, a split
// part, pages reordered or turned, a redacted copy), with what points into
// them: each source's bookmarks and the links on the carried pages,
// explicit and named destinations alike, lead to the new document's copy of
// their page. A bookmark or link whose page the new document does not hold
// is dropped (a dropped bookmark's own bookmarks take its place); one that
// leads out of the document (a web address, another file, a script) is kept
// as it is. The carried pages keep their form fields, under their own names
// unless a field would be there twice (a page listed twice, a file merged
// with itself), their page labels and their layers (pdf_layers.h). libqpdf
// does it, so only inside a helper (qpdf_library.h).
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "engines/pdf/qpdf/pdf_outline.h"

class QPDF;

namespace velk {

// A document whose pages go into new documents, read once. Its links are
// made to lead to page indexes in the document itself (which is then only
// read from), so they survive the copying; `write_pages` points them at the
// copies. A damaged outline costs the source its bookmarks only.
class PageSource {
 public:
  // With `prune`, pages that share resource dictionaries get their own,
  // holding only what each draws, so a part of the document does not carry
  // the resources of the whole.
  PageSource(QPDF& pdf, bool prune);
  PageSource(const PageSource&) = delete;
  PageSource& operator=(const PageSource&) = delete;

  QPDF& pdf() const { return *pdf_; }
  const std::vector<QPDFObjectHandle>& pages() const { return pages_; }
  QPDFAcroFormDocumentHelper& form() { return form_; }
  QPDFPageLabelDocumentHelper& labels() { return labels_; }
  // The bookmarks, each with its source page; the caller may leave some out.
  std::vector<OutlineItem> outline;

 private:
  QPDF* pdf_;
  std::vector<QPDFObjectHandle> pages_;
  QPDFAcroFormDocumentHelper form_;
  QPDFPageLabelDocumentHelper labels_;
};

// One page of the new document.
struct PageCopy {
  PageCopy(size_t source, size_t page, int rotate = 0, QPDFObjectHandle replacement = QPDFObjectHandle::newNull())
      : source(source), page(page), rotate(rotate), replacement(replacement) {}
  size_t source;  // index into the sources
  size_t page;    // the source page it is, from 0
  int rotate;     // turned this much more, clockwise
  // A page to write in its place (a redacted page's picture), or null. What
  // led to the source page leads to it; it brings no form fields.
  QPDFObjectHandle replacement;
};

// Writes `copies`, in order, as a new document at `path`, at the newest
// version of its sources (their pages may use what it brought); `percent`
// hears how far the writing is. Throws when a source's stream data ends
// before its length (qpdf_check_stream_data).
void write_pages(const std::vector<PageSource*>& sources, const std::vector<PageCopy>& copies,
                 const std::filesystem::path& path, const std::function<void(int percent)>& percent = {});

// Whether any page of `pdf` shares a resource dictionary with another (or
// inherits one from the page tree), so that each page's names what others draw.
bool pages_share_resources(QPDF& pdf);

}  // namespace velk
