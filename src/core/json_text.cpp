/*
 * Parses JSON with nlohmann's callback parser while keeping, on a stack of open containers, the
 * JSON pointer of each value being read, so that a key repeated within one object is reported by
 * its pointer.
 */
#include "core/json_text.h"
#include "core/json.h"

#include <set>

namespace velk {
using json = velk::Json;

namespace {
// Escapes one pointer token as JSON Pointer requires; each character is handled once, so "a/b~c"
// becomes "a~1b~0c" without escaping twice.
std::string escape_pointer_token(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}
}  // namespace

std::optional<JsonText> parse_json_text(std::string_view text) {
  // One frame per open container: its pointer, the keys seen (objects) or the
  // next index (arrays), and the key of the value being read.
  struct Frame {
    std::string pointer;
    bool is_object;
    std::set<std::string> keys;
    size_t index = 0;
    std::string key;
  };
  std::vector<Frame> stack;
  std::vector<std::string> repeated;
  // The pointer of the value about to start, built from its parent: the root gets the empty
  // pointer.
  auto child_pointer = [&]() -> std::string {
    if (stack.empty()) return "";
    auto& top = stack.back();
    if (top.is_object) return top.pointer + "/" + escape_pointer_token(top.key);
    return top.pointer + "/" + std::to_string(top.index);
  };
  // A finished element, scalar or container, moves its parent array to the next index.
  auto value_done = [&] {
    if (!stack.empty() && !stack.back().is_object) ++stack.back().index;
  };
  json::parser_callback_t cb = [&](int, json::parse_event_t ev, json& parsed) {
    switch (ev) {
      case json::parse_event_t::object_start: stack.push_back({child_pointer(), true, {}, 0, {}}); break;
      case json::parse_event_t::array_start: stack.push_back({child_pointer(), false, {}, 0, {}}); break;
      case json::parse_event_t::key: {
        auto& top = stack.back();
        top.key = parsed.get<std::string>();
        // Example: in {"p":{"x":1,"x":2}} the second "x" finds its key already in the set and adds
        // "/p/x".
        if (!top.keys.insert(top.key).second) repeated.push_back(top.pointer + "/" + escape_pointer_token(top.key));
        break;
      }
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        stack.pop_back();
        value_done();
        break;
      case json::parse_event_t::value: value_done(); break;
    }
    return true;
  };
  // Exceptions are off, so invalid text yields a discarded value; the callback always returns
  // true, so every value is kept.
  json v = json::parse(text.begin(), text.end(), cb, false);
  if (v.is_discarded()) return std::nullopt;
  return JsonText{std::move(v), std::move(repeated)};
}

}  // namespace velk
