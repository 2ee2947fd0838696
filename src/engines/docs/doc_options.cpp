/*
 * Binds DocOptions to the shared options decoder. describe's table lists the two JSON fields,
 * which both the schema and decoding read, and parse_doc_options adds the soffice name check on
 * top of decoding.
 */
#include "engines/docs/doc_options.h"
#include "core/json.h"
#include "engines/office/libreoffice.h"

namespace velk {

const opts::RecordDef<DocOptions, opts::FieldDef<DocOptions, DocFormat>,
                      opts::FieldDef<DocOptions, std::optional<std::string>>>&
describe(opts::Tag<DocOptions>) {
  // The table is built once and returned by reference; the order of the fields fixes their
  // positions in the array form.
  static const auto d = opts::record<DocOptions>("DocOptions", opts::field("format", &DocOptions::format),
                                                 opts::field("libreofficePath", &DocOptions::libreoffice_path));
  return d;
}

Result<velk::Json> doc_options_schema() { return opts::schema_document<DocOptions>(); }

Result<DocOptions> decode_doc_options(const velk::Json& v) { return opts::decode_options<DocOptions>(v); }

Result<DocOptions> parse_doc_options(const velk::Json& v) {
  VELK_TRY_ASSIGN(options, decode_doc_options(v));
  // Only a given path is checked; an absent one passes.
  if (options.libreoffice_path && !is_soffice(std::filesystem::path(*options.libreoffice_path)))
    return AppError::invalid_options("the LibreOffice path must point to soffice");
  return options;
}

}  // namespace velk
