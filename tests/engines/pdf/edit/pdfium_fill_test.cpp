// Fill and edit: form values (on the fields that hold them, shown by their
// widgets; check boxes and radio groups written as names), shapes, pictures
// and text boxes, on plain and turned pages.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "core/text_rules.h"
#include "engines/pdf/edit/form_fields.h"
#include "engines/pdf/edit/page_fill.h"
#include "engines/pdf/edit/page_redact.h"
#include "engines/pdf/page/page_render.h"
#include "engines/pdf/page/page_text.h"
#include "engines/pdf/pdf_driver.h"
#include "engines/picture/image_decode.h"
#include "engines/picture/image_encode.h"
#include "engines/picture/text_shaping.h"
#include "engines/pdf/pdfium_fixtures.h"
#include "engines/pdf/qpdf_fixtures.h"

namespace velk::test {
namespace fs = std::filesystem;

namespace {

// One page: a text field "name", a check box "agree" whose on state is "On",
// and a radio group "choice" of three (A, B, C) with A chosen.
fs::path form_pdf(const TempDir& dir) {
  auto radio = [](const std::string& on, int x, bool chosen) {
    return "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /AS /" + std::string(chosen ? on : "Off") + " /Rect [" +
           std::to_string(x) + " 620 " + std::to_string(x + 20) + " 640] /P 3 0 R /AP << /N << /" + on +
           " 10 0 R /Off 10 0 R >> >> >>";
  };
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

Result<JobOutputs> fill(const fs::path& in, const fs::path& out, const velk::Json& spec) {
  auto options = parse_pdf_options({{"op", "fill"}, {"spec", spec}});
  if (!options) return options.error();
  return run_pdf_operation({in}, out, *options, {}, {});
}

// Value and appearance state of every widget, as qpdf reads them.
std::map<std::string, std::vector<std::string>> qpdf_states(const fs::path& pdf) {
  const auto json = velk::Json::parse(run_shell("qpdf --json --json-key=acroform " + shell_quote(pdf.string())).out);
  std::map<std::string, std::vector<std::string>> states;
  for (const auto& f : json.at("acroform").at("fields")) {
    auto& s = states[f.at("fullname").get<std::string>()];
    s.push_back(f.at("value").is_string() ? f.at("value").get<std::string>() : f.at("value").dump());
    s.push_back(f.at("annotation").at("appearancestate").get<std::string>());
  }
  return states;
}

// One page of fields as real forms hold them, with Helvetica (WinAnsi) in
// the form's resources:
// - "applicant": a text field whose widget is a kid of its own, showing "Old"
//   through an appearance of marked text;
// - "city": a text field without an appearance;
// - "group.agree" and "group.color": a check box and a combo box (options
//   Red, Green and Blue exported as "b") under a parent field "group";
// - "remark": a text field whose appearance draws "Stale" unmarked;
// - "note": a multi-line text field.
fs::path forms_pdf(const TempDir& dir) {
  const std::string marked = "/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /Helv 12 0 R >> >>";
  const std::string widget = "/Type /Annot /Subtype /Widget /P 3 0 R /DA (/Helv 12 Tf 0 g) ";
  return objects_pdf(
      dir, "forms",
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R 7 0 R 10 0 R 11 0 R] /DR << /Font << /Helv "
       "12 0 R >> >> /DA (/Helv 0 Tf 0 g) >> >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 8 0 R 9 0 R 10 0 R 11 0 R] >>",
       "<< /FT /Tx /T (applicant) /V (Old) /DA (/Helv 12 Tf 0 g) /Kids [5 0 R] >>",
       "<< " + widget + "/Parent 4 0 R /Rect [50 700 250 720] /AP << /N 13 0 R >> >>",
       "<< " + widget + "/FT /Tx /T (city) /Rect [50 650 250 670] >>",
       "<< /T (group) /Kids [8 0 R 9 0 R] >>",
       "<< " + widget + "/FT /Btn /T (agree) /Parent 7 0 R /V /Off /AS /Off /Rect [50 600 70 620] /AP << /N << /On "
       "14 0 R /Off 15 0 R >> >> >>",
       "<< " + widget + "/FT /Ch /Ff 131072 /T (color) /Parent 7 0 R /Opt [(Red) (Green) [(b) (Blue)]] /V (Red) "
       "/Rect [50 550 250 570] /AP << /N 16 0 R >> >>",
       "<< " + widget + "/FT /Tx /T (remark) /V (Stale) /Rect [50 500 250 520] /AP << /N 17 0 R >> >>",
       "<< " + widget + "/FT /Tx /Ff 4096 /T (note) /Rect [50 400 250 440] >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
       stream_object(marked, "/Tx BMC q BT /Helv 12 Tf 0 g 2 5 Td (Old) Tj ET Q EMC"),
       stream_object("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 20 20 re f"),
       stream_object("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", ""),
       stream_object(marked, "/Tx BMC q BT /Helv 12 Tf 0 g 2 5 Td (Red) Tj ET Q EMC"),
       stream_object(marked, "BT /Helv 12 Tf 0 g 2 5 Td (Stale) Tj ET")});
}

// What libqpdf reads of each named field: the value of the field itself,
// the text its widgets' normal appearances draw, whether a widget below it
// carries a value of its own, and the form's /NeedAppearances.
struct QpdfForm {
  std::map<std::string, std::string> values;
  std::map<std::string, std::string> drawn;
  std::set<std::string> widget_values;
  bool need_appearances = false;
};
QpdfForm qpdf_form(const fs::path& pdf_path) {
  QPDF pdf;
  pdf.processFile(pdf_path.c_str());
  QPDFAcroFormDocumentHelper form(pdf);
  QpdfForm out;
  out.need_appearances = form.getNeedAppearances();
  for (auto& terminal : form.getFormFields()) {
    QPDFFormFieldObjectHelper field = terminal;
    while (!field.getObjectHandle().hasKey("/T") && !field.getParent().isNull()) field = field.getParent();
    const std::string name = field.getFullyQualifiedName();
    QPDFObjectHandle v = field.getObjectHandle().getKey("/V");
    out.values[name] = v.isName() ? v.getName() : v.isString() ? v.getUTF8Value() : "";
    for (auto& widget : form.getAnnotationsForField(terminal)) {
      QPDFObjectHandle w = widget.getObjectHandle();
      if (!w.hasKey("/T") && w.hasKey("/V")) out.widget_values.insert(name);
      QPDFObjectHandle ap = w.getKey("/AP");
      QPDFObjectHandle normal = ap.isDictionary() ? ap.getKey("/N") : QPDFObjectHandle::newNull();
      if (!normal.isStream()) continue;
      auto data = normal.getStreamData();
      out.drawn[name] += std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    }
  }
  return out;
}

// The program's own picture of page 1 at 72 dpi, as RGB.
Picture page_picture(const fs::path& pdf, const fs::path& folder) {
  fs::create_directories(folder);
  auto pages = pages_to_images_task(pdf, folder, 72, PageImageFormat::Png, {}, {});
  EXPECT_TRUE(pages && !pages->empty()) << (pages ? "" : pages.error().text());
  if (!pages || pages->empty()) return {};
  auto pic = decode_picture_file(pages->front());
  EXPECT_TRUE(pic) << pic.error().text();
  return pic ? *pic : Picture{};
}

// Whether two pictures of a page differ inside a box given in PDF points
// (lower-left origin) of a 792-point-high page.
bool differ_in(const Picture& a, const Picture& b, std::array<int, 4> rect) {
  if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.width == 0) return false;
  for (int y = 792 - rect[3]; y < 792 - rect[1]; ++y)
    for (int x = rect[0]; x < rect[2]; ++x)
      for (uint32_t c = 0; c < a.channels; ++c) {
        const size_t i = (size_t(y) * a.width + size_t(x)) * a.channels + c;
        if (a.pixels.at(i) != b.pixels.at(i)) return true;
      }
  return false;
}


