#include "engines/docs/doc_options.h"
#include "core/json.h"
#include "engines/docs/libreoffice.h"

namespace velk {

std::string_view doc_format_name(DocFormat f) { return kDocFormatNames[static_cast<size_t>(f)]; }

Result<DocFormat> DocFormatDef::decode(const velk::Json& v, const opts::Ctx& c) const {
  static const auto names = opts::enumeration<DocFormat>(
      {{"docx", DocFormat::Docx}, {"odt", DocFormat::Odt}, {"md", DocFormat::Md}, {"html", DocFormat::Html},
       {"epub", DocFormat::Epub}, {"rtf", DocFormat::Rtf}, {"txt", DocFormat::Txt}, {"pdf", DocFormat::Pdf},
       {"xlsx", DocFormat::Xlsx}, {"ods", DocFormat::Ods}, {"csv", DocFormat::Csv}});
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

const opts::RecordDef<DocOptions, opts::FieldDef<DocOptions, DocFormat>,
                      opts::FieldDef<DocOptions, std::optional<std::string>>>&
describe(opts::Tag<DocOptions>) {
  static const auto d = opts::record<DocOptions>("DocOptions", opts::field("format", &DocOptions::format),
                                                 opts::field("libreofficePath", &DocOptions::libreoffice_path));
  return d;
}

Result<velk::Json> doc_options_schema() { return opts::schema_document<DocOptions>(); }

Result<DocOptions> decode_doc_options(const velk::Json& v) { return opts::decode_options<DocOptions>(v); }

Result<DocOptions> parse_doc_options(const velk::Json& v) {
  VELK_TRY_ASSIGN(options, decode_doc_options(v));
  if (options.libreoffice_path && !is_soffice(std::filesystem::path(*options.libreoffice_path)))
    return AppError::invalid_options("the LibreOffice path must point to soffice");
  return options;
}

}  // namespace velk
