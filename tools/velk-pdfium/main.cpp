// velk-pdfium TASK key=value...: runs one PDFium or libqpdf task and answers
// its parent in frames on standard output. The parent kills it on cancel or
// when it runs past its time limit, so the engines' loops and crashes stay in
// here.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <exception>
#include <string>
#include <utility>

#include "engines/pdf/helper/pdfium_frames.h"
#include "engines/pdf/helper/pdfium_helper_tasks.h"

int main(int argc, char** argv) {
  // Frames go to a descriptor of their own; anything else printing to
  // standard output lands on standard error instead of corrupting them.
  const int frames_fd = ::dup(1);
  ::dup2(2, 1);
  ::signal(SIGPIPE, SIG_IGN);
  // Every page allocates and frees the same few large buffers (the decoded
  // pictures, the page's pixels, the encoded file): kept in the heap instead
  // of mapped and unmapped each time, they cost no page faults after the
  // first page. The helper ends with its task, so nothing is held for long.
  ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  velk::FrameWriter out(frames_fd);
  if (argc < 2) {
    out.failure(velk::AppError::message("usage: velk-pdfium TASK key=value..."));
    return 2;
  }
  try {
    auto args = velk::HelperArgs::parse(argc, argv, 2);
    velk::Status done = args ? velk::run_helper_task(argv[1], std::move(*args), out) : velk::Status(args.error());
    if (!done) {
      out.failure(done.error());
    } else if (!out.answered()) {
      out.answer("null");
    }
  } catch (const std::exception& e) {
    out.failure(velk::AppError::message(std::string("worker crashed: ") + e.what()));
  }
  return 0;
}