// Fields as form tools write them: "city" in /Helv re-encoded by an
// /Encoding dictionary that holds "ü" and "½", "lost" in a font the form does
// not have, "code" of at most 5 characters, and "status", two check boxes
// sharing the name with on states "Single" and "Married".
fs::path encoded_form_pdf(const TempDir& dir) {
  const auto box = [](const std::string& on, int x) {
    return "<< /Type /Annot /Subtype /Widget /Parent 9 0 R /AS /Off /Rect [" + std::to_string(x) + " 580 " +
           std::to_string(x + 20) + " 600] /P 3 0 R /AP << /N << /" + on + " 8 0 R /Off 12 0 R >> >> >>";
  };
  const auto text = [](const std::string& name, const std::string& da, int y, const std::string& more = {}) {
    return "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + name + ") /DA (" + da + ") /Rect [50 " + std::to_string(y) +
           " 250 " + std::to_string(y + 20) + "] /P 3 0 R " + more + " >>";
  };
  return objects_pdf(
      dir, "encoded form",
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R 9 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << "
       "/Helv 7 0 R >> >> >> >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R 10 0 R 11 0 R] >>",
       text("city", "/Helv 12 Tf 0 g", 700), text("lost", "/Gone 12 Tf 0 g", 660), text("code", "/Helv 12 Tf 0 g", 620, "/MaxLen 5"),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /Differences [189 /onehalf 252 "
       "/udieresis] >> >>",
       stream_object("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 20 20 re f"),
       "<< /FT /Btn /T (status) /V /Off /Kids [10 0 R 11 0 R] >>", box("Single", 50), box("Married", 90),
       stream_object("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "")});
}

// A value's lines, as written with "\n" between them.
std::vector<std::string> value_lines_of(const std::string& value) {
  std::vector<std::string> lines(1);
  for (char c : value) {
    if (c == '\n') lines.emplace_back();
    else lines.back() += c;
  }
  return lines;
}

}  // namespace

TEST(PdfiumFill, ValuesLandOnTheirFieldsAndShowOnThePage) {
  TempDir dir, out_a, out_b;
  const auto in = forms_pdf(dir);
  struct Row {
    std::string name;
    std::string a, b;           // two values filled in turn
    std::string read;           // what the page editor reads back after `a`
    std::string stored;         // the field's own /V after `a`
    std::string shown, stale;   // in its appearance after `a`; gone from it
    std::array<int, 4> rect;
  };
  const std::vector<Row> rows = {
      {"applicant", "Ann Lee", "Bo", "Ann Lee", "Ann Lee", "(Ann Lee) Tj", "(Old)", {50, 700, 250, 720}},
      {"city", "Paris", "Oslo", "Paris", "Paris", "(Paris) Tj", "", {50, 650, 250, 670}},
      {"group.agree", "true", "false", "true", "/On", "", "", {50, 600, 70, 620}},
      {"group.color", "Blue", "Green", "Blue", "b", "(Blue) Tj", "(Red)", {50, 550, 250, 570}},
      {"remark", "New", "Other", "New", "New", "(New) Tj", "(Stale)", {50, 500, 250, 520}},
  };
  velk::Json a = velk::Json::object(), b = velk::Json::object();
  for (const auto& row : rows) a[row.name] = row.a, b[row.name] = row.b;
  auto filled_a = fill(in, out_a.path(), {{"values", a}});
  ASSERT_TRUE(filled_a) << filled_a.error().text();
  auto filled_b = fill(in, out_b.path(), {{"values", b}});
  ASSERT_TRUE(filled_b) << filled_b.error().text();

  auto fields = read_form_fields_task(filled_a->front());
  ASSERT_TRUE(fields) << fields.error().text();
  std::map<std::string, std::string> read;
  for (const auto& f : *fields) read[f.name] = f.value.value_or("(none)");
  QpdfForm form = qpdf_form(filled_a->front());
  EXPECT_FALSE(form.need_appearances);
  EXPECT_TRUE(form.widget_values.empty());
  const Picture pic_a = page_picture(filled_a->front(), dir / "a"), pic_b = page_picture(filled_b->front(), dir / "b");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(read[row.name], row.read);
    EXPECT_EQ(form.values[row.name], row.stored);
    const std::string& drawn = form.drawn[row.name];
    if (!row.shown.empty()) {
      EXPECT_NE(drawn.find(row.shown), std::string::npos) << drawn;
    }
    if (!row.stale.empty()) {
      EXPECT_EQ(drawn.find(row.stale), std::string::npos) << drawn;
    }
    EXPECT_TRUE(differ_in(pic_a, pic_b, row.rect));
  }

  // A value the field's font cannot show is drawn in an installed font,
  // never left for viewers to draw.
  const std::string note = "Caf\u00e9\n\u0414\u043e\u043c";
  auto lines = fill(in, out_a.path(), {{"values", {{"note", note}, {"city", "Rome"}}}});
  ASSERT_TRUE(lines) << lines.error().text();
  QpdfForm later = qpdf_form(lines->front());
  EXPECT_FALSE(later.need_appearances);
  EXPECT_EQ(later.values["note"], note);
  EXPECT_NE(later.drawn["note"].find("/VelkF0"), std::string::npos) << later.drawn["note"];
  EXPECT_NE(later.drawn["city"].find("(Rome) Tj"), std::string::npos) << later.drawn["city"];
  auto note_fields = read_form_fields_task(lines->front());
  ASSERT_TRUE(note_fields) << note_fields.error().text();
  for (const auto& f : *note_fields) {
    if (f.name == "note") {
      EXPECT_EQ(f.value.value_or(""), note);
    }
  }
}

TEST(PdfiumFill, FormValuesReadBackAndCheckStatesAreNames) {
  TempDir dir, out;
  const auto in = form_pdf(dir);
  auto r = fill(in, out.path(), {{"values", {{"name", "Ann"}, {"agree", "true"}, {"choice", "B"}, {"absent", "x"}}}});
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(*r, (JobOutputs{out / "form (filled).pdf"}));
  auto fields = read_form_fields_task(r->front());
  ASSERT_TRUE(fields) << fields.error().text();
  std::map<std::string, std::string> values;
  for (const auto& f : *fields) values[f.name] = f.value.value_or("");
  EXPECT_EQ(values, (std::map<std::string, std::string>{{"name", "Ann"}, {"agree", "true"}, {"choice", "B"}}));
  const auto states = qpdf_states(r->front());
  EXPECT_EQ(states.at("agree"), (std::vector<std::string>{"/On", "/On"}));
  EXPECT_EQ(states.at("choice"), (std::vector<std::string>{"/B", "/Off", "/B", "/B", "/B", "/Off"}));

  // Only "true" checks a box.
  auto again = fill(r->front(), out.path(), {{"values", {{"agree", "True"}}}});
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(qpdf_states(again->front()).at("agree"), (std::vector<std::string>{"/Off", "/Off"}));
}

TEST(PdfiumFill, ShapesPicturesAndTextsLandWhereThePageShowsThem) {
  TempDir dir, out;
  const auto letter = ps_pdf(dir, "letter", 3, 612, 792, "");
  Picture pic{4, 2, 3, std::vector<uint8_t>(4 * 2 * 3, 0)};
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
  EXPECT_EQ(p1.at_point(612 * 0.2, 792 * 0.15, 72), (std::array<int, 3>{255, 0, 0}));
  const auto light = p1.at_point(612 * 0.6, 792 * 0.55, 72);  // translucent blue over white
  EXPECT_GT(light[0], 100);
  EXPECT_LT(light[0], 240);
  EXPECT_EQ(light[2], 255);
  // 0.5 of the width is 306 points, 153 high, reaching past the right edge.
  const auto p2 = render_with_poppler(dir, r->front(), 2, 72);
  EXPECT_GT(p2.at_point(612 * 0.9, 792 * 0.5 + 70, 72)[1], 150);
  EXPECT_LT(p2.at_point(612 * 0.9, 792 * 0.5 + 70, 72)[0], 50);
  auto chars = collect_page_chars_task(r->front());
  ASSERT_TRUE(chars) << chars.error().text();
  std::vector<PositionedChar> letters;
  for (const auto& c : (*chars)[2])
    if (c.ch == U'A' || c.ch == U'B') letters.push_back(c);
  ASSERT_EQ(letters.size(), 2u);
  // A's baseline 8 points below the box's top (712.8), B's 25 below A's.
  EXPECT_NEAR(letters[0].bottom - letters[1].bottom, 25.0, 0.01);
  EXPECT_NEAR(letters[0].left, 61.2, 0.5);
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
  EXPECT_NEAR(words[0].x_min, 792 * 0.08, 1.5);
  EXPECT_NEAR(words[0].y_max, 612 * 0.06 + 12 * 0.8, 4.0);
  EXPECT_GT(words[0].x_max - words[0].x_min, 2 * (words[0].y_max - words[0].y_min));
}

TEST(PdfiumFill, ValuesAreDrawnInTheFieldsOwnEncodingOrAStandardFontAndLimitsAreKept) {
  TempDir dir, out;
  const auto in = encoded_form_pdf(dir);
  auto r = fill(in, out.path(), {{"values", {{"city", "Z\u00fcrich 12 \u00bd"}, {"lost", "Gr\u00fc\u00dfe"}, {"code", "12345"},
                                             {"status", "Married"}}}});
  ASSERT_TRUE(r) << r.error().text();
  const auto form = qpdf_form(r->front());
  // Every value drawn, none left to viewers.
  EXPECT_FALSE(form.need_appearances);
  EXPECT_NE(form.drawn.at("city").find("/Helv"), std::string::npos) << form.drawn.at("city");
  EXPECT_NE(form.drawn.at("lost").find("/VelkHelv"), std::string::npos) << form.drawn.at("lost");
  const std::string shown = pdf_text(r->front(), 1);
  for (const char* value : {"Z\u00fcrich 12 \u00bd", "Gr\u00fc\u00dfe", "12345"}) EXPECT_NE(shown.find(value), std::string::npos) << shown;
  // The check boxes are a choice by export value, read back as the one on.
  EXPECT_EQ(qpdf_states(r->front()).at("status"), (std::vector<std::string>{"/Married", "/Off", "/Married", "/Married"}));
  auto fields = read_form_fields_task(r->front());
  ASSERT_TRUE(fields) << fields.error().text();
  const auto status = std::find_if(fields->begin(), fields->end(), [](const FormField& f) { return f.name == "status"; });
  ASSERT_NE(status, fields->end());
  EXPECT_EQ(to_json(*status), velk::Json::parse(R"({"name":"status","kind":"radio","value":"Married","options":["Single","Married"],"page":1})"));

  // Longer than the field takes: refused, naming the field and its limit.
  TempDir refused;
  auto longer = fill(in, refused.path(), {{"values", {{"code", "123456"}}}});
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error().text(), "Invalid options: the field \u201ccode\u201d takes at most 5 characters; the value given has 6");
  EXPECT_TRUE(list_dir(refused.path()).empty());
}

