/*
 * Builds AppError values through named factories, turns them into display text, and puts a failed
 * input's file name in front of its error. Errors that carry a path store path_display text, so
 * their detail is valid UTF-8. lossy_utf8 and is_valid_utf8 share one sequence checker, so any
 * text is_valid_utf8 accepts is exactly what lossy_utf8 copies unchanged.
 */
#include "core/app_error.h"

#include <cstring>

namespace velk {

AppError AppError::file_not_found(const std::filesystem::path& p) { return {Kind::FileNotFound, path_display(p)}; }
AppError AppError::not_a_file(const std::filesystem::path& p) { return {Kind::NotAFile, path_display(p)}; }
AppError AppError::not_a_folder(const std::filesystem::path& p) { return {Kind::NotAFolder, path_display(p)}; }
AppError AppError::invalid_options(std::string text) { return {Kind::InvalidOptions, std::move(text)}; }
AppError AppError::unsupported_file(std::string text) { return {Kind::UnsupportedFile, std::move(text)}; }
AppError AppError::cancelled() { return {Kind::Cancelled, {}}; }
AppError AppError::io(std::error_code ec) {
  // System and generic categories go through strerror with the errno value. Other categories keep
  // their own message, without the code.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return io(ec.value());
  return {Kind::Io, ec.message()};
}
AppError AppError::io(int errno_value) {
  return {Kind::Io, std::string(std::strerror(errno_value)) + " (os error " + std::to_string(errno_value) + ")"};
}
AppError AppError::io_text(std::string text) { return {Kind::Io, std::move(text)}; }
AppError AppError::message(std::string text) { return {Kind::Message, std::move(text)}; }

std::string AppError::text() const {
  switch (kind_) {
    // Path, option and unsupported-file details get a fixed prefix; Io and Message text is shown
    // as it stands, and Cancelled ignores its detail.
    case Kind::FileNotFound: return "File not found: " + detail_;
    case Kind::NotAFile: return "Not a file: " + detail_;
    case Kind::NotAFolder: return "Not a folder: " + detail_;
    case Kind::InvalidOptions: return "Invalid options: " + detail_;
    case Kind::UnsupportedFile: return "Unsupported or damaged file: " + detail_;
    case Kind::Cancelled: return "Cancelled";
    case Kind::Io:
    case Kind::Message: return detail_;
  }
  // Reached only for a kind value outside the enum.
  return detail_;
}

AppError naming_input(const std::filesystem::path& input, AppError e) {
  // Kinds that already name the path, cancels and refused options are returned unchanged.
  switch (e.kind()) {
    case AppError::Kind::FileNotFound:
    case AppError::Kind::NotAFile:
    case AppError::Kind::NotAFolder:
    case AppError::Kind::Cancelled:
    case AppError::Kind::InvalidOptions: return e;
    default: break;
  }
  const std::string name = path_display(input.filename());
  // No prefix is added when the input has no file name (as for "/"), or when the detail already
  // starts with that name. For input "/d/b.pdf" and detail "bad xref" the result is "b.pdf: bad
  // xref".
  if (name.empty() || e.detail().starts_with(name)) return e;
  return AppError::of(e.kind(), name + ": " + e.detail());
}

namespace {

// The length of the valid UTF-8 sequence at `i`, or 0 when none starts there.
size_t utf8_sequence_length(std::string_view s, size_t i) {
  // Checks the lead byte's range and that the continuation bytes have the form 10xxxxxx. The c1
  // tests reject overlong forms (E0 followed by a byte below A0, F0 below 90), surrogates (ED
  // above 9F) and code points past U+10FFFF (F4 above 8F). A lead byte of C0, C1 or F5 to FF never
  // starts a sequence.
  const auto n = s.size();
  auto cont = [&](size_t k) { return k < n && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
  const auto c = static_cast<unsigned char>(s[i]);
  // A missing second byte reads as 0, and cont also fails past the end, so a sequence cut off at
  // the end of the text gives 0.
  const auto c1 = i + 1 < n ? static_cast<unsigned char>(s[i + 1]) : 0;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF)
    return cont(i + 1) && cont(i + 2) && !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 > 0x9F) ? 3 : 0;
  if (c >= 0xF0 && c <= 0xF4)
    return cont(i + 1) && cont(i + 2) && cont(i + 3) && !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 > 0x8F) ? 4
                                                                                                            : 0;
  return 0;
}

}  // namespace

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t len = utf8_sequence_length(s, i);
    if (len == 0) {
      // Each invalid byte becomes one U+FFFD and the scan resumes at the next byte. For example, a
      // trailing "\xE2\x82" yields two replacement characters.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t len = utf8_sequence_length(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Works on the path's native byte string, so bytes that are not UTF-8 are replaced rather than
// causing a failure.
std::string path_display(const std::filesystem::path& p) { return lossy_utf8(p.native()); }

}  // namespace velk
