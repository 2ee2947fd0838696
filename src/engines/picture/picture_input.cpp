#include "engines/picture/picture_input.h"

#include "core/file_utils.h"
#include "core/whole_file.h"
#include "engines/picture/heif_decode.h"
#include "engines/picture/picture_readers.h"
#include "sandbox/memory_budget.h"

namespace velk {
namespace fs = std::filesystem;

Result<std::string> read_picture_input(const fs::path& input) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(input, ec);
  if (!ec) VELK_TRY(charge_job_memory(size));
  return read_whole_file(input);
}

namespace {

// An animation's decoder shows the frames that are there, a still picture's
// may fill what is missing: a file its format's own marks call cut short is
// refused before either reads it.
Status check_not_cut(std::string_view bytes) {
  const char* kind = nullptr;
  // An image sequence by its brand; a still HEIF or AVIF picture's reader
  // tells a cut itself.
  const bool sequence = bytes.size() >= 12 && bytes.substr(4, 4) == "ftyp" && bytes.substr(8, 4) == "avis";
  switch (sequence ? PictureFormat::Heif : sniff_picture_format(bytes.substr(0, 64), fs::path())) {
    case PictureFormat::Gif: kind = "GIF"; break;
    case PictureFormat::Png:
      // A still picture's data tells its decoder where it ends.
      if (bytes.substr(0, 64 * 1024).find("acTL") == std::string_view::npos) return {};
      kind = "PNG";
      break;
    case PictureFormat::Heif:
      if (!sequence) return {};
      kind = "AVIF";
      break;
    default: return {};
  }
  if (input_end_state(bytes) != FileEnd::Cut) return {};
  return AppError::unsupported_file(std::string("could not read the ") + kind + " picture: the file is cut off");
}

// Whether the input goes to libheif: named as HEIF and not another format the
// picture decoder knows by its content.
bool read_by_libheif(std::string_view bytes, const fs::path& input) {
  const std::string ext = lower_extension(input);
  if (ext != "avif" && ext != "avifs" && ext != "heic" && ext != "heif") return false;
  const PictureFormat content = sniff_picture_format(bytes.substr(0, 64), fs::path());
  return content == PictureFormat::Unknown || content == PictureFormat::Heif;
}

Result<DecodedPicture> decode_by_libheif(std::string_view bytes, const fs::path& input, bool orient) {
  bool size_refused = false;
  auto pic = decode_heif(bytes, orient, kMaxDecodedBytes, &size_refused);
  if (!pic) return size_refused ? pic.error() : AppError::unsupported_file("could not read " + path_display(input.filename()));
  return DecodedPicture{std::move(*pic), {}, std::nullopt};
}
}  // namespace

Result<DecodedPicture> decode_picture_input(std::string_view bytes, const fs::path& input, bool orient,
                                            MinSize shrink) {
  VELK_TRY(check_not_cut(bytes));
  if (read_by_libheif(bytes, input)) return decode_by_libheif(bytes, input, orient);
  return decode_picture_full(bytes, input, orient, shrink);
}

Status decode_picture_input_pages(std::string_view bytes, const fs::path& input, bool orient,
                                  const std::function<Status(DecodedPicture)>& page, MinSize shrink) {
  VELK_TRY(check_not_cut(bytes));
  // An AVIF image sequence gives a page a frame (decode_picture_pages).
  if (read_by_libheif(bytes, input) && !is_avif_sequence(bytes)) {
    VELK_TRY_ASSIGN(decoded, decode_by_libheif(bytes, input, orient));
    return page(std::move(decoded));
  }
  return decode_picture_pages(bytes, input, orient, page, shrink);
}

}  // namespace velk