TEST(PdfiumFill, RefusalsComeBeforeAnythingIsWritten) {
  TempDir dir, out;
  const auto three = ps_pdf(dir, "three", 3, 612, 792);
  auto beyond = fill(three, out.path(), {{"texts", {{{"page", 5}, {"x", 0.1}, {"y", 0.1}, {"text", "x"}}}}});
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().text(), "Invalid options: page 5 does not exist; this PDF has 3 pages");
  write_file(dir / "bad.jpg", "\xff\xd8\xff\xe0 damaged");
  const std::string bad = (dir / "bad.jpg").string();
  auto damaged = fill(three, out.path(), {{"images", {{{"page", 1}, {"x", 0.1}, {"y", 0.1}, {"width", 0.2}, {"path", bad}}}}});
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().text().rfind("Unsupported or damaged file: picture " + bad + ": ", 0), 0u)
      << damaged.error().text();
  {
    FontconfigScope none({});
    auto greek = fill(three, out.path(), {{"texts", {{{"page", 1}, {"x", 0.1}, {"y", 0.1}, {"text", "\u03a9mega"}}}}});
    ASSERT_FALSE(greek);
    EXPECT_EQ(greek.error().text(), "Unsupported or damaged file: no font found for this text");
  }
  EXPECT_TRUE(list_dir(out.path()).empty());
  {
    FontconfigScope fonts({"/usr/share/fonts/truetype/freefont"});
    auto greek = fill(three, out.path(), {{"texts", {{{"page", 1}, {"x", 0.1}, {"y", 0.1}, {"text", "\u03a9mega"}}}}});
    ASSERT_TRUE(greek) << greek.error().text();
    EXPECT_NE(pdf_text(greek->front(), 1).find("\u03a9mega"), std::string::npos);
  }
  EXPECT_EQ(text_box_lines("a\r\n\r\nb\rc\n"), (std::vector<std::string_view>{"a", "", "b\rc", ""}));
}

}  // namespace velk::test

