// Laying out LibreOffice's import of a PDF page by page: shapes anchored to
// pages move onto one paragraph per page, each page gets its own page style.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "engines/office/odt_pages.h"
#include "engines/office/zip_reader.h"
#include "engines/office/zip_writer.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;

// The body text begins with a sequence-decls element that must stay first, and a graphic style gr1
// whose shapes are placed vertically from the page but horizontally from the paragraph; the test
// then expects both directions to be taken from the page.
const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" office:version=\"1.3\">"
    "<office:automatic-styles><style:style style:name=\"gr1\" style:family=\"graphic\">"
    "<style:graphic-properties style:run-through=\"background\" style:vertical-rel=\"page\" "
    "style:horizontal-rel=\"paragraph\"/></style:style></office:automatic-styles>"
    "<office:body><office:text><text:sequence-decls><text:sequence-decl text:name=\"Figure\"/></text:sequence-decls>";
const std::string kTail = "</office:text></office:body></office:document-content>";

// Builds a page-anchored text-box frame with a page number, a z-index and the gr1 style. `words`
// is pasted in as raw XML, so it can carry markup such as a span.
std::string frame(int page, int z, const std::string& words) {
  return "<draw:frame text:anchor-type=\"page\" text:anchor-page-number=\"" + std::to_string(page) +
         "\" draw:z-index=\"" + std::to_string(z) + "\" draw:style-name=\"gr1\"><draw:text-box><text:p>" + words +
         "</text:p></draw:text-box></draw:frame>";
}

// The words of every shape on each paragraph of the body, in order.
std::vector<std::vector<std::string>> words_by_paragraph(const pugi::xml_node& text) {
  // Reads each frame's words as the text of its first child's first child, that is the text box's
  // paragraph. pugixml's text() only returns a direct text child, so a paragraph holding just a
  // span reads "". The same goes for a draw:path, which has no children.
  std::vector<std::vector<std::string>> out;
  for (auto p : text.children("text:p")) {
    out.emplace_back();
    for (auto shape : p.children()) {
      // Each shape must have been re-anchored to its paragraph and must have lost its page number;
      // otherwise it would still be positioned by page and ignore the new layout.
      EXPECT_STREQ(shape.attribute("text:anchor-type").value(), "paragraph");
      EXPECT_FALSE(shape.attribute("text:anchor-page-number"));
      out.back().push_back(shape.first_child().first_child().text().get());
    }
  }
  return out;
}

TEST(OdtPages, HangsEachPagesShapesOnAParagraphStartingThatPage) {
  // As the import writes them: the highest z-index first, an empty paragraph
  // at the end; a line made of a span with a space keeps its space.
  const std::string content = kHead + frame(2, 3, "second page") + frame(1, 2, "<text:span> </text:span>") +
                              frame(5, 4, "beyond the last page") + frame(1, 0, "first page") +
                              "<draw:path text:anchor-type=\"page\" text:anchor-page-number=\"2\" draw:z-index=\"1\"/>" +
                              "<text:p text:style-name=\"Standard\"/>" + kTail;
  // Asks for three pages, although one frame names page 5.
  auto made = odt_content_by_page(content, 3);
  ASSERT_TRUE(made.ok()) << made.error().text();
  // Checked on the raw output: a span holding only a space must keep that space through parsing
  // and writing.
  EXPECT_NE(made->find("<text:span> </text:span>"), std::string::npos);

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(made->c_str()));
  const auto root = doc.child("office:document-content");
  const auto text = root.child("office:body").child("office:text");
  // The sequence-decls element must still come before the new page paragraphs.
  EXPECT_STREQ(text.first_child().name(), "text:sequence-decls");
  // Within a page, shapes come in rising z-index, not in the order they were written. Page 1 holds
  // z0 "first page", then z2 (the span, read as ""). Page 2 holds the z1 path (""), then z3. The
  // page-5 frame goes on the last page, page 3. Exactly three paragraphs are expected, so the
  // import's trailing empty paragraph does not survive as a fourth.
  EXPECT_EQ(words_by_paragraph(text), (std::vector<std::vector<std::string>>{
                                          {"first page", ""}, {"", "second page"}, {"beyond the last page"}}));
  std::vector<std::string> paragraph_styles;
  for (auto p : text.children("text:p")) paragraph_styles.push_back(p.attribute("text:style-name").value());
  // Each paragraph gets a 1-based style named after its page, one per requested page, not per page
  // number found.
  EXPECT_EQ(paragraph_styles, (std::vector<std::string>{"SourcePage1", "SourcePage2", "SourcePage3"}));

  const auto styles = root.child("office:automatic-styles");
  const auto graphic = styles.find_child_by_attribute("style:name", "gr1").child("style:graphic-properties");
  // gr1 is rewritten so shapes are placed from the page in both directions and run through the
  // text, so a shape's offsets keep their meaning after it moves onto a paragraph.
  EXPECT_STREQ(graphic.attribute("style:horizontal-rel").value(), "page");
  EXPECT_STREQ(graphic.attribute("style:vertical-rel").value(), "page");
  EXPECT_STREQ(graphic.attribute("style:wrap").value(), "run-through");
  // Each page's paragraph style carries the master page of the same name; that master page is what
  // gives the page its own size.
  for (int page = 1; page <= 3; ++page) {
    const std::string name = "SourcePage" + std::to_string(page);
    const auto style = styles.find_child_by_attribute("style:name", name.c_str());
    EXPECT_STREQ(style.attribute("style:family").value(), "paragraph");
    EXPECT_EQ(style.attribute("style:master-page-name").value(), name);
  }
}

