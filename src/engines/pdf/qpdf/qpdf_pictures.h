#pragma once
// Rewriting the pictures of a PDF through libqpdf: JPEG recompression at a
// chosen quality (the qpdf program in use cannot set it), finding masked
// pictures, and putting shrunk pictures in. Each step runs in a helper
// process (the *_task calls); the in-process calls are what the helper runs.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <limits>
#include <vector>

#include "core/result.h"

namespace velk {

// Writes `input` to `output` with each large 8-bit grey or RGB picture
// re-encoded as JPEG at `quality` when that makes it smaller.
// Pictures whose stored bytes hash to one of `keep` are left as they are,
// and so are those whose decoded pixels, held twice while they are encoded,
// would take more than `picture_budget` bytes (the helper passes its share
// of its memory limit).
Status qpdf_recompress_images(const std::filesystem::path& input, int quality, const std::filesystem::path& output,
                              const std::set<uint64_t>& keep = {},
                              uint64_t picture_budget = std::numeric_limits<uint64_t>::max());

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

  // One line for a helper process (without the page), and back; the file is
  // named within `folder`.
  std::string to_text() const;
  static std::optional<PictureReplacement> from_text(int page, std::string_view text,
                                                     const std::filesystem::path& folder);
};

// Writes `input` to `output` with the pictures replaced. Pictures drawn more
// than once take the largest replacement. Answers the digests of the JPEG
// pictures put in, so a later recompression keeps them.
Result<std::set<uint64_t>> qpdf_replace_pictures(const std::filesystem::path& input,
                                                 const std::vector<PictureReplacement>& replacements,
                                                 const std::filesystem::path& output);

// Scans every image stream of `input`; a document libqpdf cannot read gives
// `all`.
MaskedPictures qpdf_masked_pictures(const std::filesystem::path& input);

// The steps above in a helper process, stopped when `cancelled` answers true.
Status recompress_images_task(const std::filesystem::path& input, int quality, const std::filesystem::path& output,
                              const std::set<uint64_t>& keep, const std::function<bool()>& cancelled);
// Writes the scan's text (MaskedPictures::to_text) to `scan`.
Status masked_pictures_task(const std::filesystem::path& input, const std::filesystem::path& scan,
                            const std::function<bool()>& cancelled);
// Every replacement's file lies in `folder`, where the list for the helper
// is written too.
Result<std::set<uint64_t>> replace_pictures_task(const std::filesystem::path& input,
                                                 const std::vector<PictureReplacement>& replacements,
                                                 const std::filesystem::path& folder,
                                                 const std::filesystem::path& output,
                                                 const std::function<bool()>& cancelled);

}  // namespace velk
