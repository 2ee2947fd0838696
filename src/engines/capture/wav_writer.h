#pragma once
// A WAV file of interleaved 32-bit float samples (WAVE_FORMAT_EXTENSIBLE).
// The header reserves a "JUNK" chunk, so a file whose sizes pass the 32-bit
// fields is finished as RF64 in place ("ds64" over the reserved chunk).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/result.h"

namespace velk {

class WavWriter {
 public:
  static constexpr size_t kHeaderBytes = 104;

  // Creates (or truncates) the file. `riff_limit` is the largest RIFF size a
  // plain WAV may state (lowered by tests).
  static Result<WavWriter> create(const std::filesystem::path& path, uint16_t channels, uint32_t rate,
                                  uint64_t riff_limit = 0xFFFFFFFFull);
  WavWriter(WavWriter&& o) noexcept;
  WavWriter& operator=(WavWriter&&) = delete;
  WavWriter(const WavWriter&) = delete;
  ~WavWriter();

  Status write(const float* samples, size_t count);
  Status write_silence(uint64_t samples);
  // Flushes and fills in the sizes; the writer is closed either way.
  Status finish();

  uint16_t channels() const { return channels_; }
  uint32_t rate() const { return rate_; }

 private:
  WavWriter(std::FILE* f, uint16_t channels, uint32_t rate, uint64_t limit)
      : f_(f), channels_(channels), rate_(rate), limit_(limit) {}
  Status flush();
  std::FILE* f_ = nullptr;
  uint16_t channels_;
  uint32_t rate_;
  uint64_t limit_;
  uint64_t data_bytes_ = 0;
  std::vector<uint8_t> buf_;
};

}  // namespace velk
