// A redacted word is nowhere in the output: for each place a file can hide
// it, a two-page file hides it on page 1 and shows it as text on page 2. Page
// 1 keeps its own text, link and field unless the word is in its text.
#include <gtest/gtest.h>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>

#include <cctype>
#include <regex>

#include "engines/pdf/edit/page_redact.h"
#include "engines/pdf/pdf_driver.h"
#include "engines/pdf/qpdf_fixtures.h"
#include "engines/pdf/pdfium_fixtures.h"

// The table names only what each place sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velk::test {
namespace fs = std::filesystem;

namespace {

// Outputs are lowered before searching, so every spelling counts: Marigold, MARIGOLD, MariGold.
const char* const kWord = "marigold";

// Where page 1 hides the word, as parts of the file. Objects from 10 on are
// `objects`, in order.
struct HidingPlace {
  // Also names the fixture and output files, and labels failures through SCOPED_TRACE.
  std::string name;
  // Rows with false skip the checks that page 1 kept its line, link and field.
  bool page_one_kept = true;  // false: the word is in page 1's text, which becomes a picture
  std::string catalog;        // entries of the catalog
  std::string pages;          // entries of the page tree's root
  std::string page;           // entries of page 1
  std::string resources = "<< /Font << /F1 9 0 R >> >>";  // page 1's (empty: none of its own)
  std::string annots;   // more annotations of page 1
  std::string fields;   // more top-level fields
  std::string content;  // drawn after page 1's own line
  std::vector<std::string> objects;
  // Extra trailer entries handed to objects_pdf, such as /Info.
  std::string trailer;
  std::string resources_two = "<< /Font << /F1 9 0 R >> >>";
  // Page 2 shows the word as plain text by default, so each file has a hit on a page a reader
  // sees.
  std::string content_two = "BT /F1 18 Tf 72 700 Td (Page two says Marigold) Tj ET";
  // Checked only when non-empty.
  std::string gone;  // what the output no longer holds, as qpdf writes it decompressed
};

// A form XObject that writes `text`.
std::string text_form(const std::string& text) {
  // 300 x 40 box with the text at (2, 10) in 12-point Helvetica through object 9, the font every
  // fixture has.
  return stream_object("/Type /XObject /Subtype /Form /BBox [0 0 300 40] /Resources << /Font << /F1 9 0 R >> >>",
                       "BT /F1 12 Tf 2 10 Td (" + text + ") Tj ET");
}

// Fixed objects 1 to 9: catalog, page tree, the two pages, their two content streams, the kept
// link (7), the kept field (8) and Helvetica (9). A row's own objects follow from 10, so its 10 0
// R and 11 0 R are its first and second.
fs::path hiding_pdf(const TempDir& dir, const HidingPlace& h) {
  // An empty string drops /Resources entirely, so the page inherits from the page tree, as the
  // inherited resources row needs.
  const auto resources = [](const std::string& r) { return r.empty() ? r : "/Resources " + r; };
  // h.fields and h.annots are spliced inside the array brackets, which lets the xfa row close
  // /Fields early and add an entry of its own.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R " + h.fields +
          "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 9 0 R >> >> >> " + h.catalog + " >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 " + h.pages + " >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources(h.resources) +
          " /Contents 5 0 R /Annots [7 0 R 8 0 R " + h.annots + "] " + h.page + " >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources(h.resources_two) + " /Contents 6 0 R >>",
      stream_object("", "BT /F1 18 Tf 72 700 Td (Keep this line) Tj ET " + h.content),
      stream_object("", h.content_two),
      "<< /Type /Annot /Subtype /Link /Rect [72 600 200 620] /Border [0 0 0] /A << /S /URI /URI "
      "(https://example.org/kept-link) >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (kept-field) /V (plain value) /Rect [72 500 250 520] /P 3 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  // Appended after object 9, so the row's first object becomes 10.
  objects.insert(objects.end(), h.objects.begin(), h.objects.end());
  return objects_pdf(dir, h.name, objects, h.trailer);
}

// A zlib block of `text`, as programs compress their private data.
std::string zlib_block(const std::string& text) {
  // A qpdf pipeline: Pl_Flate deflates into Pl_Buffer. finish() flushes the compressor and must
  // come before the buffer is read.
  Pl_Buffer buffer("zlib");
  Pl_Flate deflate("deflate", &buffer, Pl_Flate::a_deflate);
  deflate.write(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  deflate.finish();
  auto data = buffer.getBufferSharedPointer();
  // Copies by size, since compressed bytes can hold NULs.
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// Content with the strings a text object shows one after another joined,
// as a viewer reads them: "(Mari) Tj (gold) Tj" and "[(M) 30 (ari)] TJ"
// read "(Marigold)".
std::string joined_strings(const std::string& content) {
  // Removes a closing parenthesis, optional spaces, an optional Tj or kerning number, and the next
  // opening parenthesis. "(Mari) Tj (gold)" becomes "(Marigold)" and "[(M) 30 (ari)]" becomes
  // "[(Mari)]", so a word split over strings is still found in the output.
  static const std::regex between(R"(\)\s*(Tj\s*|-?[0-9.]+\s*)?\()");
  return std::regex_replace(content, between, "");
}

std::vector<HidingPlace> hiding_places() {
  // Appearance pointing at object 10, so rows using it put their text form first and the
  // annotation second, as 11.
  const std::string stamp_ap = "/AP << /N 10 0 R >>";
  std::vector<HidingPlace> t;
  // Shown on page 1 by annotations and fields.
  t.push_back({.name = "stamp appearance", .annots = "11 0 R",
               .objects = {text_form("MARIGOLD"), "<< /Type /Annot /Subtype /Stamp /Rect [300 300 600 340] " + stamp_ap + " >>"}});
  // The note's /Contents is plain; only its appearance draws the word.
  t.push_back({.name = "free text appearance", .annots = "11 0 R",
               .objects = {text_form("Marigold"), "<< /Type /Annot /Subtype /FreeText /Rect [300 300 600 340] /DA (/Helv 12 Tf 0 g) /Contents (a plain note) " + stamp_ap + " >>"}});
  // Listed among both page 1's annotations and the top-level fields.
  t.push_back({.name = "field appearance", .annots = "11 0 R", .fields = "11 0 R",
               .objects = {text_form("Marigold"), "<< /Type /Annot /Subtype /Widget /FT /Tx /T (shown) /V (plain) /Rect [300 300 600 340] /P 3 0 R " + stamp_ap + " >>"}});
  // Page 2's drawing in resources page 1 shares or inherits.
  const std::string draw_form = "q 1 0 0 1 72 600 cm /Fx Do Q";
  // The page tree's resources hold /Fx. Both pages inherit them, page 2 draws the form, and page 1
  // carries an object naming the word that it never draws.
  t.push_back({.name = "inherited resources", .pages = "/Resources << /Font << /F1 9 0 R >> /XObject << /Fx 10 0 R >> >>",
               .resources = "", .objects = {text_form("Page two names Marigold in plain view.")},
               .resources_two = "", .content_two = draw_form});
  // Both pages use object 10 as their resource dictionary, so page 1 shares the form page 2 draws.
  t.push_back({.name = "shared resources", .resources = "10 0 R",
               .objects = {"<< /Font << /F1 9 0 R >> /XObject << /Fx 11 0 R >> >>", text_form("Page two names Marigold in plain view.")},
               .resources_two = "10 0 R", .content_two = draw_form});
  // Hidden on page 1.
  t.push_back({.name = "link uri", .annots = "10 0 R",
               .objects = {"<< /Type /Annot /Subtype /Link /Rect [72 300 200 320] /A << /S /URI /URI (https://example.org/marigold) >> >>"}});
  // The escaped parentheses make the script read app.alert('MariGold'); the mixed case is caught
  // because both sides are lowered.
  t.push_back({.name = "link javascript", .annots = "10 0 R",
               .objects = {"<< /Type /Annot /Subtype /Link /Rect [72 300 200 320] /A << /S /JavaScript /JS (app.alert\\('MariGold'\\)) >> >>"}});
  // The word only in the note's subject, not its contents.
  t.push_back({.name = "note subject", .annots = "10 0 R",
               .objects = {"<< /Type /Annot /Subtype /Text /Rect [300 300 320 320] /Contents (plain) /Subj (Marigold) >>"}});
  // Three rows put the word in the parent's partial name, its tooltip, or its default value. The
  // widget kid (11) holds only plain values, and only the /T row leaves the parent without another
  // name.
  for (const std::string key : {"/T", "/TU", "/DV"})
    t.push_back({.name = "parent field " + key.substr(1), .annots = "11 0 R", .fields = "10 0 R",
                 .objects = {"<< /FT /Tx " + (key == "/T" ? "" : std::string("/T (parent) ")) + key + " (Marigold) /Kids [11 0 R] >>",
                             "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /T (kid) /V (plain) /Rect [300 300 500 320] /P 3 0 R >>"}});
  // A combo box (bit 131072) whose chosen value is apple; the word is only an unchosen option.
  t.push_back({.name = "choice options", .annots = "10 0 R", .fields = "10 0 R",
               .objects = {"<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (pick) /V (apple) /Opt [(apple) (marigold)] /Rect [300 300 500 320] /P 3 0 R >>"}});
  // The attachment's file specification embeds object 11, whose data names the word.
  t.push_back({.name = "attached file", .annots = "10 0 R",
               .objects = {"<< /Type /Annot /Subtype /FileAttachment /Rect [300 300 320 320] /Contents (notes) /FS << /Type /Filespec /F (notes.txt) /EF << /F 11 0 R >> >> >>",
                           stream_object("/Type /EmbeddedFile", "the list: Marigold, Tulip")}});
  // Marked content with an /Alt text that draws nothing.
  t.push_back({.name = "marked content alt", .content = "/Span << /Alt (Marigold) >> BDC EMC"});
  // /MC0 names a property list in page 1's resources, whose /E expansion holds the word.
  t.push_back({.name = "marked content properties", .resources = "<< /Font << /F1 9 0 R >> /Properties << /MC0 << /E (Marigold) >> >> >>",
               .content = "/Span /MC0 BDC EMC"});
  // /Fu is listed in the resources, but the content never draws it.
  t.push_back({.name = "undrawn form", .resources = "<< /Font << /F1 9 0 R >> /XObject << /Fu 10 0 R >> >>",
               .objects = {text_form("Marigold")}});
  // Label prefix for the page at index 0, the first page.
  t.push_back({.name = "page label prefix", .catalog = "/PageLabels << /Nums [0 << /S /D /P (Marigold-) >>] >>"});
  // Bookmarks leading out of the document are kept by page operations; one
  // whose action names the word is not.
  for (const std::string action : {"<< /S /URI /URI (https://example.org/marigold) >>", "<< /S /JavaScript /JS (app.alert\\('Marigold'\\)) >>"})
    t.push_back({.name = "outline action " + action.substr(7, 3), .catalog = "/Outlines 10 0 R",
                 .objects = {"<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>", "<< /Title (Links) /Parent 10 0 R /A " + action + " >>"}});
  // Private application data under the page's /PieceInfo.
  t.push_back({.name = "piece info", .page = "/PieceInfo << /Velk << /LastModified (D:20240101) /Private (Marigold) >> >>"});
  // Drawn in several strings or through a font's own encoding.
  t.push_back({.name = "kerned stamp", .annots = "11 0 R",
               .objects = {stream_object("/Type /XObject /Subtype /Form /BBox [0 0 300 40] /Resources << /Font << /F1 9 0 R >> >>",
                                         "BT /F1 12 Tf 2 10 Td [(MARI) -20 (GOLD)] TJ ET"),
                           "<< /Type /Annot /Subtype /Stamp /Rect [300 300 600 340] " + stamp_ap + " >>"},
               .gone = "/Stamp"});
  // /Differences maps codes 65 to 72 (A to H) to the glyphs M a r i g o l d. The bytes read
  // ABCDEFGH while the stamp shows the word, and the whole stamp annotation must be gone.
  t.push_back({.name = "re-encoded stamp", .annots = "11 0 R",
               .objects = {stream_object("/Type /XObject /Subtype /Form /BBox [0 0 300 40] /Resources << /Font << /F2 12 0 R >> >>",
                                         "BT /F2 12 Tf 2 10 Td (Reviewed by ABCDEFGH) Tj ET"),
                           "<< /Type /Annot /Subtype /Stamp /Rect [300 300 600 340] " + stamp_ap + " >>",
                           "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding /WinAnsiEncoding "
                           "/Differences [65 /M /a /r /i /g /o /l /d] >> >>"},
               .gone = "/Stamp"});
  // The pattern cell writes the word as two strings, and page 1 fills a rectangle with the
  // pattern.
  t.push_back({.name = "tiling pattern", .resources = "<< /Font << /F1 9 0 R >> /Pattern << /P1 10 0 R >> >>",
               .content = "/Pattern cs /P1 scn 300 300 200 100 re f",
               .objects = {stream_object("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 200 50] /XStep 200 "
                                         "/YStep 50 /Resources << /Font << /F1 9 0 R >> >>",
                                         "BT /F1 10 Tf 2 20 Td (Mari) Tj (gold) Tj ET")}});
  // A Type 3 font whose glyph a is a procedure that writes the word; page 1 shows the single code
  // 97.
  t.push_back({.name = "type 3 glyph", .resources = "<< /Font << /F1 9 0 R /T3 10 0 R >> >>",
               .content = "BT /T3 12 Tf 72 300 Td (a) Tj ET",
               .objects = {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                           "/CharProcs << /a 11 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 "
                           "/LastChar 97 /Widths [1000] /Resources << /Font << /F1 9 0 R >> >> >>",
                           stream_object("", "1000 0 d0 BT /F1 100 Tf 0 0 Td (Mari) Tj (gold) Tj ET")}});
  // Rich text as it shows.
  for (const std::string rc : {"<body><p>mari<span>gold</span></p></body>", "<body><p>mar&#105;gold</p></body>"})
    t.push_back({.name = "rich text " + rc.substr(13, 6), .page_one_kept = false, .annots = "10 0 R",
                 .objects = {"<< /Type /Annot /Subtype /Text /Rect [300 300 320 320] /Contents (plain) /RC (" + rc + ") >>"},
                 .gone = "/RC"});
  // Private data compressed by the program that wrote it, and a picture's own metadata.
  t.push_back({.name = "compressed piece info",
               .page = "/PieceInfo << /Velk << /LastModified (D:20240101) /Private 10 0 R >> >>",
               .objects = {stream_object("", zlib_block("private drawing data: Marigold"))}, .gone = "/PieceInfo"});
  // XMP metadata attached to a 1 x 1 grey image drawn at 20 points; the metadata stream itself
  // must be gone.
  t.push_back({.name = "picture metadata", .resources = "<< /Font << /F1 9 0 R >> /XObject << /Im1 10 0 R >> >>",
               .content = "q 20 0 0 20 300 300 cm /Im1 Do Q",
               .objects = {stream_object("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                         "/BitsPerComponent 8 /Metadata 11 0 R", "\x80"),
                           stream_object("/Type /Metadata /Subtype /XML",
                                         "<x:xmpmeta xmlns:x='adobe:ns:meta/'><dc:title>Marigold</dc:title></x:xmpmeta>")},
               .gone = "/Type /Metadata"});
  // Removed before this change; they stay removed.
  t.push_back({.name = "document info", .objects = {"<< /Title (Marigold) /Author (Marigold) >>"}, .trailer = "/Info 10 0 R"});
  // Document-level XMP stream referenced from the catalog.
  t.push_back({.name = "xmp", .catalog = "/Metadata 10 0 R",
               .objects = {stream_object("/Type /Metadata /Subtype /XML", "<x:xmpmeta xmlns:x='adobe:ns:meta/'><dc:title>Marigold</dc:title></x:xmpmeta>")}});
  // Bookmark title with a destination inside the file.
  t.push_back({.name = "outline title", .catalog = "/Outlines 10 0 R",
               .objects = {"<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>", "<< /Title (Marigold) /Parent 10 0 R /Dest [3 0 R /Fit] >>"}});
  // Embedded file in the name tree, named by both key and file name.
  t.push_back({.name = "embedded file", .catalog = "/Names << /EmbeddedFiles << /Names [(marigold.txt) << /Type /Filespec /F (marigold.txt) /EF << /F 10 0 R >> >>] >> >>",
               .objects = {stream_object("/Type /EmbeddedFile", "Marigold")}});
  // The word as the key of a named destination.
  t.push_back({.name = "named destination", .catalog = "/Names << /Dests << /Names [(Marigold) [3 0 R /Fit]] >> >>"});
  // Script run when the document opens.
  t.push_back({.name = "open action", .catalog = "/OpenAction << /S /JavaScript /JS (var marigold = 1;) >>"});
  // The word in a note's contents counts as page 1's text, so page 1 is not kept.
  t.push_back({.name = "note contents", .page_one_kept = false, .annots = "10 0 R",
               .objects = {"<< /Type /Annot /Subtype /Text /Rect [300 300 320 320] /Contents (Marigold) >>"}});
  // A field's own value counts the same way.
  t.push_back({.name = "field value", .page_one_kept = false, .annots = "10 0 R", .fields = "10 0 R",
               .objects = {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (own) /V (Marigold) /Rect [300 300 500 320] /P 3 0 R >>"}});
  // Rows drawing the word in page 1's content, which becomes a picture; `page` adds entries such
  // as a crop box.
  const auto text = [&](const std::string& name, const std::string& content, const std::string& page = {}) {
    t.push_back({.name = name, .page_one_kept = false, .page = page, .content = content});
  };
  // The drawn letters read flower, while the replacement text holds the word.
  text("actual text", "/Span << /ActualText (Marigold) >> BDC BT /F1 12 Tf 72 400 Td (flower) Tj ET EMC");
  // White fill on a white page.
  text("white", "1 g BT /F1 12 Tf 72 400 Td (Marigold) Tj ET");
  // A 1 x 1 clip at the origin hides the text at y 400.
  text("clipped", "q 0 0 1 1 re W n BT /F1 12 Tf 72 400 Td (Marigold) Tj ET Q");
  // Render mode 3 draws no ink.
  text("invisible", "BT 3 Tr /F1 12 Tf 72 400 Td (Marigold) Tj ET");
  // At y 760 the text lies above the crop box's top edge at 740.
  text("outside crop box", "BT /F1 12 Tf 72 760 Td (Marigold) Tj ET", "/CropBox [0 0 612 740]");
  text("split", "BT /F1 12 Tf 72 400 Td (Mari) Tj (gold) Tj ET");
  text("kerned", "BT /F1 12 Tf 72 400 Td [(M) 30 (ari) -20 (gold)] TJ ET");
  text("hex", "BT /F1 12 Tf 72 400 Td <4D617269676F6C64> Tj ET");
  // An optional content group switched off in the default configuration hides the text drawn
  // inside it.
  t.push_back({.name = "off layer", .page_one_kept = false, .catalog = "/OCProperties << /OCGs [10 0 R] /D << /OFF [10 0 R] >> >>",
               .resources = "<< /Font << /F1 9 0 R >> /Properties << /L1 10 0 R >> >>",
               .content = "/OC /L1 BDC BT /F1 12 Tf 72 400 Td (Marigold) Tj ET EMC", .objects = {"<< /Type /OCG /Name (layer) >>"}});
  return t;
}

// The cast to unsigned char keeps std::tolower's argument in range for bytes above 127.
std::string lower(std::string s) {
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TEST(RedactionHidingPlaces, TheWordIsNowhereInTheOutputAndPageOneKeepsWhatHoldsNoWord) {
  TempDir dir;
  for (const auto& place : hiding_places()) {
    SCOPED_TRACE(place.name);
    const auto in = hiding_pdf(dir, place);
    // Guards the fixture itself: the word must be somewhere in the uncompressed input.
    ASSERT_NE(lower(decompressed(in)).find(kWord), std::string::npos) << "the fixture hides nothing";
    const auto out = dir / (place.name + " out.pdf");
    // The program's own check of the whole file runs before it answers.
    auto hits = redact_pages_task(in, out, {"MariGold"});
    ASSERT_TRUE(hits) << hits.error().text();
    const std::string file = decompressed(out);
    // Strings are joined before lowering, so split or kerned text cannot slip past the search of
    // the whole decompressed file.
    EXPECT_EQ(lower(joined_strings(file)).find(kWord), std::string::npos);
    // The row's marker, such as /Stamp or /RC, proves the object holding the word was dropped
    // rather than rewritten.
    if (!place.gone.empty()) EXPECT_EQ(file.find(place.gone), std::string::npos);
    // Text extraction over all pages, as a reader would copy it.
    EXPECT_EQ(lower(pdf_text(out)).find(kWord), std::string::npos);
    // Redaction keeps every page; hit pages change form but none is removed.
    EXPECT_EQ(page_count(out), 2);
    if (!place.page_one_kept) continue;
    // Page 1 had no hit in its text, so its line, the link's address and the field's name survive.
    EXPECT_NE(pdf_text(out, 1).find("Keep this line"), std::string::npos);
    EXPECT_NE(file.find("https://example.org/kept-link"), std::string::npos);
    EXPECT_NE(file.find("(kept-field)"), std::string::npos);
  }
}

TEST(RedactionHidingPlaces, AWordThePassesMissFailsTheJobAndNothingIsPublished) {
  TempDir dir, out;
  // Private data in a stream under a key no reader knows.
  HidingPlace place{.name = "unusual key", .page = "/VelkNotes 10 0 R",
                    .objects = {stream_object("", "notes: Marigold")}};
  // The word sits only in a stream under a page key of the file's own naming.
  const auto in = hiding_pdf(dir, place);
  // Goes through run_pdf_operation so the output directory shows whether anything was published.
  auto job = run_pdf_operation({in}, out.path(), pdfop::Redact{{"marigold"}}, {}, {});
  ASSERT_FALSE(job);
  const std::string text = job.error().text();
  // rfind at position 0 tests a prefix; the message then names the object still holding the word.
  EXPECT_EQ(text.rfind("redaction failed: a redacted word is still in the file (object ", 0), 0u) << text;
  EXPECT_NE(text.find("); nothing was saved"), std::string::npos) << text;
  // The failed check leaves the output directory empty.
  EXPECT_TRUE(list_dir(out.path()).empty());
}

}  // namespace velk::test

namespace velk::test {

// A word only in the document's own entries is found: the output leaves
// them out or cleans them, and the job says so by succeeding.
TEST(RedactionHidingPlaces, AWordOnlyInTheDocumentsOwnEntriesIsFoundAndRemoved) {
  TempDir dir;
  // Page 2 without the word, so the only occurrence is in the document's own entries, and a
  // positive hit count shows it was found there.
  const std::string plain_two = "BT /F1 18 Tf 72 700 Td (Page two) Tj ET";
  // Builds a row that changes only the catalog, the extra objects and the trailer.
  const auto only = [&](const std::string& name, const std::string& catalog, std::vector<std::string> objects = {},
                        const std::string& trailer = {}) {
    return HidingPlace{.name = name, .catalog = catalog, .objects = std::move(objects), .trailer = trailer,
                       .content_two = plain_two};
  };
  std::vector<HidingPlace> places = {
      only("title", "", {"<< /Title (Marigold) >>"}, "/Info 10 0 R"),
      only("bookmark", "/Outlines 10 0 R",
           {"<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>", "<< /Title (Marigold) /Parent 10 0 R /Dest [3 0 R /Fit] >>"}),
      only("structure tree", "/StructTreeRoot << /Type /StructTreeRoot /K << /S /Figure /Alt (Marigold) >> >>"),
      only("javascript name", "/Names << /JavaScript << /Names [(Marigold) << /S /JavaScript /JS (1;) >>] >> >>"),
      only("output intent", "/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (Marigold) >>]"),
      only("uri base", "/URI << /Base (https://marigold.example/) >>"),
      only("thread", "/Threads [<< /Type /Thread /I << /Title (Marigold) >> >>]"),
      only("associated file", "/AF [<< /Type /Filespec /F (marigold.txt) /UF (marigold.txt) >>]"),
  };
  // The fields text closes /Fields early, so the AcroForm reads /Fields [8 0 R ] /XFA [(template)
  // 10 0 R] /DA, pairing template with stream 10.
  HidingPlace xfa = only("xfa", "");
  xfa.fields = "] /XFA [(template) 10 0 R";
  xfa.objects = {stream_object("", "<template><field name='Marigold'/></template>")};
  places.push_back(xfa);
  // The layer's name holds the word and is listed in /Order. The content opens and closes marked
  // content for it without drawing anything.
  HidingPlace layer = only("layer name", "/OCProperties << /OCGs [10 0 R] /D << /Order [10 0 R] >> >>", {"<< /Type /OCG /Name (Marigold) >>"});
  layer.resources = "<< /Font << /F1 9 0 R >> /Properties << /L1 10 0 R >> >>";
  layer.content = "/OC /L1 BDC EMC";
  places.push_back(layer);
  for (const auto& place : places) {
    SCOPED_TRACE(place.name);
    const auto in = hiding_pdf(dir, place);
    ASSERT_NE(lower(decompressed(in)).find(kWord), std::string::npos) << "the fixture hides nothing";
    const auto out = dir / (place.name + " out.pdf");
    // Lower-case term this time; matching ignores case either way.
    auto hits = redact_pages_task(in, out, {"marigold"});
    ASSERT_TRUE(hits) << hits.error().text();
    // Without a hit on any page, the job reports the word as not found.
    EXPECT_GT(hits->hits, 0u);
    // Searched without joined_strings: these entries are not shown as split text.
    EXPECT_EQ(lower(decompressed(out)).find(kWord), std::string::npos);
    // Page 1 held no hit in its text, so its line is still read as text.
    EXPECT_NE(pdf_text(out, 1).find("Keep this line"), std::string::npos);
  }
}

}  // namespace velk::test
