#include "engines/pdf/qpdf/pdf_outline.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFOutlineObjectHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <set>

namespace velk {

namespace {

using Handle = QPDFObjectHandle;

// A number, name or null of the source as an object of its own, usable in
// any document.
Handle scalar_copy(Handle o) {
  if (o.isInteger()) return Handle::newInteger(o.getIntValue());
  if (o.isReal()) return Handle::newReal(o.getRealValue());
  if (o.isName()) return Handle::newName(o.getName());
  if (o.isBool()) return Handle::newBool(o.getBoolValue());
  return Handle::newNull();
}

bool is_view_kind(const std::string& kind) {
  static const char* const kinds[] = {"/XYZ", "/Fit", "/FitH", "/FitV", "/FitR", "/FitB", "/FitBH", "/FitBV"};
  return std::find(std::begin(kinds), std::end(kinds), kind) != std::end(kinds);
}

// Where a bookmark leads: nowhere, into the document, or out of it.
enum class Target { None, Local, Leaves };

Target target_of(Handle item) {
  if (item.hasKey("/Dest")) return Target::Local;
  Handle action = item.getKey("/A");
  if (!action.isDictionary()) return Target::None;
  return action.getKey("/S").isNameAndEquals("/GoTo") ? Target::Local : Target::Leaves;
}

// Whether `o` reaches a page object (a chained /Next action that goes to a
// page, say): such an action cannot leave its document as it is.
bool reaches_page(Handle o, std::set<QPDFObjGen>& seen, int depth = 0) {
  if (depth > 32) return true;
  if (o.isIndirect() && !seen.insert(o.getObjGen()).second) return false;
  if (o.isArray()) {
    for (auto& item : o.getArrayAsVector())
      if (reaches_page(item, seen, depth + 1)) return true;
    return false;
  }
  Handle dict = o.isStream() ? o.getDict() : o;
  if (!dict.isDictionary()) return false;
  if (Handle type = dict.getKey("/Type"); type.isNameAndEquals("/Page") || type.isNameAndEquals("/Pages")) return true;
  for (const auto& key : dict.getKeys())
    if (reaches_page(dict.getKey(key), seen, depth + 1)) return true;
  return false;
}

// The action of a bookmark that leads out of the document, without a chain
// that goes to a page; null when even the action itself names a page.
Handle leaving_action(Handle action) {
  std::set<QPDFObjGen> seen;
  if (!reaches_page(action, seen)) return action;
  action = action.shallowCopy();
  action.removeKey("/Next");
  seen.clear();
  return reaches_page(action, seen) ? Handle::newNull() : action;
}

// `o` as an object of `target`: indirect objects of another document are
// copied with what they refer to, direct ones rebuilt around them.
Handle owned_by(QPDF& target, Handle o) {
  if (o.isIndirect()) return o.getOwningQPDF() == &target ? o : target.copyForeignObject(o);
  if (o.isArray()) {
    Handle out = Handle::newArray();
    for (auto& item : o.getArrayAsVector()) out.appendItem(owned_by(target, item));
    return out;
  }
  if (o.isDictionary()) {
    Handle out = Handle::newDictionary();
    for (const auto& key : o.getKeys()) out.replaceKey(key, owned_by(target, o.getKey(key)));
    return out;
  }
  if (o.isString()) return Handle::newString(o.getStringValue());
  return scalar_copy(o);
}

// Nested outlines deeper than this are cut: a damaged file cannot make the
// walk (or the viewer reading ours) go on for ever.
constexpr int kMaxDepth = 64;

void read_items(std::vector<QPDFOutlineObjectHelper> items, const std::map<QPDFObjGen, size_t>& pages,
                size_t page_count, int depth, std::vector<OutlineItem>& out) {
  if (depth > kMaxDepth) return;
  for (auto& oh : items) {
    Handle d = oh.getObjectHandle();
    if (!d.isDictionary()) continue;
    OutlineItem item;
    if (Handle title = d.getKey("/Title"); title.isString()) item.title = title.getStringValue();
    if (Handle color = d.getKey("/C"); color.isArray() && color.getArrayNItems() == 3) item.color = color;
    if (Handle flags = d.getKey("/F"); flags.isInteger()) item.flags = int(flags.getIntValue() & 3);
    item.open = oh.getCount() > 0;
    switch (target_of(d)) {
      case Target::None: break;
      case Target::Leaves:
        item.action = leaving_action(d.getKey("/A"));
        item.leaves = item.action.isNull();
        break;
      case Target::Local: {
        Handle dest = oh.getDest();
        // Old named destinations are dictionaries holding the array.
        if (dest.isDictionary()) dest = dest.getKey("/D");
        Handle page = dest.isArray() && dest.getArrayNItems() > 0 ? dest.getArrayItem(0) : Handle::newNull();
        if (page.isDictionary() && page.isIndirect()) {
          if (auto at = pages.find(page.getObjGen()); at != pages.end()) item.page = at->second;
        } else if (page.isInteger() && page.getIntValue() >= 0 && size_t(page.getIntValue()) < page_count) {
          // Some writers give the page's index where its object belongs.
          item.page = size_t(page.getIntValue());
        }
        if (item.page) item.dest = dest;
        else item.leaves = true;  // a page the document does not have
        break;
      }
    }
    read_items(oh.getKids(), pages, page_count, depth + 1, item.kids);
    out.push_back(std::move(item));
  }
}

// Writes `items` as the kids of `parent`; answers how many of them and of
// their descendants show while `parent` is open.
int write_items(QPDF& target, Handle parent, const std::vector<OutlineItem>& items) {
  std::vector<Handle> made;
  int shown = 0;
  for (const auto& item : items) {
    Handle h = target.makeIndirectObject(Handle::newDictionary());
    h.replaceKey("/Title", Handle::newString(item.title));
    h.replaceKey("/Parent", parent);
    if (Handle dest = item.dest; !dest.isNull()) h.replaceKey("/Dest", dest);
    else if (Handle action = item.action; !action.isNull()) h.replaceKey("/A", owned_by(target, action));
    if (Handle color = item.color; color.isArray()) {
      Handle c = Handle::newArray();
      for (int i = 0; i < 3; ++i) c.appendItem(scalar_copy(color.getArrayItem(i)));
      h.replaceKey("/C", c);
    }
    if (item.flags) h.replaceKey("/F", Handle::newInteger(item.flags));
    ++shown;
    if (!item.kids.empty()) {
      const int below = write_items(target, h, item.kids);
      h.replaceKey("/Count", Handle::newInteger(item.open ? below : -below));
      if (item.open) shown += below;
    }
    made.push_back(h);
  }
  for (size_t i = 0; i < made.size(); ++i) {
    if (i > 0) made[i].replaceKey("/Prev", made[i - 1]);
    if (i + 1 < made.size()) made[i].replaceKey("/Next", made[i + 1]);
  }
  if (!made.empty()) {
    parent.replaceKey("/First", made.front());
    parent.replaceKey("/Last", made.back());
  }
  return shown;
}

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
};

Box box_of(Handle rect, Box fallback) {
  if (!rect.isRectangle()) return fallback;
  const auto r = rect.getArrayAsRectangle();
  Box b{std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
  return b.width() > 0 && b.height() > 0 ? b : fallback;
}

// A number of the destination, if it holds one there.
std::optional<double> number_at(Handle dest, int i) {
  if (i >= dest.getArrayNItems()) return std::nullopt;
  double v = 0;
  if (!dest.getArrayItem(i).getValueAsNumber(v) || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

std::vector<OutlineItem> read_outline(QPDF& source) {
  QPDFOutlineDocumentHelper outlines(source);
  if (!outlines.hasOutlines()) return {};
  std::map<QPDFObjGen, size_t> pages;
  const auto& all = source.getAllPages();
  for (size_t i = 0; i < all.size(); ++i) pages.emplace(all[i].getObjGen(), i);
  std::vector<OutlineItem> out;
  read_items(outlines.getTopLevelOutlines(), pages, all.size(), 0, out);
  return out;
}

std::vector<OutlineItem> map_outline(const std::vector<OutlineItem>& items, const OutlineDestMap& map) {
  std::vector<OutlineItem> out;
  for (const auto& item : items) {
    std::vector<OutlineItem> kids = map_outline(item.kids, map);
    Handle dest = item.page && !item.leaves ? map(*item.page, item.dest) : Handle::newNull();
    Handle action = item.action;
    bool kept = false;
    if (item.leaves) kept = false;
    else if (item.page) kept = !dest.isNull();
    else if (!action.isNull()) kept = true;
    else kept = item.kids.empty() || !kids.empty();  // a heading goes when all below it went
    if (!kept) {
      // Its own bookmarks take its place.
      std::move(kids.begin(), kids.end(), std::back_inserter(out));
      continue;
    }
    OutlineItem copy{item.title, item.page, false, dest, item.action, item.color, item.flags, item.open, std::move(kids)};
    out.push_back(std::move(copy));
  }
  return out;
}

Handle outline_dest_on_page(Handle dest, Handle page) {
  Handle out = Handle::newArray();
  out.appendItem(page);
  const int n = dest.isArray() ? dest.getArrayNItems() : 0;
  if (n < 2 || !dest.getArrayItem(1).isName() || !is_view_kind(dest.getArrayItem(1).getName())) {
    out.appendItem(Handle::newName("/Fit"));
    return out;
  }
  for (int i = 1; i < n && i < 6; ++i) out.appendItem(scalar_copy(dest.getArrayItem(i)));
  return out;
}

Handle outline_dest_on_rebuilt_page(Handle dest, Handle source_page, Handle page) {
  Handle out = Handle::newArray();
  out.appendItem(page);
  const std::string kind =
      dest.isArray() && dest.getArrayNItems() > 1 && dest.getArrayItem(1).isName() ? dest.getArrayItem(1).getName() : "";
  // The view's left and top, where it names them.
  std::optional<double> left, top, zoom;
  if (kind == "/XYZ") {
    left = number_at(dest, 2);
    top = number_at(dest, 3);
    zoom = number_at(dest, 4);
  } else if (kind == "/FitH" || kind == "/FitBH") {
    top = number_at(dest, 2);
  } else if (kind == "/FitV" || kind == "/FitBV") {
    left = number_at(dest, 2);
  } else if (kind == "/FitR") {
    left = number_at(dest, 2);
    top = number_at(dest, 5);
  }
  if (!left && !top) {
    // A view of no point: the page as it is shown, or whole.
    if (kind == "/XYZ") {
      out.appendItem(Handle::newName("/XYZ"));
      out.appendItem(Handle::newNull());
      out.appendItem(Handle::newNull());
      out.appendItem(zoom ? Handle::newReal(*zoom, 4) : Handle::newNull());
    } else {
      out.appendItem(Handle::newName("/Fit"));
    }
    return out;
  }
  // The source page as shown: its crop box within its media box, turned.
  QPDFPageObjectHelper shown(source_page);
  const Box media = box_of(shown.getMediaBox(), Box{0, 0, 612, 792});
  Box seen = box_of(shown.getCropBox(), media);
  seen = Box{std::max(seen.x0, media.x0), std::max(seen.y0, media.y0), std::min(seen.x1, media.x1),
             std::min(seen.y1, media.y1)};
  if (seen.width() <= 0 || seen.height() <= 0) seen = media;
  long long turn = 0;
  if (Handle r = shown.getAttribute("/Rotate", false); r.isInteger()) turn = ((r.getIntValue() / 90) % 4 + 4) % 4;
  const double x = std::clamp(left.value_or(seen.x0), seen.x0, seen.x1);
  const double y = std::clamp(top.value_or(seen.y1), seen.y0, seen.y1);
  // From the shown page's top left corner, across and down.
  double across = 0, down = 0;
  switch (turn) {
    case 0: across = x - seen.x0, down = seen.y1 - y; break;
    case 1: across = y - seen.y0, down = x - seen.x0; break;
    case 2: across = seen.x1 - x, down = y - seen.y0; break;
    default: across = seen.y1 - y, down = seen.x1 - x; break;
  }
  const double shown_w = turn % 2 ? seen.height() : seen.width(), shown_h = turn % 2 ? seen.width() : seen.height();
  const Box to = box_of(QPDFPageObjectHelper(page).getMediaBox(), Box{0, 0, shown_w, shown_h});
  out.appendItem(Handle::newName("/XYZ"));
  out.appendItem(Handle::newReal(to.x0 + across * to.width() / shown_w, 2));
  out.appendItem(Handle::newReal(to.y1 - down * to.height() / shown_h, 2));
  out.appendItem(zoom ? Handle::newReal(*zoom, 4) : Handle::newNull());
  return out;
}

void adopt_outline_actions(QPDF& target, std::vector<OutlineItem>& items) {
  for (auto& item : items) {
    if (!item.action.isNull()) item.action = owned_by(target, item.action);
    adopt_outline_actions(target, item.kids);
  }
}

void write_outline(QPDF& target, const std::vector<OutlineItem>& items) {
  Handle root = target.getRoot();
  if (items.empty()) {
    root.removeKey("/Outlines");
    return;
  }
  Handle outlines = target.makeIndirectObject(Handle::newDictionary());
  outlines.replaceKey("/Type", Handle::newName("/Outlines"));
  outlines.replaceKey("/Count", Handle::newInteger(write_items(target, outlines, items)));
  root.replaceKey("/Outlines", outlines);
}

}  // namespace velk
