// Documents that link a picture from the user's disk: the link is dropped
// before LibreOffice sees the document, so the picture never reaches the
// output, while embedded pictures and hyperlinks stay.
#include "engines/office/external_links.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/work_dir.h"
#include "engines/office/libreoffice.h"
#include "engines/office/zip_reader.h"
#include "engines/office/zip_writer.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;

// Two solid pictures of different sizes: the one shown, the one kept secret.
void write_pictures(const fs::path& dir) {
  // Runs python3 to write two solid-colour PNG files into dir: shown.png at 64 by 48 pixels and
  // secret.png at 40 by 30. The sizes differ so that the pdfimages check in the LibreOffice test
  // can tell from the PDF which picture was drawn.
  const auto made = test::run_shell(
      "python3 -c \"import zlib,struct,sys\n"
      "def c(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d))\n"
      "def png(w,h): return b'\\x89PNG\\r\\n\\x1a\\n'+c(b'IHDR',struct.pack('>IIBBBBB',w,h,8,2,0,0,0))"
      "+c(b'IDAT',zlib.compress(b''.join(b'\\x00'+b'\\xc8\\x1e\\x1e'*w for _ in range(h))))+c(b'IEND',b'')\n"
      "open(sys.argv[1]+'/shown.png','wb').write(png(64,48))\n"
      "open(sys.argv[1]+'/secret.png','wb').write(png(40,30))\" " +
      test::shell_quote(dir.string()));
  // Only secret.png is checked because the script writes it last. If python3 fails, its error
  // output is attached to the failure message.
  ASSERT_TRUE(fs::exists(dir / "secret.png")) << made.err;
}

// Writes a zip package with the entries in the vector's order. The ODT callers put mimetype first.
// The flag passed to add_owned is true only for the entry named mimetype. Each ASSERT returns from
// this void helper on failure, so a broken package stops the caller's setup instead of producing a
// half-written file.
void write_package(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  auto zip = ZipWriter::create(path, "{}");
  ASSERT_TRUE(zip.ok());
  for (const auto& [name, bytes] : entries) ASSERT_TRUE(zip->add_owned(name, bytes, name == "mimetype").ok());
  ASSERT_TRUE(zip->finish().ok());
}

// Builds one Word paragraph holding an inline DrawingML picture. The blip fragment alone decides
// whether the picture is embedded (r:embed) or linked (r:link). The extent of 609600 by 457200 EMU
// is 2/3 by 1/2 inch, at 914400 EMU per inch.
std::string picture_run(const std::string& blip) {
  return R"(<w:p><w:r><w:drawing><wp:inline><wp:extent cx="609600" cy="457200"/><wp:docPr id="1" name="p"/>)"
         R"(<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic>)"
         R"(<pic:nvPicPr><pic:cNvPr id="1" name="p"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill>)" +
         blip +
         R"(<a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x="0" y="0"/>)"
         R"(<a:ext cx="609600" cy="457200"/></a:xfrm><a:prstGeom prst="rect"/></pic:spPr></pic:pic></a:graphicData>)"
         R"(</a:graphic></wp:inline></w:drawing></w:r></w:p>)";
}

// A Word document with the shown picture embedded, the secret one linked by
// its file address, and a hyperlink.
fs::path write_docx(const fs::path& dir) {
  // An absolute file URL into this temp dir. The relationship Target carries it verbatim, which is
  // why the rewritten rels can be searched for the bare name secret.png.
  const std::string secret = "file://" + (dir / "secret.png").string();
  // Shared prefix for the relationship Type values and for the r: namespace in document.xml.
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const fs::path out = dir / "linked.docx";
  // rId1 is the internal picture, rId2 the external file link, and rId3 an external hyperlink. The
  // body uses rId3 on the word Pictures, rId1 through r:embed and rId2 through r:link. The shown
  // PNG bytes are copied into word/media so that rId1 resolves inside the package.
  write_package(
      out,
      {{"[Content_Types].xml",
        R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>)"
        R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)"},
       {"_rels/.rels",
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type=")" + rel + R"(/officeDocument" Target="word/document.xml"/></Relationships>)"},
       {"word/_rels/document.xml.rels",
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type=")" + rel + R"(/image" Target="media/shown.png"/>)"
        R"(<Relationship Id="rId2" Type=")" + rel + R"(/image" Target=")" + secret + R"(" TargetMode="External"/>)"
        R"(<Relationship Id="rId3" Type=")" + rel + R"(/hyperlink" Target="https://example.org/" TargetMode="External"/>)"
        "</Relationships>"},
       {"word/document.xml",
        R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
        R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" )"
        R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
        R"(xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture" xmlns:r=")" + rel + R"("><w:body>)"
        R"(<w:p><w:hyperlink r:id="rId3"><w:r><w:t>Pictures</w:t></w:r></w:hyperlink></w:p>)" +
            picture_run(R"(<a:blip r:embed="rId1"/>)") + picture_run(R"(<a:blip r:link="rId2"/>)") +
            "</w:body></w:document>"},
       {"word/media/shown.png", test::read_file(dir / "shown.png")}});
  return out;
}

