#pragma once
// Each tool's options as JSON Schema, printed from the tables that decode
// them. The page generates its option types from these files, so a key
// renamed in a table fails the page's type check.
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace velk {

struct OptionSchema {
  std::string_view tool;  // as job records name it
  Result<velk::Json> (*print)();
};

// The tools whose records print their options, in the tools' order.
std::vector<OptionSchema> option_schemas();

// "pdf.schema.json": the file the page reads a tool's schema from.
std::string option_schema_file(std::string_view tool);

// The file's text: two-space indents and a closing newline.
Result<std::string> option_schema_text(const OptionSchema& schema);

}  // namespace velk
