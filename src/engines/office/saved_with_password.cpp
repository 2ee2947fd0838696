#include "engines/office/saved_with_password.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engines/office/binary_reader.h"
#include "engines/office/compound_file.h"
#include "engines/office/xls_encryption.h"

namespace velk {

namespace {

constexpr uint16_t kBof = 0x0809, kEof = 0x000A, kFilePass = 0x002F;
constexpr uint16_t kWordIdent = 0xA5EC, kWordEncrypted = 0x0100;
constexpr uint32_t kPptEncryptedToken = 0xF3D1C4DF;

std::optional<std::string> stream(std::string_view file, std::vector<std::string> names) {
  auto s = read_compound_stream(file, names);
  if (!s) return std::nullopt;
  return std::move(*s);
}

// The workbook's global records, from its beginning record up to its end
// record: the password record is among them (record headers are never
// encrypted, only what follows the password record). A workbook encrypted
// under Excel's default password has no password for its reader.
bool workbook_locked(std::string_view workbook) {
  ByteReader r(workbook);
  bool first = true;
  for (;;) {
    uint16_t type = 0, length = 0;
    std::string_view data;
    if (!r.read(type) || !r.read(length)) return false;
    if (first && type != kBof) return false;
    first = false;
    if (type == kFilePass) return !r.bytes(length, data) || !xls_default_key(data);
    if (type == kEof || !r.skip(length)) return false;
  }
}

bool word_encrypted(std::string_view document) {
  ByteReader r(document);
  uint16_t ident = 0, flags = 0;
  if (!r.read(ident) || ident != kWordIdent || !r.skip(8) || !r.read(flags)) return false;
  return (flags & kWordEncrypted) != 0;
}

bool presentation_encrypted(std::string_view current_user) {
  ByteReader r(current_user);
  uint32_t token = 0;
  // The record header (8 bytes) and the atom's size come first.
  return r.skip(12) && r.read(token) && token == kPptEncryptedToken;
}

}  // namespace

bool saved_with_password(std::string_view file) {
  if (!file.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return false;
  if (stream(file, {"EncryptionInfo"})) return true;
  if (auto book = stream(file, {"Workbook", "Book"})) return workbook_locked(*book);
  if (auto doc = stream(file, {"WordDocument"})) return word_encrypted(*doc);
  if (auto user = stream(file, {"Current User"})) return presentation_encrypted(*user);
  return false;
}

}  // namespace velk