// One 2cm by 1.5cm frame anchored as a character, whose image href is either a path inside the
// package or a reference that leaves it.
std::string odf_frame(const std::string& href) {
  return R"(<text:p><draw:frame svg:width="2cm" svg:height="1.5cm" text:anchor-type="as-char">)"
         R"(<draw:image xlink:href=")" + href + R"(" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/>)"
         "</draw:frame></text:p>";
}

// The same as an OpenDocument text, the secret linked both by address and
// by a path that climbs out of the package.
fs::path write_odt(const fs::path& dir) {
  // The manifest lists only Pictures/shown.png. Neither outside reference has a package entry;
  // both exist only as hrefs in content.xml.
  const fs::path out = dir / "linked.odt";
  // content.xml holds a hyperlink, a paragraph whose lone space sits in its own span, and three
  // frames: inside, absolute file URL, and ../secret.png. Both outside frames name secret.png, so
  // one search for that name covers both.
  write_package(
      out,
      {{"mimetype", "application/vnd.oasis.opendocument.text"},
       {"META-INF/manifest.xml",
        R"(<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">)"
        R"(<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>)"
        R"(<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>)"
        R"(<manifest:file-entry manifest:full-path="Pictures/shown.png" manifest:media-type="image/png"/></manifest:manifest>)"},
       {"content.xml",
        R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
        R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" )"
        R"(xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.2">)"
        R"(<office:body><office:text><text:p><text:a xlink:type="simple" xlink:href="https://example.org/">Pictures</text:a></text:p>)"
        R"(<text:p>two<text:span> </text:span>words</text:p>)" +
            odf_frame("Pictures/shown.png") + odf_frame("file://" + (dir / "secret.png").string()) +
            odf_frame("../secret.png") + "</office:text></office:body></office:document-content>"},
       {"Pictures/shown.png", test::read_file(dir / "shown.png")}});
  return out;
}

// Returns a package entry's bytes, capped at 1 << 20 (1,048,576) bytes. It returns an empty string
// if the zip or the entry cannot be read. An empty result would satisfy the npos checks below, so
// each such check is paired with a check that something expected is still found.
std::string entry(const fs::path& package, const std::string& name) {
  auto zip = ZipReader::open(package);
  if (!zip) return "";
  auto bytes = zip->read(name, 1 << 20);
  return bytes ? *bytes : "";
}

// Outside cases cover URL schemes, absolute POSIX paths, parent climbs (plain, after a folder, and
// percent-encoded), a drive letter and a UNC path. Inside cases include an empty string and
// Pictures/..png, where the dots are part of a file name rather than a path segment.
TEST(ExternalLinks, ReferencesOutOfThePackage) {
  for (const char* out : {"file:///home/me/secret.png", "/etc/passwd", "../secret.png", "Pictures/../../x.png",
                          "%2e%2e/x.png", "http://example.org/x.png", "C:\\x.png", "\\\\server\\x.png"})
    EXPECT_TRUE(leaves_package(out)) << out;
  for (const char* in : {"Pictures/shown.png", "./Object 1", "Pictures/a%20b.png", "", "Pictures/..png"})
    EXPECT_FALSE(leaves_package(in)) << in;
}

