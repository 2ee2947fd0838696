/*
 * Rewrites a text document made by LibreOffice's PDF import so that its page-anchored shapes hang
 * on one paragraph per page. anchor_odt_pages reads content.xml and styles.xml from the package,
 * has odt_content_by_page regroup the body and odt_styles_with_pages add the pages' layouts, then
 * writes both parts back. The two parts are tied only by names: page N's paragraph style
 * SourcePageN names the master page SourcePageN, whose layout is SourcePageNLayout, so both must
 * be built for the same page count. A body this layout cannot account for is refused with
 * odt_pages_unknown_error.
 */
#include "engines/office/odt_pages.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <pugixml.hpp>

#include "engines/office/xml_part.h"
#include "engines/office/zip_reader.h"
#include "engines/office/zip_writer.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// content.xml of a long PDF is large (a shape per line); it is read whole.
constexpr size_t kPartLimit = size_t(1) << 30;

Status parse(pugi::xml_document& doc, std::string_view xml) {
  // A part that does not load gets the same refusal as an unknown layout.
  if (!load_xml_part(doc, xml)) return odt_pages_unknown_error();
  return {};
}

// The named child, made when missing.
pugi::xml_node child_made(pugi::xml_node parent, const char* name) {
  // The first child of that name is used; a new one goes after existing children.
  pugi::xml_node child = parent.child(name);
  return child ? child : parent.append_child(name);
}

// Pages are numbered from 1, e.g. page 3 gives "SourcePage3".
std::string page_style(size_t page) { return fmt::format("SourcePage{}", page); }

bool is_blank(std::string_view text) {
  // Empty text counts as blank.
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// A paragraph without text or anything in it, as the import ends its body.
bool is_empty_paragraph(pugi::xml_node node) {
  // A text:p with no children, or only blank text, is empty; any element inside, even an empty
  // span, keeps it.
  if (std::string_view(node.name()) != "text:p") return false;
  for (auto child : node.children())
    if (child.type() != pugi::node_pcdata || !is_blank(child.value())) return false;
  return true;
}

// Shapes are painted in the order of their z-index; the import writes them
// in the reverse order.
long z_index(pugi::xml_node shape) { return std::strtol(shape.attribute("draw:z-index").value(), nullptr, 10); }

// The shapes' graphic styles place them from the page's corner, and let the
// text run through them: a shape wrapped around would push its paragraph,
// and with it all the page's shapes, onto the next page in a word processor.
void place_from_the_page(pugi::xml_node automatic_styles) {
  // Only graphic-family styles are touched; existing values are overwritten, and a missing
  // graphic-properties element or attribute is added.
  for (auto style : automatic_styles.children("style:style")) {
    if (std::string_view(style.attribute("style:family").value()) != "graphic") continue;
    pugi::xml_node props = child_made(style, "style:graphic-properties");
    for (const char* rel : {"style:horizontal-rel", "style:vertical-rel"}) {
      pugi::xml_attribute a = props.attribute(rel);
      if (!a) a = props.append_attribute(rel);
      a.set_value("page");
    }
    pugi::xml_attribute wrap = props.attribute("style:wrap");
    if (!wrap) wrap = props.append_attribute("style:wrap");
    wrap.set_value("run-through");
  }
}

}  // namespace

AppError odt_pages_unknown_error() {
  return AppError::message(
      "This LibreOffice laid the PDF out in a way whose pages cannot be kept apart in Word or RTF. Install the newer "
      "LibreOffice from the Document Converter page, or convert to OpenDocument (.odt).");
}

