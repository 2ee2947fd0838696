#pragma once
// The image engine: turns input pictures into outputs of the chosen format
// by the job's options, one picture in memory at a time, each output
// published under a free name (one PDF for all with "combined").
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "engines/image/image_options.h"
#include "engines/picture/picture.h"
#include "engines/picture/pixel_density.h"

namespace velk {

struct LoadedPicture {
  Picture picture;
  std::optional<std::string> exif;  // kept only for keepMetadata into a format that keeps it
  // As the picture states it, across and down as it now stands: what sizes
  // its PDF page. Resizing keeps it, as print sizes follow the pixels.
  std::optional<PixelDensity> density;
};

// Reads one input (HEIF/AVIF through libheif, the rest through the picture
// decoder), turns it upright, crops, turns, mirrors and resizes it.
// Of a file of several pages or frames, the first.
Result<LoadedPicture> load_image(const std::filesystem::path& input, const ImageOptions& options);
// Like load_image; with `every_page`, each page of a TIFF and each frame of
// an animated GIF or WebP in order, handed to `page` in turn (its error ends
// the reading; the memory charged for a page is given back after it).
Status load_image_pages(const std::filesystem::path& input, const ImageOptions& options, bool every_page,
                        const std::function<Status(LoadedPicture)>& page);

// Runs the whole job on the calling (blocking) thread. `progress` takes a
// fraction; `cancelled` is polled between steps.
Result<std::vector<std::filesystem::path>> run_image_job(const std::vector<std::filesystem::path>& inputs,
                                                         const std::filesystem::path& output_dir,
                                                         const ImageOptions& options,
                                                         const std::function<void(float)>& progress,
                                                         const std::function<bool()>& cancelled);

}  // namespace velk
