// The shared decoding rules of options records, with their exact sentences.
#include "jobs/options_decoder.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace velk::sample {

// Names are given in this order, and both the "expected one of" sentence and the schema's enum
// list them in the same order: `high`, `medium`, `low`.
enum class Level { High, Medium, Low };
// The descriptor is a function-local static, built once on the first call; every later call
// returns a reference to that same object. Each sample type below follows this pattern, with one
// overload per type selected by its opts::Tag.
inline const auto& describe(opts::Tag<Level>) {
  static const auto d = opts::enumeration<Level>({{"high", Level::High}, {"medium", Level::Medium}, {"low", Level::Low}});
  return d;
}
// With only two names, an unknown variant reads "expected `eng` or `amh`" rather than "expected
// one of".
enum class Lang { Eng, Amh };
inline const auto& describe(opts::Tag<Lang>) {
  static const auto d = opts::enumeration<Lang>({{"eng", Lang::Eng}, {"amh", Lang::Amh}});
  return d;
}

// Only rotate is defaulted, so page is the single required key. The array form [3] decodes as page
// 3, rotate 0, while [1, 90, 3] is rejected with "expected 2 elements in sequence".
struct Edit {
  uint32_t page = 0;
  uint16_t rotate = 0;
};
inline const auto& describe(opts::Tag<Edit>) {
  static const auto d =
      opts::record<Edit>("Edit", opts::field("page", &Edit::page), opts::field("rotate", &Edit::rotate, opts::with_default));
  return d;
}

// Every has no fields and no describe of its own. Inside Split it decodes from {"kind": "every"},
// and a stray key such as "n" is ignored.
struct Every {};
struct EveryN {
  uint32_t n = 0;
};
// n is not defaulted, so {"kind": "everyN"} alone fails with "missing field `n`".
inline const auto& describe(opts::Tag<EveryN>) {
  static const auto d = opts::record<EveryN>("EveryN", opts::field("n", &EveryN::n));
  return d;
}
using Split = std::variant<Every, EveryN>;
// The first string of each alt is the value of "kind" on the wire. The second, joined to "Split",
// names the schema definition, as in SplitEveryN.
inline const auto& describe(opts::Tag<Split>) {
  static const auto d = opts::tagged<Split>("Split", "kind", opts::alt<Every>("every", "Every"), opts::alt<EveryN>("everyN", "EveryN"));
  return d;
}

// A plain record with every kind of field.
struct Doc {
  std::string name;
  Level level = Level::Medium;
  // Although it has no with_default, an optional field is not required in the map form. Absent or
  // null leaves it empty, and the schema's anyOf admits null.
  std::optional<uint32_t> dpi;
  bool flag = false;
  // Defaulted to 1.5 when absent. An integer such as 2 is accepted for this float field.
  float scale = 1.5f;
  std::vector<Lang> langs;
  // Exactly two elements. Too few reads "expected an array of length 2", too many "expected fewer
  // elements in array", and a map "expected an array of length 2".
  std::array<float, 2> pair{};
  // Every value must be a string, and a sequence in place of the map is rejected with "expected a
  // map".
  std::map<std::string, std::string> values;
};
inline const auto& describe(opts::Tag<Doc>) {
  // Field order here is the order of the array form, eight elements. ["a", "low"] is rejected even
  // though the fields after dpi are defaulted: dpi is third and lacks with_default. Defaults come
  // from Doc's member initializers: level Medium, scale 1.5.
  static const auto d = opts::record<Doc>(
      "Doc", opts::field("name", &Doc::name), opts::field("level", &Doc::level, opts::with_default),
      opts::field("dpi", &Doc::dpi), opts::field("flag", &Doc::flag, opts::with_default),
      opts::field("scale", &Doc::scale, opts::with_default), opts::field("langs", &Doc::langs, opts::with_default),
      opts::field("pair", &Doc::pair, opts::with_default), opts::field("values", &Doc::values, opts::with_default));
  return d;
}

