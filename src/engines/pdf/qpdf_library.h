#pragma once
// The steps done through libqpdf in this process, where the qpdf program in
// use lacks the command-line options: password protection, JPEG
// recompression at a chosen quality, and finding masked pictures.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/result.h"

namespace velk {

// Writes `input` to `output` encrypted with AES-256 (R6); the password is
// both the user and the owner password. Errors are mapped like run_qpdf's.
Status qpdf_encrypt_file(const std::filesystem::path& input, const std::string& password,
                         const std::filesystem::path& output);

// Writes `input` to `output` with each large 8-bit grey or RGB picture
// re-encoded as JPEG at `quality` when that makes it smaller.
Status qpdf_recompress_images(const std::filesystem::path& input, int quality, const std::filesystem::path& output);

// The pictures of a document whose transparency lives beside their pixels
// (/SMask, /Mask, /SMaskInData, or a stencil drawn in the fill colour), known
// by pixel size and a digest of their stored, still encoded bytes. Rewriting
// such a picture from its decoded pixels would lose the mask.
struct MaskedPictures {
  std::set<std::tuple<long long, long long, uint64_t>> stored;
  // Masked pictures whose bytes could not be read: any picture of that size.
  std::set<std::pair<long long, long long>> sizes;
  // The document could not be scanned: every picture counts as masked.
  bool all = false;

  bool contains(long long width, long long height, std::string_view stored_bytes) const;
};

// Scans every image stream of `input`; a document libqpdf cannot read gives
// `all`.
MaskedPictures qpdf_masked_pictures(const std::filesystem::path& input);

}  // namespace velk
