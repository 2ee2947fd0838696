#pragma once
// Declarative decoding of job options (and other settings records) from JSON.
//
// Every record, enumeration and tagged variant declares itself once through an
// ADL-found `describe(opts::Tag<T>)` function returning a static description;
// `decode_options<T>(json)` then applies the shared rules:
//   - keys are visited in byte order of their names (whatever order the text
//     gave them in), the first value that fails ends decoding, unknown keys are
//     ignored, required keys are checked after the last key;
//   - a field is required, defaulted (absent takes the value the record's
//     default constructor gives it; null is a type error) or optional
//     (std::optional member: absent or null means not given);
//   - a plain record may also come as an array of its values in declared
//     order; values left off at the end take their defaults;
//   - enumerations are "name" or {"name": null};
//   - tagged variants pick their alternative by a tag key in the same object
//     (or by the first element of the array form);
//   - integer fields take only JSON integers that fit, real fields any number.
// Failures carry the decoder's sentence; decode_options wraps it as
// InvalidOptions ("Invalid options: missing field `level`").
//
// Example, a record and a tagged variant:
//
//   struct PageEdit { uint32_t page = 0; uint16_t rotate = 0; };
//   inline const auto& describe(opts::Tag<PageEdit>) {
//     static const auto d = opts::record<PageEdit>("PageEdit",
//         opts::field("page", &PageEdit::page),                     // required
//         opts::field("rotate", &PageEdit::rotate, opts::with_default));
//     return d;
//   }
//
//   enum class Level { High, Low };
//   inline const auto& describe(opts::Tag<Level>) {
//     static const auto d = opts::enumeration<Level>({{"high", Level::High}, {"low", Level::Low}});
//     return d;
//   }
//
//   struct Keep {};                                    // no fields: no describe needed
//   struct Shrink { Level level{}; std::optional<uint32_t> dpi; };
//   inline const auto& describe(opts::Tag<Shrink>) {
//     static const auto d = opts::record<Shrink>("Shrink",
//         opts::field("level", &Shrink::level), opts::field("dpi", &Shrink::dpi));
//     return d;
//   }
//   using Step = std::variant<Keep, Shrink>;
//   inline const auto& describe(opts::Tag<Step>) {
//     static const auto d = opts::tagged<Step>("Step", "op",
//         opts::alt<Keep>("keep", "Keep"), opts::alt<Shrink>("shrink", "Shrink"));
//     return d;
//   }
//
//   Result<Step> r = opts::decode_options<Step>(options_json);
//
// Describe functions live in the namespace of their type (found by ADL) and
// must be visible where decode_options is instantiated.
//
// The same descriptions print themselves as JSON Schema (schema_document<T>),
// from which the page's option types are generated: a key renamed here is
// renamed there. The schema gives the object form only, enumerations by
// name, and closes every record so a misspelt key fails the page's check.
#include <array>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "core/decode_error.h"
#include "core/json.h"
#include "core/result.h"

namespace velk::opts {

using json = velk::Json;

template <class T>
struct Tag {};

// How values are being read. Inside a tagged variant the fields were first
// gathered aside, which changes two of the decoder's wordings: null is named
// "unit value", and a too-long array expects "N elements in sequence".
struct Ctx {
  bool gathered = false;
};

// A decoding failure: an AppError whose text is the bare sentence.
AppError fail(std::string sentence);
std::string unexpected(const json& v, const Ctx& c);
AppError type_error(const json& v, std::string_view expected, const Ctx& c);
AppError value_error(const json& v, std::string_view expected, const Ctx& c);
AppError length_error(size_t n, std::string_view expected);
// What a too-long array is told it should have been.
std::string overflow_expectation(size_t count, const Ctx& c);
// "struct X with 1 element" / "... with 3 elements".
std::string with_elements(std::string_view what, size_t n);
// An object's members in byte order of their names.
using Member = std::pair<const std::string*, const json*>;
std::vector<Member> members_by_name(const json& v);

// The named schemas a document refers to ("#/definitions/Name").
class SchemaDefs {
 public:
  // Keeps `schema` under `name` and answers a reference to it. One name
  // standing for two different schemas is remembered as a clash.
  json define(const std::string& name, json schema);
  const json& all() const { return defs_; }
  const std::vector<std::string>& clashes() const { return clashes_; }

