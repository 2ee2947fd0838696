// Reading form fields for the page editor.
#include <gtest/gtest.h>

#include "core/json.h"
#include "engines/pdf/edit/form_fields.h"
#include "engines/pdf/pdfium_fixtures.h"

namespace velk::test {
namespace fs = std::filesystem;

namespace {

// One page with: a text field, a check box whose on state is "On" (set), a
// check box with on state "Yes" (not set), a radio group of two with the
// second chosen, a combo box, and two text fields with value flags.
fs::path form_pdf(const TempDir& dir) {
  // Appearance states for the set check box: both /On and /Off name object 14, the 20-point square
  // form at the end of the list, so what is read back is the state names and /V, not the drawing.
  const std::string ap_on = "<< /N << /On 14 0 R /Off 14 0 R >> >>";
  // Objects are numbered from 1 in list order, so the catalog is 1 0 R and the square is 14 0 R.
  // /Fields lists the radio parent 6 but not its widgets 7 and 8, and the text note 13 appears
  // only in the page's /Annots, so neither may come back as a field of its own.
  return objects_pdf(
      dir, "form",
      {
          "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R 9 0 R 10 0 R 11 0 R 12 0 R] >> >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R "
          "12 0 R 13 0 R] >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) /Rect [50 700 250 720] /P 3 0 R >>",
          "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /On /AS /On /Rect [50 660 70 680] /P 3 0 R /AP " +
              ap_on + " >>",
          "<< /FT /Btn /Ff 49152 /T (size) /V /Large /Kids [7 0 R 8 0 R] >>",
          "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /AS /Off /Rect [50 620 70 640] /P 3 0 R /AP << /N << "
          "/Small 14 0 R /Off 14 0 R >> >> >>",
          "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /AS /Large /Rect [90 620 110 640] /P 3 0 R /AP << /N << "
          "/Large 14 0 R /Off 14 0 R >> >> >>",
          "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (color) /Opt [(Red) (Green) (Blue)] /V (Green) "
          "/Rect [50 580 250 600] /P 3 0 R >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 33554432 /T (rich) /V (plain) /RV (<p>rich</p>) "
          "/Rect [50 540 250 560] /P 3 0 R >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 67108864 /T (comb) /V (value) /RV (other) "
          "/Rect [50 500 250 520] /P 3 0 R >>",
          "<< /Type /Annot /Subtype /Widget /FT /Btn /T (news) /V /Off /AS /Off /Rect [50 460 70 480] /P 3 0 R /AP "
          "<< /N << /Yes 14 0 R /Off 14 0 R >> >> >>",
          "<< /Type /Annot /Subtype /Text /Rect [300 300 320 320] /Contents (a note, not a field) >>",
          stream_object("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 20 20 re f"),
      });
}

}  // namespace

// The flags are standard field bits: 49152 makes size a radio group, 131072 makes color a combo
// box, 33554432 marks rich text, whose value then comes from /RV, and 67108864 marks a comb field,
// whose /RV is ignored. The news box reads false because its /V is /Off, whatever its on state is
// called.
TEST(PdfiumForms, ReadsKindsValuesAndOptionsOfEachField) {
  TempDir dir;
  auto fields = read_form_fields_task(form_pdf(dir));
  ASSERT_TRUE(fields) << fields.error().text();
  velk::Json got = velk::Json::array();
  // Turning each field into JSON and comparing the whole array at once checks field order, kind,
  // value, options and the 1-based page together.
  for (const auto& f : *fields) got.push_back(to_json(f));
  const auto expected = velk::Json::parse(R"([
    {"name":"name","kind":"text","value":"Ada","options":[],"page":1},
    {"name":"agree","kind":"checkbox","value":"true","options":[],"page":1},
    {"name":"size","kind":"radio","value":"Large","options":["Small","Large"],"page":1},
    {"name":"color","kind":"choice","value":"Green","options":["Red","Green","Blue"],"page":1},
    {"name":"rich","kind":"text","value":"<p>rich</p>","options":[],"page":1},
    {"name":"comb","kind":"text","value":"value","options":[],"page":1},
    {"name":"news","kind":"checkbox","value":"false","options":[],"page":1}
  ])");
  EXPECT_EQ(got, expected) << got.dump(1);
}

TEST(PdfiumForms, CommandAnswersFieldsAndEmptyListWithoutForm) {
  TempDir dir;
  const auto plain = ps_pdf(dir, "plain", 1, 612, 792);
  // The command takes its arguments as one JSON string, the way a caller outside the process sends
  // them.
  auto none = run_invoke({"pdf_form_fields", velk::Json{{"path", plain.string()}}.dump()});
  ASSERT_EQ(none.exit_code, 0) << none.out;
  EXPECT_EQ(velk::Json::parse(none.out), velk::Json::array());

  auto some = run_invoke({"pdf_form_fields", velk::Json{{"path", form_pdf(dir).string()}}.dump()});
  ASSERT_EQ(some.exit_code, 0) << some.out;
  // Seven, one per entry of /Fields: the radio widgets and the note add none.
  EXPECT_EQ(velk::Json::parse(some.out).size(), 7u);

  auto locked = run_invoke(
      {"pdf_form_fields", velk::Json{{"path", locked_pdf(dir, plain, 40).string()}}.dump()});
  // A failure still prints JSON: the message as a single string.
  EXPECT_EQ(locked.exit_code, 1);
  EXPECT_EQ(velk::Json::parse(locked.out),
            "Unsupported or damaged file: this PDF is password-protected; unlock it first");
}

}  // namespace velk::test
