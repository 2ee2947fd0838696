#pragma once
// The steps done through libqpdf in this process, where the qpdf program in
// use lacks the command-line options: password protection, JPEG
// recompression at a chosen quality, and finding masked pictures.
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/result.h"

namespace velk {

// Writes `input` to `output` encrypted with AES-256 (R6); the password is
// both the user and the owner password. Errors are mapped like run_qpdf's.
Status qpdf_encrypt_file(const std::filesystem::path& input, const std::string& password,
                         const std::filesystem::path& output);

// Writes `input` to `output` with each large 8-bit grey or RGB picture
// re-encoded as JPEG at `quality` when that makes it smaller.
// Pictures whose stored bytes hash to one of `keep` are left as they are.
Status qpdf_recompress_images(const std::filesystem::path& input, int quality, const std::filesystem::path& output,
                              const std::set<uint64_t>& keep = {});

// FNV-1a of a picture's stored bytes: how a picture seen by PDFium is found
// again among libqpdf's objects.
uint64_t picture_digest(std::string_view stored_bytes);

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
  // JPEG pictures whose dictionary changes how their bytes decode (/Decode,
  // /DecodeParms): only PDFium's own decoding shows them right.
  std::set<std::tuple<long long, long long, uint64_t>> decode_changed;

  bool contains(long long width, long long height, std::string_view stored_bytes) const;
  bool plain_jpeg(long long width, long long height, std::string_view stored_bytes) const;
  // The scan as text for a helper process, and back.
  std::string to_text() const;
  static MaskedPictures from_text(std::string_view text);
};

// A shrunk picture to put in place of the picture stored as `digest`
// (`width` x `height`) on page `page` (from 0): JPEG bytes, or exact 8-bit
// pixels (3 or 4 channels, stored with Flate; the fourth becomes a soft mask).
struct PictureReplacement {
  int page = 0;
  long long width = 0, height = 0;
  uint64_t digest = 0;
  uint32_t new_width = 0, new_height = 0, channels = 3;
  bool jpeg = true;
  std::filesystem::path file;  // the JPEG or the raw pixels
};

// Writes `input` to `output` with the pictures replaced. Pictures drawn more
// than once take the largest replacement. Answers the digests of the JPEG
// pictures put in, so a later recompression keeps them.
Result<std::set<uint64_t>> qpdf_replace_pictures(const std::filesystem::path& input,
                                                 const std::vector<PictureReplacement>& replacements,
                                                 const std::filesystem::path& output);

// Writes `input` to `output` with the named check boxes and radio groups
// set: a check box is checked by "true" and cleared by anything else; a radio
// group takes the choice whose export value is given (an unknown value
// changes nothing). States are written as names: the widget's own on state
// or /Off.
Status qpdf_set_button_states(const std::filesystem::path& input, const std::map<std::string, std::string>& values,
                              const std::filesystem::path& output);

// Scans every image stream of `input`; a document libqpdf cannot read gives
// `all`.
MaskedPictures qpdf_masked_pictures(const std::filesystem::path& input);

}  // namespace velk
