// The tool records: how tool names decode, and what each plan shows in the
// job list.
#include "app/tool_engines.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace velk {
namespace {
using json = velk::Json;

TEST(ToolEngines, ToolNamesAndBareSentences) {
  EXPECT_EQ(*opts::decode_value<const ToolEngine*>(json("pdf")), find_tool_engine("pdf"));
  EXPECT_EQ(*opts::decode_value<const ToolEngine*>(json::parse(R"({"screenshot": null})")),
            find_tool_engine("screenshot"));
  auto bad = opts::decode_value<const ToolEngine*>(json("Pdf"));
  ASSERT_FALSE(bad);
  // Outside options the sentence stands alone (the command layer adds its own frame).
  EXPECT_EQ(bad.error().text(),
            "unknown variant `Pdf`, expected one of `video`, `image`, `docs`, `pdf`, `compress`, `recorder`, `screenshot`");
  EXPECT_EQ(find_tool_engine("Pdf"), nullptr);
  for (const char* name : {"video", "image", "docs", "pdf", "compress", "recorder", "screenshot"}) {
    ASSERT_NE(find_tool_engine(name), nullptr) << name;
    EXPECT_STREQ(find_tool_engine(name)->name, name);
  }
}

TEST(ToolEngines, TheJobListShowsOptionsWithPasswordsMasked) {
  struct Case {
    const char* tool;
    json options;
    json shown;
  };
  const Case cases[] = {
      {"pdf", {{"op", "protect"}, {"password", "s3cret"}}, {{"op", "protect"}, {"password", "********"}}},
      {"pdf", {{"op", "unlock"}, {"password", ""}}, {{"op", "unlock"}, {"password", "********"}}},
      // Only protect and unlock carry a password; other keys are shown as sent.
      {"pdf", {{"op", "merge"}, {"password", "x"}}, {{"op", "merge"}, {"password", "x"}}},
      {"docs", {{"format", "pdf"}, {"password", "x"}}, {{"format", "pdf"}, {"password", "x"}}},
  };
  for (const auto& c : cases) {
    auto plan = find_tool_engine(c.tool)->plan(c.options);
    ASSERT_TRUE(plan) << c.options.dump() << ": " << plan.error().text();
    EXPECT_EQ(plan->shown_options, c.shown) << c.options.dump();
    EXPECT_TRUE(plan->runner) << c.options.dump();
  }
}

}  // namespace
}  // namespace velk
