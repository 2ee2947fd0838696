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
  // libjpeg found the compressed data damaged (a segment ended before its
  // blocks, a code that decodes to nothing, bytes left over, a restart
  // marker missing) and went on with blocks of grey or guessed ones.
  bool damaged;
};

inline void jpeg_fail(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->text);
  std::longjmp(err->jump, 1);
}

// Warnings are not ours to print; those that say the picture is not all the
// file's are kept. Others (an unknown JFIF revision, a bad colour profile)
// leave the pixels as written.
inline void jpeg_quiet(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF: err->ended_early = true; break;
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_BOGUS_PROGRESSION: err->damaged = true; break;
    default: break;
  }
}

// Points `err` at a fresh error manager with the two handlers above.
inline jpeg_error_mgr* jpeg_errors(JpegError& err) {
  jpeg_error_mgr* mgr = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_quiet;
  return mgr;
}

}  // namespace velk
