#include "engines/pdf/qpdf/pdf_page_map.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <deque>
#include <exception>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "engines/pdf/qpdf/pdf_layers.h"
#include "engines/pdf/qpdf/qpdf_library.h"

namespace velk {

namespace {

using Handle = QPDFObjectHandle;

bool is_link(Handle annot) { return annot.isDictionary() && annot.getKey("/Subtype").isNameAndEquals("/Link"); }

// Each link on the pages that leads into the document gets a destination
// whose page is given by its index (-1: a page the document does not have),
// in place of its page object, named destination or GoTo action. The
// copies of the pages take that along whatever pages they are copied with.
void mark_link_targets(QPDF& pdf, const std::vector<Handle>& pages) {
  std::map<QPDFObjGen, size_t> index;
  for (size_t i = 0; i < pages.size(); ++i) index.emplace(pages[i].getObjGen(), i);
  std::optional<QPDFOutlineDocumentHelper> names;  // only for files whose links use names
  for (Handle page : pages) {
    Handle annots = page.getKey("/Annots");
    if (!annots.isArray()) continue;
    for (int k = 0, n = annots.getArrayNItems(); k < n; ++k) {
      Handle link = annots.getArrayItem(k);
      if (!is_link(link)) continue;
      Handle dest = link.getKey("/Dest");
      const bool action = dest.isNull();
      if (action) {
        Handle a = link.getKey("/A");
        if (!a.isDictionary() || !a.getKey("/S").isNameAndEquals("/GoTo")) continue;  // leaves the document
        dest = a.getKey("/D");
      }
      if (dest.isName() || dest.isString()) {
        if (!names) names.emplace(pdf);
        dest = names->resolveNamedDest(dest);
      }
      // Old named destinations are dictionaries holding the array.
      if (dest.isDictionary()) dest = dest.getKey("/D");
      long long to = -1;
      Handle target = dest.isArray() && dest.getArrayNItems() > 0 ? dest.getArrayItem(0) : Handle::newNull();
      if (target.isDictionary() && target.isIndirect()) {
        if (auto at = index.find(target.getObjGen()); at != index.end()) to = (long long)at->second;
      } else if (target.isInteger() && target.getIntValue() >= 0 && size_t(target.getIntValue()) < pages.size()) {
        // Some writers give the page's index where its object belongs.
        to = target.getIntValue();
      }
      link.replaceKey("/Dest", outline_dest_on_page(dest, Handle::newInteger(to)));
      if (action) link.removeKey("/A");
    }
  }
}

// A carried page: its copy in the new document and the source page.
struct CarriedPage {
  Handle copy;
  Handle page;
};

// Gives the copies of a source's pages, each carried once, their widgets and
// the source's fields in one pass, so a field whose widgets lie on several
// of them (or whose parent holds fields of several) is copied once and keeps
// its name.
void carry_fields(QPDFAcroFormDocumentHelper& to, PageSource& s, const std::vector<CarriedPage>& pages) {
  std::vector<Handle> old;
  std::vector<std::optional<size_t>> counts;  // per page: annotations passed, none without an /Annots array
  for (CarriedPage p : pages) {
    Handle annots = p.page.getKey("/Annots");
    if (!annots.isArray()) {
      counts.emplace_back();
      continue;
    }
    size_t n = 0;
    for (auto& a : annots.getArrayAsVector())
      if (a.isDictionary() && !a.isStream()) old.push_back(a), ++n;
    counts.emplace_back(n);
  }
  std::vector<Handle> made, fields;
  std::set<QPDFObjGen> old_fields;
  if (!old.empty()) to.transformAnnotations(Handle::newArray(old), made, fields, old_fields, QPDFMatrix(), &s.pdf(), &s.form());
  if (made.size() != old.size()) {
    // Not one copy for each annotation: page by page, as libqpdf copies a page.
    for (const auto& p : pages) to.fixCopiedAnnotations(p.copy, p.page, s.form());
    return;
  }
  size_t at = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (!counts[i]) continue;
    const auto first = made.begin() + std::ptrdiff_t(at);
    at += *counts[i];
    Handle copy = pages[i].copy;
    copy.replaceKey("/Annots", Handle::newArray(std::vector<Handle>(first, made.begin() + std::ptrdiff_t(at))));
  }
  // Fields of another source (or a copy of a page carried twice) with the
  // same names are renamed, these keep theirs.
  to.addAndRenameFormFields(fields);
}

// A page-label entry for a source without labels: its pages numbered as
// in their own file.
Handle plain_labels(size_t first) {
  Handle d = Handle::newDictionary();
  d.replaceKey("/S", Handle::newName("/D"));
  if (first > 0) d.replaceKey("/St", Handle::newInteger((long long)first + 1));
  return d;
}

}  // namespace

