/*
 * Builds the decoder's failure sentences and holds the non-template half of the options codecs.
 * The helpers `fail`, `type_error`, `value_error` and `length_error` all wrap a formatted sentence
 * in `AppError::message`, and the templates in the header call them instead of formatting text
 * themselves. The primitive codecs check the JSON kind before reading, so a wrong kind always ends
 * as a type error. `SchemaDefs` and `schema_document` gather named schemas while records describe
 * themselves, then join them into one document.
 */
#include "jobs/options_decoder.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "core/file_utils.h"

namespace velk::opts {

AppError fail(std::string sentence) { return AppError::message(std::move(sentence)); }

// Inside a tagged variant a null reads as "unit value"; anywhere else it gets the shared JSON
// wording.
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

// Outside a tagged variant the count is ignored; inside, a count of 1 gives "1 element in
// sequence" and 3 gives "3 elements in sequence".
std::string overflow_expectation(size_t count, const Ctx& c) {
  if (!c.gathered) return "fewer elements in array";
  return count == 1 ? "1 element in sequence" : fmt::format("{} elements in sequence", count);
}

// ("struct X", 1) gives "struct X with 1 element"; any other count takes the plural "s".
std::string with_elements(std::string_view what, size_t n) {
  return fmt::format("{} with {} element{}", what, n, n == 1 ? "" : "s");
}

// The pairs point into `v`, so `v` must outlive the returned vector. `std::string`'s `<` compares
// chars as unsigned bytes, which gives the byte order.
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

// A number or null tag fails as a type error before any name lookup.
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
  // Resolved where the request comes in, against the caller's folder.
  return absolute_path(v.get_ref<const std::string&>());
}

Result<double> Codec<double>::decode(const json& v, const Ctx& c) {
  if (!v.is_number()) return type_error(v, "f64", c);
  return v.get<double>();
}

Result<float> Codec<float>::decode(const json& v, const Ctx& c) {
  if (!v.is_number()) return type_error(v, "f32", c);
  // Read as double and then narrowed, so a long decimal keeps only float precision.
  return static_cast<float>(v.get<double>());
}

json Codec<bool>::schema(SchemaDefs&) { return {{"type", "boolean"}}; }
json Codec<std::string>::schema(SchemaDefs&) { return {{"type", "string"}}; }
json Codec<std::filesystem::path>::schema(SchemaDefs&) { return {{"type", "string"}}; }
json Codec<double>::schema(SchemaDefs&) { return {{"type", "number"}}; }
json Codec<float>::schema(SchemaDefs&) { return {{"type", "number"}}; }

json names_schema(std::span<const std::string_view> names) {
  json values = json::array();
  for (auto n : names) values.push_back(std::string(n));
  return {{"type", "string"}, {"enum", std::move(values)}};
}

// 0.15f shows as 0.15, not as the double nearest to the float.
json schema_number(float v) {
  // `to_chars` writes the float's shortest text, and `strtod` turns that text into the double it
  // spells. For 0.15f the text "0.15" becomes 0.15, not 0.150000006...
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  *end = '\0';
  const double d = std::strtod(text, nullptr);
  // Whole values come out as JSON integers, so 2.0f shows as 2.
  if (d == static_cast<double>(static_cast<int64_t>(d))) return static_cast<int64_t>(d);
  return d;
}

// The first schema kept under a name wins. A later equal schema is dropped silently, while a
// different one is only noted as a clash, and both cases still get the reference.
json SchemaDefs::define(const std::string& name, json schema) {
  json titled = {{"title", name}};
  for (auto it = schema.begin(); it != schema.end(); ++it) titled[it.key()] = it.value();
  if (auto it = defs_.find(name); it == defs_.end()) defs_[name] = std::move(titled);
  else if (*it != titled) clashes_.push_back(name);
  return {{"$ref", "#/definitions/" + name}};
}

Result<json> schema_document(const std::string& title, json root, const SchemaDefs& d) {
  // Only the first clash is named.
  if (!d.clashes().empty()) return fail("two different option schemas are named " + d.clashes().front());
  json out = {{"$schema", "http://json-schema.org/draft-07/schema#"}, {"title", title}};
  // Root keys are copied over `$schema` and `title`, so a root key of the same name replaces them.
  for (auto it = root.begin(); it != root.end(); ++it) out[it.key()] = it.value();
  if (!d.all().empty()) out["definitions"] = d.all();
  return out;
}

}  // namespace velk::opts
