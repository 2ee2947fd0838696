// What a redaction tells with its result: the terms it found nowhere and the
// attached files the output leaves out; a word only inside an attached file
// (a chain of attached PDFs, a ZIP, a Word document) is found, and goes with it.
#include <gtest/gtest.h>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>

#include "engines/office/zip_writer.h"
#include "engines/pdf/edit/page_redact.h"
#include "engines/pdf/pdf_driver.h"
#include "engines/pdf/pdfium_fixtures.h"
#include "engines/pdf/qpdf_fixtures.h"

namespace velk::test {
namespace fs = std::filesystem;

namespace {

const std::string kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// Attached files compressed, as programs attach them: their words are not in
// the file's bytes as they are.
std::string deflated(const std::string& bytes) {
  Pl_Buffer buffer("zlib");
  Pl_Flate deflate("deflate", &buffer, Pl_Flate::a_deflate);
  deflate.write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  deflate.finish();
  auto data = buffer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// One page showing `line`; `attached` are the document's own attached files
// (name and bytes), `page_file` one attached to the page by an annotation,
// with `shared` attached to the document too.
fs::path letter(const fs::path& dir, const std::string& name, const std::string& line,
                const std::vector<std::pair<std::string, std::string>>& attached, const std::string& page_file = {},
                bool shared = false) {
  std::vector<std::string> objects = {
      "", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R " +
          std::string(page_file.empty() ? "" : "/Annots [6 0 R] ") + ">>",
      kFont, stream_object("", "BT /F1 18 Tf 72 700 Td (" + line + ") Tj ET"),
      "<< /Type /Annot /Subtype /FileAttachment /Rect [72 600 92 620] /FS 8 0 R >>",
      stream_object("/Type /EmbeddedFile", page_file), "<< /Type /Filespec /F (note.txt) /EF << /F 7 0 R >> >>"};
  std::string names = shared ? "(note.txt) 8 0 R " : "";
  for (const auto& [file, bytes] : attached) {
    names += "(" + file + ") << /Type /Filespec /F (" + file + ") /EF << /F " + std::to_string(objects.size() + 1) +
             " 0 R >> >> ";
    objects.push_back(stream_object("/Type /EmbeddedFile /Filter /FlateDecode", deflated(bytes)));
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R" +
               (names.empty() ? std::string() : " /Names << /EmbeddedFiles << /Names [" + names + "] >> >>") + " >>";
  const fs::path pdf = dir / (name + ".pdf");
  write_pdf_objects(pdf, objects);
  return pdf;
}

std::string zip_of(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& entries) {
  const fs::path path = dir / "package.zip";
  auto zip = ZipWriter::create(path, "{}");
  EXPECT_TRUE(zip);
  for (const auto& [name, bytes] : entries) EXPECT_TRUE(zip->add(name, bytes, false));
  EXPECT_TRUE(zip->finish());
  return read_file(path);
}

struct Told {
  Result<JobOutputs> job;
  std::vector<std::string> notes;
};

Told redact(const fs::path& in, const fs::path& out, std::vector<std::string> terms) {
  Told t{AppError::message("not run"), {}};
  t.job = run_pdf_operation({in}, out, pdfop::Redact{std::move(terms)}, {}, {},
                            [&](std::string n) { t.notes.push_back(std::move(n)); });
  return t;
}

}  // namespace

TEST(RedactionNotes, TermsFoundNowhereAndAttachedFilesLeftOutAreTold) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::string>> three = {
      {"a.txt", "first list"}, {"b.txt", "second list"}, {"c.txt", "third list"}};
  struct Case {
    std::string name;
    fs::path in;
    std::vector<std::string> terms;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {"one not found, three attached", letter(dir.path(), "a", "Thornton signed for O'Neil", three),
       {"Thornton", "O'Brien's"},
       {"\"O'Brien's\" was not found in this PDF", "3 attached files were left out"}},
      {"two not found, one attached", letter(dir.path(), "b", "Thornton signed", {{"a.txt", "a list"}}),
       {"Smith", "Thornton", "Jones"},
       {"\"Smith\" and \"Jones\" were not found in this PDF", "1 attached file was left out"}},
      // The standard encoding draws the quote as a typographic apostrophe.
      {"all found", letter(dir.path(), "c", "Thornton and O'Brien's", {}), {"Thornton", "O'Brien's"}, {}},
      // The page's own attached file holds no word: its page is copied with it.
      {"page file kept", letter(dir.path(), "d", "Page one", {{"a.txt", "Thornton"}}, "plain note"), {"Thornton"},
       {"1 attached file was left out"}},
      // One file the document and the page both attach is one file.
      {"page file kept, attached twice", letter(dir.path(), "e", "Page one", {{"a.txt", "Thornton"}}, "plain note", true),
       {"Thornton"}, {"1 attached file was left out"}},
      {"page redacted, its file attached twice", letter(dir.path(), "f", "Thornton signed", {}, "plain note", true),
       {"Thornton"}, {"1 attached file was left out"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    const auto told = redact(c.in, out.path(), c.terms);
    ASSERT_TRUE(told.job) << told.job.error().text();
    EXPECT_EQ(told.notes, c.notes);
    if (c.name.starts_with("page file kept")) EXPECT_NE(decompressed(told.job->front()).find("plain note"), std::string::npos);
  }
}

TEST(RedactionNotes, AWordOnlyInsideAnAttachedFileIsFoundAndGoesWithIt) {
  TempDir dir;
  // A PDF attached to a PDF attached to ... five levels down, the word on its page.
  std::string nested = read_file(letter(dir.path(), "level 0", "Thornton signed", {}));
  for (int level = 1; level < 5; ++level)
    nested = read_file(letter(dir.path(), "level " + std::to_string(level), "Level", {{"inner.pdf", nested}}));
  const std::string text_zip = zip_of(dir.path(), {{"notes/readme.txt", "nothing here"}, {"notes/list.txt", "signed by Thornton"}});
  // A Word document keeps a word's letters in several runs when its
  // formatting changes within it.
  const std::string docx = zip_of(
      dir.path(),
      {{"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"},
       {"word/document.xml",
        "<?xml version=\"1.0\"?><w:document><w:body><w:p><w:r><w:t>Signed by Thorn</w:t></w:r><w:r><w:rPr><w:b/>"
        "</w:rPr><w:t>ton</w:t></w:r></w:p></w:body></w:document>"}});
  const std::string plain_zip = zip_of(dir.path(), {{"list.txt", "nobody signed"}});
  struct Case {
    std::string name;
    std::string file;
    bool found;
  };
  for (const auto& c : {Case{"five levels deep", nested, true}, Case{"zip", text_zip, true},
                        Case{"docx", docx, true}, Case{"zip without the word", plain_zip, false}}) {
    SCOPED_TRACE(c.name);
    TempDir out;
    const auto told = redact(letter(dir.path(), "holder", "Page one", {{"attached", c.file}}), out.path(), {"thornton"});
    if (!c.found) {
      ASSERT_FALSE(told.job);
      EXPECT_NE(told.job.error().text().find("none of those words were found"), std::string::npos);
      EXPECT_TRUE(list_dir(out.path()).empty());
      continue;
    }
    if (!told.job) {
      ADD_FAILURE() << told.job.error().text();
      continue;
    }
    EXPECT_EQ(told.notes, std::vector<std::string>{"1 attached file was left out"});
    const std::string written = decompressed(told.job->front());
    EXPECT_EQ(written.find("/EmbeddedFile"), std::string::npos);
    EXPECT_NE(pdf_text(told.job->front()).find("Page one"), std::string::npos);
  }
}

}  // namespace velk::test
