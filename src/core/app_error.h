#pragma once
// The one error type of engines and commands. Its text is what a command
// answers as its error and what a failed job shows.
#include <filesystem>
#include <string>
#include <system_error>

namespace velk {

class AppError {
 public:
  enum class Kind { FileNotFound, NotAFile, NotAFolder, InvalidOptions, UnsupportedFile, Cancelled, Io, Message };

  static AppError file_not_found(const std::filesystem::path& p);
  static AppError not_a_file(const std::filesystem::path& p);
  static AppError not_a_folder(const std::filesystem::path& p);
  static AppError invalid_options(std::string text);
  static AppError unsupported_file(std::string text);
  static AppError cancelled();
  // An operating-system error: "<system message> (os error N)".
  static AppError io(std::error_code ec);
  static AppError io(int errno_value);
  // An I/O error whose text is already formed.
  static AppError io_text(std::string text);
  static AppError message(std::string text);
  // Rebuilds an error from its kind and detail (as sent between processes).
  static AppError of(Kind k, std::string detail) { return {k, std::move(detail)}; }

  Kind kind() const { return kind_; }
  // The payload: the path, the option text, the message; empty for Cancelled.
  const std::string& detail() const { return detail_; }
  // The display text, e.g. "File not found: /x".
  std::string text() const;

  bool is(Kind k) const { return kind_ == k; }
  bool operator==(const AppError&) const = default;

 private:
  AppError(Kind k, std::string d) : kind_(k), detail_(std::move(d)) {}
  Kind kind_;
  std::string detail_;
};

// The error of a job with several inputs that one of them caused, led by
// that input's file name ("b.pdf: ..."), so the person knows which file to
// look at. Errors that carry the path already, a cancel, refused options and
// a text that starts with the name stay as they are.
AppError naming_input(const std::filesystem::path& input, AppError e);

// A path as text for messages: invalid UTF-8 becomes U+FFFD.
std::string path_display(const std::filesystem::path& p);
// Lossy UTF-8 decoding of arbitrary bytes.
std::string lossy_utf8(std::string_view bytes);
// Whether the bytes are UTF-8 as they stand (what lossy_utf8 leaves alone).
bool is_valid_utf8(std::string_view bytes);

}  // namespace velk