namespace velk::test {

// A radio group's /Opt names its buttons in the order of its /Kids, whatever
// the order of their object numbers: the value chosen ticks its own button.
TEST(PdfiumFill, ARadioGroupsOptionsFollowItsKids) {
  TempDir dir, out;
  // Kid 0 (object 8, at x 50) exports "Yes", kid 1 (object 7, at x 90) "No".
  const auto button = [](int x) {
    return "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /AS /Off /Rect [" + std::to_string(x) + " 620 " +
           std::to_string(x + 20) + " 640] /P 3 0 R /AP << /N << /" + std::to_string(x == 50 ? 0 : 1) +
           " 5 0 R /Off 5 0 R >> >> >>";
  };
  // Written as numbered: qpdf would number the objects in the order of /Kids.
  const fs::path in = dir / "radio.pdf";
  write_pdf_objects(
      in,
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [7 0 R 8 0 R] >>",
       "<< /FT /Btn /Ff 49152 /T (answer) /V /Off /Opt [(Yes) (No)] /Kids [8 0 R 7 0 R] >>",
       stream_object("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 20 20 re f"), "<< >>", button(90),
       button(50)});
  for (const auto& [value, on_at] : std::vector<std::pair<std::string, int>>{{"No", 90}, {"Yes", 50}}) {
    SCOPED_TRACE(value);
    auto r = fill(in, out.path(), {{"values", {{"answer", value}}}});
    ASSERT_TRUE(r) << r.error().text();
    QPDF pdf;
    pdf.processFile(r->front().c_str());
    std::map<int, std::string> states;
    QPDFObjectHandle page = pdf.getAllPages().at(0);
    for (auto a : page.getKey("/Annots").aitems())
      states[int(a.getKey("/Rect").getArrayItem(0).getNumericValue())] = a.getKey("/AS").getName();
    EXPECT_EQ(states.at(on_at), on_at == 50 ? "/0" : "/1");
    EXPECT_EQ(states.at(on_at == 50 ? 90 : 50), "/Off");
    fs::remove(r->front());
  }
}

}  // namespace velk::test

