/*
 * Looks up and unpacks the page's files from the table embedded_files() gives. A failed lookup or
 * a failed decode yields nothing rather than an error.
 */
#include "shell/embedded_page.h"

#include <brotli/decode.h>

namespace velk::shell {

const EmbeddedFile* find_embedded(std::string_view path) {
  for (const auto& f : embedded_files()) {
    if (f.path == path) return &f;
  }
  return nullptr;
}

std::optional<std::string> decompress(const EmbeddedFile& file) {
  std::string out(file.size, '\0');
  size_t out_size = file.size;
  auto r = BrotliDecoderDecompress(file.stored_size, file.data, &out_size, reinterpret_cast<uint8_t*>(out.data()));
  // A decode that fills fewer bytes than the recorded size counts as damaged too.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || out_size != file.size) return std::nullopt;
  return out;
}

}  // namespace velk::shell