// With no fields, {"op": "merge"} plus any extra keys decodes, but the array ["merge", 1] fails
// with "expected 0 elements in sequence".
struct Merge {};
struct Compress {
  Level level{};
  std::optional<uint32_t> dpi;
};
inline const auto& describe(opts::Tag<Compress>) {
  // Neither field is defaulted. The map form requires only level, but the array form counts both:
  // ["compress", "low"] fails with "expected struct variant Op::Compress with 2 elements".
  static const auto d =
      opts::record<Compress>("Compress", opts::field("level", &Compress::level), opts::field("dpi", &Compress::dpi));
  return d;
}
struct Pages {
  std::vector<Edit> pages;
  Split mode;
};
inline const auto& describe(opts::Tag<Pages>) {
  // Each entry of pages may be an Edit map or an Edit array. mode may be left off.
  static const auto d =
      opts::record<Pages>("Pages", opts::field("pages", &Pages::pages), opts::field("mode", &Pages::mode, opts::with_default));
  return d;
}
struct Crop {
  std::array<float, 4> margins{};
};
inline const auto& describe(opts::Tag<Crop>) {
  // Inside the variant, four margins are required. Three reads "expected an array of length 4",
  // but five reads "expected 4 elements in sequence", unlike the wording for Doc's pair.
  static const auto d = opts::record<Crop>("Crop", opts::field("margins", &Crop::margins));
  return d;
}
using Op = std::variant<Merge, Compress, Pages, Crop>;
inline const auto& describe(opts::Tag<Op>) {
  // The tag key is "op" and is read before any other key. In the array form the tag comes first,
  // followed by the chosen variant's fields in declaration order. The alt order also fixes the
  // schema's oneOf order.
  static const auto d =
      opts::tagged<Op>("Op", "op", opts::alt<Merge>("merge", "Merge"), opts::alt<Compress>("compress", "Compress"),
                       opts::alt<Pages>("pages", "Pages"), opts::alt<Crop>("crop", "Crop"));
  return d;
}

}  // namespace velk::sample

namespace velk {
namespace {
using json = velk::Json;
using namespace velk::sample;

// Returns "(decoded)" when decoding succeeds. Otherwise it checks, without stopping the test, that
// the error is of the InvalidOptions kind and returns its text, which carries the "Invalid
// options: " prefix.
template <class T>
std::string error_of(const char* text) {
  auto r = opts::decode_options<T>(json::parse(text));
  if (r) return "(decoded)";
  EXPECT_EQ(r.error().kind(), AppError::Kind::InvalidOptions);
  return r.error().text();
}

// The expected sentence is stored without the "Invalid options: " prefix, which the loops add.
struct Case {
  const char* json;
  const char* error;
};

TEST(OptionsDecoder, RecordErrorsCarryTheDecodersSentence) {
  const Case cases[] = {
      {R"("x")", "invalid type: string \"x\", expected struct Doc"},
      {R"(null)", "invalid type: null, expected struct Doc"},
      {R"({})", "missing field `name`"},
      {R"({"level": "high"})", "missing field `name`"},
      // Keys are visited in byte order: "flag" < "level" < "name".
      {R"({"name": 1, "level": "x", "flag": 2})", "invalid type: integer `2`, expected a boolean"},
      {R"({"name": "a", "level": "x", "scale": "y"})",
       "unknown variant `x`, expected one of `high`, `medium`, `low`"},
      {R"({"name": "a", "level": null})", "invalid type: null, expected string or map"},
      {R"({"name": "a", "level": 3})", "invalid type: integer `3`, expected string or map"},
      {R"({"name": "a", "level": {"high": null, "low": null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"name": "a", "level": {}})", "invalid value: map, expected map with a single key"},
      {R"({"name": "a", "level": {"top": null}})", "unknown variant `top`, expected one of `high`, `medium`, `low`"},
      {R"({"name": "a", "level": {"high": 1}})", "invalid type: integer `1`, expected unit"},
      {R"({"name": "a", "dpi": 150.5})", "invalid type: floating point `150.5`, expected u32"},
      {R"({"name": "a", "dpi": 2.0})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"name": "a", "dpi": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"name": "a", "dpi": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"name": "a", "dpi": "150"})", "invalid type: string \"150\", expected u32"},
      {R"({"name": "a", "flag": "true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"name": "a", "flag": null})", "invalid type: null, expected a boolean"},
      {R"({"name": "a", "scale": "1"})", "invalid type: string \"1\", expected f32"},
      {R"({"name": ["a"]})", "invalid type: sequence, expected a string"},
      {R"({"name": "a", "langs": "eng"})", "invalid type: string \"eng\", expected a sequence"},
      {R"({"name": "a", "langs": ["eng", "fra"]})", "unknown variant `fra`, expected `eng` or `amh`"},
      {R"({"name": "a", "pair": [1]})", "invalid length 1, expected an array of length 2"},
      {R"({"name": "a", "pair": [1, 2, 3]})", "invalid length 3, expected fewer elements in array"},
      {R"({"name": "a", "pair": {}})", "invalid type: map, expected an array of length 2"},
      {R"({"name": "a", "values": {"x": 1}})", "invalid type: integer `1`, expected a string"},
      {R"({"name": "a", "values": []})", "invalid type: sequence, expected a map"},
      // The array form: declared order, defaults for what is left off.
      {R"([])", "invalid length 0, expected struct Doc with 8 elements"},
      {R"(["a", "low", 3, true, 1, [], [0, 0], {}, 9])", "invalid length 9, expected fewer elements in array"},
      {R"(["a", "low"])", "invalid length 2, expected struct Doc with 8 elements"},
  };
  // Each failure is reported with its input JSON, so a broken case can be found among many.
  for (const auto& c : cases) EXPECT_EQ(error_of<Doc>(c.json), std::string("Invalid options: ") + c.error) << c.json;
}

TEST(OptionsDecoder, RecordValuesDefaultsAndForms) {
  // Unknown keys are ignored, nested ones included, and so is "Name", because keys match only
  // exactly. A null dpi decodes as empty, and level uses the single-key map form.
  auto d = opts::decode_options<Doc>(json::parse(
      R"({"name": "n", "dpi": null, "scale": 2, "unknownKey": {"deep": [1, 2]}, "Name": 5, "level": {"high": null}})"));
  ASSERT_TRUE(d) << d.error().text();
  EXPECT_EQ(d->name, "n");
  EXPECT_EQ(d->level, Level::High);
  EXPECT_FALSE(d->dpi.has_value());
  EXPECT_FALSE(d->flag);
  EXPECT_FLOAT_EQ(d->scale, 2.0f);  // an integer for a real field

  // Only the required key is given. Every defaulted field takes its member initializer.
  auto defaults = opts::decode_options<Doc>(json::parse(R"({"name": "n"})"));
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->level, Level::Medium);
  EXPECT_FLOAT_EQ(defaults->scale, 1.5f);

