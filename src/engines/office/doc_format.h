#pragma once
// The document formats a conversion can target (documents, sheets, PDF).
#include <array>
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

}  // namespace velk