PageSource::PageSource(QPDF& pdf, bool prune) : pdf_(&pdf), form_(pdf), labels_(pdf) {
  if (prune && pages_share_resources(pdf)) QPDFPageDocumentHelper(pdf).removeUnreferencedResources();
  pages_ = pdf.getAllPages();
  // A damaged outline costs this document its bookmarks, not the work.
  try {
    outline = read_outline(pdf);
  } catch (const std::exception&) {
    outline.clear();
  }
  mark_link_targets(pdf, pages_);
}

void write_pages(const std::vector<PageSource*>& sources, const std::vector<PageCopy>& copies,
                 const std::filesystem::path& path, const std::function<void(int percent)>& percent) {
  QPDF out;
  out.emptyPDF();
  out.setSuppressWarnings(true);
  bool forms = false, labels = false;
  PDFVersion version;
  for (PageSource* s : sources) {
    forms = forms || s->form().hasAcroForm();
    labels = labels || s->labels().hasPageLabels();
    const PDFVersion v = s->pdf().getVersionAsPDFVersion();
    if (version < v) version = v;
  }
  std::optional<QPDFAcroFormDocumentHelper> out_form;
  if (forms) out_form.emplace(out);

  // The first copy of each source page: what led to the page leads there.
  std::map<std::pair<size_t, size_t>, Handle> copy_of;
  std::vector<std::pair<Handle, size_t>> placed;  // each new page and its source
  std::set<std::pair<size_t, QPDFObjGen>> taken;  // by document (replacements apart) and object
  std::vector<Handle> nums;
  // Pages whose form fields come along: each source's pages carried once,
  // then the further copies of pages listed again.
  std::vector<std::vector<CarriedPage>> carried(sources.size());
  std::vector<std::pair<size_t, CarriedPage>> repeats;
  std::vector<std::vector<Handle>> own_pages(sources.size());  // each source's pages written, for their layers
  for (size_t i = 0; i < copies.size(); ++i) {
    const PageCopy& c = copies[i];
    PageSource& s = *sources.at(c.source);
    Handle replacement = c.replacement;
    const bool own = replacement.isNull();
    Handle page = own ? s.pages().at(c.page) : replacement;
    // A page listed twice is written twice.
    const bool repeat = !taken.emplace(own ? c.source : sources.size() + c.source, page.getObjGen()).second;
    if (repeat) page = QPDFPageObjectHelper(page).shallowCopyPage().getObjectHandle();
    out.addPage(page, false);
    Handle copy = out.getAllPages().back();
    if (c.rotate % 360) QPDFPageObjectHelper(copy).rotatePage(c.rotate, true);
    if (own) own_pages[c.source].push_back(page);
    if (own && out_form && s.form().hasAcroForm()) {
      if (repeat) repeats.emplace_back(c.source, CarriedPage{copy, page});
      else carried[c.source].push_back({copy, page});
    }
    copy_of.emplace(std::pair{c.source, c.page}, copy);
    placed.emplace_back(copy, c.source);
    if (labels) {
      // One entry for each run of pages that follow each other in a source.
      const bool run = i > 0 && copies[i - 1].source == c.source && copies[i - 1].page + 1 == c.page;
      if (s.labels().hasPageLabels()) {
        size_t last = c.page;
        size_t j = i;
        if (!run) {
          while (j + 1 < copies.size() && copies[j + 1].source == c.source && copies[j + 1].page == last + 1) ++j, ++last;
          s.labels().getLabelsForPageRange((long long)c.page, (long long)last, (long long)i, nums);
        }
      } else if (!run) {
        nums.push_back(Handle::newInteger((long long)i));
        nums.push_back(plain_labels(c.page));
      }
    }
  }
  if (out_form) {
    for (size_t si = 0; si < sources.size(); ++si)
      if (!carried[si].empty()) carry_fields(*out_form, *sources[si], carried[si]);
    for (auto& [si, p] : repeats) out_form->fixCopiedAnnotations(p.copy, p.page, sources[si]->form());
  }
  LayerCarry layers(out);
  for (size_t si = 0; si < sources.size(); ++si)
    if (!own_pages[si].empty()) layers.add(sources[si]->pdf(), own_pages[si]);
  layers.write();
  if (labels) {
    Handle dict = Handle::newDictionary();
    dict.replaceKey("/Nums", Handle::newArray(nums));
    out.getRoot().replaceKey("/PageLabels", dict);
  }

  // Links: the page index each was given becomes that page's copy.
  for (auto& [copy, source] : placed) {
    Handle annots = copy.getKey("/Annots");
    if (!annots.isArray()) continue;
    std::vector<Handle> kept;
    bool dropped = false;
    for (int k = 0, n = annots.getArrayNItems(); k < n; ++k) {
      Handle a = annots.getArrayItem(k);
      if (is_link(a)) {
        Handle dest = a.getKey("/Dest");
        if (dest.isArray() && dest.getArrayNItems() > 0 && dest.getArrayItem(0).isInteger()) {
          const long long to = dest.getArrayItem(0).getIntValue();
          auto at = to < 0 ? copy_of.end() : copy_of.find(std::pair{source, size_t(to)});
          if (at == copy_of.end()) {
            dropped = true;
            continue;
          }
          dest.setArrayItem(0, at->second);
        }
      }
      kept.push_back(a);
    }
    if (dropped) copy.replaceKey("/Annots", Handle::newArray(kept));
  }

  // Bookmarks: each source's in source order.
  std::vector<OutlineItem> items;
  for (size_t si = 0; si < sources.size(); ++si) {
    auto kept = map_outline(sources[si]->outline, [&](size_t p, Handle dest) {
      auto at = copy_of.find(std::pair{si, p});
      return at == copy_of.end() ? Handle::newNull() : outline_dest_on_page(dest, at->second);
    });
    std::move(kept.begin(), kept.end(), std::back_inserter(items));
  }
  if (!items.empty()) write_outline(out, items);

  QPDFWriter writer(out, path.c_str());
  writer.setMinimumPDFVersion(version);
  if (percent) writer.registerProgressReporter(std::make_shared<QPDFWriter::FunctionProgressReporter>(percent));
  writer.write();
  qpdf_check_stream_data(out);
}

