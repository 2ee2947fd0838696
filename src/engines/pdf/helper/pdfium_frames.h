#pragma once
// The messages a PDFium helper process sends its parent on standard output.
// Each frame is a type byte, a 32-bit little-endian length and the payload:
//   'N' the document's page count (payload: decimal text)
//   'T' the helper starts on a page (payload: its index, decimal text); a
//       page's items come before the next page's 'P' or the answer (a
//       helper may encode a page while it draws the next)
//   'P' one page of the shard finished (no payload)
//   'I' an item: index, width, height (32-bit LE each), then its bytes
//   'R' the answer as JSON text
//   'E' the failure: kind byte, then the error's detail
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"

namespace velk {

struct WorkerFrame {
  char type = 0;
  std::string payload;
};

// An item of an 'I' frame.
struct WorkerItem {
  uint32_t index = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string_view bytes;
};

// Writes frames to a descriptor; safe to share between threads.
class FrameWriter {
 public:
  explicit FrameWriter(int fd) : fd_(fd) {}
  bool page_count(int n);
  bool page_taken(int index);
  bool page_done();
  bool item(uint32_t index, std::string_view bytes, uint32_t width = 0, uint32_t height = 0);
  bool answer(std::string_view json);
  bool failure(const AppError& e);
  bool answered() const { return answered_; }

 private:
  bool send(char type, std::string_view head, std::string_view body);
  std::mutex mu_;
  int fd_;
  bool answered_ = false;
};

// The most pixels a page is drawn with (render_page refuses more).
inline constexpr uint64_t kMostRenderedPixels = uint64_t(1) << 28;
// The largest frame a helper may send: such a page as RGBA and a little
// more. Items of text or of a page's pictures are far smaller.
inline constexpr uint64_t kLargestFrame = kMostRenderedPixels * 4 + (uint64_t(1) << 20);

// Splits the bytes read from a helper into frames.
class FrameReader {
 public:
  // Appends the frames completed by `data` to `out`; false, keeping nothing
  // more, once a frame says it is larger than `largest`.
  bool feed(std::string_view data, std::vector<WorkerFrame>& out, uint64_t largest = kLargestFrame);
  // True when bytes of an unfinished frame are waiting.
  bool partial() const { return !buf_.empty(); }

 private:
  std::string buf_;
};

// The parts of an 'I' frame's payload; false when it is too short.
bool parse_item(std::string_view payload, WorkerItem& item);
// The error of an 'E' frame's payload.
AppError parse_failure(std::string_view payload);

}  // namespace velk
