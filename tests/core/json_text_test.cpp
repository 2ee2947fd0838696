/*
 * Checks that parse_json_text reports each repeated object key as a JSON Pointer path, keeps the
 * later value, and fails on truncated text.
 */
#include "core/json_text.h"

#include <gtest/gtest.h>

namespace velk {

TEST(JsonText, NotesRepeatedKeysWherePresentAndKeepsTheLast) {
  struct Case {
    const char* text;
    // Paths in the order the second key is met; a "/" inside a key is written "~1", and the same
    // key in sibling objects is no repeat.
    std::vector<std::string> repeated;
  } cases[] = {
      {R"({"a":1,"b":2})", {}},
      {R"({"a":1,"a":2})", {"/a"}},
      {R"({"prefs":{"x":1,"y":[{"k":1,"k":2}],"x":3}})", {"/prefs/y/0/k", "/prefs/x"}},
      {R"([{"a":1},{"a":1,"a/b":1,"a/b":2}])", {"/1/a~1b"}},
      {R"({"a":{"b":1},"c":{"b":1}})", {}},
  };
  for (const auto& c : cases) {
    auto r = parse_json_text(c.text);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->repeated_keys, c.repeated) << c.text;
  }
  EXPECT_EQ(parse_json_text(R"({"a":1,"a":2})")->value["a"], 2);
  EXPECT_FALSE(parse_json_text("{\"a\":"));
}

}  // namespace velk