  // The complete eight-element array, in declaration order; the langs order is kept as given.
  auto arr = opts::decode_options<Doc>(json::parse(R"(["n", "low", 72, true, 0.5, ["amh", "eng"], [1, 2], {"f": "v"}])"));
  ASSERT_TRUE(arr) << arr.error().text();
  EXPECT_EQ(arr->level, Level::Low);
  EXPECT_EQ(arr->dpi, 72u);
  EXPECT_EQ(arr->langs, (std::vector<Lang>{Lang::Amh, Lang::Eng}));
  EXPECT_EQ(arr->values.at("f"), "v");

  // Array form of a record whose trailing field is defaulted: one element is enough.
  auto edit = opts::decode_options<Edit>(json::parse(R"([3])"));
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->page, 3u);
  EXPECT_EQ(edit->rotate, 0u);
}

TEST(OptionsDecoder, TaggedVariantErrors) {
  const Case cases[] = {
      {R"("merge")", "invalid type: string \"merge\", expected internally tagged enum Op"},
      {R"({})", "missing field `op`"},
      {R"({"op": 5})", "invalid type: integer `5`, expected variant identifier"},
      {R"({"op": "Merge"})", "unknown variant `Merge`, expected one of `merge`, `compress`, `pages`, `crop`"},
      // The tag is judged before any other key, whatever their order.
      {R"({"dpi": "x", "op": "rotate"})", "unknown variant `rotate`, expected one of `merge`, `compress`, `pages`, `crop`"},
      {R"({"op": "compress", "dpi": 150})", "missing field `level`"},
      {R"({"op": "compress", "level": "low", "dpi": 1.5})", "invalid type: floating point `1.5`, expected u32"},
      // Inside a variant the fields were gathered first: null reads "unit value".
      {R"({"op": "compress", "level": null})", "invalid type: unit value, expected string or map"},
      {R"({"op": "crop", "margins": [1, 2, 3]})", "invalid length 3, expected an array of length 4"},
      {R"({"op": "crop", "margins": [1, 2, 3, 4, 5]})", "invalid length 5, expected 4 elements in sequence"},
      {R"({"op": "crop", "margins": [1, "2", 3, 4]})", "invalid type: string \"2\", expected f32"},
      {R"({"op": "pages", "pages": [{"rotate": 90}]})", "missing field `page`"},
      {R"({"op": "pages", "pages": [[1, 90, 3]]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"op": "pages", "pages": [], "mode": {"kind": "everyN"}})", "missing field `n`"},
      {R"({"op": "pages", "pages": [], "mode": {"kind": "all"}})", "unknown variant `all`, expected `every` or `everyN`"},
      {R"({"op": "pages", "pages": [], "mode": 3})", "invalid type: integer `3`, expected internally tagged enum Split"},
      {R"({"op": "pages", "pages": [], "mode": {"kind": null}})", "invalid type: unit value, expected variant identifier"},
      // The array form: tag first, then the variant's fields.
      {R"([])", "missing field `op`"},
      {R"(["compress"])", "invalid length 0, expected struct variant Op::Compress with 2 elements"},
      {R"(["compress", "low"])", "invalid length 1, expected struct variant Op::Compress with 2 elements"},
      {R"(["crop"])", "invalid length 0, expected struct variant Op::Crop with 1 element"},
      {R"(["merge", 1])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["compress", "low", 1, 2])", "invalid length 3, expected 2 elements in sequence"},
  };
  // Same check as for records, with tagged-variant inputs.
  for (const auto& c : cases) EXPECT_EQ(error_of<Op>(c.json), std::string("Invalid options: ") + c.error) << c.json;
}