 private:
  json defs_ = json::object();
  std::vector<std::string> clashes_;
};

// A default value as the schema shows it: floats by their shortest text.
json schema_number(float v);

template <class T>
struct Codec;  // decode(const json&, const Ctx&) -> Result<T>; schema(SchemaDefs&) -> json

template <class T>
concept Described = requires { describe(Tag<T>{}); };

template <class T>
Result<T> decode_value(const json& v, const Ctx& c = {}) {
  return Codec<T>::decode(v, c);
}

// Decodes a job's options: failures become InvalidOptions.
template <class T>
Result<T> decode_options(const json& v) {
  auto r = decode_value<T>(v);
  if (!r) return AppError::invalid_options(r.error().detail());
  return r;
}

// ---- primitive types ------------------------------------------------------

template <>
struct Codec<bool> {
  static Result<bool> decode(const json& v, const Ctx& c);
  static json schema(SchemaDefs&);
};
template <>
struct Codec<std::string> {
  static Result<std::string> decode(const json& v, const Ctx& c);
  static json schema(SchemaDefs&);
};
template <>
struct Codec<std::filesystem::path> {
  static Result<std::filesystem::path> decode(const json& v, const Ctx& c);
  static json schema(SchemaDefs&);
};
template <>
struct Codec<double> {
  static Result<double> decode(const json& v, const Ctx& c);
  static json schema(SchemaDefs&);
};
template <>
struct Codec<float> {
  static Result<float> decode(const json& v, const Ctx& c);
  static json schema(SchemaDefs&);
};

template <class T>
constexpr const char* integer_name() {
  if constexpr (std::same_as<T, uint8_t>) return "u8";
  else if constexpr (std::same_as<T, uint16_t>) return "u16";
  else if constexpr (std::same_as<T, uint32_t>) return "u32";
  else if constexpr (std::same_as<T, uint64_t>) return "u64";
  else if constexpr (std::same_as<T, int8_t>) return "i8";
  else if constexpr (std::same_as<T, int16_t>) return "i16";
  else if constexpr (std::same_as<T, int32_t>) return "i32";
  else if constexpr (std::same_as<T, int64_t>) return "i64";
  else if constexpr (std::same_as<T, size_t>) return "usize";
  else static_assert(sizeof(T) == 0, "unsupported integer type");
}

// A size_t field reads as "usize" (same as u64 on this platform).
template <class T>
  requires std::integral<T> && (!std::same_as<T, bool>)
struct Codec<T> {
  static Result<T> decode(const json& v, const Ctx& c) {
    if (v.is_number_unsigned()) {
      const uint64_t u = v.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) return value_error(v, integer_name<T>(), c);
      return static_cast<T>(u);
    }
    if (v.is_number_integer()) {
      const int64_t i = v.get<int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (i < 0 || static_cast<uint64_t>(i) > static_cast<uint64_t>(std::numeric_limits<T>::max()))
          return value_error(v, integer_name<T>(), c);
      } else {
        if (i < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
            i > static_cast<int64_t>(std::numeric_limits<T>::max()))
          return value_error(v, integer_name<T>(), c);
      }
      return static_cast<T>(i);
    }
    return type_error(v, integer_name<T>(), c);
  }
  static json schema(SchemaDefs&) {
    return {{"type", "integer"}, {"minimum", std::numeric_limits<T>::min()}, {"maximum", std::numeric_limits<T>::max()}};
  }
};

// ---- containers -------------------------------------------------------------

