#pragma once
// libjpeg's errors, caught for the encoder and the decoder alike: the
// library's error exit formats its message and long-jumps back to the
// caller's setjmp, so no error ends the process.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <csetjmp>

namespace velk {

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
  // libjpeg ran out of data and made up the rest of the picture: a warning
  // only, but the picture is not the file's.
  bool ended_early;
};

inline void jpeg_fail(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->text);
  std::longjmp(err->jump, 1);
}

// Warnings are not ours to print; the one that says the data ended early
// is kept.
inline void jpeg_quiet(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegError*>(cinfo->err)->ended_early = true;
}

// Points `err` at a fresh error manager with the two handlers above.
inline jpeg_error_mgr* jpeg_errors(JpegError& err) {
  jpeg_error_mgr* mgr = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_quiet;
  return mgr;
}

}  // namespace velk
