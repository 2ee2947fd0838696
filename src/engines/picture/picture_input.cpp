#include "engines/picture/picture_input.h"

#include "core/file_utils.h"
#include "core/memory_budget.h"
#include "engines/picture/heif_decode.h"

namespace velk {
namespace fs = std::filesystem;

Result<std::string> read_picture_input(const fs::path& input) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(input, ec);
  if (!ec) VELK_TRY(charge_job_memory(size));
  return read_whole_file(input);
}

Result<DecodedPicture> decode_picture_input(std::string_view bytes, const fs::path& input, bool orient,
                                            MinSize shrink) {
  const std::string ext = lower_extension(input);
  if (ext == "avif" || ext == "heic" || ext == "heif") {
    const PictureFormat content = sniff_picture_format(bytes.substr(0, 64), fs::path());
    if (content == PictureFormat::Unknown || content == PictureFormat::Heif) {
      bool size_refused = false;
      auto pic = decode_heif(bytes, orient, kMaxDecodedBytes, &size_refused);
      if (!pic) return size_refused ? pic.error() : AppError::unsupported_file("could not read " + path_display(input));
      return DecodedPicture{std::move(*pic), {}};
    }
  }
  return decode_picture_full(bytes, input, orient, shrink);
}

}  // namespace velk