TEST(OptionsDecoder, TaggedVariantValues) {
  // Keys that Merge does not declare, even ones named like Compress fields, are ignored.
  auto merge = opts::decode_options<Op>(json::parse(R"({"op": "merge", "card": "x", "level": 7})"));
  ASSERT_TRUE(merge);
  EXPECT_TRUE(std::holds_alternative<Merge>(*merge));

  auto c = opts::decode_options<Op>(json::parse(R"({"op": "compress", "level": "low", "dpi": null})"));
  ASSERT_TRUE(c);
  EXPECT_EQ(std::get<Compress>(*c).level, Level::Low);
  EXPECT_FALSE(std::get<Compress>(*c).dpi);

  // The array form fills level, then dpi, in declaration order.
  auto arr = opts::decode_options<Op>(json::parse(R"(["compress", "high", 150])"));
  ASSERT_TRUE(arr) << arr.error().text();
  EXPECT_EQ(std::get<Compress>(*arr).dpi, 150u);

  // The two pages entries use the map and array forms. For mode, the "every" tag wins, and its
  // stray "n" is dropped.
  auto p = opts::decode_options<Op>(
      json::parse(R"({"op": "pages", "pages": [{"page": 3}, [4, 90]], "mode": {"kind": "every", "n": 4}})"));
  ASSERT_TRUE(p) << p.error().text();
  const auto& pages = std::get<Pages>(*p);
  ASSERT_EQ(pages.pages.size(), 2u);
  EXPECT_EQ(pages.pages[0].page, 3u);
  EXPECT_EQ(pages.pages[0].rotate, 0u);
  EXPECT_EQ(pages.pages[1].rotate, 90u);
  EXPECT_TRUE(std::holds_alternative<Every>(pages.mode));

  auto crop = opts::decode_options<Op>(json::parse(R"({"op": "crop", "margins": [2.5, 0, 2.5, 0]})"));
  ASSERT_TRUE(crop);
  EXPECT_FLOAT_EQ(std::get<Crop>(*crop).margins[0], 2.5f);
}

}  // namespace
}  // namespace velk

