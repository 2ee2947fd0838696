#include "jobs/options_decoder.h"

#include <fmt/format.h>

#include <algorithm>

namespace velk::opts {

AppError fail(std::string sentence) { return AppError::message(std::move(sentence)); }

std::string unexpected(const json& v, const Ctx& c) {
  if (c.gathered && v.is_null()) return "unit value";
  return json_unexpected(v);
}

AppError type_error(const json& v, std::string_view expected, const Ctx& c) {
  return fail(fmt::format("invalid type: {}, expected {}", unexpected(v, c), expected));
}

AppError value_error(const json& v, std::string_view expected, const Ctx& c) {
  return fail(fmt::format("invalid value: {}, expected {}", unexpected(v, c), expected));
}

AppError length_error(size_t n, std::string_view expected) {
  return fail(fmt::format("invalid length {}, expected {}", n, expected));
}

std::string overflow_expectation(size_t count, const Ctx& c) {
  if (!c.gathered) return "fewer elements in array";
  return count == 1 ? "1 element in sequence" : fmt::format("{} elements in sequence", count);
}

std::string with_elements(std::string_view what, size_t n) {
  return fmt::format("{} with {} element{}", what, n, n == 1 ? "" : "s");
}

std::vector<Member> members_by_name(const json& v) {
  std::vector<Member> out;
  out.reserve(v.size());
  for (auto it = v.begin(); it != v.end(); ++it) out.emplace_back(&it.key(), &it.value());
  // Keys are unique: the reader keeps the last of two equal ones.
  std::sort(out.begin(), out.end(), [](const Member& a, const Member& b) { return *a.first < *b.first; });
  return out;
}

Result<size_t> variant_index(std::string_view name, std::span<const std::string_view> names) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  return fail(unknown_variant(name, names));
}

Result<size_t> tag_index(const json& tag, std::span<const std::string_view> names, const Ctx& c) {
  if (!tag.is_string()) return type_error(tag, "variant identifier", c);
  return variant_index(tag.get_ref<const std::string&>(), names);
}

Result<bool> Codec<bool>::decode(const json& v, const Ctx& c) {
  if (!v.is_boolean()) return type_error(v, "a boolean", c);
  return v.get<bool>();
}

Result<std::string> Codec<std::string>::decode(const json& v, const Ctx& c) {
  if (!v.is_string()) return type_error(v, "a string", c);
  return v.get<std::string>();
}

Result<std::filesystem::path> Codec<std::filesystem::path>::decode(const json& v, const Ctx& c) {
  if (!v.is_string()) return type_error(v, "path string", c);
  return std::filesystem::path(v.get_ref<const std::string&>());
}

Result<double> Codec<double>::decode(const json& v, const Ctx& c) {
  if (!v.is_number()) return type_error(v, "f64", c);
  return v.get<double>();
}

Result<float> Codec<float>::decode(const json& v, const Ctx& c) {
  if (!v.is_number()) return type_error(v, "f32", c);
  return static_cast<float>(v.get<double>());
}

}  // namespace velk::opts
