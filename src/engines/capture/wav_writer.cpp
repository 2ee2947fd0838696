/*
 * Writes a 32-bit float WAV through an in-memory buffer. create opens the file and queues the
 * 104-byte header; write and write_silence append bytes and flush to the file once the buffer
 * reaches 8192 bytes. finish flushes, then seeks back to fill in the RIFF and data sizes,
 * switching to RF64 when the RIFF size passes the limit. The size fields stay zero until finish;
 * after finish, or after a move, the FILE pointer is null and a flush reports the file closed.
 */
#include "engines/capture/wav_writer.h"

#include <cerrno>
#include <cstring>

namespace velk {

namespace {
constexpr size_t kBuffer = 8192;

// Writes a four-character chunk id without its terminator.
void put(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }
// put16, put32 and put64 write least significant byte first, the byte order RIFF uses.
void put16(std::vector<uint8_t>& out, uint16_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); }
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// RIFF and data sizes 0 (filled in at the finish), JUNK reserved for ds64.
std::vector<uint8_t> header(uint16_t channels, uint32_t rate) {
  std::vector<uint8_t> h;
  put(h, "RIFF"), put32(h, 0), put(h, "WAVE");
  // The 28 reserved bytes match the ds64 body finish may write over them: three 64-bit values and
  // a 32-bit table count.
  put(h, "JUNK"), put32(h, 28), h.resize(h.size() + 28, 0);
  put(h, "fmt "), put32(h, 40);
  // Byte rate is rate * channels * 4 and block align channels * 4: stereo at 48000 Hz gives 384000
  // and 8.
  put16(h, 0xFFFE), put16(h, channels), put32(h, rate), put32(h, rate * channels * 4u), put16(h, uint16_t(channels * 4));
  // 32 bits per sample, a 22-byte extension, 32 valid bits.
  put16(h, 32), put16(h, 22), put16(h, 32);
  // The mask sets one bit per channel, capped at 18 bits so the shift cannot overflow: 2 channels
  // give 0x3.
  put32(h, channels >= 18 ? 0x3FFFFu : (1u << channels) - 1u);
  // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
  static const uint8_t guid[16] = {0x03, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  h.insert(h.end(), guid, guid + 16);
  // 12 + 36 + 48 + 8 = 104 bytes, matching kHeaderBytes; the data size field sits in the last 4.
  put(h, "data"), put32(h, 0);
  return h;
}
}  // namespace

Result<WavWriter> WavWriter::create(const std::filesystem::path& path, uint16_t channels, uint32_t rate,
                                    uint64_t riff_limit) {
  // "wb" truncates an existing file.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return AppError::io(errno);
  WavWriter w(f, channels, rate, riff_limit);
  w.buf_ = header(channels, rate);
  return w;
}

WavWriter::WavWriter(WavWriter&& o) noexcept
    : f_(o.f_), channels_(o.channels_), rate_(o.rate_), limit_(o.limit_), data_bytes_(o.data_bytes_),
      buf_(std::move(o.buf_)) {
  o.f_ = nullptr;
}

WavWriter::~WavWriter() {
  if (f_) std::fclose(f_);
}

Status WavWriter::flush() {
  if (!f_) return AppError::message("the sound file is closed");
  if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) return AppError::io(errno);
  buf_.clear();
  return {};
}

Status WavWriter::write(const float* samples, size_t count) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(samples);
  // count is in samples, not frames; each sample adds 4 bytes to the buffer and to the data size.
  buf_.insert(buf_.end(), bytes, bytes + count * 4);
  data_bytes_ += count * 4;
  if (buf_.size() >= kBuffer) return flush();
  return {};
}

Status WavWriter::write_silence(uint64_t samples) {
  while (samples > 0) {
    // Silence is added at most 2048 samples at a time, so a long gap never holds much more than
    // two buffers in memory.
    const size_t n = size_t(std::min<uint64_t>(samples, kBuffer / 4));
    buf_.resize(buf_.size() + n * 4, 0);
    data_bytes_ += n * 4;
    samples -= n;
    if (buf_.size() >= kBuffer) VELK_TRY(flush());
  }
  return {};
}

Status WavWriter::finish() {
  Status s = flush();
  if (s) {
    // The RIFF size counts everything after its own 8 bytes: 104 - 8 + data. One second of 48 kHz
    // stereo adds 384000.
    const uint64_t riff = kHeaderBytes - 8 + data_bytes_;
    std::vector<uint8_t> head;
    // Up to the limit the plain RIFF id and size are written; past it the id becomes RF64 and the
    // 32-bit size fields are set to all ones, with the real sizes in ds64.
    if (riff <= limit_) {
      put(head, "RIFF"), put32(head, uint32_t(riff));
    } else {
      put(head, "RF64"), put32(head, 0xFFFFFFFFu);
    }
    std::vector<uint8_t> ds64;
    if (riff > limit_) {
      // ds64 is written over the JUNK chunk at offset 12: RIFF size, data size, frame count (data
      // bytes divided by the block align) and an empty table.
      put(ds64, "ds64"), put32(ds64, 28), put64(ds64, riff), put64(ds64, data_bytes_),
          put64(ds64, data_bytes_ / (uint64_t(channels_) * 4)), put32(ds64, 0);
    }
    std::vector<uint8_t> data_size;
    // The data size is written at offset 100, the last 4 bytes of the header.
    put32(data_size, riff <= limit_ ? uint32_t(data_bytes_) : 0xFFFFFFFFu);
    const auto at = [&](long off, const std::vector<uint8_t>& b) {
      return std::fseek(f_, off, SEEK_SET) == 0 && std::fwrite(b.data(), 1, b.size(), f_) == b.size();
    };
    // Each piece is sought and written in turn; the first failure, or a failed fflush, turns the
    // status into an error from errno.
    if (!at(0, head) || (!ds64.empty() && !at(12, ds64)) || !at(long(kHeaderBytes) - 4, data_size) ||
        std::fflush(f_) != 0)
      s = AppError::io(errno);
  }
  // The file is closed even when an earlier step failed; a close error is reported only if nothing
  // failed before it.
  if (std::fclose(f_) != 0 && s) s = AppError::io(errno);
  f_ = nullptr;
  return s;
}

}  // namespace velk
