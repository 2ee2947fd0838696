#pragma once
// The sound server (PulseAudio, or PipeWire's PulseAudio service) for
// recordings: its sources and one blocking record stream per source. Never
// starts a server.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"

struct pa_simple;

namespace velk::platform {

struct SoundSource {
  std::string name;         // the server's name, used to open it
  std::string description;  // what people see
  uint32_t rate = 0;
  uint8_t channels = 0;
  bool monitor = false;     // the monitor of an output
};

// Every source in the server's order; the server's text on failure.
Result<std::vector<SoundSource>> list_sound_sources();

// The monitor source of the default output; an error when there is none.
Result<SoundSource> default_output_monitor();

// A record stream of 32-bit float samples at the source's rate and channels
// (the server converts); read in 20 ms pieces.
class SoundStream {
 public:
  static Result<SoundStream> open(const SoundSource& source);
  SoundStream(SoundStream&& o) noexcept : s_(o.s_), rate_(o.rate_), channels_(o.channels_) { o.s_ = nullptr; }
  SoundStream& operator=(SoundStream&&) = delete;
  SoundStream(const SoundStream&) = delete;
  ~SoundStream();

  uint32_t rate() const { return rate_; }
  uint16_t channels() const { return channels_; }
  // Reads until `stop`, handing each piece of interleaved samples on; a read
  // error goes to `on_error` and ends the loop.
  void run(const std::atomic<bool>& stop, const std::function<void(const float*, size_t)>& on_samples,
           const std::function<void(const std::string&)>& on_error);

 private:
  SoundStream(pa_simple* s, uint32_t rate, uint16_t channels) : s_(s), rate_(rate), channels_(channels) {}
  pa_simple* s_;
  uint32_t rate_;
  uint16_t channels_;
};

}  // namespace velk::platform