namespace velk::test {

// A value of two lines in a field of several lines is drawn on two lines,
// top down inside the field; a comb field's value takes one cell a letter.
TEST(PdfiumFill, LinesAndCombCellsAreDrawn) {
  TempDir dir, out;
  const std::string widget = "/Type /Annot /Subtype /Widget /P 3 0 R /DA (/Helv 12 Tf 0 g) ";
  const auto in = objects_pdf(
      dir, "lines",
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] /DR << /Font << /Helv 6 0 R >> >> >> >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] >>",
       "<< " + widget + "/FT /Tx /Ff 4096 /T (note) /Rect [50 400 250 460] >>",
       "<< " + widget + "/FT /Tx /Ff 16777216 /MaxLen 5 /T (pin) /Rect [50 300 150 320] >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
  auto r = fill(in, out.path(), {{"values", {{"note", "First line\nSecond line"}, {"pin", "12345"}}}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_FALSE(qpdf_form(r->front()).need_appearances);
  std::map<std::string, WordBox> words;
  for (const auto& w : word_boxes(r->front(), 1)) words[w.text] = w;
  ASSERT_TRUE(words.count("First") && words.count("Second")) << pdf_text(r->front(), 1);
  // Shown from the top: the field spans 332 to 392 points down the page.
  EXPECT_GT(words["Second"].y_min - words["First"].y_min, 8.0);
  for (const char* w : {"First", "Second"}) {
    EXPECT_GT(words[w].y_min, 332.0) << w;
    EXPECT_LT(words[w].y_max, 392.0) << w;
    EXPECT_NEAR(words[w].x_min, 52.0, 1.0) << w;
  }
  // Five cells of 20 points: each digit in the middle of its own.
  std::vector<double> centres;
  for (const auto& w : word_boxes(r->front(), 1))
    if (w.text.size() == 1 && w.text[0] >= '1' && w.text[0] <= '5') centres.push_back((w.x_min + w.x_max) / 2);
  ASSERT_EQ(centres.size(), 5u) << pdf_text(r->front(), 1);
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(centres[i], 60.0 + 20.0 * double(i), 1.5) << i;
}

}  // namespace velk::test

namespace velk::test {

// Values in scripts Windows-1252 lacks are drawn in installed fonts, shaped
// (Arabic letters joined, right to left), embedded as subsets that read back
// as the text written; a value no installed font can draw is refused.
TEST(PdfiumFill, ValuesInEveryScriptAreDrawnInInstalledFontsOrRefused) {
  const fs::path dejavu = "/usr/share/fonts/truetype/dejavu", droid = "/usr/share/fonts/truetype/droid",
                 nanum = "/usr/share/fonts/truetype/nanum";
  // All come with the project's package list (fonts-dejavu-core, fonts-droid-fallback, fonts-nanum).
  if (!fs::exists(dejavu / "DejaVuSans.ttf") || !fs::exists(droid / "DroidSansFallbackFull.ttf") ||
      !fs::exists(nanum / "NanumGothic.ttf"))
    GTEST_SKIP() << "DejaVu Sans, Droid Sans Fallback or Nanum Gothic is not installed "
                    "(tools/deps/apt-packages.txt installs them)";
  struct Row {
    std::string name, value;
    std::array<int, 4> rect;
  };
  const std::vector<Row> rows = {
      {"greek", "\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 \u03ba\u03cc\u03c3\u03bc\u03b5", {50, 700, 300, 720}},
      {"cyrillic", "\u0414\u043e\u0431\u0440\u044b\u0439 \u0434\u0435\u043d\u044c", {50, 650, 300, 670}},
      {"arabic", "\u0628\u064a\u062a \u062c\u0645\u064a\u0644", {50, 600, 300, 620}},
      {"cjk", "\u6771\u4eac\u306e\u5929\u6c17", {50, 550, 300, 570}},
      {"korean", "\uc548\ub155\ud558\uc138\uc694", {50, 520, 300, 540}},
      {"note", "\u0393\u03b5\u03b9\u03ac \u03c3\u03bf\u03c5\n\u041f\u0440\u0438\u0432\u0435\u0442", {50, 450, 300, 500}},
      // Written without spaces, wider than its field: broken between letters.
      {"wrapped", "\u4eca\u65e5\u306f\u3068\u3066\u3082\u826f\u3044\u5929\u6c17\u3067\u3059\u306d\u6771\u4eac", {50, 350, 130, 400}},
  };
  TempDir dir, out;
  std::vector<std::string> objects = {
      "", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
  std::string fields, annots;
  for (const auto& row : rows) {
    const int id = int(objects.size()) + 1;
    objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + row.name + ") /DA (/Helv 12 Tf 0 g) /P 3 0 R " +
                      (row.name == "note" || row.name == "wrapped" ? "/Ff 4096 " : "") + "/Rect [" + std::to_string(row.rect[0]) + " " +
                      std::to_string(row.rect[1]) + " " + std::to_string(row.rect[2]) + " " +
                      std::to_string(row.rect[3]) + "] >>");
    fields += std::to_string(id) + " 0 R ";
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] /DR << /Font << /Helv 4 0 R >> >> >> >>";
  objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + fields + "] >>";
  const auto in = objects_pdf(dir, "scripts", objects);
  velk::Json values = velk::Json::object();
  for (const auto& row : rows) values[row.name] = row.value;

  FontconfigScope fonts({dejavu, droid, nanum});
  auto r = fill(in, out.path(), {{"values", values}});
  ASSERT_TRUE(r) << r.error().text();
  const QpdfForm form = qpdf_form(r->front());
  EXPECT_FALSE(form.need_appearances);

  // Read back as written, each value where its field is, in ink on both the
  // program's render and poppler's.
  const std::string text = pdf_text(r->front(), 1);
  const Picture ours = page_picture(r->front(), dir / "ours");
  const PagePixels poppler = render_with_poppler(dir, r->front(), 1, 72);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.name != "wrapped")
      for (const auto& line : value_lines_of(row.value)) EXPECT_NE(text.find(line), std::string::npos) << text;
    int dark_ours = 0, dark_poppler = 0;
    for (int y = 792 - row.rect[3]; y < 792 - row.rect[1]; ++y)
      for (int x = row.rect[0]; x < row.rect[2]; ++x) {
        const size_t i = (size_t(y) * ours.width + size_t(x)) * ours.channels;
        dark_ours += ours.pixels.at(i) < 128 ? 1 : 0;
        dark_poppler += poppler.at_point(x, y, 72)[0] < 128 ? 1 : 0;
      }
    EXPECT_GT(dark_ours, 20);
    EXPECT_GT(dark_poppler, 20);
  }
  // The two lines of "note", one above the other.
  std::map<std::string, WordBox> words;
  for (const auto& w : word_boxes(r->front(), 1)) words[w.text] = w;
  const std::string first = "\u0393\u03b5\u03b9\u03ac", second = "\u041f\u0440\u0438\u0432\u0435\u0442";
  ASSERT_TRUE(words.count(first) && words.count(second)) << text;
  EXPECT_GT(words[second].y_min - words[first].y_min, 8.0);
  EXPECT_NEAR(words[first].x_min, words[second].x_min, 1.0);
  // The value too wide for its field goes on over lines inside it, whole.
  std::string wrapped;
  std::set<int> wrapped_lines;
  for (const auto& w : word_boxes(r->front(), 1)) {
    const double middle = (w.y_min + w.y_max) / 2;
    if (middle < 792 - 400 || middle > 792 - 350) continue;
    wrapped += w.text;
    wrapped_lines.insert(int(w.y_min));
    EXPECT_LE(w.x_max, 130.0) << w.text;
  }
  EXPECT_EQ(wrapped, rows.back().value);
  EXPECT_GE(wrapped_lines.size(), 2u);