bool pages_share_resources(QPDF& pdf) {
  std::set<QPDFObjGen> seen_nodes, seen_resources;
  // The tree's inner nodes, which getAllPages leaves out.
  std::deque<Handle> tree{pdf.getRoot().getKey("/Pages")};
  while (!tree.empty()) {
    Handle node = tree.front();
    tree.pop_front();
    if (!node.isDictionary() || (node.isIndirect() && !seen_nodes.insert(node.getObjGen()).second)) continue;
    Handle kids = node.getKey("/Kids");
    if (!kids.isArray()) continue;
    if (node.hasKey("/Resources")) return true;
    for (int i = 0, n = kids.getArrayNItems(); i < n; ++i) tree.push_back(kids.getArrayItem(i));
  }
  seen_nodes.clear();
  // The pages and the form XObjects they draw.
  std::deque<Handle> todo(pdf.getAllPages().begin(), pdf.getAllPages().end());
  while (!todo.empty()) {
    Handle node = todo.front();
    todo.pop_front();
    if (node.isIndirect() && !seen_nodes.insert(node.getObjGen()).second) continue;
    Handle dict = node.isStream() ? node.getDict() : node;
    if (!dict.isDictionary()) continue;
    Handle resources = dict.getKey("/Resources");
    if (resources.isIndirect() && !seen_resources.insert(resources.getObjGen()).second) return true;
    if (!resources.isDictionary()) continue;
    Handle xobjects = resources.getKey("/XObject");
    if (xobjects.isIndirect() && !seen_resources.insert(xobjects.getObjGen()).second) return true;
    if (!xobjects.isDictionary()) continue;
    for (const auto& key : xobjects.getKeys()) {
      Handle x = xobjects.getKey(key);
      if (x.isFormXObject()) todo.push_back(x);
    }
  }
  return false;
}

}  // namespace velk
