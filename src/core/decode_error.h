#pragma once
// The JSON decoder's sentences ("invalid type: string \"x\", expected a
// boolean"), shared by the command arguments and every options record.
#include "core/json.h"
#include <span>
#include <string>
#include <string_view>

namespace velk {

// How a JSON value is named in "invalid type" sentences: "string \"x\"",
// "integer `5`", "floating point `1.5`", "boolean `true`", "null",
// "sequence", "map".
std::string json_unexpected(const velk::Json& v);
// The same for "invalid value" sentences, where the value itself is meant.
std::string invalid_type(const velk::Json& v, std::string_view expected);
std::string invalid_value(const velk::Json& v, std::string_view expected);
std::string missing_field(std::string_view field);
std::string duplicate_field(std::string_view field);
// "unknown variant `x`, expected `a` or `b`" / "expected one of `a`, `b`, `c`"
// / "there are no variants".
std::string unknown_variant(std::string_view got, const std::initializer_list<std::string_view>& expected);
std::string expected_list(const std::initializer_list<std::string_view>& names);
std::string unknown_variant(std::string_view got, std::span<const std::string_view> expected);
std::string expected_list(std::span<const std::string_view> names);
// Text as it is quoted in these sentences (escaped, in double quotes).
std::string debug_quote(std::string_view s);
// A float printed as the decoder prints it (always with a decimal point).
std::string float_text(double d);

}  // namespace velk