  // Every font embedded as a subset with a map to Unicode; the whole CJK
  // font alone would weigh megabytes.
  const std::string listed = run_shell("pdffonts " + shell_quote(r->front().string())).out;
  int type0 = 0;
  std::istringstream rows_in(listed);
  for (std::string line; std::getline(rows_in, line);) {
    if (line.find("CID TrueType") == std::string::npos) continue;
    ++type0;
    EXPECT_NE(line.find("yes yes yes"), std::string::npos) << line;
    EXPECT_EQ(line.find('+'), 6u) << line;
  }
  EXPECT_GE(type0, 3) << listed;
  EXPECT_LT(fs::file_size(r->front()), 300u * 1024u);

  // Arabic is shaped: "بيت" joined draws neither its first nor its second
  // letter in the form it has standing alone.
  FtLibrary ft;
  FtFace sans;
  sans.data = read_file(dejavu / "DejaVuSans.ttf");
  ASSERT_EQ(FT_New_Memory_Face(ft.lib, reinterpret_cast<const FT_Byte*>(sans.data.data()), FT_Long(sans.data.size()), 0,
                               &sans.face),
            0);
  std::set<unsigned> drawn_ids;
  const std::string& arabic = form.drawn.at("arabic");
  for (size_t at = arabic.find('<'); at != std::string::npos; at = arabic.find('<', at + 1))
    drawn_ids.insert(unsigned(std::stoul(arabic.substr(at + 1, 4), nullptr, 16)));
  for (char32_t alone : {U'\u0628', U'\u064a'})
    EXPECT_EQ(drawn_ids.count(FT_Get_Char_Index(sans.face, alone)), 0u) << arabic;

  // Without a font for Chinese: refused, naming the field and the letter,
  // and nothing written.
  {
    FontconfigScope latin_only({dejavu});
    TempDir refused;
    auto no_font = fill(in, refused.path(), {{"values", values}});
    ASSERT_FALSE(no_font);
    EXPECT_EQ(no_font.error().text(),
              "Invalid options: the field \u201ccjk\u201d: no installed font can draw \u201c\u6771\u201d (U+6771)");
    EXPECT_TRUE(list_dir(refused.path()).empty());
  }
}

}  // namespace velk::test

namespace velk::test {

// A form that asks viewers to draw its fields (/NeedAppearances) would have
// them redraw a filled value in a font without its letters: the other text
// and choice fields are drawn from their values instead and the request is
// dropped, unless a field is still the viewer's to draw (a list box with an
// option its font cannot show).
TEST(PdfiumFill, AFormLeftToViewersIsDrawnWholeUnlessAFieldStillNeedsThem) {
  const std::string widget = "/Type /Annot /Subtype /Widget /P 3 0 R /DA (/Helv 12 Tf 0 g) ";
  const auto form = [&](TempDir& dir, const std::string& options, const std::string& chosen) {
    const bool list_box = !options.empty();
    return objects_pdf(
        dir, "viewers",
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R" + std::string(list_box ? " 8 0 R" : "") +
             "] /NeedAppearances true /DR << /Font << /Helv 6 0 R >> >> >> >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R" +
             std::string(list_box ? " 8 0 R" : "") + "] >>",
         "<< " + widget + "/FT /Tx /T (name) /Rect [50 700 250 720] >>",
         "<< " + widget + "/FT /Tx /T (city) /V (Oslo) /Rect [50 650 250 670] /AP << /N 7 0 R >> >>",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
         stream_object("/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /Helv 6 0 R >> >>",
                       "/Tx BMC BT /Helv 12 Tf 2 5 Td (Stale) Tj ET EMC"),
         "<< " + widget + "/FT /Ch /T (pick) /Opt [" + options + "] /V (" + chosen + ") /Rect [50 500 250 560] /AP << /N 9 0 R >> >>",
         stream_object("/Type /XObject /Subtype /Form /BBox [0 0 200 60] /Resources << /Font << /Helv 6 0 R >> >>",
                       "/Tx BMC BT /Helv 12 Tf 2 45 Td (one) Tj 0 -14 Td (two) Tj ET EMC")});
  };
  const std::string greek = "\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1";
  struct Row {
    std::string name, options, chosen;  // the list box's options, none without one, and its value
    bool left_to_viewers;
  };
  const std::vector<Row> rows = {
      {"text fields only", "", "", false},
      {"a list box libqpdf draws", "(one) (two)", "one", false},
      {"a list box with nothing chosen keeps its own appearance", "(one) <FEFF03A9006D006500670061>", "", false},
      {"a list box with an option its font lacks", "(one) <FEFF03A9006D006500670061>", "one", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir, out;
    auto r = fill(form(dir, row.options, row.chosen), out.path(), {{"values", {{"name", greek}}}});
    ASSERT_TRUE(r) << r.error().text();
    const QpdfForm filled = qpdf_form(r->front());
    EXPECT_EQ(filled.need_appearances, row.left_to_viewers);
    if (row.left_to_viewers) continue;
    EXPECT_NE(filled.drawn.at("city").find("(Oslo) Tj"), std::string::npos) << filled.drawn.at("city");
    EXPECT_EQ(filled.drawn.at("city").find("Stale"), std::string::npos);
    EXPECT_EQ(filled.values.at("city"), "Oslo");
    if (!row.options.empty()) {
      // Chosen: drawn by libqpdf's writer, every option listed.
      if (!row.chosen.empty()) {
        EXPECT_NE(filled.drawn.at("pick").find("(two) Tj"), std::string::npos) << filled.drawn.at("pick");
      }
      EXPECT_FALSE(filled.drawn.at("pick").empty());
      EXPECT_EQ(filled.values.at("pick"), row.chosen);
    }
    const std::string text = pdf_text(r->front(), 1);
    EXPECT_NE(text.find(greek), std::string::npos) << text;
    EXPECT_NE(text.find("Oslo"), std::string::npos) << text;
  }
}

}  // namespace velk::test

