#pragma once
// libtiff over a byte buffer in memory, with its errors and warnings kept per
// file (never the library's process-wide handlers).
#include <tiffio.h>

#include <string>

namespace velk {

struct TiffMemory {
  std::string bytes;  // the file; grows while writing
  size_t pos = 0;
  std::string error;  // the library's last error text
};

// Opens `mem` with `mode` ("r" or "w"); nullptr on failure (see mem.error).
TIFF* open_tiff_memory(TiffMemory& mem, const char* mode);

}  // namespace velk