TEST(ExternalLinks, DropsLinksOutOfTheDocumentAndKeepsTheRest) {
  test::TempDir dir;
  write_pictures(dir.path());
  const fs::path work = dir / "work";
  fs::create_directories(work);

  // Returns a rewritten copy placed in work, not the input path.
  const fs::path docx = without_external_links(write_docx(dir.path()), work).value();
  EXPECT_EQ(docx.parent_path(), work);
  const std::string rels = entry(docx, "word/_rels/document.xml.rels");
  // The external file relationship is gone, while the internal picture and the hyperlink
  // relationships remain.
  EXPECT_EQ(rels.find("secret.png"), std::string::npos) << rels;
  EXPECT_NE(rels.find("media/shown.png"), std::string::npos) << rels;
  EXPECT_NE(rels.find("https://example.org/"), std::string::npos) << rels;
  // The embedded picture's bytes survive the rewrite unchanged.
  EXPECT_EQ(entry(docx, "word/media/shown.png"), test::read_file(dir / "shown.png"));

  const fs::path odt = without_external_links(write_odt(dir.path()), work).value();
  const std::string content = entry(odt, "content.xml");
  // Both outside frames are removed, since each href contains secret.png.
  EXPECT_EQ(content.find("secret.png"), std::string::npos) << content;
  EXPECT_NE(content.find("xlink:href=\"Pictures/shown.png\""), std::string::npos) << content;
  EXPECT_NE(content.find("xlink:href=\"https://example.org/\""), std::string::npos) << content;
  // The rest of the text as it was, the space between two words too.
  EXPECT_NE(content.find("<text:p>two<text:span> </text:span>words</text:p>"), std::string::npos) << content;
  // The mimetype entry keeps its exact text through the rewrite.
  EXPECT_EQ(entry(odt, "mimetype"), "application/vnd.oasis.opendocument.text");

  // A document without such links is handed on as it is.
  const std::string office = R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")";
  const fs::path plain = dir / "plain.odt";
  write_package(plain, {{"mimetype", "application/vnd.oasis.opendocument.text"},
                        {"content.xml", "<office:document-content " + office + "/>"}});
  // With nothing to drop, the very same path comes back and no copy is made in work.
  EXPECT_EQ(without_external_links(plain, work).value(), plain);
  // One whose entities could spell an address cannot be checked: refused.
  const fs::path entities = dir / "entities.odt";
  // An internal DTD entity could expand to an outside address after any textual check. The call
  // must therefore fail, with the exact detail text below.
  write_package(entities, {{"mimetype", "application/vnd.oasis.opendocument.text"},
                           {"content.xml", R"(<!DOCTYPE d [<!ENTITY f "file:///etc/passwd">]><office:document-content )" +
                                               office + "/>"}});
  // The result here is inspected with ok() rather than value(), because this case is expected to
  // fail.
  auto refused = without_external_links(entities, work);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().detail(), "could not read the document: the part declares entities");
  // An RTF file is not a zip package. It is returned as the same path, without an error.
  test::write_file(dir / "notes.rtf", "{\\rtf1 plain}");
  EXPECT_EQ(without_external_links(dir / "notes.rtf", work).value(), dir / "notes.rtf");
}

TEST(ExternalLinks, LibreofficeNeverEmbedsALinkedLocalPicture) {
  // find_soffice is given no explicit location; this test needs a real LibreOffice and fails,
  // rather than skips, without it.
  const auto soffice = find_soffice(std::nullopt);
  ASSERT_TRUE(soffice) << "LibreOffice is not installed (./dev installs it)";
  test::TempDir dir;
  write_pictures(dir.path());
  for (const fs::path& input : {write_docx(dir.path()), write_odt(dir.path())}) {
    // Each conversion gets its own fresh work dir from make_work_dir.
    auto work = make_work_dir();
    ASSERT_TRUE(work.ok());
    // The name is the stem plus the extension without its dot, e.g. linked + docx + .pdf gives
    // linkeddocx.pdf. The two inputs share a stem, so this keeps their PDFs apart.
    const fs::path pdf = dir / (input.stem().string() + input.extension().string().substr(1) + ".pdf");
    auto r = libreoffice_convert(*soffice, input, pdf, work->path());
    ASSERT_TRUE(r.ok()) << input << ": " << r.error().text();
    // pdfimages -list: "page num type width height ...".
    const auto images = test::run_shell("pdfimages -list " + test::shell_quote(pdf.string())).out;
    // The regex needs whitespace after the height, so a width of 64 with a height such as 480
    // would not match. A 64 by 48 image proves the embedded picture reached the PDF.
    EXPECT_TRUE(std::regex_search(images, std::regex(R"(image\s+64\s+48\s)"))) << input << "\n" << images;
    // No 40 by 30 image may appear, for either the address link or the climbing path.
    EXPECT_FALSE(std::regex_search(images, std::regex(R"(image\s+40\s+30\s)"))) << input << "\n" << images;
  }
}

}  // namespace
}  // namespace velk