namespace velk::test {

namespace {

// A text field of a one-page Letter form: its name, its box in points and
// the rest of its dictionary (flags, /MaxLen).
struct TextWidget {
  std::string name;
  std::array<int, 4> rect;
  std::string more;
};

// Every field shows Helvetica at 12 points from the form's resources, which
// give it no widths, as forms do.
fs::path text_fields_pdf(const TempDir& dir, const std::string& name, const std::vector<TextWidget>& widgets) {
  std::vector<std::string> objects = {"", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
  std::string fields;
  for (const auto& w : widgets) {
    fields += std::to_string(objects.size() + 1) + " 0 R ";
    objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + w.name + ") /DA (/Helv 12 Tf 0 g) /P 3 0 R /Rect [" +
                      std::to_string(w.rect[0]) + " " + std::to_string(w.rect[1]) + " " + std::to_string(w.rect[2]) + " " +
                      std::to_string(w.rect[3]) + "] " + w.more + " >>");
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] /DR << /Font << /Helv 4 0 R >> >> >> >>";
  objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + fields + "] >>";
  return objects_pdf(dir, name, objects);
}

// The text poppler reads inside a box of points of a 792-point-high page.
std::string poppler_text_in(const fs::path& pdf, std::array<int, 4> rect) {
  return run_shell("pdftotext -q -x " + std::to_string(rect[0] - 1) + " -y " + std::to_string(792 - rect[3] - 1) +
                   " -W " + std::to_string(rect[2] - rect[0] + 2) + " -H " + std::to_string(rect[3] - rect[1] + 2) +
                   " " + shell_quote(pdf.string()) + " -")
      .out;
}

// The characters PDFium reads on page 1 once qpdf has flattened the fields
// into the page (PDFium reads page content only, as printing makes it).
std::vector<PositionedChar> pdfium_chars_flattened(const fs::path& pdf, const TempDir& dir) {
  const fs::path flat = dir / "flattened.pdf";
  const auto r = run_shell("qpdf --flatten-annotations=all " + shell_quote(pdf.string()) + " " + shell_quote(flat.string()));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  auto chars = collect_page_chars_task(flat);
  EXPECT_TRUE(chars && chars->size() == 1) << (chars ? "" : chars.error().text());
  return chars && !chars->empty() ? chars->front() : std::vector<PositionedChar>{};
}

// The characters PDFium reads whose middle lies inside the box, in its order.
std::string pdfium_text_in(const std::vector<PositionedChar>& chars, std::array<int, 4> rect) {
  std::string text;
  for (const auto& c : chars) {
    const double x = (c.left + c.right) / 2, y = (c.bottom + c.top) / 2;
    if (x >= rect[0] && x <= rect[2] && y >= rect[1] && y <= rect[3]) append_utf8(text, c.ch);
  }
  return text;
}

// `s` with runs of white space as one space (none at all with `drop`), none
// at either end, and without marks of writing direction (poppler puts
// right-to-left text between U+202B and U+202C).
std::string squeezed(const std::string& s, bool drop = false) {
  std::string out;
  bool space = false;
  for (char32_t c : code_points(s)) {
    if ((c >= 0x202A && c <= 0x202E) || c == 0x200E || c == 0x200F) continue;
    if (is_white_space(c)) {
      space = true;
      continue;
    }
    if (space && !out.empty() && !drop) out += ' ';
    space = false;
    append_utf8(out, c);
  }
  return out;
}

}  // namespace

// Letters whose glyphs other letters share (a vowel sign drawn before its
// consonant, "ำ" drawn as two signs) read back as written, to poppler and to
// PDFium alike; so a word made of the same glyphs in another order is not
// found, and redacting it removes nothing. Marks raised, lowered or hung
// past their letter ("ु" of "दु", "่" of "ม่") are read once, in their place,
// with no space put inside a word, and so are the spaces between words;
// Hebrew vowel signs stay on their letters, read from the right (PDFium may
// give two signs of one letter in the other order, the same text to
// Unicode).
TEST(PdfiumFill, LettersSharingGlyphsReadBackAsWritten) {
  const fs::path freefont = "/usr/share/fonts/truetype/freefont";
  if (!fs::exists(freefont / "FreeSans.ttf") || !fs::exists(freefont / "FreeSerif.ttf"))
    GTEST_SKIP() << "FreeSans and FreeSerif are not installed (tools/deps/apt-packages.txt installs fonts-freefont-ttf)";
  struct Row {
    std::string name, value;
    bool marks_in_any_order = false;  // to PDFium
  };
  const std::vector<Row> rows = {
      {"hindi", "\u0915\u093f\u0924\u093e\u092c \u092e\u093f\u0932\u0928\u093e \u0939\u093f\u0928\u094d\u0926\u0940"},
      {"thai", "\u0e19\u0e49\u0e33\u0e43\u0e08 \u0e44\u0e21\u0e48\u0e04\u0e48\u0e2d\u0e22\u0e21\u0e35"},
      {"bengali", "\u0995\u09bf\u09a4\u09be\u09ac \u09ae\u09bf\u09b2\u09a8"},
      {"tamil", "\u0b95\u0bbf\u0bb3\u0bbf \u0bae\u0bca\u0bb4\u0bbf"},
      {"hindi2", "\u0928\u092e\u0938\u094d\u0924\u0947 \u0926\u0941\u0928\u093f\u092f\u093e "
                 "\u0915\u094d\u0937\u0924\u094d\u0930\u093f\u092f"},
      {"tamil2", "\u0ba4\u0bae\u0bbf\u0bb4\u0bcd \u0bae\u0bca\u0bb4\u0bbf \u0b95\u0bbf\u0bb3\u0bbf"},
      {"hebrew", "\u05e9\u05b8\u05c1\u05dc\u05d5\u05b9\u05dd \u05e2\u05d5\u05b9\u05dc\u05b8\u05dd", true},
  };
  TempDir dir, out;
  std::vector<TextWidget> widgets;
  velk::Json values = velk::Json::object();
  for (const auto& row : rows) {
    const int top = 720 - 40 * int(widgets.size());
    widgets.push_back({row.name, {50, top - 24, 350, top}, ""});
    values[row.name] = row.value;
  }
  FontconfigScope fonts({freefont});
  auto r = fill(text_fields_pdf(dir, "shared glyphs", widgets), out.path(), {{"values", values}});
  ASSERT_TRUE(r) << r.error().text();
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(squeezed(poppler_text_in(r->front(), widgets[i].rect)), rows[i].value);
  }
  // PDFium, once the fields are printed into the page, reads each in its
  // box (it places a span's text where the span's glyphs are before any
  // move of the field's appearance).
  const auto chars = pdfium_chars_flattened(r->front(), dir);
  const auto in_canonical_order = [](const std::string& s) {
    std::u32string text = code_points(s);
    // Marks on one letter sorted, as canonical ordering does for these.
    for (size_t i = 0; i < text.size();) {
      size_t end = i + 1;
      while (end < text.size() && is_combining_mark(text[end])) ++end;
      std::sort(text.begin() + std::ptrdiff_t(i) + 1, text.begin() + std::ptrdiff_t(end));
      i = end;
    }
    std::string out;
    for (char32_t c : text) append_utf8(out, c);
    return out;
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const std::string read = squeezed(pdfium_text_in(chars, widgets[i].rect));
    if (rows[i].marks_in_any_order) EXPECT_EQ(in_canonical_order(read), in_canonical_order(rows[i].value));
    else EXPECT_EQ(read, rows[i].value);
  }
  // "किलना": the glyphs of "मिलना" read with "कि" in place of "मि".
  auto absent = redact_pages_task(r->front(), dir / "absent.pdf", {"\u0915\u093f\u0932\u0928\u093e"});
  EXPECT_FALSE(absent);
  EXPECT_FALSE(fs::exists(dir / "absent.pdf"));
}