// std::optional outside a record field: null is "not given".
template <class T>
struct Codec<std::optional<T>> {
  static Result<std::optional<T>> decode(const json& v, const Ctx& c) {
    if (v.is_null()) return std::optional<T>{};
    auto r = Codec<T>::decode(v, c);
    if (!r) return r.error();
    return std::optional<T>{std::move(*r)};
  }
  static json schema(SchemaDefs& d) { return {{"anyOf", json::array({Codec<T>::schema(d), {{"type", "null"}}})}}; }
};

template <class T>
struct Codec<std::vector<T>> {
  static Result<std::vector<T>> decode(const json& v, const Ctx& c) {
    if (!v.is_array()) return type_error(v, "a sequence", c);
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& e : v) {
      auto r = Codec<T>::decode(e, c);
      if (!r) return r.error();
      out.push_back(std::move(*r));
    }
    return out;
  }
  static json schema(SchemaDefs& d) { return {{"type", "array"}, {"items", Codec<T>::schema(d)}}; }
};

// A fixed number of values, e.g. four margins.
template <class T, size_t N>
struct Codec<std::array<T, N>> {
  static Result<std::array<T, N>> decode(const json& v, const Ctx& c) {
    const std::string expected = "an array of length " + std::to_string(N);
    if (!v.is_array()) return type_error(v, expected, c);
    std::array<T, N> out{};
    for (size_t i = 0; i < N; ++i) {
      if (i >= v.size()) return length_error(i, expected);
      auto r = Codec<T>::decode(v[i], c);
      if (!r) return r.error();
      out[i] = std::move(*r);
    }
    if (v.size() > N) return length_error(v.size(), overflow_expectation(N, c));
    return out;
  }
  static json schema(SchemaDefs& d) {
    return {{"type", "array"}, {"items", Codec<T>::schema(d)}, {"minItems", N}, {"maxItems", N}};
  }
};

// An object of named values, kept sorted by name.
template <class T>
struct Codec<std::map<std::string, T>> {
  static Result<std::map<std::string, T>> decode(const json& v, const Ctx& c) {
    if (!v.is_object()) return type_error(v, "a map", c);
    std::map<std::string, T> out;
    for (const auto& [key, value] : members_by_name(v)) {
      auto r = Codec<T>::decode(*value, c);
      if (!r) return r.error();
      out.emplace(*key, std::move(*r));
    }
    return out;
  }
  static json schema(SchemaDefs& d) { return {{"type", "object"}, {"additionalProperties", Codec<T>::schema(d)}}; }
};

// Any JSON, taken as it is.
template <>
struct Codec<json> {
  static Result<json> decode(const json& v, const Ctx&) { return v; }
  static json schema(SchemaDefs&) { return json::object(); }
};

// ---- declared types ---------------------------------------------------------

template <Described T>
struct Codec<T> {
  static Result<T> decode(const json& v, const Ctx& c) { return describe(Tag<T>{}).decode(v, c); }
  static json schema(SchemaDefs& d) { return describe(Tag<T>{}).schema(d); }
};

// A field's default as the schema shows it, for values that print as JSON
// (numbers, text, enumerations); records and lists show none.
template <class M>
std::optional<json> default_json(const M& v) {
  if constexpr (std::same_as<M, float>) return schema_number(v);
  else if constexpr (std::same_as<M, bool> || std::is_arithmetic_v<M> || std::same_as<M, std::string>) return json(v);
  else if constexpr (requires { describe(Tag<M>{}).name_of(v); }) return json(std::string(describe(Tag<M>{}).name_of(v)));
  else return std::nullopt;
}

// Fields --------------------------------------------------------------------

struct WithDefault {};
inline constexpr WithDefault with_default{};

