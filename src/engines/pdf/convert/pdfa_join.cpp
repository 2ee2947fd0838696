#include "engines/pdf/convert/pdfa_join.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNumberTreeObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <memory>
#include <regex>
#include <string>

#include "sandbox/engine_limits.h"
#include "core/file_utils.h"
#include "engines/pdf/qpdf/pdf_outline.h"
#include "engines/pdf/convert/pdfa.h"
#include "engines/pdf/helper/pdfium_helper_tasks.h"
#include "engines/pdf/qpdf/qpdf_library.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

using Handle = QPDFObjectHandle;

// The element a part's structure hangs from: the one /Document element Typst
// writes below the tree's root, else the root itself.
Handle structure_parent(Handle root) {
  Handle kids = root.getKey("/K");
  if (kids.isArray() && kids.getArrayNItems() == 1) kids = kids.getArrayItem(0);
  if (kids.isDictionary() && kids.getKey("/S").isNameAndEquals("/Document")) return kids;
  return root;
}

std::vector<Handle> kids_of(Handle element) {
  Handle k = element.getKey("/K");
  if (k.isArray()) return k.getArrayAsVector();
  if (k.isNull()) return {};
  return {k};
}

void add_kid(Handle element, Handle kid) {
  Handle k = element.getKey("/K");
  if (!k.isArray()) {
    Handle list = Handle::newArray();
    if (!k.isNull()) list.appendItem(k);
    element.replaceKey("/K", list);
    k = list;
  }
  k.appendItem(kid);
}

// Moves a page's structure keys, and those of its annotations, by `offset`.
void shift_structure_keys(Handle page, long long offset) {
  if (Handle key = page.getKey("/StructParents"); key.isInteger())
    page.replaceKey("/StructParents", Handle::newInteger(key.getIntValue() + offset));
  Handle annots = page.getKey("/Annots");
  if (!annots.isArray()) return;
  for (Handle a : annots.getArrayAsVector()) {
    if (Handle key = a.getKey("/StructParent"); a.isDictionary() && key.isInteger())
      a.replaceKey("/StructParent", Handle::newInteger(key.getIntValue() + offset));
  }
}

// The first key past every one the tree uses.
long long next_structure_key(Handle tree_root, QPDF& pdf) {
  if (Handle next = tree_root.getKey("/ParentTreeNextKey"); next.isInteger()) return next.getIntValue();
  Handle parents = tree_root.getKey("/ParentTree");
  if (!parents.isDictionary()) return 0;
  QPDFNumberTreeObjectHelper tree(parents, pdf);
  return tree.begin() == tree.end() ? 0 : tree.getMax() + 1;
}

// Appends the part's pages to `base`, and its structure below `parent`
// (null when `base` has no structure tree). Answers the part's page count.
int append_part(QPDF& base, QPDFPageDocumentHelper& pages, Handle parent, QPDF& part) {
  Handle base_tree = base.getRoot().getKey("/StructTreeRoot");
  Handle part_tree = part.getRoot().getKey("/StructTreeRoot");
  const bool structured = parent.isDictionary() && base_tree.isDictionary() && part_tree.isDictionary();
  const long long offset = structured ? next_structure_key(base_tree, base) : 0;
  const long long part_next = structured ? next_structure_key(part_tree, part) : 0;
  // Everything the part's objects say is changed before they are copied:
  // qpdf copies an object once.
  auto part_pages = QPDFPageDocumentHelper(part).getAllPages();
  for (auto& page : part_pages) {
    if (structured) {
      shift_structure_keys(page.getObjectHandle(), offset);
    } else {
      // Keys that no tree of the result explains.
      page.getObjectHandle().removeKey("/StructParents");
    }
  }
  std::vector<Handle> top;
  if (structured) {
    // The part's top elements lose their parent, so that copying them does
    // not copy the part's own root and document element too.
    top = kids_of(structure_parent(part_tree));
    for (Handle element : top)
      if (element.isDictionary()) element.removeKey("/P");
  }
  for (auto& page : part_pages) pages.addPage(page, false);
  if (!structured) return int(part_pages.size());

  for (Handle element : top) {
    // Marked content straight below the document element would need that
    // element's page: Typst puts its content in elements of their own.
    if (!element.isDictionary()) continue;
    Handle copied = base.copyForeignObject(element.isIndirect() ? element : part.makeIndirectObject(element));
    copied.replaceKey("/P", parent);
    add_kid(parent, copied);
  }
  Handle part_parents = part_tree.getKey("/ParentTree");
  if (part_parents.isDictionary()) {
    Handle base_parents = base_tree.getKey("/ParentTree");
    if (!base_parents.isDictionary()) {
      base_parents = base.makeIndirectObject(QPDFNumberTreeObjectHelper::newEmpty(base).getObjectHandle());
      base_tree.replaceKey("/ParentTree", base_parents);
    }
    QPDFNumberTreeObjectHelper into(base_parents, base);
    for (auto [key, value] : QPDFNumberTreeObjectHelper(part_parents, part))
      into.insert(key + offset, base.copyForeignObject(value.isIndirect() ? value : part.makeIndirectObject(value)));
  }
  base_tree.replaceKey("/ParentTreeNextKey", Handle::newInteger(offset + part_next));
  // Roles the first part does not map yet.
  Handle roles = part_tree.getKey("/RoleMap");
  if (roles.isDictionary()) {
    Handle base_roles = base_tree.getKey("/RoleMap");
    if (!base_roles.isDictionary()) {
      base_roles = Handle::newDictionary();
      base_tree.replaceKey("/RoleMap", base_roles);
    }
    for (const auto& role : roles.getKeys())
      if (!base_roles.hasKey(role) && roles.getKey(role).isName()) base_roles.replaceKey(role, roles.getKey(role));
  }
  return int(part_pages.size());
}

