/*
 * Checks parse_pdf_options on JSON options in three stages: how the JSON shape is decoded, which
 * defaults fill absent fields, and which decoded values are refused with which message. The hex
 * color parser is checked too. Accepted options are compared as an empty string, and refused ones
 * by their full error text. Decoding failures name the expected type or variant. Value checks
 * carry a human message, and the tests add the "Invalid options: " prefix to it before comparing.
 */
#include "engines/pdf/options/pdf_options.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "engines/picture/hex_color.h"
#include "support/test_support.h"

namespace velk {
namespace {
using json = velk::Json;

struct Case {
  const char* options;
  const char* error;  // "" when the options are accepted
};

// Turns the result into "" on success or the error text on failure, so the case tables can list ""
// for options that must be accepted.
std::string outcome(const std::string& text) {
  auto r = parse_pdf_options(json::parse(text));
  return r ? "" : r.error().text();
}

// These are the operation names, in the order that unknown-variant messages list them. The same
// text ends every message for a wrong "op".
const std::string kOps =
    "`merge`, `split`, `compress`, `pages`, `toImages`, `fromImages`, `protect`, `unlock`, `fill`, `stamp`, "
    "`toOffice`, `redact`, `repair`, `crop`, `toSheet`, `summarize`, `translate`, `toPdfa`, `toSlides`, `compare`, "
    "`scan`, `ocr`";

// Unknown keys such as "card" and "foo" are ignored, but op names are matched exactly: "Merge" is
// refused. A null dpi is accepted for compress, while a null length for summarize is refused. An
// array form gives the op followed by its fields in order, so ["toImages","jpg",72] is accepted
// while ["toImages","png"] lacks dpi. The toOffice format may be given by index; there are 11
// formats, so 11 is out of range.
TEST(PdfOptions, DecodingForms) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"op":"merge","card":"x","foo":1})", ""},
      {R"({"op":"Merge"})", "Invalid options: unknown variant `Merge`, expected one of " + kOps},
      {R"({"op":"rotate"})", "Invalid options: unknown variant `rotate`, expected one of " + kOps},
      {R"({"op":5})", "Invalid options: invalid type: integer `5`, expected variant identifier"},
      {R"({})", "Invalid options: missing field `op`"},
      {R"("merge")", "Invalid options: invalid type: string \"merge\", expected internally tagged enum PdfOptions"},
      {R"({"op":"compress","dpi":150})", "Invalid options: missing field `level`"},
      {R"({"op":"compress","level":"low","dpi":null})", ""},
      {R"({"op":"compress","level":"ultra"})",
       "Invalid options: unknown variant `ultra`, expected one of `high`, `medium`, `low`"},
      {R"({"op":"summarize","length":null})", "Invalid options: invalid type: unit value, expected string or map"},
      {R"({"op":"toImages","format":"png"})", "Invalid options: missing field `dpi`"},
      {R"({"op":"toImages","format":"png","dpi":150.5})",
       "Invalid options: invalid type: floating point `150.5`, expected u32"},
      {R"({"op":"toImages","format":"png","dpi":-1})", "Invalid options: invalid value: integer `-1`, expected u32"},
      {R"({"op":"crop","margins":[1,2,3]})", "Invalid options: invalid length 3, expected an array of length 4"},
      {R"({"op":"crop","margins":[1,2,3,4,5]})", "Invalid options: invalid length 5, expected 4 elements in sequence"},
      {R"({"op":"crop","margins":["1",2,3,4]})", "Invalid options: invalid type: string \"1\", expected f32"},
      {R"({"op":"crop","margins":[2.5,0,2.5,0]})", ""},
      {R"({"op":"split","mode":{"kind":"everyN"}})", "Invalid options: missing field `n`"},
      {R"({"op":"split","mode":{"kind":"every","n":4}})", ""},
      {R"({"op":"split","mode":{"kind":"half"}})",
       "Invalid options: unknown variant `half`, expected one of `every`, `everyN`, `ranges`"},
      {R"({"op":"split","mode":"every"})",
       "Invalid options: invalid type: string \"every\", expected internally tagged enum SplitMode"},
      {R"({"op":"pages","pages":[{"rotate":90}]})", "Invalid options: missing field `page`"},
      {R"({"op":"ocr","languages":["eng","fra"]})",
       "Invalid options: unknown variant `fra`, expected `eng` or `amh`"},
      {R"({"op":"toOffice","format":11})",
       "Invalid options: invalid value: integer `11`, expected variant index 0 <= i < 11"},
      {R"({"op":"toOffice","format":"markdown"})",
       "Invalid options: unknown variant `markdown`, expected one of `docx`, `odt`, `md`, `html`, `epub`, `rtf`, "
       "`txt`, `pdf`, `xlsx`, `ods`, `csv`"},
      // Keys are read in name order: "dpi" fails before "format".
      {R"({"op":"toImages","format":"gif","dpi":"x"})",
       "Invalid options: invalid type: string \"x\", expected u32"},
      {R"(["toImages","png"])", "Invalid options: invalid length 1, expected struct variant PdfOptions::ToImages with 2 elements"},
      {R"(["crop"])", "Invalid options: invalid length 0, expected struct variant PdfOptions::Crop with 1 element"},
      {R"(["toImages","jpg",72])", ""},
      {R"({"op":"stamp","spec":{"pageNumbers":{"position":"middle"}}})",
       "Invalid options: unknown variant `middle`, expected one of `topLeft`, `topCenter`, `topRight`, "
       "`bottomLeft`, `bottomCenter`, `bottomRight`"},
      {R"({"op":"stamp","spec":{"watermark":{"opacity":0.5}}})", "Invalid options: missing field `text`"},
      {R"({"op":"stamp","spec":5})", "Invalid options: invalid type: integer `5`, expected struct StampSpec"},
      {R"({"op":"fill","spec":{"shapes":[{"page":1,"kind":"square","x":0,"y":0,"w":0,"h":0}]}})",
       "Invalid options: unknown variant `square`, expected one of `rect`, `ellipse`, `line`, `highlight`"},
      {R"({"op":"fill","spec":{"values":{"Box":true}}})", "Invalid options: invalid type: boolean `true`, expected a string"},
      {R"({"op":"fill","spec":{"values":[]}})", "Invalid options: invalid type: sequence, expected a map"},
      {R"({"op":"fill","spec":{"texts":[{"page":1,"y":0}]}})", "Invalid options: missing field `x`"},
      {R"({"op":"fill","spec":{"texts":[[1,0.1]]}})",
       "Invalid options: invalid length 2, expected struct TextBox with 6 elements"},
  };
  for (const auto& [options, error] : cases) EXPECT_EQ(outcome(options), error) << options;
}

