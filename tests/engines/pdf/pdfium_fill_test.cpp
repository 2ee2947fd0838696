// Fill and edit: form values (check boxes and radio groups written as names),
// shapes, pictures and text boxes, on plain and turned pages.
#include <gtest/gtest.h>

#include "engines/pdf/form_fields.h"
#include "engines/pdf/page_fill.h"
#include "engines/pdf/page_text.h"
#include "engines/pdf/pdf_driver.h"
#include "engines/picture/image_encode.h"
#include "pdfium_fixtures.h"

namespace velk::test {
namespace fs = std::filesystem;

namespace {

// One page: a text field "name", a check box "agree" whose on state is "On",
// and a radio group "choice" of three (A, B, C) with A chosen.
fs::path form_pdf(const TempDir& dir) {
  // Builds one radio widget whose parent is object 6 and whose page is object 3; its normal
  // appearance offers the state `on` and Off, both drawn by object 10, and /AS is `on` only when
  // chosen, so radio("B", 90, false) gives /AS /Off on Rect [90 620 110 640].
  auto radio = [](const std::string& on, int x, bool chosen) {
    return "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /AS /" + std::string(chosen ? on : "Off") + " /Rect [" +
           std::to_string(x) + " 620 " + std::to_string(x + 20) + " 640] /P 3 0 R /AP << /N << /" + on +
           " 10 0 R /Off 10 0 R >> >> >>";
  };
  // Objects are numbered from 1: catalog, pages, page, text field, check box, radio parent, the
  // three radio kids, then the appearance stream as 10; /Ff 49152 sets the PDF Radio and
  // NoToggleToOff flags, and the page lists the kids, not their parent, as annotations.
  return objects_pdf(
      dir, "form",
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] >> >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 7 0 R 8 0 R 9 0 R] >>",
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) /Rect [50 700 250 720] /P 3 0 R >>",
       "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Off /AS /Off /Rect [50 660 70 680] /P 3 0 R /AP << "
       "/N << /On 10 0 R /Off 10 0 R >> >> >>",
       "<< /FT /Btn /Ff 49152 /T (choice) /V /A /Kids [7 0 R 8 0 R 9 0 R] >>", radio("A", 50, true),
       radio("B", 90, false), radio("C", 130, false),
       stream_object("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 20 20 re f")});
}

// An options parse failure is returned as it is, so nothing runs and nothing is written.
Result<JobOutputs> fill(const fs::path& in, const fs::path& out, const velk::Json& spec) {
  auto options = parse_pdf_options({{"op", "fill"}, {"spec", spec}});
  if (!options) return options.error();
  return run_pdf_operation({in}, out, *options, {}, {});
}

// Value and appearance state of every widget, as qpdf reads them.
std::map<std::string, std::vector<std::string>> qpdf_states(const fs::path& pdf) {
  // qpdf lists a field once per widget, so each entry adds its value (a string as it stands,
  // anything else as dumped JSON) and then that widget's appearance state under the field's full
  // name.
  const auto json = velk::Json::parse(run_shell("qpdf --json --json-key=acroform " + shell_quote(pdf.string())).out);
  std::map<std::string, std::vector<std::string>> states;
  for (const auto& f : json.at("acroform").at("fields")) {
    auto& s = states[f.at("fullname").get<std::string>()];
    s.push_back(f.at("value").is_string() ? f.at("value").get<std::string>() : f.at("value").dump());
    s.push_back(f.at("annotation").at("appearancestate").get<std::string>());
  }
  return states;
}

}  // namespace