// A comb field shows its value on one line, one letter a cell, whatever the
// value holds: a line break leaves its cell empty; each letter is centred
// by its own width (a "W" of Helvetica is nearly twice an "l"); a value
// written right to left fills the cells from the right and reads back in
// its order; Arabic letters take the forms that join them in the word, each
// in its own cell.
TEST(PdfiumFill, CombCellsTakeOneLineOfLettersInReadingOrder) {
  const fs::path dejavu = "/usr/share/fonts/truetype/dejavu";
  if (!fs::exists(dejavu / "DejaVuSans.ttf"))
    GTEST_SKIP() << "DejaVu Sans is not installed (tools/deps/apt-packages.txt installs fonts-dejavu-core)";
  const std::string comb = "/Ff 16777216 /MaxLen 6";
  const std::vector<TextWidget> widgets = {{"caps", {50, 700, 170, 720}, comb},
                                           {"hebrew", {50, 650, 170, 670}, comb},
                                           {"arabic", {50, 600, 170, 620}, comb},
                                           {"word", {250, 600, 400, 620}, ""}};
  const std::string hebrew = "\u05e9\u05dc\u05d5\u05dd", arabic = "\u0628\u064a\u062a";
  TempDir dir, out;
  FontconfigScope fonts({dejavu});
  auto r = fill(text_fields_pdf(dir, "combs", widgets), out.path(),
                {{"values", {{"caps", "WM\r\nWM"}, {"hebrew", hebrew}, {"arabic", arabic}, {"word", arabic}}}});
  ASSERT_TRUE(r) << r.error().text();

  // Letter by letter, with the middle of the cell each is drawn in (cells
  // of 20 points from x = 50), as poppler places them.
  struct Cell {
    std::string letter;
    double middle;
  };
  const auto cells_in = [&](const TextWidget& w) {
    std::vector<Cell> cells;
    for (const auto& box : word_boxes(r->front(), 1)) {
      const double x = (box.x_min + box.x_max) / 2, y = 792 - (box.y_min + box.y_max) / 2;
      if (x < w.rect[0] || x > w.rect[2] || y < w.rect[1] || y > w.rect[3]) continue;
      EXPECT_GT(792 - box.y_max, w.rect[1] - 0.5) << box.text;
      EXPECT_LT(792 - box.y_min, w.rect[3] + 0.5) << box.text;
      EXPECT_EQ(char_count(box.text), 1u) << box.text;
      cells.push_back({box.text, (box.x_min + box.x_max) / 2});
    }
    std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.middle < b.middle; });
    return cells;
  };
  struct Row {
    std::vector<std::string> letters;  // left to right
    std::vector<int> cells;
  };
  const std::vector<Row> rows = {
      {{"W", "M", "W", "M"}, {0, 1, 3, 4}},
      {{"\u05dd", "\u05d5", "\u05dc", "\u05e9"}, {2, 3, 4, 5}},
      {{"\u062a", "\u064a", "\u0628"}, {3, 4, 5}},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(widgets[i].name);
    const auto cells = cells_in(widgets[i]);
    ASSERT_EQ(cells.size(), rows[i].letters.size()) << pdf_text(r->front(), 1);
    for (size_t k = 0; k < cells.size(); ++k) {
      EXPECT_EQ(cells[k].letter, rows[i].letters[k]);
      EXPECT_NEAR(cells[k].middle, 60.0 + 20.0 * rows[i].cells[k], 1.0) << cells[k].letter;
    }
  }
  // Read in its order by both readers.
  const auto chars = pdfium_chars_flattened(r->front(), dir);
  for (const auto& [w, value] : {std::pair{widgets[1], hebrew}, std::pair{widgets[2], arabic}}) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(squeezed(poppler_text_in(r->front(), w.rect), true), value);
    EXPECT_EQ(squeezed(pdfium_text_in(chars, w.rect), true), value);
  }
  // Each cell draws the glyph the word draws for its letter (an isolated
  // "ب" is twice as wide as the one that starts a word).
  const auto ink_widths = [&](const std::array<int, 4>& rect) {
    std::map<char32_t, float> widths;
    for (const auto& c : chars) {
      const double x = (c.left + c.right) / 2, y = (c.bottom + c.top) / 2;
      if (!is_white_space(c.ch) && x >= rect[0] && x <= rect[2] && y >= rect[1] && y <= rect[3])
        widths[c.ch] = c.right - c.left;
    }
    return widths;
  };
  const auto in_cells = ink_widths(widgets[2].rect), in_word = ink_widths(widgets[3].rect);
  ASSERT_EQ(in_cells.size(), 3u);
  ASSERT_EQ(in_word.size(), 3u);
  for (const auto& [letter, width] : in_word) EXPECT_NEAR(in_cells.at(letter), width, 0.2) << uint32_t(letter);
}

}  // namespace velk::test