// toOffice without a format defaults to Docx and leaves libreoffice_path empty. A toSheet format
// given by index 9 decodes to Ods, the tenth name in the format list.
TEST(PdfOptions, DefaultsAndValues) {
  auto office = parse_pdf_options(json::parse(R"({"op":"toOffice"})"));
  ASSERT_TRUE(office.ok());
  EXPECT_EQ(std::get<pdfop::ToOffice>(*office).format, DocFormat::Docx);
  EXPECT_FALSE(std::get<pdfop::ToOffice>(*office).libreoffice_path);
  auto sheet = parse_pdf_options(json::parse(R"({"op":"toSheet","format":9})"));
  ASSERT_TRUE(sheet.ok());
  EXPECT_EQ(std::get<pdfop::ToSheet>(*sheet).format, DocFormat::Ods);
  // Repeated OCR languages are kept in the order given, and also_text is off unless asked for.
  auto ocr = parse_pdf_options(json::parse(R"({"op":"ocr","languages":["amh","eng","amh"]})"));
  ASSERT_TRUE(ocr.ok());
  EXPECT_EQ(std::get<pdfop::Ocr>(*ocr).languages,
            (std::vector<OcrLanguage>{OcrLanguage::Amh, OcrLanguage::Eng, OcrLanguage::Amh}));
  EXPECT_FALSE(std::get<pdfop::Ocr>(*ocr).also_text);
  // A page edit may be an object or a [page, rotate] pair. A missing rotate decodes as 0.
  auto pages = parse_pdf_options(json::parse(R"({"op":"pages","pages":[{"page":3},[2,90]]})"));
  ASSERT_TRUE(pages.ok());
  EXPECT_EQ(std::get<pdfop::Pages>(*pages).pages, (std::vector<PageEdit>{{3, 0}, {2, 90}}));
  // An empty pageNumbers object is filled with its defaults: bottom centre, format "{n}", starting
  // at 1. A null header decodes as no header.
  auto stamp = parse_pdf_options(json::parse(R"({"op":"stamp","card":"n","spec":{"pageNumbers":{},"header":null}})"));
  ASSERT_TRUE(stamp.ok());
  const auto& spec = std::get<pdfop::Stamp>(*stamp).spec;
  ASSERT_TRUE(spec.page_numbers);
  EXPECT_EQ(spec.page_numbers->position, StampPosition::BottomCenter);
  EXPECT_EQ(spec.page_numbers->format, "{n}");
  EXPECT_EQ(spec.page_numbers->start, 1u);
  EXPECT_FALSE(spec.header);
  // A text box without size or color gets size 12 and black "#000000".
  auto text = parse_pdf_options(json::parse(R"({"op":"fill","spec":{"texts":[{"page":1,"x":0.1,"y":0.1,"text":"Hi"}]}})"));
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(std::get<pdfop::Fill>(*text).spec.texts[0].size, 12.0f);
  EXPECT_EQ(std::get<pdfop::Fill>(*text).spec.texts[0].color, "#000000");
  // One job for all inputs only for these four.
  for (const char* op : {"merge", "fromImages", "compare", "repair", "toPdfa", "summarize"}) {
    auto o = deserialize_pdf_options(json{{"op", op}});
    ASSERT_TRUE(o.ok()) << op;
    const std::string name = op;
    // Of the six ops tried, only merge, fromImages and compare take all inputs in one job.
    EXPECT_EQ(pdf_takes_all_inputs(*o), name == "merge" || name == "fromImages" || name == "compare") << op;
  }
  // A default Scan also takes all inputs, while a default Ocr does not.
  EXPECT_TRUE(pdf_takes_all_inputs(pdfop::Scan{}));
  EXPECT_FALSE(pdf_takes_all_inputs(pdfop::Ocr{}));
}