TEST(PdfiumFill, FormValuesReadBackAndCheckStatesAreNames) {
  TempDir dir, out;
  const auto in = form_pdf(dir);
  // "absent" names no field; the expected values below show it is passed over, not refused.
  auto r = fill(in, out.path(), {{"values", {{"name", "Ann"}, {"agree", "true"}, {"choice", "B"}, {"absent", "x"}}}});
  ASSERT_TRUE(r) << r.error().text();
  // The output takes the input's stem "form" with " (filled)" added, in the output folder.
  ASSERT_EQ(*r, (JobOutputs{out / "form (filled).pdf"}));
  auto fields = read_form_fields_task(r->front());
  ASSERT_TRUE(fields) << fields.error().text();
  std::map<std::string, std::string> values;
  // A field without a value reads as the empty string.
  for (const auto& f : *fields) values[f.name] = f.value.value_or("");
  // The check box reads back as "true" although it is stored as the name /On.
  EXPECT_EQ(values, (std::map<std::string, std::string>{{"name", "Ann"}, {"agree", "true"}, {"choice", "B"}}));
  const auto states = qpdf_states(r->front());
  EXPECT_EQ(states.at("agree"), (std::vector<std::string>{"/On", "/On"}));
  // Three kids, each value /B then its own state: A gives /Off, B gives /B, C gives /Off.
  EXPECT_EQ(states.at("choice"), (std::vector<std::string>{"/B", "/Off", "/B", "/B", "/B", "/Off"}));

  // Only "true" checks a box.
  auto again = fill(r->front(), out.path(), {{"values", {{"agree", "True"}}}});
  ASSERT_TRUE(again) << again.error().text();
  // "True" is not "true", so both value and state go to /Off.
  EXPECT_EQ(qpdf_states(again->front()).at("agree"), (std::vector<std::string>{"/Off", "/Off"}));
}

TEST(PdfiumFill, ShapesPicturesAndTextsLandWhereThePageShowsThem) {
  TempDir dir, out;
  const auto letter = ps_pdf(dir, "letter", 3, 612, 792, "");
  Picture pic{4, 2, 3, std::vector<uint8_t>(4 * 2 * 3, 0)};
  // Each three-byte pixel gets its second byte set to 200 and the rest stay 0, so every pixel is
  // green.
  for (size_t i = 0; i < pic.pixels.size(); i += 3) pic.pixels[i + 1] = 200;  // green
  write_file(dir / "green.png", *encode_png(pic));
  auto r = fill(letter, out.path(),
                {{"shapes",
                  {{{"page", 1}, {"kind", "rect"}, {"x", 0.1}, {"y", 0.1}, {"w", 0.2}, {"h", 0.1}, {"color", "#ff0000"}, {"filled", true}},
                   {{"page", 1}, {"kind", "highlight"}, {"x", 0.5}, {"y", 0.5}, {"w", 0.2}, {"h", 0.1}, {"color", "#0000ff"}}}},
                 {"images", {{{"page", 2}, {"x", 0.8}, {"y", 0.5}, {"width", 0.5}, {"path", (dir / "green.png").string()}}}},
                 {"texts", {{{"page", 3}, {"x", 0.1}, {"y", 0.1}, {"text", "A\r\n\r\nB"}, {"size", 10}}}}});
  ASSERT_TRUE(r) << r.error().text();
  const auto p1 = render_with_poppler(dir, r->front(), 1, 72);
  // The filled rectangle spans x 0.1 to 0.3 and y 0.1 to 0.2 from the top, so its centre, (122.4,
  // 118.8) points, is pure red.
  EXPECT_EQ(p1.at_point(612 * 0.2, 792 * 0.15, 72), (std::array<int, 3>{255, 0, 0}));
  // The highlight covers x 0.5 to 0.7 and y 0.5 to 0.6, so (367.2, 435.6) lies inside it.
  const auto light = p1.at_point(612 * 0.6, 792 * 0.55, 72);  // translucent blue over white
  EXPECT_GT(light[0], 100);
  EXPECT_LT(light[0], 240);
  EXPECT_EQ(light[2], 255);
  // 0.5 of the width is 306 points, 153 high, reaching past the right edge.
  const auto p2 = render_with_poppler(dir, r->front(), 2, 72);
  // The picture starts at x 489.6 and y 396 from the top, so (550.8, 466) falls inside it: green
  // high, red low.
  EXPECT_GT(p2.at_point(612 * 0.9, 792 * 0.5 + 70, 72)[1], 150);
  EXPECT_LT(p2.at_point(612 * 0.9, 792 * 0.5 + 70, 72)[0], 50);
  auto chars = collect_page_chars_task(r->front());
  ASSERT_TRUE(chars) << chars.error().text();
  std::vector<PositionedChar> letters;
  // Index 2 is the third page, the one carrying the text box.
  for (const auto& c : (*chars)[2])
    if (c.ch == U'A' || c.ch == U'B') letters.push_back(c);
  // Only A and B are kept; the blank line between them adds no letters.
  ASSERT_EQ(letters.size(), 2u);
  // A's baseline 8 points below the box's top (712.8), B's 25 below A's.
  EXPECT_NEAR(letters[0].bottom - letters[1].bottom, 25.0, 0.01);
  // The box's left edge is 0.1 of 612, 61.2 points.
  EXPECT_NEAR(letters[0].left, 61.2, 0.5);
  // The letter's box bottom lies below the 704.8 baseline, but by less than 3.5 points.
  EXPECT_GT(letters[0].bottom, 704.8 - 3.5);
  EXPECT_LT(letters[0].bottom, 704.8);
}

