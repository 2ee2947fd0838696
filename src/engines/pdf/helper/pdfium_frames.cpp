/*
 * FrameWriter writes each frame as a 5-byte header (type byte, little-endian length of head plus
 * body) followed by its payload, holding its mutex for the whole frame so frames from several
 * threads never interleave. FrameReader collects raw bytes and cuts out each complete frame, and
 * parse_item and parse_failure unpack the 'I' and 'E' payloads that item and failure wrote.
 */
#include "engines/pdf/helper/pdfium_frames.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velk {

namespace {

// Least significant byte first: 258 gives the bytes 2, 1, 0, 0.
void put_u32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}

uint32_t get_u32(std::string_view s) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(s[i])) << (8 * i);
  return v;
}

// write may take only part of the bytes, so it loops; an interrupted call is retried, and any
// other error or a zero-byte write gives false.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

}  // namespace

// The header is built before the lock is taken, and both writes happen under it, so no other
// thread's frame can fall between this header and its body.
bool FrameWriter::send(char type, std::string_view head, std::string_view body) {
  std::string header(1, type);
  put_u32(header, uint32_t(head.size() + body.size()));
  header.append(head);
  std::lock_guard lock(mu_);
  return write_all(fd_, header) && write_all(fd_, body);
}

bool FrameWriter::page_count(int n) { return send('N', std::to_string(n), {}); }
bool FrameWriter::page_taken(int index) { return send('T', std::to_string(index), {}); }
bool FrameWriter::page_done() { return send('P', {}, {}); }

bool FrameWriter::item(uint32_t index, std::string_view bytes, uint32_t width, uint32_t height) {
  std::string head;
  put_u32(head, index);
  put_u32(head, width);
  put_u32(head, height);
  return send('I', head, bytes);
}

bool FrameWriter::answer(std::string_view json) {
  // answered_ is set before the write, so it stays true even when sending fails.
  answered_ = true;
  return send('R', {}, json);
}

bool FrameWriter::failure(const AppError& e) {
  return send('E', std::string(1, char(e.kind())), e.detail());
}

// The consumed prefix is erased once at the end, and a frame split across reads waits in buf_ for
// the next call. Example: the 7 bytes 'P',0,0,0,0,'N',0 give one empty 'P' frame and leave 2 bytes
// buffered.
bool FrameReader::feed(std::string_view data, std::vector<WorkerFrame>& out, uint64_t largest) {
  buf_.append(data);
  size_t pos = 0;
  while (buf_.size() - pos >= 5) {
    const uint32_t len = get_u32(std::string_view(buf_).substr(pos + 1, 4));
    // Refusing at the header means a bad length never makes the buffer wait for, and grow toward,
    // that many bytes.
    if (len > largest) {
      buf_.clear();
      return false;
    }
    if (buf_.size() - pos - 5 < len) break;
    out.push_back(WorkerFrame{buf_[pos], buf_.substr(pos + 5, len)});
    pos += 5 + size_t(len);
  }
  buf_.erase(0, pos);
  return true;
}

// item.bytes points into payload, so payload must outlive item.
bool parse_item(std::string_view payload, WorkerItem& item) {
  if (payload.size() < 12) return false;
  item.index = get_u32(payload.substr(0, 4));
  item.width = get_u32(payload.substr(4, 4));
  item.height = get_u32(payload.substr(8, 4));
  item.bytes = payload.substr(12);
  return true;
}

AppError parse_failure(std::string_view payload) {
  if (payload.empty()) return AppError::message("the PDF engine failed without a reason");
  // A kind byte past Message becomes a plain Message that keeps the detail.
  const auto kind = static_cast<AppError::Kind>(uint8_t(payload[0]));
  if (kind > AppError::Kind::Message) return AppError::message(std::string(payload.substr(1)));
  return AppError::of(kind, std::string(payload.substr(1)));
}

}  // namespace velk