// Every case decodes, so each error here comes from the value checks. The expected messages omit
// the "Invalid options: " prefix, which is added at the compare.
TEST(PdfOptions, CheckMessages) {
  test::TempDir dir;
  test::write_file(dir / "sig.png", "x");
  const std::string pic = (dir / "sig.png").string();
  const std::string folder = dir.path().string();
  // These lengths sit exactly at the limits: 1000 text characters and 200 header characters are
  // accepted, and one more character is refused.
  const std::string text1000(1000, 'a');
  const std::string header200(200, 'h');
  json many_values = json::object();
  // 2001 field values in one fill are refused as too many changes.
  for (int i = 0; i < 2001; ++i) many_values["f" + std::to_string(i)] = "v";
  json terms51 = json::array({"word"});
  // This makes 51 terms: one word and fifty blank ones. Blank terms still count toward the 50-term
  // limit.
  for (int i = 0; i < 50; ++i) terms51.push_back(" ");
  // Edge cases in the table below. A range text of "x" passes here; only blank text, including the
  // ideographic space U+3000, is refused. The DPI limits are 50-300 for compress and 36-600 for
  // toImages, with both ends accepted. Unlock accepts an empty password, but protect does not.
  // Crop margins of 45 and 45 on opposite sides leave nothing of the page, while 45 and 44.9 are
  // accepted. A page number format of "{n}" plus 57 characters passes, and one more character
  // gives the "must contain {n}" message. A signature image that does not exist is accepted, but a
  // fill picture whose path is a folder is refused.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"op", "split"}, {"mode", {{"kind", "everyN"}, {"n", 0}}}}, "pages per file must be at least 1"},
      {{{"op", "split"}, {"mode", {{"kind", "ranges"}, {"ranges", " \t\u3000"}}}}, "enter page ranges"},
      {{{"op", "split"}, {"mode", {{"kind", "ranges"}, {"ranges", "x"}}}}, ""},
      {{{"op", "compress"}, {"level", "high"}}, ""},
      {{{"op", "compress"}, {"level", "high"}, {"dpi", 49}}, "image resolution must be 50-300 DPI"},
      {{{"op", "compress"}, {"level", "high"}, {"dpi", 301}}, "image resolution must be 50-300 DPI"},
      {{{"op", "compress"}, {"level", "high"}, {"dpi", 50}}, ""},
      {{{"op", "compress"}, {"level", "high"}, {"dpi", 300}}, ""},
      {{{"op", "pages"}, {"pages", json::array()}}, "keep at least one page"},
      {{{"op", "pages"}, {"pages", {{{"page", 1}, {"rotate", 360}}}}}, "invalid page edit"},
      {{{"op", "pages"}, {"pages", {{{"page", 1}, {"rotate", 45}}}}}, "invalid page edit"},
      {{{"op", "pages"}, {"pages", {{{"page", 0}}}}}, "invalid page edit"},
      {{{"op", "pages"}, {"pages", {{{"page", 2}, {"rotate", 270}}}}}, ""},
      {{{"op", "toImages"}, {"format", "png"}, {"dpi", 35}}, "DPI must be between 36 and 600"},
      {{{"op", "toImages"}, {"format", "png"}, {"dpi", 601}}, "DPI must be between 36 and 600"},
      {{{"op", "toImages"}, {"format", "jpg"}, {"dpi", 36}}, ""},
      {{{"op", "toImages"}, {"format", "jpg"}, {"dpi", 600}}, ""},
      {{{"op", "protect"}, {"password", ""}}, "enter a password"},
      {{{"op", "protect"}, {"password", "a\rb"}}, "passwords cannot contain line breaks"},
      {{{"op", "unlock"}, {"password", "a\nb"}}, "passwords cannot contain line breaks"},
      {{{"op", "unlock"}, {"password", ""}}, ""},
      {{{"op", "toOffice"}, {"format", "html"}}, "choose Word, ODT, RTF, Markdown or text"},
      {{{"op", "toOffice"}, {"format", "pdf"}}, "choose Word, ODT, RTF, Markdown or text"},
      {{{"op", "toOffice"}, {"format", "md"}}, ""},
      {{{"op", "toSheet"}, {"format", "docx"}}, "choose Excel, ODS or CSV"},
      {{{"op", "toSheet"}, {"format", "csv"}}, ""},
      {{{"op", "redact"}, {"terms", {" ", ""}}}, "enter the words to black out"},
      {{{"op", "redact"}, {"terms", terms51}}, "up to 50 words or phrases, 100 characters each"},
      {{{"op", "redact"}, {"terms", {std::string(101, 'x')}}}, "up to 50 words or phrases, 100 characters each"},
      {{{"op", "redact"}, {"terms", {std::string(100, 'x')}}}, ""},
      {{{"op", "crop"}, {"margins", {46, 0, 0, 0}}}, "each margin must be 0 to 45%"},
      {{{"op", "crop"}, {"margins", {0, 0, 0, -1}}}, "each margin must be 0 to 45%"},
      {{{"op", "crop"}, {"margins", {45, 0, 45, 0}}}, "the margins would leave nothing of the page"},
      {{{"op", "crop"}, {"margins", {0, 45, 0, 45}}}, "the margins would leave nothing of the page"},
      {{{"op", "crop"}, {"margins", {45, 0, 44.9, 0}}}, ""},
      {{{"op", "translate"}, {"to", "french"}}, "choose a language from the list"},
      {{{"op", "translate"}, {"to", "Klingon"}}, "choose a language from the list"},
      {{{"op", "translate"}, {"to", "Vietnamese"}}, ""},
      {{{"op", "scan"}, {"languages", json::array()}}, "choose at least one OCR language"},
      {{{"op", "ocr"}, {"languages", json::array()}}, "choose at least one OCR language"},
      {{{"op", "stamp"}, {"spec", json::object()}}, "choose what to add"},
      {{{"op", "stamp"}, {"spec", {{"header", nullptr}}}}, "choose what to add"},
      {{{"op", "stamp"}, {"spec", {{"pageNumbers", {{"format", "Page"}}}}}}, "the page number text must contain {n}"},
      {{{"op", "stamp"}, {"spec", {{"pageNumbers", {{"format", "{N}"}}}}}}, "the page number text must contain {n}"},
      {{{"op", "stamp"}, {"spec", {{"pageNumbers", {{"format", "{n}" + std::string(58, 'x')}}}}}},
       "the page number text must contain {n}"},
      {{{"op", "stamp"}, {"spec", {{"pageNumbers", {{"format", "{n}" + std::string(57, 'x')}}}}}}, ""},
      {{{"op", "stamp"}, {"spec", {{"header", "   "}}}}, "header and footer must be 1-200 characters"},
      {{{"op", "stamp"}, {"spec", {{"footer", header200 + "x"}}}}, "header and footer must be 1-200 characters"},
      {{{"op", "stamp"}, {"spec", {{"header", header200}}}}, ""},
      {{{"op", "stamp"}, {"spec", {{"watermark", {{"text", "DRAFT"}, {"opacity", 0.04}}}}}},
       "watermark text must be 1-200 characters, opacity 5-100%"},
      {{{"op", "stamp"}, {"spec", {{"watermark", {{"text", "DRAFT"}, {"opacity", 1}}}}}}, ""},
      {{{"op", "stamp"}, {"spec", {{"signature", {{"image", "/nowhere.png"}, {"x", 0.62}, {"y", 0.82}}}}}}, ""},
      {{{"op", "stamp"}, {"spec", {{"signature", {{"image", "s"}, {"x", 0.5}, {"y", 0.5}, {"width", 0.01}}}}}},
       "the signature must be on the page"},
      {{{"op", "fill"}, {"spec", json::object()}}, "fill in a field or add text, a picture or a shape"},
      {{{"op", "fill"}, {"spec", {{"values", {{"Name", "Ann"}}}}}}, ""},
      {{{"op", "fill"}, {"spec", {{"values", many_values}}}}, "too many changes in one go"},
      {{{"op", "fill"}, {"spec", {{"values", {{"Name", std::string(5001, 'v')}}}}}}, "a field value is too long"},
      {{{"op", "fill"}, {"spec", {{"texts", {{{"page", 0}, {"x", 0.1}, {"y", 0.1}, {"text", "Hi"}}}}}}},
       "each text needs a page and 1-1000 characters"},
      {{{"op", "fill"}, {"spec", {{"texts", {{{"page", 1}, {"x", 0.1}, {"y", 0.1}, {"text", "  "}}}}}}},
       "each text needs a page and 1-1000 characters"},
      {{{"op", "fill"}, {"spec", {{"texts", {{{"page", 1}, {"x", 0.1}, {"y", 0.1}, {"text", text1000 + "a"}}}}}}},
       "each text needs a page and 1-1000 characters"},
      {{{"op", "fill"}, {"spec", {{"texts", {{{"page", 1}, {"x", 0.1}, {"y", 0.1}, {"text", text1000}}}}}}}, ""},
      {{{"op", "fill"}, {"spec", {{"texts", {{{"page", 1}, {"x", 0.1}, {"y", 0.1}, {"text", "Hi"}, {"size", 3}}}}}}},
       "text must be on the page, size 4-96"},
      {{{"op", "fill"}, {"spec", {{"texts", {{{"page", 1}, {"x", 0.1}, {"y", 0.1}, {"text", "Hi"}, {"color", "red"}}}}}}},
       "bad color \"red\""},
      {{{"op", "fill"}, {"spec", {{"images", {{{"page", 1}, {"x", 0.1}, {"y", 0.1}, {"width", 0.005}, {"path", pic}}}}}}},
       "each picture needs a page and a place on it"},
      {{{"op", "fill"}, {"spec", {{"images", {{{"page", 1}, {"x", 0.1}, {"y", 0.1}, {"width", 0.5}, {"path", folder}}}}}}},
       "a picture file is missing"},
      {{{"op", "fill"}, {"spec", {{"images", {{{"page", 1}, {"x", 0.1}, {"y", 0.1}, {"width", 0.5}, {"path", pic}}}}}}}, ""},
      {{{"op", "fill"},
        {"spec", {{"shapes", {{{"page", 1}, {"kind", "line"}, {"x", 0.9}, {"y", 0.1}, {"w", 0.2}, {"h", 0}}}}}}},
       "each shape must be on the page"},
      {{{"op", "fill"},
        {"spec", {{"shapes", {{{"page", 1}, {"kind", "line"}, {"x", 0.9}, {"y", 0.1}, {"w", 0.05}, {"h", 0}}}}}}},
       ""},
      {{{"op", "fill"},
        {"spec",
         {{"shapes", {{{"page", 1}, {"kind", "rect"}, {"x", 0}, {"y", 0}, {"w", 0.1}, {"h", 0.1}, {"stroke", 0.1}}}}}}},
       "line width must be 0.25-20 points"},
  };
  for (const auto& [options, error] : cases) {
    auto r = parse_pdf_options(options);
    // A case with an empty expected error must parse successfully. Any other case must fail with
    // the prefixed message.
    EXPECT_EQ(r ? "" : r.error().text(), error.empty() ? "" : "Invalid options: " + error) << options.dump();
  }
  // 101 pictures are refused before any picture file is looked at.
  json pictures = json::array();
  // Each of the 101 pictures is otherwise valid and points at the same missing file. The count
  // error therefore comes back rather than "a picture file is missing".
  for (int i = 0; i < 101; ++i) pictures.push_back({{"page", 1}, {"x", 0}, {"y", 0}, {"width", 0.5}, {"path", "/none"}});
  EXPECT_EQ(parse_pdf_options({{"op", "fill"}, {"spec", {{"images", pictures}}}}).error().text(),
            "Invalid options: too many changes in one go");
}

// Upper and lower case digits read the same. The rejected inputs are the empty string, a lone
// hash, three digits, a doubled hash, five or seven digits, and letters outside hex.
TEST(HexColor, AcceptsSixDigitsWithOrWithoutHash) {
  EXPECT_EQ(*parse_hex_color("#FFaa00"), (RgbColor{255, 170, 0}));
  EXPECT_EQ(*parse_hex_color("ffaa00"), (RgbColor{255, 170, 0}));
  for (const char* bad : {"", "#", "#fff", "##ffffff", "#ffaa0", "#ggaa00", "#ffaa000"})
    EXPECT_EQ(parse_hex_color(bad).error().text(), std::string("Invalid options: bad color \"") + bad + "\"") << bad;
  // A quote inside the input is shown escaped with a backslash in the message.
  EXPECT_EQ(parse_hex_color("a\"b").error().text(), "Invalid options: bad color \"a\\\"b\"");
}

}  // namespace
}  // namespace velk
