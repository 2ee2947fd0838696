// Which spellings of a word a redaction finds, and which places of a file
// count as finding it: letter case and Unicode forms, characters that show
// nothing, text a reader reads otherwise (/ActualText), earlier revisions,
// and pages whose font says no letters.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>

#include "core/text_rules.h"
#include "engines/pdf/edit/page_redact.h"
#include "engines/pdf/edit/redaction_terms.h"
#include "engines/pdf/pdfium_fixtures.h"
#include "engines/pdf/qpdf_fixtures.h"

namespace velk::test {
namespace fs = std::filesystem;

namespace {

// A /ToUnicode map reading the printable ASCII codes as themselves, and
// `extra` ("<01> <00AD>" ...) besides.
std::string to_unicode(const std::vector<std::string>& extra) {
  std::string map =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Velk def 1 begincodespacerange <00> "
      "<FF> endcodespacerange 1 beginbfrange <20> <7E> <0020> endbfrange " +
      std::to_string(extra.size()) + " beginbfchar ";
  for (const auto& e : extra) map += e + " ";
  return map + "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
}

// Two pages: page 1 draws `content` with /F1 (Helvetica read through
// `extra`), page 2 says "Page two".
fs::path two_pages(const TempDir& dir, const std::string& name, const std::string& content,
                   const std::vector<std::string>& extra = {}, const std::string& resources = {}) {
  return objects_pdf(
      dir, name,
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> " + resources +
           " >> /Contents 5 0 R >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> /Contents 6 0 R >>",
       stream_object("", content), stream_object("", "BT /F1 18 Tf 72 700 Td (Page two) Tj ET"),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 8 0 R >>", stream_object("", to_unicode(extra))});
}

}  // namespace

// Terms and texts compared as full case folds of one normalization form,
// characters that show nothing left out; each match given in the text's own
// characters.
TEST(RedactionTerms, FullCaseFoldsFormsAndInvisibleCharacters) {
  struct Case {
    std::string term;
    std::u32string text;
    std::vector<std::pair<size_t, size_t>> found;
  };
  const std::vector<Case> cases = {
      {"Σίσυφος", U"ο ΣΊΣΥΦΟΣ", {{2, 7}}},
      {"ΣΊΣΥΦΟΣ", U"Σίσυφος.", {{0, 7}}},
      {"Straße", U"STRASSE", {{0, 7}}},
      {"STRASSE", U"die Straße", {{4, 6}}},
      {"Café", U"Cafe\u0301!", {{0, 5}}},
      {"Cafe\u0301", U"caf\u00E9", {{0, 4}}},
      {"confidential", U"confi\u00ADdential", {{0, 13}}},
      {"confidential", U"confiden\u200Dtial and confi\u200Cdential", {{0, 13}, {18, 13}}},
      {"word", U"w\u2060or\uFE0Fd", {{0, 6}}},
      {"İstanbul", U"ISTANBUL istanbul", {{0, 8}, {9, 8}}},
      {"istanbul", U"İSTANBUL", {{0, 8}}},
      {"ǅ", U"D\u017D \u01C4 \u01C6", {{0, 2}, {3, 1}, {5, 1}}},
      {"ﬁle", U"FILE", {{0, 4}}},
      {"two  words", U"two\n words", {{0, 10}}},
      {"Cafe", U"Café", {}},
      {"O'Brien's", U"O’Brien’s", {{0, 9}}},
      {"O’Brien", U"o'brien", {{0, 7}}},
      {"DE89 3704 0044 0532 0130 00", U"IBAN DE89370400440532013000.", {{5, 22}}},
      {"DE89370400440532013000", U"DE89 3704 0044 0532 0130 00", {{0, 27}}},
      {"01 42 68 53 00", U"tel 0142 6853 00", {{4, 12}}},
      // Groups run together only where a group starts and ends.
      {"4268", U"01 426 853", {}},
      {"3704 0044", U"DE8937040044", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    const RedactionTerms terms({c.term});
    EXPECT_EQ(terms.matches(c.text), c.found);
  }
}

// Text read line by line: a word broken at a line's end is found as a
// reader joins it, the hyphen kept or dropped, letters of Chinese,
// Japanese or Korean (and full-width forms) with no space between; each
// match covers the line end it crosses, and matches within a line are
// found once.
TEST(RedactionTerms, WordsBrokenAtALineEnd) {
  constexpr char32_t E = RedactionTerms::kLineEnd;
  struct Case {
    std::string term;
    std::u32string text;
    std::vector<std::pair<size_t, size_t>> found;
  };
  const std::vector<Case> cases = {
      {"Smith-Johnson", U"Mr Smith-" + std::u32string(1, E) + U"Johnson came", {{3, 14}}},
      {"SmithJohnson", U"Mr Smith-" + std::u32string(1, E) + U"Johnson", {{3, 14}}},
      {"co-operative", U"the co- " + std::u32string(1, E) + U"operative", {{4, 14}}},
      {"cooperative", U"the co-" + std::u32string(1, E) + U"operative and cooperative", {{22, 11}, {4, 13}}},
      {"山田太郎", U"山田" + std::u32string(1, E) + U"太郎さん", {{0, 5}}},
      {"ABCD", U"ＡＢ" + std::u32string(1, E) + U"ＣＤ", {{0, 5}}},
      {"ＡＢＣＤ", U"ＡＢ" + std::u32string(1, E) + U"ＣＤ", {{0, 5}}},
      // Letters of other scripts are read with a space at the line end.
      {"two words", U"two" + std::u32string(1, E) + U"words", {{0, 9}}},
      {"twowords", U"two" + std::u32string(1, E) + U"words", {}},
      {"word", U"a word-" + std::u32string(1, E) + U"play", {{2, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    const RedactionTerms terms({c.term});
    std::vector<std::pair<size_t, size_t>> found;
    for (const auto& m : terms.find_in_lines(c.text)) found.emplace_back(m.at, m.length);
    EXPECT_EQ(found, c.found);
  }
}

// The only place a word is on is enough for the job to find it and take it
// out, however the word is spelled or hidden.
TEST(RedactionWords, EverySpellingAndEveryPlaceTheJobRemovesCounts) {
  TempDir dir;
  struct Case {
    std::string name, term;
    fs::path pdf;
  };
  std::vector<Case> cases = {
      {"soft hyphen", "confidential", two_pages(dir, "soft hyphen", "BT /F1 18 Tf 72 600 Td (confi\\001dential) Tj ET", {"<01> <00AD>"})},
      {"zero-width joiner", "confidential", two_pages(dir, "zwj", "BT /F1 18 Tf 72 600 Td (confiden\\001tial) Tj ET", {"<01> <200D>"})},
      {"final sigma", "Σίσυφος",
       two_pages(dir, "sigma", "BT /F1 18 Tf 72 600 Td <80818082838480> Tj ET",
                 {"<80> <03A3>", "<81> <038A>", "<82> <03A5>", "<83> <03A6>", "<84> <039F>"})},
      {"sharp s", "Straße", two_pages(dir, "sharp s", "BT /F1 18 Tf 72 600 Td (STRASSE) Tj ET")},
      {"decomposed accent", "Café", two_pages(dir, "nfd", "BT /F1 18 Tf 72 600 Td (Cafe\\001) Tj ET", {"<01> <0301>"})},
      {"actual text", "confidential",
       two_pages(dir, "actual", "/Span << /ActualText (public) >> BDC BT /F1 18 Tf 72 600 Td (confidential) Tj ET EMC")},
  };
  // An incremental update: the newest revision draws another word where
  // the first drew this one.
  {
    const fs::path pdf = dir / "revisions.pdf";
    write_pdf_objects(pdf, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
                            stream_object("", "BT /F1 18 Tf 72 600 Td (confidential file) Tj ET"),
                            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
    std::string file = read_file(pdf);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(file, m, std::regex("startxref\\s+(\\d+)")));
    const std::string prev = m[1];
    const size_t at = file.size();
    file += "4 0 obj\n" + stream_object("", "BT /F1 18 Tf 72 600 Td (public file) Tj ET") + "\nendobj\n";
    const size_t xref = file.size();
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
    file += "xref\n4 1\n" + std::string(entry) + "trailer\n<< /Size 6 /Root 1 0 R /Prev " + prev + " >>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n";
    write_file(pdf, file);
    ASSERT_EQ(trimmed(pdf_text(pdf)), "public file");
    cases.push_back({"earlier revision", "confidential", pdf});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir / (c.name + " out.pdf");
    auto hits = redact_pages_task(c.pdf, out, {c.term});
    EXPECT_TRUE(hits) << hits.error().text();
    if (!hits) continue;
    EXPECT_GT(hits->hits, 0u);
    const std::string text = pdf_text(out, 1);
    EXPECT_EQ(text.find("confi"), std::string::npos) << text;
    EXPECT_EQ(text.find("STRASSE"), std::string::npos) << text;
    EXPECT_EQ(text.find("Caf"), std::string::npos) << text;
    EXPECT_EQ(decompressed(out).find("confidential"), std::string::npos);
  }
}

// A PDF attached to a page is searched as a PDF: a word in its compressed
// object streams and in its UTF-16 title takes the attachment out.
TEST(RedactionWords, AnAttachedPdfIsReadAsAPdf) {
  TempDir dir;
  std::string title = "\xFE\xFF";
  for (char c : std::string("Inner confidential title")) title += std::string(1, '\0') + c;
  std::string title_hex;
  for (unsigned char c : title) title_hex += fmt::format("{:02X}", c);
  const fs::path plain = objects_pdf(
      dir, "inner plain",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
       stream_object("", "BT /F1 18 Tf 72 700 Td (Inner page) Tj ET"), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       "<< /Title <" + title_hex + "> >>"},
      "/Info 6 0 R");
  const fs::path packed = dir / "inner.pdf";
  auto r = run_shell("qpdf --object-streams=generate " + shell_quote(plain.string()) + " " + shell_quote(packed.string()));
  ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 3) << r.err;
  const std::string inner = read_file(packed);
  ASSERT_EQ(inner.find("confidential"), std::string::npos) << "the attachment shows the word as plain bytes";
  // Page 1 keeps a line and attaches `attached`; page 2 shows `two`. Written
  // with its own cross-reference table: rebuilding one would read the
  // attached file's objects as the document's.
  const auto attaching = [&](const std::string& name, const std::string& attached, const std::string& two) {
    const fs::path pdf = dir / (name + ".pdf");
    write_pdf_objects(
        pdf,
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> /Contents 5 0 R "
         "/Annots [8 0 R] >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> /Contents 6 0 R >>",
         stream_object("", "BT /F1 18 Tf 72 700 Td (Keep this line) Tj ET"),
         stream_object("", "BT /F1 18 Tf 72 700 Td (" + two + ") Tj ET"),
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
         "<< /Type /Annot /Subtype /FileAttachment /Rect [72 600 92 620] /FS << /Type /Filespec /F (inner.pdf) /EF << "
         "/F 9 0 R >> >> >>",
         stream_object("/Type /EmbeddedFile", attached)});
    return pdf;
  };
  const std::string damaged = "%PDF-1.7\nnothing libqpdf can read";
  struct Case {
    std::string name;
    fs::path in;
  };
  // The word only in the attached PDF; a damaged attached PDF, the word on page 2.
  for (const auto& c : {Case{"packed", attaching("packed", inner, "Page two")},
                        Case{"damaged", attaching("damaged", damaged, "confidential")}}) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir / (c.name + " out.pdf");
    auto hits = redact_pages_task(c.in, out, {"confidential"});
    ASSERT_TRUE(hits) << hits.error().text();
    const std::string file = decompressed(out);
    EXPECT_EQ(file.find("/FileAttachment"), std::string::npos);
    EXPECT_EQ(file.find("/EmbeddedFile"), std::string::npos);
    EXPECT_NE(pdf_text(out, 1).find("Keep this line"), std::string::npos);
  }
  // A damaged attached PDF is no find: with the word nowhere else, nothing is saved.
  const fs::path out = dir / "nowhere out.pdf";
  auto none = redact_pages_task(attaching("nowhere", damaged, "Page two"), out, {"confidential"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text().rfind("Unsupported or damaged file: none of those words were found", 0), 0u)
      << none.error().text();
  EXPECT_FALSE(fs::exists(out));
}

// A page drawing glyphs that say no letter (a composite font without a
// /ToUnicode map, a Type 3 font whose glyph names are no letters') could
// hold the word unseen: the job names it and saves nothing. A Type 3 font
// whose glyphs are named for their letters is read, and its word removed.
TEST(RedactionWords, APageWhoseFontSaysNoLettersIsNamedAndNothingIsSaved) {
  const std::string cid =
      "<< /Type /Font /Subtype /Type0 /BaseFont /Velk /Encoding /Identity-H /DescendantFonts [<< /Type /Font "
      "/Subtype /CIDFontType2 /BaseFont /Velk /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 "
      ">> /FontDescriptor << /Type /FontDescriptor /FontName /Velk /Flags 4 /FontBBox [0 -200 1000 800] /ItalicAngle "
      "0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >> /DW 600 >>] >>";
  // Codes 1 to 8 named `names`, each glyph a filled box.
  const auto type3 = [](const std::string& names) {
    std::string procs;
    std::istringstream in(names);
    for (std::string n; in >> n;) procs += n + " 11 0 R ";
    return "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 600 700] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << " +
           procs + ">> /Encoding << /Type /Encoding /Differences [1 " + names +
           "] >> /FirstChar 1 /LastChar 8 /Widths [600 600 600 600 600 600 600 600] /Resources << >> >>";
  };
  const std::string refused =
      "page 2 has text in a font whose letters cannot be read: redact it as a picture or check it by eye; "
      "nothing was saved";
  struct Row {
    std::string name, font, shown, error;
  };
  const std::vector<Row> rows = {
      {"identity without a map", cid, "<0050004C00550044004A0052004F0047>", refused},
      {"type 3 named as no letters", type3("/g1 /g2 /g3 /g4 /g5 /g6 /g7 /g8"), "<0102030405060708>", refused},
      {"type 3 named for its letters", type3("/m /a /r /i /g /o /l /d"), "<0102030405060708>", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const fs::path in = objects_pdf(
        dir, "fonts",
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 9 0 R] /Count 3 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> /Contents 5 0 R >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F2 8 0 R >> >> /Contents 6 0 R >>",
         stream_object("", "BT /F1 18 Tf 72 700 Td (the marigold report) Tj ET"),
         stream_object("", "BT /F2 18 Tf 72 700 Td " + row.shown + " Tj ET"),
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", row.font,
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> /Contents 10 0 R >>",
         stream_object("", "BT /F1 18 Tf 72 700 Td (Page three) Tj ET"),
         stream_object("", "600 0 0 0 600 700 d1 0 0 600 700 re f")});
    const fs::path out = dir / "out.pdf";
    auto hits = redact_pages_task(in, out, {"marigold"});
    if (!row.error.empty()) {
      ASSERT_FALSE(hits);
      EXPECT_EQ(hits.error().text(), row.error);
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    ASSERT_TRUE(hits) << hits.error().text();
    EXPECT_EQ(pdf_text(out).find("marigold"), std::string::npos);
    EXPECT_EQ(decompressed(out).find("/m /a /r /i /g /o /l /d"), std::string::npos);
  }
}

}  // namespace velk::test