template <class R, class M>
struct FieldDef {
  const char* name;
  M R::*member;
  bool has_default;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// A required field, or (std::optional member) an optional one.
template <class R, class M>
FieldDef<R, M> field(const char* name, M R::*member) {
  return {name, member, false};
}
// A field that takes the record's default value when absent.
template <class R, class M>
FieldDef<R, M> field(const char* name, M R::*member, WithDefault) {
  return {name, member, true};
}

template <class F, class Tuple, size_t... I>
void for_each_field_impl(Tuple& t, F&& f, std::index_sequence<I...>) {
  (f(std::integral_constant<size_t, I>{}, std::get<I>(t)), ...);
}
template <class Tuple, class F>
void for_each_field(Tuple& t, F&& f) {
  for_each_field_impl(t, std::forward<F>(f), std::make_index_sequence<std::tuple_size_v<std::remove_const_t<Tuple>>>{});
}

// Records ----------------------------------------------------------------------

template <class R, class... Fs>
class RecordDef {
 public:
  RecordDef(std::string name, Fs... fields) : name_(name), expecting_("struct " + std::move(name)), fields_(fields...) {}

  Result<R> decode(const json& v, const Ctx& c) const { return decode_as(v, c, expecting_); }

  // `expecting` names the record in messages; `skip_key` is a tag beside the
  // fields; the array form starts at `offset`.
  Result<R> decode_as(const json& v, const Ctx& c, std::string_view expecting, const char* skip_key = nullptr,
                      size_t offset = 0) const {
    if (v.is_object()) return from_map(v, c, skip_key);
    if (v.is_array()) return from_seq(v, c, expecting, offset);
    return type_error(v, expecting, c);
  }

  static constexpr size_t size() { return sizeof...(Fs); }
  const std::string& name() const { return name_; }

  json schema(SchemaDefs& d) const { return d.define(name_, body_schema(d)); }

  // The object form: its keys, the required ones (neither defaulted nor
  // optional), and each defaulted key's default.
  json body_schema(SchemaDefs& d) const {
    const R defaults{};
    json properties = json::object();
    json required = json::array();
    for_each_field(fields_, [&](auto, const auto& f) {
      using M = std::remove_cvref_t<decltype(defaults.*(f.member))>;
      json s = Codec<M>::schema(d);
      if (f.has_default && !s.contains("$ref"))
        if (auto v = default_json(defaults.*(f.member))) s["default"] = std::move(*v);
      properties[f.name] = std::move(s);
      if (!f.has_default && !is_optional<M>::value) required.push_back(f.name);
    });
    json out = {{"type", "object"}, {"properties", std::move(properties)}};
    if (!required.empty()) out["required"] = std::move(required);
    out["additionalProperties"] = false;
    return out;
  }

 private:
  Result<R> from_map(const json& v, const Ctx& c, const char* skip_key) const {
    R out{};
    std::array<bool, sizeof...(Fs) + 1> seen{};
    for (const auto& [key_ptr, value] : members_by_name(v)) {
      const std::string& key = *key_ptr;
      if (skip_key && key == skip_key) continue;
      std::optional<AppError> err;
      for_each_field(fields_, [&](auto index, const auto& f) {
        if (seen[index] || err || key != f.name) return;
        seen[index] = true;
        err = assign(out, f, *value, c);
      });
      if (err) return *err;
    }
    std::optional<AppError> err;
    for_each_field(fields_, [&](auto index, const auto& f) {
      using M = std::remove_reference_t<decltype(out.*(f.member))>;
      if (err || seen[index] || f.has_default || is_optional<M>::value) return;
      err = fail(missing_field(f.name));
    });
    if (err) return *err;
    return out;
  }

  Result<R> from_seq(const json& v, const Ctx& c, std::string_view expecting, size_t offset) const {
    R out{};
    const size_t n = v.size() > offset ? v.size() - offset : 0;
    std::optional<AppError> err;
    for_each_field(fields_, [&](auto index, const auto& f) {
      if (err) return;
      if (index < n) err = assign(out, f, v[offset + index], c);
      else if (!f.has_default) err = length_error(index, with_elements(expecting, sizeof...(Fs)));
    });
    if (err) return *err;
    if (n > sizeof...(Fs)) return length_error(n, overflow_expectation(sizeof...(Fs), c));
    return out;
  }