TEST(OdtPages, LeavesADocumentOfAnotherShapeAlone) {
  // Each input must be refused: a page-anchored frame next to body text, a shape that is not
  // page-anchored, loose text in the body, a document with no office:text, and text that is not
  // XML. All five give the same unknown-shape error.
  const std::string cases[] = {
      kHead + frame(1, 0, "a") + "<text:p>words in the body</text:p>" + kTail,
      kHead + "<draw:frame text:anchor-type=\"paragraph\"/>" + kTail,
      kHead + "loose text" + kTail,
      "<office:document-content><office:body/></office:document-content>",
      "not xml <",
  };
  for (const auto& content : cases) {
    auto made = odt_content_by_page(content, 2);
    ASSERT_FALSE(made.ok()) << content;
    EXPECT_EQ(made.error().text(), odt_pages_unknown_error().text());
  }
  // A page count of zero is refused even for an empty body; only failure is checked here, not the
  // text.
  EXPECT_FALSE(odt_content_by_page(kHead + kTail, 0).ok());
}

TEST(OdtPages, GivesEveryPageAPageStyleOfItsSizeWithoutMargins) {
  const std::string styles =
      "<?xml version=\"1.0\"?><office:document-styles xmlns:office=\"o\" xmlns:style=\"s\" xmlns:fo=\"f\">"
      "<office:automatic-styles/><office:master-styles><style:master-page style:name=\"Standard\"/>"
      "</office:master-styles></office:document-styles>";
  // Two pages as width and height in points: A4 upright, then the same sheet turned.
  auto made = odt_styles_with_pages(styles, {{595.28, 841.89}, {841.89, 595.28}});
  ASSERT_TRUE(made.ok()) << made.error().text();
  // Each page gets its own layout, named after the page plus "Layout". Width and height are
  // written in pt, width below height gives "portrait", and all four margins are zero, so shapes
  // placed from the page are not shifted.
  EXPECT_NE(made->find("<style:page-layout style:name=\"SourcePage1Layout\"><style:page-layout-properties "
                       "fo:page-width=\"595.28pt\" fo:page-height=\"841.89pt\" style:print-orientation=\"portrait\" "
                       "fo:margin-top=\"0pt\" fo:margin-bottom=\"0pt\" fo:margin-left=\"0pt\" fo:margin-right=\"0pt\"/>"),
            std::string::npos)
      << *made;
  EXPECT_NE(made->find("fo:page-width=\"841.89pt\" fo:page-height=\"595.28pt\" style:print-orientation=\"landscape\""),
            std::string::npos);
  // The new master pages are appended after the existing Standard one, in page order, each
  // pointing at its layout.
  EXPECT_NE(made->find("<style:master-page style:name=\"Standard\"/><style:master-page style:name=\"SourcePage1\" "
                       "style:page-layout-name=\"SourcePage1Layout\"/><style:master-page style:name=\"SourcePage2\" "
                       "style:page-layout-name=\"SourcePage2Layout\"/>"),
            std::string::npos)
      << *made;
  // A styles document whose root is not office:document-styles is refused with the same
  // unknown-shape error.
  EXPECT_EQ(odt_styles_with_pages("<other/>", {{1, 1}}).error().text(), odt_pages_unknown_error().text());
}

TEST(OdtPages, RewritesThePackageInPlaceKeepingItsOtherEntries) {
  test::TempDir dir;
  const fs::path odt = dir / "doc.odt";
  const std::string styles = "<office:document-styles xmlns:office=\"o\"/>";
  {
    // A minimal package: mimetype, the import's content and styles, and a picture that must come
    // through unchanged.
    auto zip = ZipWriter::create(odt, "{}");
    ASSERT_TRUE(zip.ok());
    ASSERT_TRUE(zip->add("mimetype", "application/vnd.oasis.opendocument.text", true).ok());
    ASSERT_TRUE(zip->add_owned("content.xml", kHead + frame(1, 0, "word") + kTail, false).ok());
    ASSERT_TRUE(zip->add_owned("styles.xml", styles, false).ok());
    ASSERT_TRUE(zip->add("Pictures/p.png", "picture", true).ok());
    ASSERT_TRUE(zip->finish().ok());
  }
  // Rewrites the package at the same path, with one US Letter page.
  ASSERT_TRUE(anchor_odt_pages(odt, {{612, 792}}).ok());
  auto zip = ZipReader::open(odt);
  ASSERT_TRUE(zip.ok());
  EXPECT_EQ(*zip->read("Pictures/p.png", 100), "picture");
  EXPECT_EQ(*zip->read("mimetype", 100), "application/vnd.oasis.opendocument.text");
  // The frame now sits inside the first page's paragraph, anchored to it.
  EXPECT_NE(zip->read("content.xml", 1 << 20)->find("<text:p text:style-name=\"SourcePage1\"><draw:frame "
                                                    "text:anchor-type=\"paragraph\""),
            std::string::npos);
  EXPECT_NE(zip->read("styles.xml", 1 << 20)->find("SourcePage1Layout"), std::string::npos);
  // The first entry stays the uncompressed mimetype, as OpenDocument asks.
  EXPECT_EQ(test::read_file(odt).substr(30, 8), "mimetype");

  test::write_file(dir / "junk.odt", "not a package");
  // A file that is not a package fails with an error whose text starts with this phrase; rfind at
  // position 0 tests for a prefix.
  EXPECT_EQ(anchor_odt_pages(dir / "junk.odt", {{612, 792}}).error().text().rfind("LibreOffice wrote a damaged", 0),
            0u);
}

}  // namespace
}  // namespace velk
