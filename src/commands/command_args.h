#pragma once
// The named arguments of one command call and their decoders. A failure is
// "invalid args `key` for command `name`: <decoder's sentence>".
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace velk {

class CommandArgs {
 public:
  // `repeated_keys`: JSON pointers of keys the request's text gave twice.
  CommandArgs(std::string command, velk::Json args, std::vector<std::string> repeated_keys = {})
      : command_(std::move(command)), args_(std::move(args)), repeated_keys_(std::move(repeated_keys)) {}

  const std::string& command() const { return command_; }
  const velk::Json& raw() const { return args_; }
  const std::vector<std::string>& repeated_keys() const { return repeated_keys_; }

  // Paths come back absolute, joined to the current folder when relative.
  Result<std::filesystem::path> path(const char* key) const;
  // Absent or null gives nothing.
  Result<std::optional<std::filesystem::path>> optional_path(const char* key) const;
  Result<std::vector<std::filesystem::path>> path_list(const char* key) const;
  Result<bool> boolean(const char* key) const;
  Result<std::string> text(const char* key) const;
  Result<double> number(const char* key) const;
  Result<uint32_t> u32(const char* key) const;
  Result<int64_t> i64(const char* key) const;
  // Any JSON value, handed on unchanged.
  Result<velk::Json> value(const char* key) const;
  // A record or other value with its own decoder, which answers the decoder's
  // sentence as an error string on failure.
  template <class T>
  Result<T> decode(const char* key, const std::function<Result<T>(const velk::Json&)>& decoder) const {
    const velk::Json* v = find(key);
    if (!v) return missing(key);
    auto r = decoder(*v);
    if (!r) return invalid(key, r.error().text());
    return r;
  }

  // A record that refuses repeated fields: "duplicate field `f`" when one of
  // `fields` was given twice directly inside the argument `key`.
  Status refuse_repeated_fields(const char* key, std::initializer_list<std::string_view> fields) const;

  AppError missing(const char* key) const;
  AppError invalid(const char* key, const std::string& sentence) const;
  const velk::Json* find(const char* key) const;

 private:
  std::string command_;
  velk::Json args_;
  std::vector<std::string> repeated_keys_;
};

}  // namespace velk