  template <class F>
  static std::optional<AppError> assign(R& out, const F& f, const json& value, const Ctx& c) {
    using M = std::remove_reference_t<decltype(out.*(f.member))>;
    auto r = Codec<M>::decode(value, c);
    if (!r) return r.error();
    out.*(f.member) = std::move(*r);
    return std::nullopt;
  }

  std::string name_;
  std::string expecting_;
  std::tuple<Fs...> fields_;
};

template <class R, class... Fs>
RecordDef<R, Fs...> record(std::string name, Fs... fields) {
  return RecordDef<R, Fs...>(std::move(name), fields...);
}

// Enumerations without data ------------------------------------------------------

// Shared by enumerations and tags: the index of `name` in `names`, or an
// "unknown variant" failure listing them.
Result<size_t> variant_index(std::string_view name, std::span<const std::string_view> names);
// An enumeration's schema: one of its names.
json names_schema(std::span<const std::string_view> names);

template <class E>
class EnumDef {
 public:
  // `index_when_gathered`: inside a tagged variant a whole number also picks
  // the value with that index (as the buffered form of such a record allows).
  EnumDef(std::initializer_list<std::pair<const char*, E>> values, bool index_when_gathered = false)
      : index_when_gathered_(index_when_gathered) {
    for (auto& [n, e] : values) {
      names_.emplace_back(n);
      values_.push_back(e);
    }
  }
  Result<E> decode(const json& v, const Ctx& c) const {
    if (index_when_gathered_ && c.gathered && v.is_number()) {
      const bool whole = v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0);
      if (!whole) return type_error(v, "variant identifier", c);
      const uint64_t i = v.get<uint64_t>();
      if (i >= values_.size())
        return value_error(v, "variant index 0 <= i < " + std::to_string(values_.size()), c);
      return values_[i];
    }
    if (v.is_string()) {
      auto i = variant_index(v.get_ref<const std::string&>(), names_);
      if (!i) return i.error();
      return values_[*i];
    }
    if (v.is_object()) {
      if (v.size() != 1) return value_error(v, "map with a single key", c);
      auto i = variant_index(v.begin().key(), names_);
      if (!i) return i.error();
      if (!v.begin().value().is_null()) return type_error(v.begin().value(), "unit", c);
      return values_[*i];
    }
    return type_error(v, "string or map", c);
  }
  // The value's name as written in JSON.
  std::string_view name_of(E e) const {
    for (size_t i = 0; i < values_.size(); ++i)
      if (values_[i] == e) return names_[i];
    return {};
  }
  std::span<const std::string_view> names() const { return names_; }
  std::span<const E> values() const { return values_; }
  json schema(SchemaDefs&) const { return names_schema(names_); }

 private:
  std::vector<std::string_view> names_;
  std::vector<E> values_;
  bool index_when_gathered_ = false;
};

template <class E>
EnumDef<E> enumeration(std::initializer_list<std::pair<const char*, E>> values) {
  return EnumDef<E>(values);
}

// An enumeration that a tagged variant's field may also give by index.
template <class E>
EnumDef<E> enumeration_with_index(std::initializer_list<std::pair<const char*, E>> values) {
  return EnumDef<E>(values, true);
}

// Tagged variants ----------------------------------------------------------------

template <class V>
struct AltDef {
  using value_type_tag = V;
  const char* name;       // the tag's value, e.g. "toImages"
  const char* type_name;  // as messages name it, e.g. "ToImages"
};

template <class V>
AltDef<V> alt(const char* name, const char* type_name) {
  return {name, type_name};
}

// Finds the alternative from a tag value: only a string names one.
Result<size_t> tag_index(const json& tag, std::span<const std::string_view> names, const Ctx& c);

template <class Var, class... Vs>
class TaggedDef {
 public:
  TaggedDef(std::string name, const char* tag, AltDef<Vs>... alts)
      : name_(std::move(name)), tag_(tag), alts_(alts...) {
    for_each_field(alts_, [&](auto, const auto& a) { names_.emplace_back(a.name); });
  }

