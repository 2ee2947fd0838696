#pragma once
// Bookmarks carried from a document into another that holds some or all of
// its pages (a merge, a split part, a rebuilt PDF/A): each bookmark is read
// with its destination resolved (explicit, named, or a GoTo action), pointed
// at the new document's page, and written there as a fresh outline tree.
// A bookmark whose page is not in the new document is dropped rather than
// pointed wrong; its own bookmarks take its place. One whose action leads
// out of the document (a web address, another file, a named action such as
// NextPage, a script) goes along as it is. libqpdf does it, so only inside a
// helper (qpdf_library.h).
#include <qpdf/QPDFObjectHandle.hh>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPDF;

namespace velk {

struct OutlineItem {
  std::string title;  // the title string's bytes as stored
  // Read: the source page index the bookmark leads to (none for a bookmark
  // with no target or with `action`). Mapped: `dest` is a direct array on a
  // page of the new document, or null.
  std::optional<size_t> page;
  // Set where the bookmark cannot be kept (it leads to a page the document
  // does not have): it is dropped, whatever else it holds.
  bool leaves = false;
  QPDFObjectHandle dest;
  // An action that does not lead into the document, kept as it is (it
  // refers to no page); null for others.
  QPDFObjectHandle action;
  QPDFObjectHandle color;  // /C, or null
  int flags = 0;           // /F
  bool open = false;
  std::vector<OutlineItem> kids;
};

// The source's bookmarks in their order, each with the source destination.
std::vector<OutlineItem> read_outline(QPDF& source);

// The new destination for a destination array on the source's page of
// index `page` (from 0); a null handle when that page is not in the new
// document.
using OutlineDestMap = std::function<QPDFObjectHandle(size_t page, QPDFObjectHandle dest)>;

// The bookmarks the new document keeps, pointed at its pages.
std::vector<OutlineItem> map_outline(const std::vector<OutlineItem>& items, const OutlineDestMap& map);

// `dest` shown on `page`: the same kind of view, with its numbers.
QPDFObjectHandle outline_dest_on_page(QPDFObjectHandle dest, QPDFObjectHandle page);

// `dest` of a source page made one on the page that shows it rebuilt upright
// as a picture of its visible area: a view of a point becomes the same
// point on `page`, any other view a whole-page view.
QPDFObjectHandle outline_dest_on_rebuilt_page(QPDFObjectHandle dest, QPDFObjectHandle source_page,
                                              QPDFObjectHandle page);

// Makes the kept actions of `items` objects of `target`, for a caller whose
// source document goes away before the outline is written.
void adopt_outline_actions(QPDF& target, std::vector<OutlineItem>& items);

// Sets `target`'s outline tree to `items` (none: the tree is removed).
void write_outline(QPDF& target, const std::vector<OutlineItem>& items);

}  // namespace velk