TEST(PdfiumFill, TextOnATurnedPageReadsUprightAtItsShownCorner) {
  TempDir dir, out;
  const auto turned = rotated_copy(dir, ps_pdf(dir, "letter", 1, 612, 792, ""), 90);
  auto r = fill(turned, out.path(), {{"texts", {{{"page", 1}, {"x", 0.08}, {"y", 0.06}, {"text", "Corner"}}}}});
  ASSERT_TRUE(r) << r.error().text();
  const auto words = word_boxes(r->front(), 1);
  ASSERT_EQ(words.size(), 1u);
  // Turned, the page shows 792 wide and 612 high, so 0.08 of the shown width is 63.36 points.
  EXPECT_NEAR(words[0].x_min, 792 * 0.08, 1.5);
  // The word's lower edge is expected 0.8 of a 12-point size below 0.06 of the shown height, about
  // 46.3 points from the top, within 4.
  EXPECT_NEAR(words[0].y_max, 612 * 0.06 + 12 * 0.8, 4.0);
  // A word more than twice as wide as it is high runs across the shown page, so it reads upright.
  EXPECT_GT(words[0].x_max - words[0].x_min, 2 * (words[0].y_max - words[0].y_min));
}

TEST(PdfiumFill, RefusalsComeBeforeAnythingIsWritten) {
  TempDir dir, out;
  const auto three = ps_pdf(dir, "three", 3, 612, 792);
  auto beyond = fill(three, out.path(), {{"texts", {{{"page", 5}, {"x", 0.1}, {"y", 0.1}, {"text", "x"}}}}});
  ASSERT_FALSE(beyond);
  // The page check fails before any file is opened for writing.
  EXPECT_EQ(beyond.error().text(), "Invalid options: page 5 does not exist; this PDF has 3 pages");
  write_file(dir / "bad.jpg", "\xff\xd8\xff\xe0 damaged");
  const std::string bad = (dir / "bad.jpg").string();
  auto damaged = fill(three, out.path(), {{"images", {{{"page", 1}, {"x", 0.1}, {"y", 0.1}, {"width", 0.2}, {"path", bad}}}}});
  ASSERT_FALSE(damaged);
  // Only the JPEG start bytes are valid, so decoding the picture fails and its path leads the
  // error.
  EXPECT_EQ(damaged.error().text().rfind("Unsupported or damaged file: picture " + bad + ": ", 0), 0u)
      << damaged.error().text();
  {
    FontconfigScope none({});
    // With an empty font folder list no font can draw Ω, so the text is refused.
    auto greek = fill(three, out.path(), {{"texts", {{{"page", 1}, {"x", 0.1}, {"y", 0.1}, {"text", "\u03a9mega"}}}}});
    ASSERT_FALSE(greek);
    EXPECT_EQ(greek.error().text(), "Unsupported or damaged file: no font found for this text");
  }
  // None of the three refusals leaves a file in the output folder.
  EXPECT_TRUE(list_dir(out.path()).empty());
  {
    FontconfigScope fonts({"/usr/share/fonts/truetype/freefont"});
    // Given the freefont folder, the same text succeeds and pdftotext reads it back.
    auto greek = fill(three, out.path(), {{"texts", {{{"page", 1}, {"x", 0.1}, {"y", 0.1}, {"text", "\u03a9mega"}}}}});
    ASSERT_TRUE(greek) << greek.error().text();
    EXPECT_NE(pdf_text(greek->front(), 1).find("\u03a9mega"), std::string::npos);
  }
  // Lines break at "\r\n" and "\n" but not at a lone "\r", and a closing newline leaves one empty
  // last line.
  EXPECT_EQ(text_box_lines("a\r\n\r\nb\rc\n"), (std::vector<std::string_view>{"a", "", "b\rc", ""}));
}

}  // namespace velk::test
