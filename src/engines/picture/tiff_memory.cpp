/*
 * Lets libtiff work on a file held in a TiffMemory rather than on disk. The client procedures
 * read, write and seek within `bytes` at `pos`, and the open options send the library's error text
 * into that same struct. open_tiff_memory resets the position, installs these per-file handlers,
 * caps single allocations and names a failure when libtiff gave no text. Every callback reaches
 * the struct through the handle, so it must outlive the TIFF.
 */
#include "engines/picture/tiff_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace velk {

namespace {

TiffMemory& mem_of(thandle_t h) { return *static_cast<TiffMemory*>(h); }

tmsize_t read_proc(thandle_t h, void* buf, tmsize_t size) {
  auto& m = mem_of(h);
  if (size < 0) return -1;
  // A read at or past the end gives fewer bytes or none: with 100 bytes, pos 90 and size 20, it
  // copies 10.
  const size_t n = m.pos >= m.bytes.size() ? 0 : std::min<size_t>(size_t(size), m.bytes.size() - m.pos);
  std::memcpy(buf, m.bytes.data() + m.pos, n);
  m.pos += n;
  return tmsize_t(n);
}

tmsize_t write_proc(thandle_t h, void* buf, tmsize_t size) {
  auto& m = mem_of(h);
  if (size < 0) return -1;
  // A write past the end grows the buffer, and any gap left by an earlier seek past the end is
  // zero-filled by resize.
  if (m.pos + size_t(size) > m.bytes.size()) m.bytes.resize(m.pos + size_t(size));
  std::memcpy(m.bytes.data() + m.pos, buf, size_t(size));
  m.pos += size_t(size);
  return size;
}

toff_t seek_proc(thandle_t h, toff_t off, int whence) {
  auto& m = mem_of(h);
  uint64_t base = whence == SEEK_CUR ? m.pos : whence == SEEK_END ? m.bytes.size() : 0;
  const uint64_t to = base + off;
  // Positions past 2^40 are refused with -1 and leave pos unchanged.
  if (to > (uint64_t(1) << 40)) return toff_t(-1);
  m.pos = size_t(to);
  return to;
}

int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return mem_of(h).bytes.size(); }
// Returning 0 offers no mapping, so libtiff reads through read_proc.
int map_proc(thandle_t, void**, toff_t*) { return 0; }
void unmap_proc(thandle_t, void*, toff_t) {}

int on_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  auto& m = *static_cast<TiffMemory*>(user);
  // Only the latest error is kept, cut to 511 characters by vsnprintf.
  m.error = module && *module ? std::string(module) + ": " + text : text;
  return 1;
}
// Warnings are dropped, so they never fail a page.
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

TIFF* open_tiff_memory(TiffMemory& mem, const char* mode) {
  mem.pos = 0;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) {
    mem.error = "out of memory";
    return nullptr;
  }
  TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, &mem);
  TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, &mem);
  // No single buffer of libtiff's own beyond the decoder's limit.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(1) << 30);
  TIFF* tif = TIFFClientOpenExt("memory", mode, &mem, read_proc, write_proc, seek_proc, close_proc, size_proc,
                                map_proc, unmap_proc, options);
  TIFFOpenOptionsFree(options);
  if (!tif && mem.error.empty()) mem.error = "not a TIFF file";
  return tif;
}

}  // namespace velk
