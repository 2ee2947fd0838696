#pragma once
// The page's files, stored Brotli-compressed inside the program.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velk::shell {

struct EmbeddedFile {
  std::string_view path;  // "/index.html", "/assets/..."
  const unsigned char* data;
  size_t stored_size;
  size_t size;
};

std::span<const EmbeddedFile> embedded_files();
// "sha256-<Base64>": the hash source of index.html's inline script.
std::string_view embedded_script_hash();

const EmbeddedFile* find_embedded(std::string_view path);
// The decompressed bytes; nothing when the stored data does not decode.
std::optional<std::string> decompress(const EmbeddedFile& file);

}  // namespace velk::shell