// The schema the page's option types are generated from: printed from the
// same tables, so required, optional and defaulted keys follow the decoder.
namespace velk::sample {
struct Other {
  uint32_t x = 0;
};
inline const auto& describe(opts::Tag<Other>) {
  // The definition name "Edit" is reused on purpose, so that sample::Edit and Other collide when a
  // schema includes both.
  static const auto d = opts::record<Other>("Edit", opts::field("x", &Other::x));
  return d;
}
struct Both {
  Edit edit;
  Other other;
};
inline const auto& describe(opts::Tag<Both>) {
  static const auto d = opts::record<Both>("Both", opts::field("edit", &Both::edit), opts::field("other", &Both::other));
  return d;
}
}  // namespace velk::sample

namespace velk {
namespace {

TEST(OptionsSchema, RecordKeysFollowTheDecoder) {
  // The schema is printed from the same descriptors the decoder uses, so required keys and
  // defaults come out of the same field tables.
  auto doc = opts::schema_document<Doc>();
  ASSERT_TRUE(doc) << doc.error().text();
  const json expected = json::parse(R"({
    "$schema": "http://json-schema.org/draft-07/schema#",
    "title": "Doc",
    "type": "object",
    "properties": {
      "name": {"type": "string"},
      "level": {"type": "string", "enum": ["high", "medium", "low"], "default": "medium"},
      "dpi": {"anyOf": [{"type": "integer", "minimum": 0, "maximum": 4294967295}, {"type": "null"}]},
      "flag": {"type": "boolean", "default": false},
      "scale": {"type": "number", "default": 1.5},
      "langs": {"type": "array", "items": {"type": "string", "enum": ["eng", "amh"]}},
      "pair": {"type": "array", "items": {"type": "number"}, "minItems": 2, "maxItems": 2},
      "values": {"type": "object", "additionalProperties": {"type": "string"}}
    },
    "required": ["name"],
    "additionalProperties": false
  })");
  // The dpi bounds 0 to 4294967295 match the decoder's u32 range checks: -1 and 4294967296 are
  // both rejected.
  EXPECT_EQ(*doc, expected) << doc->dump(2);
  // What the schema calls required is what the decoder asks for first.
  EXPECT_EQ(error_of<Doc>("{}"), "Invalid options: missing field `name`");
  // The schema admits null for dpi, and the decoder accepts it.
  EXPECT_EQ(error_of<Doc>(R"({"name": "a", "dpi": null})"), "(decoded)");
}

TEST(OptionsSchema, TaggedAlternativesCarryTheirTagFirst) {
  auto doc = opts::schema_document<Op>();
  ASSERT_TRUE(doc) << doc.error().text();
  std::vector<std::string> refs;
  // Each alternative is a $ref, in the order the alts were declared.
  for (const auto& alt : (*doc)["oneOf"]) refs.push_back(alt["$ref"]);
  EXPECT_EQ(refs, (std::vector<std::string>{"#/definitions/OpMerge", "#/definitions/OpCompress",
                                            "#/definitions/OpPages", "#/definitions/OpCrop"}));
  const json& defs = (*doc)["definitions"];
  EXPECT_EQ(defs["OpMerge"], json::parse(R"({"title": "OpMerge", "type": "object",
      "properties": {"op": {"type": "string", "const": "merge"}}, "additionalProperties": false,
      "required": ["op"]})"));
  EXPECT_EQ(defs["OpCompress"]["required"], json::parse(R"(["op", "level"])"));
  // The tag key is the first property, so the JSON object keeps insertion order.
  EXPECT_EQ(defs["OpCompress"]["properties"].begin().key(), "op");
  // Nested records and variants are named once and referred to.
  EXPECT_EQ(defs["OpPages"]["properties"]["pages"]["items"], json::parse(R"({"$ref": "#/definitions/Edit"})"));
  EXPECT_EQ(defs["OpPages"]["properties"]["mode"], json::parse(R"({"$ref": "#/definitions/Split"})"));
  EXPECT_EQ(defs["Edit"]["required"], json::parse(R"(["page"])"));
  EXPECT_EQ(defs["Edit"]["properties"]["rotate"]["default"], 0);
  EXPECT_EQ(defs["SplitEveryN"]["properties"]["kind"]["const"], "everyN");
}

TEST(OptionsSchema, TwoRecordsOfOneNameFail) {
  // Building the schema fails when two different descriptors claim the same definition name.
  auto doc = opts::schema_document<Both>();
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().text(), "two different option schemas are named Edit");
}

}  // namespace
}  // namespace velk