  Result<Var> decode(const json& v, const Ctx& c) const {
    const Ctx inner{true};
    if (v.is_object()) {
      auto t = v.find(tag_);
      if (t == v.end()) return fail(missing_field(tag_));
      auto i = tag_index(*t, names_, c);
      if (!i) return i.error();
      return build(*i, v, inner, tag_, 0);
    }
    if (v.is_array()) {
      if (v.empty()) return fail(missing_field(tag_));
      auto i = tag_index(v[0], names_, c);
      if (!i) return i.error();
      return build(*i, v, inner, nullptr, 1);
    }
    return type_error(v, "internally tagged enum " + name_, c);
  }

  std::span<const std::string_view> names() const { return names_; }
  const char* tag() const { return tag_; }
  const std::string& name() const { return name_; }

  json schema(SchemaDefs& d) const { return d.define(name_, body_schema(d)); }

  // One of the alternatives, each an object with the tag first; each is
  // named after the variant and itself ("StepShrink").
  json body_schema(SchemaDefs& d) const {
    json one_of = json::array();
    for_each_field(alts_, [&](auto, const auto& a) {
      using V = typename std::remove_cvref_t<decltype(a)>::value_type_tag;
      json body;
      if constexpr (Described<V>) body = describe(Tag<V>{}).body_schema(d);
      else body = {{"type", "object"}, {"properties", json::object()}, {"additionalProperties", false}};
      one_of.push_back(d.define(name_ + a.type_name, with_tag(std::move(body), a.name)));
    });
    return {{"oneOf", std::move(one_of)}};
  }

 private:
  Result<Var> build(size_t index, const json& v, const Ctx& c, const char* skip_key, size_t offset) const {
    std::optional<Result<Var>> out;
    for_each_field(alts_, [&](auto i, const auto& a) {
      if (i != index) return;
      using V = typename std::remove_cvref_t<decltype(a)>::value_type_tag;
      const std::string expecting = "struct variant " + name_ + "::" + a.type_name;
      if constexpr (Described<V>) {
        auto r = describe(Tag<V>{}).decode_as(v, c, expecting, skip_key, offset);
        if (!r) out.emplace(r.error());
        else out.emplace(Var{std::move(*r)});
      } else {
        // No fields: other keys are ignored; the array form takes nothing more.
        const size_t n = v.is_array() && v.size() > offset ? v.size() - offset : 0;
        if (n > 0) out.emplace(length_error(n, overflow_expectation(0, c)));
        else out.emplace(Var{V{}});
      }
    });
    return std::move(*out);
  }

  json with_tag(json body, const char* value) const {
    json properties = {{tag_, {{"type", "string"}, {"const", value}}}};
    for (auto it = body["properties"].begin(); it != body["properties"].end(); ++it) properties[it.key()] = it.value();
    json required = json::array({tag_});
    for (const auto& k : body.value("required", json::array())) required.push_back(k);
    body["properties"] = std::move(properties);
    body["required"] = std::move(required);
    return body;
  }

  std::string name_;
  const char* tag_;
  std::tuple<AltDef<Vs>...> alts_;
  std::vector<std::string_view> names_;
};

template <class Var, class... Vs>
TaggedDef<Var, Vs...> tagged(std::string name, const char* tag, AltDef<Vs>... alts) {
  return TaggedDef<Var, Vs...>(std::move(name), tag, alts...);
}

// A whole JSON Schema document for a record or tagged variant: its own
// schema at the root, titled with its name, and the schemas it refers to.
// Fails when two of them share a name.
Result<json> schema_document(const std::string& title, json root, const SchemaDefs& d);

template <Described T>
Result<json> schema_document() {
  SchemaDefs d;
  const auto& def = describe(Tag<T>{});
  json root = def.body_schema(d);
  return schema_document(def.name(), std::move(root), d);
}

}  // namespace velk::opts
