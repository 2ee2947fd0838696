/*
 * Collects the schema printers of the tool engines that have one. Each becomes a file name and
 * indented JSON text.
 */
#include "app/option_schemas.h"

#include <nlohmann/json.hpp>

#include "app/tool_engines.h"

namespace velk {

std::vector<OptionSchema> option_schemas() {
  std::vector<OptionSchema> all;
  for (const ToolEngine* tool : tool_engines())
    if (tool->options_schema) all.push_back({tool->name, tool->options_schema});
  return all;
}

std::string option_schema_file(std::string_view tool) { return std::string(tool) + ".schema.json"; }

Result<std::string> option_schema_text(const OptionSchema& schema) {
  VELK_TRY_ASSIGN(doc, schema.print());
  return doc.dump(2) + "\n";
}

}  // namespace velk