// The metadata's page count made the whole document's; the stream stays
// unfiltered, as PDF/A asks of it.
void set_metadata_pages(QPDF& base, int count) {
  Handle metadata = base.getRoot().getKey("/Metadata");
  if (!metadata.isStream()) return;
  const auto data = metadata.getStreamData(qpdf_dl_generalized);
  const std::string xml(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  static const std::regex pages("<xmpTPg:NPages>[0-9]*</xmpTPg:NPages>");
  const std::string fixed =
      std::regex_replace(xml, pages, "<xmpTPg:NPages>" + std::to_string(count) + "</xmpTPg:NPages>");
  if (fixed != xml) metadata.replaceStreamData(fixed, Handle::newNull(), Handle::newNull());
}

}  // namespace

namespace {

// The source's bookmarks on the rebuilt pages, which are its pages in order.
// The source was read by PDFium: a file libqpdf cannot walk, or whose pages
// it counts otherwise, keeps no bookmarks rather than wrong ones.
std::vector<OutlineItem> rebuilt_outline(const fs::path& source, QPDF& rebuilt) {
  try {
    QPDF pdf;
    qpdf_open_quietly(pdf, source);
    const std::vector<Handle>& from = pdf.getAllPages();
    const std::vector<Handle>& to = rebuilt.getAllPages();
    if (from.size() != to.size()) return {};
    auto items = map_outline(read_outline(pdf), [&](size_t p, Handle dest) {
      return outline_dest_on_rebuilt_page(dest, from[p], to[p]);
    });
    adopt_outline_actions(rebuilt, items);  // `pdf` closes on return
    return items;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

Status pdfa_join_files(const std::vector<fs::path>& parts, const fs::path& source, const fs::path& output) {
  if (parts.empty()) return AppError::message("no parts to join");
  bool copy = false;
  VELK_TRY(qpdf_guarded([&] {
    QPDF base;
    qpdf_open_quietly(base, parts.front());
    QPDFPageDocumentHelper pages(base);
    Handle tree = base.getRoot().getKey("/StructTreeRoot");
    Handle parent = tree.isDictionary() ? structure_parent(tree) : Handle::newNull();
    int count = int(pages.getAllPages().size());
    // The parts' stream data is read when the result is written.
    std::vector<std::unique_ptr<QPDF>> opened;
    for (size_t k = 1; k < parts.size(); ++k) {
      opened.push_back(std::make_unique<QPDF>());
      qpdf_open_quietly(*opened.back(), parts[k]);
      count += append_part(base, pages, parent, *opened.back());
    }
    const std::vector<OutlineItem> outline = rebuilt_outline(source, base);
    // A single part without bookmarks is already the file.
    if (parts.size() == 1 && outline.empty()) {
      copy = true;
      return;
    }
    write_outline(base, outline);
    set_metadata_pages(base, count);
    QPDFWriter writer(base, output.c_str());
    writer.write();
  }));
  if (!copy) return {};
  std::error_code ec;
  fs::copy_file(parts.front(), output, fs::copy_options::overwrite_existing, ec);
  if (ec) return AppError::io(ec);
  return {};
}

Status pdfa_join_body(const HelperArgs& args, FrameWriter&) {
  VELK_TRY_ASSIGN(parts, args.paths("part"));
  VELK_TRY_ASSIGN(source, args.path("source"));
  VELK_TRY_ASSIGN(output, args.path("output"));
  return pdfa_join_files(parts, source, output);
}

Status pdfa_join_task(const std::vector<fs::path>& parts, const fs::path& source, const fs::path& output,
                      const std::function<bool()>& cancelled) {
  WorkerTask task{"pdfa_join", path_list_args("part", parts)};
  // Its time grows with the document the person gave, never with what Typst
  // wrote: the parts may hold no more than an output of it may.
  task.limit = qpdf_time_limit_from(source);
  task.args.emplace_back("source", source.string());
  task.args.emplace_back("output", output.string());
  VELK_TRY(run_qpdf_helper(std::move(task), cancelled));
  return {};
}

}  // namespace velk
