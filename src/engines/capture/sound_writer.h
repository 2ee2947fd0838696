#pragma once
// One sound source of a recording written on the recording clock: samples
// that arrive while the clock stands are dropped, a source that falls behind
// the clock by more than a tenth of a second is caught up with silence, and
// the stop pads every file to the recorded time.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engines/capture/recording_timer.h"
#include "engines/capture/wav_writer.h"

namespace velk {

struct SoundSourceWriter {
  SoundSourceWriter(std::filesystem::path p, WavWriter w)
      : path(std::move(p)), rate(w.rate()), channels(w.channels()), wav(std::move(w)) {}
  std::mutex mu;
  std::filesystem::path path;
  uint32_t rate;
  uint16_t channels;
  std::optional<WavWriter> wav;  // none once finished
  uint64_t frames = 0;           // frames written, silence included
  bool heard = false;            // the source delivered at least once
};

// The body of a source's data callback: interleaved samples.
void write_sound_samples(RecordingTimer& timer, SoundSourceWriter& w, const float* samples, size_t count,
                         RecordingTimer::Clock::time_point now = RecordingTimer::Clock::now());

// At the stop (the clock stands): pads each file to the recorded time and
// finishes it. The files that finished and heard their source, in order.
std::vector<std::filesystem::path> finish_sound_files(const std::vector<std::shared_ptr<SoundSourceWriter>>& writers,
                                                      RecordingTimer& timer);

}  // namespace velk
