#include "core/scrub_report.h"

#include <array>
#include <cstdlib>

#include "core/app_error.h"

namespace velk {
namespace {

// One code point of valid UTF-8 at `i` (the text was made valid first).
struct CodePoint {
  char32_t value;
  size_t length;
};

CodePoint decode_at(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  if (c < 0x80) return {c, 1};
  if (c < 0xE0) return {(static_cast<char32_t>(c & 0x1F) << 6) | cont(1), 2};
  if (c < 0xF0) return {(static_cast<char32_t>(c & 0x0F) << 12) | (cont(1) << 6) | cont(2), 3};
  return {(static_cast<char32_t>(c & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3), 4};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}
bool is_quote(char32_t c) { return c == U'"' || c == U'\'' || c == U'`'; }
bool is_separator(char32_t c) { return is_white_space(c) || is_quote(c); }
bool is_line_break(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }
bool is_trailing_mark(char c) { return c == ',' || c == '.' || c == ')' || c == ':' || c == ';'; }

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Folders under which a word names the user's own files.
constexpr std::array<std::string_view, 9> kPathStarts = {"/home/",  "/Users/", "/tmp/",      "/root/",   "/media/",
                                                         "/mnt/",   "/run/media/", "/srv/", "/var/tmp/"};

bool is_path(std::string_view core, std::string_view home) {
  if (core.size() >= 3 && core[1] == ':' && (core[2] == '/' || core[2] == '\\')) return true;
  if (core.size() >= 3 && core[0] == '\\' && core[1] == '\\') return true;
  for (auto p : kPathStarts)
    if (starts_with(core, p)) return true;
  // The home folder itself may sit anywhere ("/opt/ann"); "/" alone would match everything.
  if (home.size() > 1) {
    while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
    if (core == home || (starts_with(core, home) && core.size() > home.size() && core[home.size()] == '/'))
      return true;
  }
  return false;
}

// A path keeps only a source location at its end ("src\jobs\mod.rs:235").
std::string replace_path(std::string_view core) {
  auto at = core.find("src\\");
  if (at == std::string_view::npos) at = core.find("src/");
  const char last = core.back();
  if (at != std::string_view::npos && last >= '0' && last <= '9') return std::string(core.substr(at));
  return "<path>";
}

std::string replace_core(std::string_view core, std::string_view home, bool& was_path) {
  was_path = is_path(core, home);
  if (was_path) return replace_path(core);
  if (core.find('@') != std::string_view::npos && core.find('.') != std::string_view::npos) return "<email>";
  return std::string(core);
}

// Where the rest of a path that went on after a space ends: a quote, a line
// break, ", " or the end of the text. Trailing marks and white space before
// that end stay in the text.
size_t end_of_spaced_path(std::string_view s, size_t from) {
  size_t i = from;
  while (i < s.size()) {
    auto cp = decode_at(s, i);
    if (is_quote(cp.value) || is_line_break(cp.value)) break;
    if (s[i] == ',' && i + 1 < s.size() && s[i + 1] == ' ') break;
    i += cp.length;
  }
  while (i > from && (is_trailing_mark(s[i - 1]) || s[i - 1] == ' ' || s[i - 1] == '\t')) --i;
  return i;
}

void replace_all(std::string& s, std::string_view what, std::string_view with) {
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
}

std::string keep_code_points(std::string s, size_t count) {
  size_t i = 0;
  for (size_t n = 0; i < s.size() && n < count; ++n) i += decode_at(s, i).length;
  s.resize(i);
  return s;
}

}  // namespace

std::string scrub_report(std::string_view raw, const std::optional<std::string>& user_name, std::string_view home) {
  const std::string text = lossy_utf8(raw);
  const std::string_view s = text;
  std::string out;
  out.reserve(s.size());
  size_t start = 0;
  while (start < s.size()) {
    // One segment: a word and the separator that ends it, if any.
    size_t i = start;
    size_t sep_len = 0;
    char32_t sep = 0;
    while (i < s.size()) {
      auto cp = decode_at(s, i);
      if (is_separator(cp.value)) {
        sep = cp.value;
        sep_len = cp.length;
        break;
      }
      i += cp.length;
    }
    std::string_view word = s.substr(start, i - start);
    size_t next = i + sep_len;

    size_t core_len = word.size();
    while (core_len > 0 && is_trailing_mark(word[core_len - 1])) --core_len;
    bool was_path = false;
    if (core_len == 0) {
      out += word;
    } else {
      out += replace_core(word.substr(0, core_len), home, was_path);
      out += word.substr(core_len);
    }
    // A path with a space in it: its tail after the space is part of it too.
    if (was_path && core_len == word.size() && (sep == U' ' || sep == U'\t')) {
      size_t end = end_of_spaced_path(s, next);
      if (end > next) {
        start = end;
        continue;
      }
    }
    out += s.substr(i, sep_len);
    start = next;
  }
  if (user_name && user_name->size() >= 3) replace_all(out, *user_name, "<user>");
  return keep_code_points(std::move(out), 4000);
}

namespace {
std::optional<std::string> valid_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string s(v);
  if (lossy_utf8(s) != s) return std::nullopt;
  return s;
}
}  // namespace

std::optional<std::string> take_user_name() {
  if (auto v = valid_env("USERNAME")) return v;
  return valid_env("USER");
}

std::string take_home_folder() { return valid_env("HOME").value_or(std::string()); }

}  // namespace velk
