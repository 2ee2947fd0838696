#pragma once
// The options of a "docs" job.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "engines/office/doc_format.h"
#include "jobs/options_decoder.h"

namespace velk {

struct DocOptions {
  DocFormat format = DocFormat::Docx;
  std::optional<std::string> libreoffice_path;
};

const opts::RecordDef<DocOptions, opts::FieldDef<DocOptions, DocFormat>,
                      opts::FieldDef<DocOptions, std::optional<std::string>>>&
describe(opts::Tag<DocOptions>);

// An object {"format", "libreofficePath"} or the array of the two values.
// Failures are InvalidOptions with the decoder's sentence.
Result<DocOptions> decode_doc_options(const velk::Json& v);

// The JSON Schema of these options, printed from the table that decodes them.
Result<velk::Json> doc_options_schema();

// Decodes, then requires a given "libreofficePath" to name soffice (any
// extension, any letter case; it need not exist): InvalidOptions "the
// LibreOffice path must point to soffice". Checked at submission and again
// when the job starts.
Result<DocOptions> parse_doc_options(const velk::Json& v);

}  // namespace velk
