/*
 * Decodes HEIF and AVIF pictures through libheif, which is loaded at run time by name, so the
 * program runs without it until the first such file arrives. The function table is bound once and
 * cached, together with any load failure. `is_heif` asks the library only about data that carries
 * an `ftyp` box. `decode_heif` sets a side limit on a context, reads the primary image handle and
 * checks the decoded size against the budget. It then decodes to interleaved RGB or RGBA at 8 or
 * 16 bits, copies the rows out, widens deep samples and brings the colour to sRGB. Every libheif
 * object is held by a `unique_ptr` whose deleter calls the matching free function through the
 * table.
 */
#include "engines/picture/heif_decode.h"

#include <libheif/heif.h>
#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "core/shared_library.h"
#include "engines/picture/colour_profile.h"
#include "engines/picture/decode_limits.h"

namespace velk {

namespace {

// libheif, opened with the first picture read: the program starts without it
// and the HEVC codecs under it.
#define VELK_HEIF_FUNCTIONS(X)                                                                                  \
  X(heif_check_filetype) X(heif_context_alloc) X(heif_context_free) X(heif_context_set_maximum_image_size_limit) \
  X(heif_context_read_from_memory_without_copy) X(heif_context_get_primary_image_handle)                        \
  X(heif_image_handle_release) X(heif_image_handle_has_alpha_channel) X(heif_image_handle_get_luma_bits_per_pixel) \
  X(heif_image_handle_get_width) X(heif_image_handle_get_height) X(heif_decoding_options_alloc)                 \
  X(heif_decoding_options_free) X(heif_decode_image) X(heif_image_release) X(heif_image_get_plane_readonly)      \
  X(heif_image_get_primary_width) X(heif_image_get_primary_height) X(heif_image_get_bits_per_pixel_range)         \
  X(heif_image_handle_get_raw_color_profile_size) X(heif_image_handle_get_raw_color_profile)                   \
  X(heif_image_handle_get_nclx_color_profile) X(heif_nclx_color_profile_free)

// One member for each libheif function named in the list above; the decoder and the deleters call
// libheif only through these members.
struct HeifApi {
  VELK_HEIF_FUNCTIONS(VELK_FUNCTION_FIELD)
};

// Loaded once for the run; the same failure every time when it cannot be.
const Result<const HeifApi*>& heif() {
  // A function-local static is set up once, even with several threads. A load failure is stored as
  // well, so later calls get that same error back without trying to load again.
  static const Result<const HeifApi*> api = [] () -> Result<const HeifApi*> {
    // Binds every function named in `VELK_HEIF_FUNCTIONS` from the shared library.
    auto loaded = open_for_run<HeifApi>("libheif.so.1", VELK_BIND_FUNCTIONS(VELK_HEIF_FUNCTIONS));
    // The loader's own text is kept after the prefix, and the error is reported as an unsupported
    // file.
    if (!loaded) return AppError::unsupported_file("the HEIF library cannot be loaded: " + loaded.error().text());
    return loaded;
  }();
  return api;
}

// Frees a libheif object through the loaded table.
template <class T, auto HeifApi::*Free>
struct Deleter {
  const HeifApi* api;
  void operator()(T* p) const {
    // Called through a pointer-to-member, so one template serves every libheif free function the
    // table holds.
    if (p) (api->*Free)(p);
  }
};
using Context = std::unique_ptr<heif_context, Deleter<heif_context, &HeifApi::heif_context_free>>;
using Handle = std::unique_ptr<const heif_image_handle, Deleter<const heif_image_handle, &HeifApi::heif_image_handle_release>>;
using Image = std::unique_ptr<const heif_image, Deleter<const heif_image, &HeifApi::heif_image_release>>;
using Options = std::unique_ptr<heif_decoding_options, Deleter<heif_decoding_options, &HeifApi::heif_decoding_options_free>>;

AppError heif_failure(const heif_error& e) {
  // Uses libheif's message when it has a non-empty one, else a fixed text.
  return AppError::unsupported_file(e.message && *e.message ? e.message : "the HEIF file could not be decoded");
}

// The picture's colour as its colr box states it, brought to sRGB: an ICC
// profile first (a file may hold both, its nclx then only naming how its
// YCbCr became RGB), else the nclx primaries and transfer.
void colour_to_srgb(const HeifApi& lib, const heif_image_handle* handle, Picture& pic) {
  // An embedded profile takes precedence. If fetching its bytes fails, the code falls through to
  // the nclx description instead.
  if (const size_t size = lib.heif_image_handle_get_raw_color_profile_size(handle); size > 0) {
    std::string icc(size, '\0');
    if (lib.heif_image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok) {
      profile_to_srgb(pic, icc);
      return;
    }
  }
  heif_color_profile_nclx* raw = nullptr;
  // A picture with neither an ICC profile nor an nclx profile is left as libheif decoded it.
  if (lib.heif_image_handle_get_nclx_color_profile(handle, &raw).code != heif_error_Ok || !raw) return;
  // Owned from here on, so the nclx structure is freed on every return.
  const std::unique_ptr<heif_color_profile_nclx, Deleter<heif_color_profile_nclx, &HeifApi::heif_nclx_color_profile_free>>
      nclx(raw, {&lib});
  // The red, green and blue primaries as x/y pairs, then the white point, then the transfer code;
  // `NclxColour` takes them in this order.
  NclxColour colour{nclx->color_primary_red_x,   nclx->color_primary_red_y,   nclx->color_primary_green_x,
                    nclx->color_primary_green_y, nclx->color_primary_blue_x,  nclx->color_primary_blue_y,
                    nclx->color_primary_white_x, nclx->color_primary_white_y, int(nclx->transfer_characteristics)};
  // Unspecified primaries are sRGB's (BT.709).
  if (nclx->color_primaries == heif_color_primaries_unspecified || colour.white_y <= 0)
    colour = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290, colour.transfer};
  // The same conversion path the other readers use for nclx-style colour.
  nclx_to_srgb(pic, colour);
}
}  // namespace

