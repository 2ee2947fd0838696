#pragma once
// A job's input picture file: its bytes, counted against the job's memory,
// and their decoding by content, with HEIC, HEIF and AVIF going to libheif.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "engines/picture/image_decode.h"

namespace velk {

// The whole file, charged to the job's memory account before it is read.
Result<std::string> read_picture_input(const std::filesystem::path& input);

// HEIC, HEIF and AVIF files go to libheif unless their content is another
// format the picture decoder knows; the rest to decode_picture_full.
Result<DecodedPicture> decode_picture_input(std::string_view bytes, const std::filesystem::path& input, bool orient,
                                            MinSize shrink = {});

}  // namespace velk
