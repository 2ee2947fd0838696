#pragma once
// Parsing JSON text while noting repeated keys. The reader keeps the last of
// two equal keys; records that refuse repeats (settings) ask afterwards.
#include <nlohmann/json.hpp>
#include "core/json.h"
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

struct JsonText {
  velk::Json value;
  // JSON pointers of keys given more than once ("/prefs/parallelJobs"), in
  // the order the repeats appear.
  std::vector<std::string> repeated_keys;
};

// Nothing when the text is not valid JSON.
std::optional<JsonText> parse_json_text(std::string_view text);

}  // namespace velk
