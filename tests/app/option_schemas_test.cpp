// The page's option types are generated from ui/schema/*.schema.json: those
// files must be what the option tables print today.
#include "app/option_schemas.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/file_utils.h"
#include "engines/pdf/options/pdf_options.h"

namespace velk {
namespace {

// Prints each schema and compares it byte for byte with its file under ui/schema; the trace tags
// each failure with the tool. A schema that cannot be printed, or a file that cannot be read, ends
// the test at that tool.
TEST(OptionSchemas, PageFilesMatchTheTables) {
  const std::filesystem::path dir = std::filesystem::path(VELK_SOURCE_DIR) / "ui" / "schema";
  for (const auto& schema : option_schemas()) {
    SCOPED_TRACE(std::string(schema.tool));
    auto text = option_schema_text(schema);
    ASSERT_TRUE(text) << text.error().text();
    const auto path = dir / option_schema_file(schema.tool);
    auto file = read_whole_file(path);
    ASSERT_TRUE(file) << path << ": " << file.error().text();
    EXPECT_TRUE(*file == *text) << path << " differs from what the option tables print: "
                                << "run build/velk-options-schema ui/schema (./dev build does) and commit it";
  }
}

TEST(OptionSchemas, PdfAlternativesAreTheOperationsInOrder) {
  auto doc = pdf_options_schema();
  ASSERT_TRUE(doc) << doc.error().text();
  std::vector<std::string> ops;
  for (const auto& ref : (*doc)["oneOf"]) {
    // Removes the "#/definitions/" prefix to get the definition name. That definition's op
    // constant is the operation name, collected in oneOf order.
    const std::string name = ref["$ref"].get<std::string>().substr(std::string("#/definitions/").size());
    ops.push_back((*doc)["definitions"][name]["properties"]["op"]["const"]);
  }
  EXPECT_EQ(ops, std::vector<std::string>(kPdfOperationNames.begin(), kPdfOperationNames.end()));
}

}  // namespace
}  // namespace velk
