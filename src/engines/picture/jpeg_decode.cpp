// JPEG through libjpeg: scaled while decoding, CMYK turned to RGB.
#include <cstdlib>
#include <cstring>
#include <string>

#include "engines/picture/colour_profile.h"
#include "engines/picture/jpeg_error.h"
#include "engines/picture/picture_readers.h"

namespace velk {

namespace {

enum class Decoded { Ok, Failed, Refused };

// The payload of the first EXIF segment among the saved APP1 markers.
void take_exif(const jpeg_decompress_struct& cinfo, std::string* exif) {
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      exif->assign(reinterpret_cast<const char*>(m->data) + 6, m->data_length - 6);
      return;
    }
  }
}

// A progressive or multi-scan file is decoded from a buffer of every block's
// coefficients at full size, whatever the scaling: two bytes a sample.
uint64_t coefficient_bytes(const jpeg_decompress_struct& cinfo) {
  if (!cinfo.progressive_mode && cinfo.comps_in_scan >= cinfo.num_components) return 0;
  uint64_t total = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    const auto round_up = [](uint64_t v, uint64_t m) { return m ? (v + m - 1) / m * m : v; };
    total += round_up(comp.width_in_blocks, comp.h_samp_factor) * round_up(comp.height_in_blocks, comp.v_samp_factor) *
             DCTSIZE2 * sizeof(JCOEF);
  }
  return total;
}

// Runs the libjpeg calls. Kept free of objects with destructors, and the
// picture lives in the caller's frame: a decoder error leaves through
// longjmp.
Decoded jpeg_decode_run(std::string_view bytes, MinSize min, uint32_t* full_width, uint32_t* full_height,
                        JpegError& err, Picture& pic, const char** refusal, Status& size, std::string* exif,
                        bool* cmyk, bool* adobe, std::optional<PixelDensity>* density, std::string* icc) {
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_errors(err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return Decoded::Failed;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  if (exif) jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);  // the ICC profile
  jpeg_read_header(&cinfo, TRUE);
  if (exif) take_exif(cinfo, exif);
  JOCTET* profile = nullptr;
  unsigned int profile_size = 0;
  if (jpeg_read_icc_profile(&cinfo, &profile, &profile_size) && profile) {
    icc->assign(reinterpret_cast<const char*>(profile), profile_size);
    std::free(profile);
  }
  // JFIF's unit 0 gives only the pixels' aspect ratio.
  if (density && cinfo.saw_JFIF_marker && (cinfo.density_unit == 1 || cinfo.density_unit == 2)) {
    const double per_inch = cinfo.density_unit == 2 ? kCmPerInch : 1;
    *density = PixelDensity{cinfo.X_density * per_inch, cinfo.Y_density * per_inch};
  }
  if (full_width) *full_width = cinfo.image_width;
  if (full_height) *full_height = cinfo.image_height;
  if (cinfo.jpeg_color_space == JCS_GRAYSCALE && cinfo.num_components == 1) {
    cinfo.out_color_space = JCS_GRAYSCALE;
  } else if ((cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB) && cinfo.num_components == 3) {
    cinfo.out_color_space = JCS_RGB;
  } else if ((cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) && cinfo.num_components == 4) {
    cinfo.out_color_space = JCS_CMYK;  // turned to RGB by the caller
    *cmyk = true;
    *adobe = cinfo.saw_Adobe_marker;
  } else {
    jpeg_destroy_decompress(&cinfo);
    *refusal = "this JPEG picture's colour layout is not supported";
    return Decoded::Refused;
  }
  cinfo.scale_num = 1;
  cinfo.scale_denom = shrink_denominator(cinfo.image_width, cinfo.image_height, min);
  jpeg_calc_output_dimensions(&cinfo);
  pic.width = cinfo.output_width;
  pic.height = cinfo.output_height;
  // CMYK is read as four samples and narrowed to RGB in place.
  const uint64_t channels = cinfo.out_color_space == JCS_GRAYSCALE ? 1 : 3;
  const uint64_t narrowed = *cmyk ? uint64_t(pic.width) * pic.height : 0;
  size = check_decoded_size(pic.width, pic.height, channels, narrowed + coefficient_bytes(cinfo));
  if (!size.ok()) {
    jpeg_destroy_decompress(&cinfo);
    *refusal = nullptr;  // the caller names the size
    return Decoded::Refused;
  }
  jpeg_start_decompress(&cinfo);
  pic.channels = uint32_t(cinfo.output_components);
  pic.pixels.resize(pic.row_bytes() * pic.height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pic.pixels.data() + size_t(cinfo.output_scanline) * pic.row_bytes();
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return err.ended_early || err.damaged ? Decoded::Failed : Decoded::Ok;
}

// The stored size and the EXIF payload from the markers before the scan.
bool jpeg_header_run(std::string_view bytes, JpegError& err, uint32_t* width, uint32_t* height, std::string* exif) {
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_errors(err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  take_exif(cinfo, exif);
  *width = cinfo.image_width;
  *height = cinfo.image_height;
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// CMYK samples to RGB in place, for files without a CMYK profile. Adobe's writers store the inks inverted
// (255 is no ink), which their marker tells.
void cmyk_to_rgb(Picture& pic, bool inverted) {
  const size_t n = size_t(pic.width) * pic.height;
  uint8_t* p = pic.pixels.data();
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = p[i * 4], m = p[i * 4 + 1], y = p[i * 4 + 2], k = p[i * 4 + 3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    p[i * 3] = uint8_t((c * k + 127) / 255);
    p[i * 3 + 1] = uint8_t((m * k + 127) / 255);
    p[i * 3 + 2] = uint8_t((y * k + 127) / 255);
  }
  pic.channels = 3;
  pic.pixels.resize(n * 3);
}

}  // namespace

Result<Picture> decode_jpeg(std::string_view bytes, MinSize min, uint32_t* full_width,
                            uint32_t* full_height, std::string* exif, std::optional<PixelDensity>* density,
                            std::string* icc) {
  JpegError err{};
  std::string profile;
  Picture pic;
  const char* refusal = "";
  bool cmyk = false, adobe = false;
  Status size;
  switch (jpeg_decode_run(bytes, min, full_width, full_height, err, pic, &refusal, size, exif, &cmyk, &adobe,
                          density, &profile)) {
    case Decoded::Ok:
      // A CMYK profile is used here, where the inks still are; any other
      // goes to the caller with the RGB or grey picture. Callers that do not
      // ask for the profile (a PDF's JPEG, whose colours the PDF sets) get
      // the plain arithmetic.
      if (cmyk && !(icc && cmyk_profile_to_srgb(pic, profile, adobe))) cmyk_to_rgb(pic, adobe);
      if (icc && !cmyk) *icc = std::move(profile);
      return pic;
    case Decoded::Refused:
      if (!refusal) return size.error();
      return AppError::unsupported_file(refusal);
    case Decoded::Failed: break;
  }
  if (err.ended_early) return AppError::unsupported_file("could not read the JPEG picture: the file is cut off");
  if (err.damaged) return AppError::unsupported_file("could not read the JPEG picture: its data is damaged or cut short");
  return AppError::unsupported_file(std::string("could not read the JPEG picture: ") + err.text);
}

bool jpeg_header(std::string_view bytes, uint32_t* width, uint32_t* height, std::string* exif) {
  JpegError err{};
  return jpeg_header_run(bytes, err, width, height, exif);
}

}  // namespace velk
