/*
 * Turns DocFormat values into names by their index in kDocFormatNames, and reads them back from
 * option JSON, by name or, in a gathered context, by index. describe returns one shared decoder.
 */
#include "engines/office/doc_format.h"

namespace velk {

// The enum's order must match kDocFormatNames, since the value's index picks the name.
std::string_view doc_format_name(DocFormat f) { return kDocFormatNames[static_cast<size_t>(f)]; }

Result<DocFormat> DocFormatDef::decode(const velk::Json& v, const opts::Ctx& c) const {
  static const auto names = opts::enumeration<DocFormat>(
      {{"docx", DocFormat::Docx}, {"odt", DocFormat::Odt}, {"md", DocFormat::Md}, {"html", DocFormat::Html},
       {"epub", DocFormat::Epub}, {"rtf", DocFormat::Rtf}, {"txt", DocFormat::Txt}, {"pdf", DocFormat::Pdf},
       {"xlsx", DocFormat::Xlsx}, {"ods", DocFormat::Ods}, {"csv", DocFormat::Csv}});
  // A negative integer is a type error, and 11 or more is a value error; for example, 7 gives Pdf.
  if (c.gathered && v.is_number()) {
    const bool whole = v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0);
    if (!whole) return opts::type_error(v, "variant identifier", c);
    const uint64_t i = v.get<uint64_t>();
    if (i >= kDocFormatNames.size()) return opts::value_error(v, "variant index 0 <= i < 11", c);
    return static_cast<DocFormat>(i);
  }
  return names.decode(v, c);
}

const DocFormatDef& describe(opts::Tag<DocFormat>) {
  static const DocFormatDef d;
  return d;
}

}  // namespace velk
