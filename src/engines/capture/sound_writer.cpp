/*
 * Writes each sound source against the recording timer. write_sound_samples appends arriving
 * samples under the timer's lock, then the writer's lock, padding with silence when the source
 * lags; finish_sound_files pads every open file to the final elapsed time and closes it. Both
 * functions take the locks in the same order, timer first.
 */
#include "engines/capture/sound_writer.h"

#include <cmath>
#include <limits>

namespace velk {

namespace {
// rate x t, truncated; negative 0, past the range the largest value.
uint64_t frames_at(uint32_t rate, RecordingTimer::Clock::duration t) {
  // For example, 48000 Hz at 2.5 seconds gives 120000 frames; NaN and negative values fail v > 0
  // and give 0.
  const double v = double(rate) * std::chrono::duration<double>(t).count();
  if (!(v > 0)) return 0;
  // The double nearest 2^64 - 1 is 2^64 itself, so values at or above it saturate rather than
  // overflow the conversion.
  if (v >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return uint64_t(v);
}
}  // namespace

void write_sound_samples(RecordingTimer& timer, SoundSourceWriter& w, const float* samples, size_t count,
                         RecordingTimer::Clock::time_point now) {
  std::lock_guard tl(timer.mutex());
  if (!timer.running_locked()) return;
  std::lock_guard wl(w.mu);
  if (!w.wav) return;
  const uint64_t expected = frames_at(w.rate, timer.elapsed_locked(now));
  const uint64_t frames = count / std::max<uint16_t>(w.channels, 1);
  uint64_t written = w.frames;
  // Silence is added only when the source trails by more than a tenth of a second's frames. At
  // 48000 Hz, with 1000 written, 480 arriving and 10000 expected, 1480 + 4800 < 10000, so 8520
  // frames of silence go first and the new samples end exactly at 10000.
  if (written + frames + w.rate / 10 < expected) {
    (void)w.wav->write_silence((expected - written - frames) * w.channels);
    written = expected - frames;
  }
  (void)w.wav->write(samples, count);
  w.frames = written + frames;
  w.heard = true;
}

std::vector<std::filesystem::path> finish_sound_files(const std::vector<std::shared_ptr<SoundSourceWriter>>& writers,
                                                      RecordingTimer& timer) {
  std::vector<std::filesystem::path> out;
  std::lock_guard tl(timer.mutex());
  const auto recorded = timer.elapsed_locked(RecordingTimer::Clock::now());
  for (const auto& w : writers) {
    std::lock_guard wl(w->mu);
    if (!w->wav) continue;
    const uint64_t end = frames_at(w->rate, recorded);
    // Padding only adds frames; a file that ran ahead of the clock is left as it is.
    if (w->frames < end) {
      (void)w->wav->write_silence((end - w->frames) * w->channels);
      w->frames = end;
    }
    Status s = w->wav->finish();
    w->wav.reset();
    // A path is returned only if the file finished without error and its source delivered at least
    // once; a file of padding alone is closed but not returned.
    if (s && w->heard) out.push_back(w->path);
  }
  return out;
}

}  // namespace velk
