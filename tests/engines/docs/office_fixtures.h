#pragma once
// Office packages as tests need them: one saved with a password, and a
// package with one member damaged in place or rewritten.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engines/office/zip_reader.h"
#include "engines/office/zip_writer.h"
#include "support/test_support.h"

namespace velk::test {

// A compound file of one stream named `stream` of 4096 bytes (512-byte
// sectors: the header, the allocation table, the directory, the data), as
// Office writes a document saved with a password around an
// "EncryptionInfo" stream.
inline std::string compound_file(const std::u16string& stream) {
  auto le = [](uint64_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s.push_back(char(v >> (8 * i)));
    return s;
  };
  constexpr uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSector = 0xFFFFFFFD;
  std::string header = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(16, '\0') + le(0x3E, 2) + le(3, 2) +
                       le(0xFFFE, 2) + le(9, 2) + le(6, 2) + std::string(6, '\0') + le(0, 4) + le(1, 4) + le(1, 4) +
                       le(0, 4) + le(4096, 4) + le(kEnd, 4) + le(0, 4) + le(kEnd, 4) + le(0, 4) + le(0, 4);
  while (header.size() < 512) header += le(kFree, 4);
  std::string fat = le(kFatSector, 4) + le(kEnd, 4);
  for (uint32_t s = 2; s < 9; ++s) fat += le(s + 1, 4);
  fat += le(kEnd, 4);
  while (fat.size() < 512) fat += le(kFree, 4);
  auto entry = [&](const std::u16string& name, int type, uint32_t child, uint32_t start, uint32_t size) {
    std::string e;
    for (char16_t c : name) e += le(c, 2);
    e += le(0, 2);
    const size_t name_bytes = e.size();
    e.resize(64, '\0');
    e += le(name.empty() ? 0 : name_bytes, 2) + char(type) + char(1) + le(kFree, 4) + le(kFree, 4) + le(child, 4);
    e += std::string(16 + 4 + 16, '\0') + le(start, 4) + le(size, 8);
    return e;
  };
  const std::string dir = entry(u"Root Entry", 5, 1, kEnd, 0) + entry(stream, 2, kFree, 2, 4096) +
                          entry(u"", 0, kFree, 0, 0) + entry(u"", 0, kFree, 0, 0);
  return header + fat + dir + std::string(4096, '\x01');
}

// The package at `from` written to `to` with `member` changed by `change`,
// or left out when `change` is empty; every other member as it was.
inline void rewrite_package(const std::filesystem::path& from, const std::filesystem::path& to,
                            const std::string& member,
                            const std::function<std::string(std::string)>& change = {}) {
  auto reader = ZipReader::open(from);
  ASSERT_TRUE(reader.ok()) << reader.error().text();
  auto zip = ZipWriter::create(to, "{}");
  ASSERT_TRUE(zip.ok());
  for (const auto& name : reader->names()) {
    auto bytes = reader->read(name, 64u << 20);
    ASSERT_TRUE(bytes.ok()) << bytes.error().text();
    if (name == member && !change) continue;
    ASSERT_TRUE(zip->add_owned(name, name == member ? change(std::move(*bytes)) : std::move(*bytes),
                               name == "mimetype")
                    .ok());
  }
  ASSERT_TRUE(zip->finish().ok());
}

// The package at `path` with bytes in the middle of `member`'s stored data
// changed in place; its directory and every other member as they were.
inline void damage_member(const std::filesystem::path& path, const std::string& member) {
  std::string bytes = read_file(path);
  const auto u16 = [&](size_t i) { return size_t(uint8_t(bytes[i])) | size_t(uint8_t(bytes[i + 1])) << 8; };
  for (size_t at = bytes.find("PK\x03\x04"); at != std::string::npos; at = bytes.find("PK\x03\x04", at + 4)) {
    const size_t name_len = u16(at + 26), extra_len = u16(at + 28);
    if (bytes.compare(at + 30, name_len, member) != 0) continue;
    const size_t size = u16(at + 18) | u16(at + 20) << 16;
    const size_t data = at + 30 + name_len + extra_len;
    ASSERT_GE(size, 16u) << member;
    for (size_t i = data + size / 2 - 4; i < data + size / 2 + 4; ++i) bytes[i] = char(bytes[i] ^ 0x5A);
    write_file(path, bytes);
    return;
  }
  ADD_FAILURE() << member << " is not in " << path;
}

}  // namespace velk::test
