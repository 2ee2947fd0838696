#pragma once
// The document formats a conversion can target, and the options of a "docs" job.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "jobs/options_decoder.h"

namespace velk {

enum class DocFormat { Docx, Odt, Md, Html, Epub, Rtf, Txt, Pdf, Xlsx, Ods, Csv };

inline constexpr std::array<std::string_view, 11> kDocFormatNames = {"docx", "odt", "md",  "html", "epub", "rtf",
                                                                     "txt",  "pdf", "xlsx", "ods", "csv"};

// The value's name, which is also the extension written for it.
std::string_view doc_format_name(DocFormat f);

// Decodes a format by name (or a one-key map holding the name). Inside a
// tagged record (the PDF options) a whole number 0..10 also stands for the
// value with that index.
class DocFormatDef {
 public:
  Result<DocFormat> decode(const velk::Json& v, const opts::Ctx& c) const;
  std::string_view name_of(DocFormat f) const { return doc_format_name(f); }
  velk::Json schema(opts::SchemaDefs&) const { return opts::names_schema(kDocFormatNames); }
};
const DocFormatDef& describe(opts::Tag<DocFormat>);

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
