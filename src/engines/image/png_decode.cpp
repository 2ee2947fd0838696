// PNG pictures through libpng's simplified reader: every layout (palette,
// gray, gray + alpha, 16-bit) is delivered as 8-bit gray, RGB or RGBA.
#include <png.h>

#include <string>

#include "engines/image/picture_readers.h"

namespace velk {

Result<Picture> decode_png(std::string_view bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    return AppError::unsupported_file(std::string("could not read the PNG picture: ") + image.message);
  }
  // The image must be freed on every road from here.
  struct Reader {
    png_image* img;
    ~Reader() { png_image_free(img); }
  } reader{&image};
  if (auto size = check_decoded_size(image.width, image.height); !size) return size.error();

  Picture pic;
  pic.width = image.width;
  pic.height = image.height;
  // Gray with transparency becomes RGBA: pictures have 1, 3 or 4 channels.
  if (image.format & PNG_FORMAT_FLAG_ALPHA) {
    image.format = PNG_FORMAT_RGBA;
    pic.channels = 4;
  } else if (image.format & PNG_FORMAT_FLAG_COLOR) {
    image.format = PNG_FORMAT_RGB;
    pic.channels = 3;
  } else {
    image.format = PNG_FORMAT_GRAY;
    pic.channels = 1;
  }
  pic.pixels.resize(pic.row_bytes() * pic.height);
  if (!png_image_finish_read(&image, nullptr, pic.pixels.data(), png_int_32(pic.row_bytes()), nullptr)) {
    return AppError::unsupported_file(std::string("could not read the PNG picture: ") + image.message);
  }
  return pic;
}

}  // namespace velk
