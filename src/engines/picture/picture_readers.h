#pragma once
// The format readers behind decode_picture, one file each (image_decode.h). They give the
// picture in its own layout (16-bit samples and grey + alpha kept);
// decode_picture brings it to 8 bits where its callers need that.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "engines/picture/decode_limits.h"
#include "engines/picture/picture.h"
#include "engines/picture/pixel_density.h"

namespace velk {

// A baseline or progressive JPEG of gray or colour (YCbCr, RGB, or CMYK and
// YCCK turned to RGB) data as a 1- or 3-channel picture. With `min`, the decoder's own scaling
// (1/2, 1/4, 1/8 in the DCT) is used as far as the picture stays at least
// that large (shrink_denominator): much faster than decoding in full and
// shrinking afterwards. Other layouts are refused with UnsupportedFile.
// `full_width` and `full_height`, when given, receive the stored size;
// `exif`, when given, the payload of the EXIF segment; `density`, the JFIF
// density when it has a unit; `icc`, the embedded colour profile of a grey
// or RGB picture (with `icc` given, a CMYK picture's profile is applied by
// the reader itself).
Result<Picture> decode_jpeg(std::string_view bytes, MinSize min = {}, uint32_t* full_width = nullptr,
                            uint32_t* full_height = nullptr, std::string* exif = nullptr,
                            std::optional<PixelDensity>* density = nullptr, std::string* icc = nullptr);

// The stored size and the EXIF payload from the markers before the scan;
// false when damaged.
bool jpeg_header(std::string_view bytes, uint32_t* width, uint32_t* height, std::string* exif);

// Readers that find an EXIF block store it in `exif` (a TIFF structure,
// unchecked: exif_block.h walks it).
// Those that find an embedded ICC colour profile store it in `icc`.
// `density`, when given, receives the pHYs density when it is per metre.
Result<Picture> decode_png(std::string_view bytes, std::string* exif = nullptr,
                           std::optional<PixelDensity>* density = nullptr, std::string* icc = nullptr);
// Reduced while decoding as far as it stays at least `min` (shrink_denominator).
// Of an animation, the first frame composed on the canvas, as RGBA (never reduced).
Result<Picture> decode_webp(std::string_view bytes, std::string* exif = nullptr, MinSize min = {},
                            std::string* icc = nullptr);
// The size of the first frame and the EXIF block; false when damaged, and
// for an animation (its frames are drawn at full size, never shrunk).
bool webp_header(std::string_view bytes, uint32_t* width, uint32_t* height, std::string* exif);
// The frames of an animated WebP, each the whole
// canvas as shown at that moment, as RGBA, with the file's ICC profile;
// each is handed to `frame` in turn, whose error ends the reading. Nothing
// for a still WebP, which decode_webp reads.
Status decode_webp_frames(std::string_view bytes, const std::function<Status(Picture, const std::string& icc)>& frame,
                          bool* animated);
// The frames of an animated PNG, each the whole canvas as shown at that
// moment, as RGBA, with the file's ICC profile; nothing for a still PNG
// (`animated` false), which decode_png reads.
Status decode_apng_frames(std::string_view bytes, const std::function<Status(Picture, const std::string& icc)>& frame,
                          bool* animated);
// An animated PNG's first frame of the animation (not its default picture,
// which may be left out of it); none for a still PNG.
std::optional<Result<Picture>> decode_apng_first(std::string_view bytes, std::string* icc);
// The frames of an AVIF image sequence as RGBA, each with its ICC profile;
// nothing for a still AVIF (`animated` false).
Status decode_avif_frames(std::string_view bytes, const std::function<Status(Picture, const std::string& icc)>& frame,
                          bool* animated);
// Whether the bytes are an AVIF image sequence of two frames or more.
bool is_avif_sequence(std::string_view bytes);
Result<Picture> decode_bmp(std::string_view bytes);
// The pixels per metre of a BMP's info header, per inch; none when unset.
std::optional<PixelDensity> bmp_density(std::string_view bytes);
// The first frame; transparency becomes RGBA, otherwise RGB.
Result<Picture> decode_gif(std::string_view bytes);
// Every frame as shown once it is drawn (each frame laid over what the
// earlier ones left), in order, handed to `frame` in turn; its error ends
// the reading.
Status decode_gif_frames(std::string_view bytes, const std::function<Status(Picture)>& frame);
// The largest entry; PNG entries through libpng, the others as BMP data.
Result<Picture> decode_ico(std::string_view bytes);

struct TiffPicture {
  Picture picture;  // RGBA, or RGB when the file has no alpha
  int orientation = 1;
  std::optional<PixelDensity> density;  // XResolution and YResolution per inch
  std::string icc;                      // the embedded colour profile of an RGB or grey page
};
// The first directory, with its Orientation tag (not applied) and resolution.
// Data that cannot be read to its end fails the picture, named by `name`
// ("photo.tif is cut off or damaged"), never drawn as far as it goes.
Result<TiffPicture> decode_tiff(std::string_view bytes, const std::filesystem::path& name = {});
// Every directory (page) in order, each handed to `page` in turn; its error
// ends the reading.
Status decode_tiff_pages(std::string_view bytes, const std::filesystem::path& name,
                         const std::function<Status(TiffPicture)>& page);

// For readers of files that hold several pictures (GIF frames, TIFF pages):
// `read_all` hands each picture in turn to its callback, which answers
// whether to go on. The first picture alone, or every one to `each`.
template <class P>
using ReadAllPictures = std::function<Status(std::string_view, const std::function<Result<bool>(P)>&)>;

template <class P>
Result<P> first_picture(const ReadAllPictures<P>& read_all, std::string_view bytes) {
  std::optional<P> first;
  VELK_TRY(read_all(bytes, [&](P pic) -> Result<bool> {
    first = std::move(pic);
    return false;
  }));
  return std::move(*first);
}

template <class P>
Status every_picture(const ReadAllPictures<P>& read_all, std::string_view bytes, const std::function<Status(P)>& each) {
  return read_all(bytes, [&](P pic) -> Result<bool> {
    VELK_TRY(each(std::move(pic)));
    return true;
  });
}

}  // namespace velk
