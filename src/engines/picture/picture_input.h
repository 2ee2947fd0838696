#pragma once
// A job's input picture file: its bytes, counted against the job's memory,
// and their decoding by content, with HEIC, HEIF and AVIF going to libheif.
#include <filesystem>
#include <functional>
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

// Every picture of the input in order (decode_picture_pages): a HEIC, HEIF
// or AVIF file gives its primary picture.
Status decode_picture_input_pages(std::string_view bytes, const std::filesystem::path& input, bool orient,
                                  const std::function<Status(DecodedPicture)>& page, MinSize shrink = {});

}  // namespace velk
