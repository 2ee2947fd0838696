/*
 * Decoders for one command call's arguments. Each one looks its key up through find, then checks
 * the JSON type and range, and builds any failure with invalid. Because find answers null whenever
 * the arguments are not a JSON object, a call whose arguments are, say, an array reports every key
 * as missing. The repeated_keys_ pointers come from the request's text and are read only by
 * refuse_repeated_fields.
 */
#include "commands/command_args.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "core/decode_error.h"
#include "core/file_utils.h"
#include "core/json.h"

namespace velk {
namespace fs = std::filesystem;
using json = velk::Json;

// Null both when the key is absent and when the arguments are not an object at all.
const json* CommandArgs::find(const char* key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

AppError CommandArgs::missing(const char* key) const {
  // For example, key "path" of command "file_size" gives "invalid args `path` for command
  // `file_size`: command file_size missing required key path".
  return invalid(key, fmt::format("command {} missing required key {}", command_, key));
}

AppError CommandArgs::invalid(const char* key, const std::string& sentence) const {
  return AppError::message(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, sentence));
}

Status CommandArgs::refuse_repeated_fields(const char* key, std::initializer_list<std::string_view> fields) const {
  // Only fields directly inside `key` match. With key "opts", "/opts/name" yields field "name",
  // but "/opts/inner/name" yields "inner/name", which never equals a plain field name.
  const std::string prefix = std::string("/") + key + "/";
  for (const auto& ptr : repeated_keys_) {
    if (ptr.rfind(prefix, 0) != 0) continue;
    const std::string field = ptr.substr(prefix.size());
    for (auto f : fields)
      if (field == f) return invalid(key, duplicate_field(f));
  }
  return {};
}

Result<fs::path> CommandArgs::path(const char* key) const {
  const json* v = find(key);
  if (!v) return missing(key);
  if (!v->is_string()) return invalid(key, invalid_type(*v, "path string"));
  return absolute_path(v->get<std::string>());
}

Result<std::optional<fs::path>> CommandArgs::optional_path(const char* key) const {
  const json* v = find(key);
  // Absent and null both give an empty optional and never an error; only a present non-string
  // value fails.
  if (!v || v->is_null()) return std::optional<fs::path>{};
  if (!v->is_string()) return invalid(key, invalid_type(*v, "path string"));
  return std::optional<fs::path>{absolute_path(v->get<std::string>())};
}

Result<std::vector<fs::path>> CommandArgs::path_list(const char* key) const {
  const json* v = find(key);
  if (!v) return missing(key);
  if (!v->is_array()) return invalid(key, invalid_type(*v, "a sequence"));
  std::vector<fs::path> out;
  out.reserve(v->size());
  // The first non-string element fails the whole list, and no partial list is returned.
  for (const auto& e : *v) {
    if (!e.is_string()) return invalid(key, invalid_type(e, "path string"));
    out.push_back(absolute_path(e.get<std::string>()));
  }
  return out;
}

Result<bool> CommandArgs::boolean(const char* key) const {
  const json* v = find(key);
  if (!v) return missing(key);
  if (!v->is_boolean()) return invalid(key, invalid_type(*v, "a boolean"));
  return v->get<bool>();
}

Result<std::string> CommandArgs::text(const char* key) const {
  const json* v = find(key);
  if (!v) return missing(key);
  if (!v->is_string()) return invalid(key, invalid_type(*v, "a string"));
  return v->get<std::string>();
}

Result<double> CommandArgs::number(const char* key) const {
  const json* v = find(key);
  if (!v) return missing(key);
  // Any JSON number is accepted, integer or not, and converted to double.
  if (!v->is_number()) return invalid(key, invalid_type(*v, "f64"));
  return v->get<double>();
}

Result<uint32_t> CommandArgs::u32(const char* key) const {
  const json* v = find(key);
  if (!v) return missing(key);
  // Both integer kinds are checked against the range. -1 fails as an invalid value, 4294967296
  // fails because it is above the u32 maximum, and 3.0 is a float, so it fails as an invalid type.
  if (v->is_number_unsigned() || v->is_number_integer()) {
    const auto i = v->get<int64_t>();
    if (v->is_number_integer() && i < 0) return invalid(key, invalid_value(*v, "u32"));
    const auto u = v->get<uint64_t>();
    if (u > std::numeric_limits<uint32_t>::max()) return invalid(key, invalid_value(*v, "u32"));
    return static_cast<uint32_t>(u);
  }
  return invalid(key, invalid_type(*v, "u32"));
}

Result<int64_t> CommandArgs::i64(const char* key) const {
  const json* v = find(key);
  if (!v) return missing(key);
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<int64_t>();
  if (v->is_number_unsigned()) {
    // An unsigned value above INT64_MAX, such as 9223372036854775808, is refused before the signed
    // conversion could wrap it.
    if (v->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) return invalid(key, invalid_value(*v, "i64"));
    return v->get<int64_t>();
  }
  return invalid(key, invalid_type(*v, "i64"));
}

Result<json> CommandArgs::value(const char* key) const {
  const json* v = find(key);
  if (!v) return missing(key);
  return *v;
}

}  // namespace velk