// Data shorter than 12 bytes, or without `ftyp` at offset 4, is refused without loading the
// library.
bool is_heif(std::string_view head) {
  // Only files that look like ISO media need the library to tell.
  if (head.size() < 12 || head.substr(4, 4) != "ftyp") return false;
  const auto& api = heif();
  // If the library cannot load, the data is reported as not HEIF. Sniffing then falls back to the
  // file extension, and decoding reports the load error.
  if (!api) return false;
  // libheif is shown at most 64 bytes of the head.
  return (*api)->heif_check_filetype(reinterpret_cast<const uint8_t*>(head.data()), int(std::min<size_t>(head.size(), 64))) ==
         heif_filetype_yes_supported;
}

Result<Picture> decode_heif(std::string_view bytes, bool orient, uint64_t max_bytes, bool* size_refused) {
  const auto& loaded = heif();
  if (!loaded) return loaded.error();
  const HeifApi& lib = **loaded;
  Context ctx(lib.heif_context_alloc(), {&lib});
  // A null context from the allocator is reported as "out of memory".
  if (!ctx) return AppError::unsupported_file("out of memory");
  // libheif's own guard: no side beyond what the byte limit allows for RGBA.
  lib.heif_context_set_maximum_image_size_limit(ctx.get(), int(std::sqrt(double(max_bytes) / 4)));
  // With the no-copy read, libheif keeps pointing into `bytes`; `ctx` is freed before this
  // function returns, while `bytes` is still alive.
  if (auto e = lib.heif_context_read_from_memory_without_copy(ctx.get(), bytes.data(), bytes.size(), nullptr); e.code)
    return heif_failure(e);
  heif_image_handle* raw_handle = nullptr;
  if (auto e = lib.heif_context_get_primary_image_handle(ctx.get(), &raw_handle); e.code) return heif_failure(e);
  Handle handle(raw_handle, {&lib});
  const bool alpha = lib.heif_image_handle_has_alpha_channel(raw_handle);
  const bool deep = lib.heif_image_handle_get_luma_bits_per_pixel(raw_handle) > 8;
  const uint64_t w = uint32_t(lib.heif_image_handle_get_width(raw_handle));
  const uint64_t h = uint32_t(lib.heif_image_handle_get_height(raw_handle));
  // For example, a 10-bit picture with alpha takes 4 channels of 2 bytes, so 8 bytes a pixel.
  const uint64_t channels = alpha ? 4 : 3, sample = deep ? 2 : 1;
  // Our copy, with libheif's picture beside it.
  if (auto size = check_decoded_size(w, h, channels * sample, w * h * channels * sample); !size) {
    // Only this refusal sets `size_refused`; libheif's side limit and the check after decoding
    // leave it untouched.
    if (size_refused) *size_refused = true;
    return size.error();
  }

  Options options(lib.heif_decoding_options_alloc(), {&lib});
  // When `orient` is false, libheif is told to skip the file's rotation, mirroring and crop.
  options->ignore_transformations = orient ? 0 : 1;
  // Little-endian 16-bit layouts fix the byte order that the widening loop below reads.
  const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                  : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_image* raw_image = nullptr;
  if (auto e = lib.heif_decode_image(raw_handle, &raw_image, heif_colorspace_RGB, chroma, options.get()); e.code)
    return heif_failure(e);
  Image image(raw_image, {&lib});
  int stride = 0;
  // `stride` can be larger than a row's bytes, so rows are copied one at a time and any padding is
  // dropped.
  const uint8_t* plane = lib.heif_image_get_plane_readonly(raw_image, heif_channel_interleaved, &stride);
  if (!plane) return AppError::unsupported_file("the HEIF file holds no picture");
  Picture pic;
  // The sides are taken from the decoded image rather than the handle, since applied
  // transformations can change them. The byte limit is therefore checked again on these sides.
  pic.width = uint32_t(lib.heif_image_get_primary_width(raw_image));
  pic.height = uint32_t(lib.heif_image_get_primary_height(raw_image));
  pic.channels = uint32_t(channels);
  pic.bit_depth = deep ? 16 : 8;
  if (uint64_t(pic.width) * pic.height * channels * sample > max_bytes)
    return AppError::unsupported_file(
        fmt::format("the picture is too large to open ({} x {} pixels)", pic.width, pic.height));
  pic.pixels.resize(pic.row_bytes() * pic.height);
  for (uint32_t y = 0; y < pic.height; ++y)
    std::memcpy(&pic.pixels[y * pic.row_bytes()], plane + size_t(y) * size_t(stride), pic.row_bytes());
  if (deep) {
    // Samples come at the file's depth (10 or 12 bits, little-endian): widen
    // them to the full 16-bit range.
    const int bits = lib.heif_image_get_bits_per_pixel_range(raw_image, heif_channel_interleaved);
    // With 10 bits, `top` is 1023: a sample of 1023 becomes 65535 and 512 becomes 32799. Values
    // above `top` are clamped first. The product stays below 2^32.
    const uint32_t top = bits > 0 && bits < 16 ? (1u << bits) - 1 : 65535;
    // The samples are rewritten in place: each 16-bit slot is read as two bytes before the same
    // slot is written.
    uint16_t* s = pic.samples16();
    for (size_t i = 0, n = pic.pixels.size() / 2; i < n; ++i) {
      const uint8_t* b = &pic.pixels[i * 2];
      const uint32_t v = uint32_t(b[0]) | uint32_t(b[1]) << 8;
      s[i] = uint16_t(std::min<uint32_t>(v, top) * 65535u / top);
    }
  }
  // The colour is converted after widening, so the profile sees full-range 16-bit samples.
  colour_to_srgb(lib, raw_handle, pic);
  return pic;
}

}  // namespace velk
