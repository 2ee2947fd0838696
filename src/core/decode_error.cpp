/*
 * Builds the sentences the JSON decoder reports: how an unexpected value is named, invalid types
 * or values, missing or duplicate fields, and unknown variants. debug_quote and float_text format
 * text and floats inside those sentences, and json_unexpected picks its wording by the value's
 * JSON type. The initializer-list overloads forward to the span ones.
 */
#include "core/decode_error.h"
#include "core/json.h"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace velk {

std::string debug_quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
        else out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

std::string float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  std::string s = fmt::format("{}", d);
  // fmt prints the shortest form that reads back, which has no point for whole numbers. So 3.0
  // prints as "3" and is extended to "3.0", while 1e+20 keeps its exponent and is left alone.
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

std::string json_unexpected(const velk::Json& v) {
  using T = velk::Json::value_t;
  switch (v.type()) {
    case T::null: return "null";
    case T::boolean: return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
    case T::number_integer: return fmt::format("integer `{}`", v.get<int64_t>());
    case T::number_unsigned: return fmt::format("integer `{}`", v.get<uint64_t>());
    case T::number_float: return fmt::format("floating point `{}`", float_text(v.get<double>()));
    case T::string: return "string " + debug_quote(v.get_ref<const std::string&>());
    case T::array: return "sequence";
    case T::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const velk::Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", json_unexpected(v), expected);
}
std::string invalid_value(const velk::Json& v, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", json_unexpected(v), expected);
}
std::string missing_field(std::string_view field) { return fmt::format("missing field `{}`", field); }
std::string duplicate_field(std::string_view field) { return fmt::format("duplicate field `{}`", field); }

std::string expected_list(std::span<const std::string_view> names) {
  const size_t n = names.size();
  // unknown_variant handles the empty case on its own, so its sentence does not read "expected
  // there are no variants".
  if (n == 0) return "there are no variants";
  if (n == 1) return fmt::format("`{}`", names[0]);
  if (n == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string s = "one of ";
  // Three names give one of a, b, c, each name in backquotes, with a comma before every name but
  // the first.
  for (size_t i = 0; i < n; ++i) s += fmt::format("{}`{}`", i ? ", " : "", names[i]);
  return s;
}

std::string unknown_variant(std::string_view got, std::span<const std::string_view> expected) {
  if (expected.empty()) return fmt::format("unknown variant `{}`, there are no variants", got);
  return fmt::format("unknown variant `{}`, expected {}", got, expected_list(expected));
}

std::string expected_list(const std::initializer_list<std::string_view>& names) {
  return expected_list(std::span<const std::string_view>(names.begin(), names.size()));
}

std::string unknown_variant(std::string_view got, const std::initializer_list<std::string_view>& expected) {
  return unknown_variant(got, std::span<const std::string_view>(expected.begin(), expected.size()));
}

}  // namespace velk
