// A package is whole member by member: each inflates to what its directory
// records, each XML member closes what it opens, and each part its
// relationships or manifest name is there.
#include "engines/office/package_members.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "engines/docs/office_fixtures.h"
#include "engines/office/zip_writer.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;

using Members = std::map<std::string, std::string>;

// Two hundred rows, each cell holding r*7, so the sheet is long. Halving it in the "cut" case ends
// inside sheetData, with the worksheet element left open.
std::string sheet_xml() {
  std::string rows;
  for (int r = 1; r <= 200; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r * 7) +
            "</v></c></row>";
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         "\n<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
         rows + "</sheetData></worksheet>\n";
}

// A workbook of one sheet, as Office lays its package out.
Members workbook() {
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  // The workbook relationships cover several cases. The sheet target is percent-escaped and
  // relative to xl/. One hyperlink is marked External. One address is not marked. The styles
  // target is absolute from the package root. Since book.xlsx must pass, the escape is decoded,
  // the relative and absolute forms are both resolved, and neither link is required as a member.
  return {
      {"[Content_Types].xml",
       R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
       R"(<Default Extension="xml" ContentType="application/xml"/></Types>)"},
      {"_rels/.rels", R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                      R"(<Relationship Id="rId1" Type=")" + rel + R"(/officeDocument" Target="xl/workbook.xml"/>)"
                      "</Relationships>"},
      {"xl/workbook.xml", "<workbook><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type=")" + rel + R"(/worksheet" Target="worksheets/sheet%201.xml"/>)"
       R"(<Relationship Id="rId2" Type=")" + rel + R"(/hyperlink" Target="https://example.org/x" TargetMode="External"/>)"
       // Some writers leave an address unmarked.
       R"(<Relationship Id="rId4" Type=")" + rel + R"(/hyperlink" Target="mailto:sales@example.org"/>)"
       R"(<Relationship Id="rId3" Type=")" + rel + R"(/styles" Target="/xl/styles.xml"/>)"
       "</Relationships>"},
      {"xl/styles.xml", "<styleSheet/>"},
      {"xl/worksheets/sheet 1.xml", sheet_xml()},
  };
}

// An OpenDocument text whose manifest lists its parts.
Members text_document() {
  // The manifest lists the package itself ("/") and a "Pictures/" folder with no member.
  // minutes.odt must still pass, so only content.xml is demanded.
  return {
      {"mimetype", "application/vnd.oasis.opendocument.text"},
      {"META-INF/manifest.xml",
       R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">)"
       R"(<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>)"
       R"(<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>)"
       R"(<manifest:file-entry manifest:full-path="Pictures/" manifest:media-type=""/>)"
       "</manifest:manifest>"},
      {"content.xml", "<office:document-content><office:body><office:text><text:p>Minutes</text:p>"
                      "</office:text></office:body></office:document-content>"},
  };
}

// Uses EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and so
// only fit functions returning void. Entries are written in the map's name order, with mimetype
// stored.
fs::path write_package(const fs::path& path, const Members& members) {
  auto zip = ZipWriter::create(path, "{}");
  EXPECT_TRUE(zip.ok());
  for (const auto& [name, bytes] : members) EXPECT_TRUE(zip->add_owned(name, bytes, name == "mimetype").ok());
  EXPECT_TRUE(zip->finish().ok());
  return path;
}

TEST(PackageMembers, AMemberDamagedCutOrMissingMakesThePackageDamaged) {
  test::TempDir dir;
  const std::string sheet = "xl/worksheets/sheet 1.xml";
  struct Case {
    const char* name;
    Members members;
    // Set when the member's compressed bytes are flipped after writing, while the directory still
    // records the original sizes.
    std::optional<std::string> damaged_member;  // bytes changed in place
    // Whether check_package_members must accept the package.
    bool whole;
  };
  Members cut = workbook(), missing = workbook(), missing_target = workbook(), odt_missing = text_document();
  // Keeps only the first half of the sheet's text.
  cut[sheet].resize(cut[sheet].size() / 2);
  missing.erase(sheet);
  // Removes the target of the absolute "/xl/styles.xml" relationship.
  missing_target.erase("xl/styles.xml");
  odt_missing.erase("content.xml");
  const Case cases[] = {
      {"book.xlsx", workbook(), std::nullopt, true},
      {"minutes.odt", text_document(), std::nullopt, true},
      {"damaged.xlsx", workbook(), sheet, false},
      {"damaged-rels.xlsx", workbook(), "xl/_rels/workbook.xml.rels", false},
      {"cut.xlsx", cut, std::nullopt, false},
      {"missing.xlsx", missing, std::nullopt, false},
      {"missing-absolute.xlsx", missing_target, std::nullopt, false},
      {"missing.odt", odt_missing, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = write_package(dir / c.name, c.members);
    // Must run after writing, because it edits the finished file in place.
    if (c.damaged_member) test::damage_member(path, *c.damaged_member);
    const Status checked = check_package_members(path);
    EXPECT_EQ(checked.ok(), c.whole) << (checked.ok() ? "" : checked.error().text());
    if (!checked.ok()) {
      // The failure names the file, not the member, in a fixed message.
      EXPECT_EQ(checked.error().text(), "Unsupported or damaged file: " + std::string(c.name) + " is damaged");
    }
  }
}

TEST(PackageMembers, XmlEndsWhereItsFirstElementCloses) {
  struct Case {
    std::string head, tail;
    bool closed;
  };
  const std::string decl = "<?xml version=\"1.0\"?>\n<!-- written by hand -->\n";
  // xml_ends_closed takes a member's head and tail. The cases show what it accepts. It skips a
  // declaration and comments before the first element. It treats a self-closing first element as
  // closed. It allows whitespace or a comment after the close and a space before ">". It rejects
  // an open or misnamed close. It answers true for UTF-16 and for text with no element at all.
  const Case cases[] = {
      {decl + "<w:document xmlns:w=\"x\"><w:body>", "</w:body></w:document>\r\n", true},
      {decl + "<sst count=\"0\"/>", "<sst count=\"0\"/>", true},
      {"<a><b>text</b>", "<a><b>text</b>", false},
      {"<a><b>te", "<a><b>te", false},
      {"<doc>", "</doc>  <!-- closing note -->", true},
      {"<doc>", "</docs>", false},
      {"<doc>", "</doc >", true},
      // UTF-16 and text without any element are not looked into.
      {std::string("<\0d\0", 4), std::string("<\0", 2), true},
      {"no markup", "at all", true},
  };
  for (const auto& c : cases) EXPECT_EQ(xml_ends_closed(c.head, c.tail), c.closed) << c.head << " ... " << c.tail;
}

}  // namespace
}  // namespace velk
