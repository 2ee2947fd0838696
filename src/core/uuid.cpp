/*
 * Makes random version-4 UUIDs and normalises UUID text. `random_bytes` fills 16 bytes from
 * `getrandom` and stamps the version and variant bits, and `hex` spells them out with or without
 * hyphens. `parse_uuid` accepts a `urn:uuid:` prefix, braces, hyphenated or plain digits in any
 * case, and writes the hyphenated lower-case form.
 */
#include "core/uuid.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace velk {
namespace {
// Job ids and work-folder names come from the kernel's strong source.
std::array<uint8_t, 16> random_bytes() {
  std::array<uint8_t, 16> b{};
  size_t got = 0;
  while (got < b.size()) {
    // `getrandom` may return fewer bytes than asked or be interrupted by a signal, so the loop
    // keeps asking until all 16 bytes are filled.
    ssize_t n = ::getrandom(b.data() + got, b.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::abort();  // no randomness at all: nothing sound to fall back on
    }
    got += static_cast<size_t>(n);
  }
  // Sets the version nibble to 4 and the top two bits of byte 8 to binary 10, the RFC 4122
  // variant.
  b[6] = (b[6] & 0x0F) | 0x40;
  b[8] = (b[8] & 0x3F) | 0x80;
  return b;
}
std::string hex(const std::array<uint8_t, 16>& b, bool hyphens) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; ++i) {
    if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) s += '-';
    s += d[b[i] >> 4];
    s += d[b[i] & 15];
  }
  return s;
}
}  // namespace

std::string uuid_v4() { return hex(random_bytes(), true); }
std::string uuid_v4_simple() { return hex(random_bytes(), false); }

bool parse_uuid(const std::string& text, std::string* out) {
  std::string t = text;
  if (t.rfind("urn:uuid:", 0) == 0) t = t.substr(9);
  // Braces are removed after the prefix, so `urn:uuid:{...}` is accepted too.
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  std::string digits;
  if (t.size() == 36) {
    for (size_t i = 0; i < 36; ++i) {
      // Dashes belong at positions 8, 13, 18 and 23, the 8-4-4-4-12 layout; a dash anywhere else
      // fails the hex check below.
      bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash) {
        if (t[i] != '-') return false;
      } else {
        digits += t[i];
      }
    }
  } else if (t.size() == 32) {
    digits = t;
  } else {
    return false;
  }
  for (char& c : digits) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    c = char(std::tolower(static_cast<unsigned char>(c)));
  }
  // A plain 32-digit input also comes out hyphenated.
  if (out) {
    *out = digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" + digits.substr(16, 4) +
           "-" + digits.substr(20);
  }
  return true;
}
}  // namespace velk
