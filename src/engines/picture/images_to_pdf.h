#pragma once
// A PDF 1.4 file of JPEG pages, each page as large as its picture at the
// density it states (at 96 pixels per inch, where one pixel is 0.75 point,
// when it states none); the JPEG bytes are embedded unchanged.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "engines/picture/hex_color.h"
#include "engines/picture/picture.h"
#include "engines/picture/pixel_density.h"

namespace velk {

struct JpegPage {
  std::string jpeg;  // 8-bit RGB
  uint32_t width = 0;
  uint32_t height = 0;
  PixelDensity density = kDefaultDensity;
};

// A page of `picture` at `density`: transparency flattened onto
// `background`, then encoded as JPEG at `quality`.
Result<JpegPage> jpeg_page(const Picture& picture, int quality, RgbColor background,
                           std::optional<PixelDensity> density);

// Appends object number offsets.size() + 1 with `body`, recording its offset.
void write_pdf_object(std::vector<size_t>& offsets, std::string& out, std::string_view body);

// The whole file: catalog, page tree, then page, image and content objects
// for each page in order, the cross-reference table and the trailer.
std::string images_to_pdf(const std::vector<JpegPage>& pages);

}  // namespace velk
