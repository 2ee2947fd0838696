// scrub_report: what leaves the machine carries no path, mail address or user name.
#include "core/scrub_report.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

// The test name comes from name. user is the name passed to the scrubber, and nullopt means there
// is none.
struct Case {
  const char* name;
  std::string text;
  std::optional<std::string> user;
  std::string expected;
};

// Passed as the home folder. A path under it becomes <path>, but a sibling that only shares its
// first letters, such as "/opt/people/bob", stays as written.
const std::string kHome = "/opt/people/bo";

std::vector<Case> cases() {
  return {
      {"drive path before a comma", "open C:\\Temp\\scan.pdf, then", std::nullopt, "open <path>, then"},
      {"drive path behind a bracket is no path", "(C:\\Temp\\scan.pdf)", std::nullopt, "(C:\\Temp\\scan.pdf)"},
      {"source location kept", "at C:\\Users\\ann\\velk\\src\\jobs\\mod.rs:235", std::nullopt, "at src\\jobs\\mod.rs:235"},
      {"source file without a line", "at C:\\Users\\ann\\velk\\src\\jobs\\mod.rs", std::nullopt, "at <path>"},
      {"forward-slash source location", "/home/ann/velk/src/core/x.cpp:12", std::nullopt, "src/core/x.cpp:12"},
      {"relative location", "src\\lib.rs:120 failed", std::nullopt, "src\\lib.rs:120 failed"},
      {"bare /home/", "/home/", std::nullopt, "<path>"},
      {"two backslashes alone", "\\\\ x", std::nullopt, "\\\\ x"},
      {"network path", "\\\\server\\share\\a.pdf", std::nullopt, "<path>"},
      {"quoted path keeps quotes", "open \"/tmp/a.pdf\" failed", std::nullopt, "open \"<path>\" failed"},
      {"mail address", "write to ann@example.com.", std::nullopt, "write to <email>."},
      {"at sign without a dot", "user@host", std::nullopt, "user@host"},
      {"punctuation-only word", "..., ;", std::nullopt, "..., ;"},
      {"user name of three letters, also inside words", "annotate by ann", "ann", "<user>otate by <user>"},
      {"user name of two letters stays", "al is here", "al", "al is here"},
      {"user name matched with its case", "Ann and ann", "ann", "Ann and <user>"},
      // A path with spaces: nothing after the space survives.
      {"space inside a path", "/home/ann/My Documents/tax 2024.pdf", std::nullopt, "<path>"},
      {"space inside a path, then a comma", "File /home/ann/My Documents/tax 2024.pdf, retry", std::nullopt,
       "File <path>, retry"},
      {"space inside a quoted path", "read '/home/ann/My Docs/a b.pdf' now", std::nullopt, "read '<path>' now"},
      {"space inside a path, then a line", "/tmp/My Docs/a.pdf\nnext line", std::nullopt, "<path>\nnext line"},
      {"space inside a path, trailing stop kept", "saved /home/ann/My Docs/a.pdf.", std::nullopt, "saved <path>."},
      {"path ended by a colon keeps the rest", "File not found: /root/secret.pdf: gone", std::nullopt,
       "File not found: <path>: gone"},
      {"/root/", "File not found: /root/secret.pdf", std::nullopt, "File not found: <path>"},
      {"/media/", "/media/ann/USB/scan.pdf", std::nullopt, "<path>"},
      {"/run/media/", "/run/media/ann/USB/scan.pdf", std::nullopt, "<path>"},
      {"/mnt/ and /srv/", "/mnt/data/a.pdf; /srv/b.pdf", std::nullopt, "<path>; <path>"},
      {"/var/tmp/", "/var/tmp/x.pdf", std::nullopt, "<path>"},
      {"the home folder outside /home", "/opt/people/bo/notes.pdf", std::nullopt, "<path>"},
      {"a neighbour of the home folder", "/opt/people/bob/notes.pdf", std::nullopt, "/opt/people/bob/notes.pdf"},
      {"other system paths stay", "/usr/lib/x.so", std::nullopt, "/usr/lib/x.so"},
      {"wide white space separates", "a\xE2\x80\x83/tmp/x.pdf", std::nullopt, "a\xE2\x80\x83<path>"},
  };
}

class ScrubReportTable : public ::testing::TestWithParam<Case> {};

TEST_P(ScrubReportTable, Scrubs) {
  const auto& c = GetParam();
  // Each row runs on its own: the text, the optional user name and kHome go in, and the result
  // must match the expected text exactly.
  EXPECT_EQ(scrub_report(c.text, c.user, kHome), c.expected);
}

// Test parameter names may hold only letters, digits and underscores, so every other byte becomes
// '_': "/mnt/ and /srv/" becomes "_mnt__and__srv_".
INSTANTIATE_TEST_SUITE_P(Cases, ScrubReportTable, ::testing::ValuesIn(cases()), [](const auto& info) {
  std::string n;
  // The cast keeps bytes above 127 from reaching isalnum as negative values, which is undefined.
  for (char c : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return n;
});

TEST(ScrubReport, KeepsTheFirst4000CharactersNotBytes) {
  std::string text;
  // Each pass adds two bytes that make one character, so 5000 passes give 10000 bytes.
  for (int i = 0; i < 5000; ++i) text += "\xC3\xA9";  // é, two bytes
  const std::string out = scrub_report(text, std::nullopt);
  // A cut at 4000 characters keeps 8000 bytes and never splits a character in two.
  EXPECT_EQ(out, text.substr(0, 8000));
}

TEST(ScrubReport, InvalidBytesBecomeReplacementCharacters) {
  // The invalid byte 0xFF becomes U+FFFD, which is written in UTF-8 as EF BF BD.
  EXPECT_EQ(scrub_report("bad \xFF byte", std::nullopt), "bad \xEF\xBF\xBD byte");
}

TEST(ScrubReport, UserNameFromTheEnvironment) {
  ::setenv("USERNAME", "winname", 1);
  ::setenv("USER", "unixname", 1);
  // USERNAME is used first when it is set. Without it, USER is used. With neither set, the result
  // is nullopt.
  EXPECT_EQ(take_user_name(), "winname");
  ::unsetenv("USERNAME");
  EXPECT_EQ(take_user_name(), "unixname");
  ::unsetenv("USER");
  EXPECT_EQ(take_user_name(), std::nullopt);
}

}  // namespace
}  // namespace velk