Result<std::string> odt_content_by_page(std::string_view content, size_t pages) {
  pugi::xml_document doc;
  VELK_TRY(parse(doc, content));
  pugi::xml_node root = doc.child("office:document-content");
  pugi::xml_node text = root.child("office:body").child("office:text");
  // A missing office:text body or zero pages is refused before anything changes.
  if (!text || pages == 0) return odt_pages_unknown_error();

  std::vector<std::vector<pugi::xml_node>> by_page(pages);
  std::vector<pugi::xml_node> drop;
  for (auto node : text.children()) {
    // Blank text between elements and comments are passed over; any other non-element, such as
    // stray text, refuses the document.
    if (node.type() == pugi::node_pcdata && is_blank(node.value())) continue;
    if (node.type() == pugi::node_comment) continue;
    if (node.type() != pugi::node_element) return odt_pages_unknown_error();
    const std::string_view name = node.name();
    // Declarations and forms stay where they are.
    if (name.ends_with("-decls") || name == "office:forms") continue;
    if (is_empty_paragraph(node)) {
      // Removed only after the loop, since removing a node while walking its siblings would break
      // the walk.
      drop.push_back(node);
      continue;
    }
    // Every remaining element must be anchored to a page.
    if (std::string_view(node.attribute("text:anchor-type").value()) != "page") return odt_pages_unknown_error();
    const long number = std::strtol(node.attribute("text:anchor-page-number").value(), nullptr, 10);
    // A missing or unparsable page number reads as 0 and goes to page 1; with 3 pages, page 5 goes
    // to the last, index 2.
    const size_t page = std::clamp<long>(number, 1, long(pages)) - 1;
    by_page[page].push_back(node);
  }
  for (auto node : drop) text.remove_child(node);

  for (size_t page = 0; page < pages; ++page) {
    auto& shapes = by_page[page];
    // stable_sort keeps the body's order among equal z-indexes; a shape without one sorts as 0.
    std::stable_sort(shapes.begin(), shapes.end(),
                     [](pugi::xml_node a, pugi::xml_node b) { return z_index(a) < z_index(b); });
    // Each page gets its paragraph even without shapes, so every page still starts a page; the
    // paragraphs follow whatever the body kept.
    pugi::xml_node paragraph = text.append_child("text:p");
    paragraph.append_attribute("text:style-name").set_value(page_style(page + 1).c_str());
    for (auto shape : shapes) {
      // The page anchor and number give way to a paragraph anchor; append_move takes the shape out
      // of the body into this page's paragraph.
      shape.attribute("text:anchor-type").set_value("paragraph");
      shape.remove_attribute("text:anchor-page-number");
      paragraph.append_move(shape);
    }
  }

  // Each page's paragraph starts a page of that page's own style.
  pugi::xml_node styles = root.child("office:automatic-styles");
  // Placed before office:body, where the OpenDocument schema orders automatic styles.
  if (!styles) styles = root.insert_child_before("office:automatic-styles", root.child("office:body"));
  // The paragraph styles added next are not of the graphic family, so they would be skipped even
  // if added first.
  place_from_the_page(styles);
  for (size_t page = 1; page <= pages; ++page) {
    pugi::xml_node style = styles.append_child("style:style");
    style.append_attribute("style:name").set_value(page_style(page).c_str());
    style.append_attribute("style:family").set_value("paragraph");
    style.append_attribute("style:parent-style-name").set_value("Standard");
    style.append_attribute("style:master-page-name").set_value(page_style(page).c_str());
  }
  return xml_part_text(doc);
}

Result<std::string> odt_styles_with_pages(std::string_view styles, const std::vector<PageSize>& pages) {
  pugi::xml_document doc;
  VELK_TRY(parse(doc, styles));
  pugi::xml_node root = doc.child("office:document-styles");
  // A styles part without an office:document-styles root is refused.
  if (!root) return odt_pages_unknown_error();
  pugi::xml_node automatic = root.child("office:automatic-styles");
  // Missing containers are appended, so a styles part without them still gets the pages.
  if (!automatic) automatic = root.append_child("office:automatic-styles");
  pugi::xml_node masters = root.child("office:master-styles");
  if (!masters) masters = root.append_child("office:master-styles");
  for (size_t i = 0; i < pages.size(); ++i) {
    const PageSize& size = pages[i];
    const std::string name = page_style(i + 1), layout_name = name + "Layout";
    pugi::xml_node layout = automatic.append_child("style:page-layout");
    layout.append_attribute("style:name").set_value(layout_name.c_str());
    pugi::xml_node props = layout.append_child("style:page-layout-properties");
    // Example: a width of 595.276 is written as "595.28pt".
    props.append_attribute("fo:page-width").set_value(fmt::format("{:.2f}pt", size.width).c_str());
    props.append_attribute("fo:page-height").set_value(fmt::format("{:.2f}pt", size.height).c_str());
    // A square page counts as portrait.
    props.append_attribute("style:print-orientation").set_value(size.width > size.height ? "landscape" : "portrait");
    for (const char* margin : {"fo:margin-top", "fo:margin-bottom", "fo:margin-left", "fo:margin-right"})
      props.append_attribute(margin).set_value("0pt");
    pugi::xml_node master = masters.append_child("style:master-page");
    master.append_attribute("style:name").set_value(name.c_str());
    master.append_attribute("style:page-layout-name").set_value(layout_name.c_str());
  }
  return xml_part_text(doc);
}

Status anchor_odt_pages(const fs::path& odt, const std::vector<PageSize>& pages) {
  std::map<std::string, std::string> parts;
  {
    // Read failures are reported as a damaged document with the reader's detail; refusals from the
    // two rewrites pass through unchanged.
    auto damaged = [](const AppError& e) { return AppError::message("LibreOffice wrote a damaged document: " + e.detail()); };
    auto zip = ZipReader::open(odt);
    if (!zip) return damaged(zip.error());
    // Each part is read whole, up to kPartLimit bytes.
    auto content = zip->read("content.xml", kPartLimit);
    if (!content) return damaged(content.error());
    auto styles = zip->read("styles.xml", kPartLimit);
    if (!styles) return damaged(styles.error());
    VELK_TRY_ASSIGN(new_content, odt_content_by_page(*content, pages.size()));
    VELK_TRY_ASSIGN(new_styles, odt_styles_with_pages(*styles, pages));
    parts.emplace("content.xml", std::move(new_content));
    parts.emplace("styles.xml", std::move(new_styles));
  }
  // The reader's lifetime ended at the closing brace above, before the same file is rewritten with
  // both new parts.
  return replace_zip_entries(odt, parts);
}

}  // namespace velk
